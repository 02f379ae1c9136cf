#pragma once
/// Pauli operators applied to state vectors without building matrices.
/// Amplitude k holds the basis state in which qubit q is bit q of k.

#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"  // add_y_phase, for existing callers

#include <complex>
#include <cstdint>
#include <vector>

namespace Korvex3 {

class PauliOperator;

/// Adds op·state to out, one pass over the state per term. out is first
/// resized to the state's length (new amplitudes 0, kept ones kept). Throws
/// std::runtime_error, before touching out, when out is state itself, when the
/// state length is not a power of two, or when a term has a letter on a qubit
/// ≥ 64 or ≥ log2 of the state length.
void evolve_state_by_pauli_operator(const std::vector<std::complex<double>>& state, const PauliOperator& op,
                                    std::vector<std::complex<double>>& out);

/// The same product through the operator's dense matrix, printing the operator,
/// the state, the matrix, its transpose and the vector to standard output; for
/// diagnosis of small operators. The state length must be 2^(max_qbit_idx + 1),
/// else std::runtime_error.
std::vector<std::complex<double>> evolve_state_by_pauli_operator_v1(const std::vector<std::complex<double>>& state,
                                                                    const PauliOperator& op);

} // namespace Korvex3

/// Pauli X, Y or Z on qubit q of an n-qubit state (n ≥ 1, q < n, 2^n amplitudes;
/// otherwise std::runtime_error).
void X_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q);
void Y_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q);
void Z_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q);
