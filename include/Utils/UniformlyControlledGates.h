#pragma once
/// Uniformly controlled gates (multiplexors) and diagonal unitaries as circuits
/// of one-qubit gates and CNOTs. A multiplexor on target t with controls
/// c[0..k−1] applies its x-th operation to t when the controls hold x, where
/// c[j] carries bit j of x (c[0] least significant).

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Core>

#include <complex>
#include <cstddef>
#include <vector>

namespace Korvex3 {

/// RZ(angles[x]) on `target` for control state x; 2^k angles for k controls,
/// else std::invalid_argument. Gray-code ladder of 2^k CNOTs (none without
/// controls); rotations of at most 1e-10 are left out; no global phase.
QCircuit ucrz_decomposition(std::vector<size_t> controls, size_t target, std::vector<double> angles);

/// As `ucrz_decomposition` with RY rotations.
QCircuit ucry_decomposition(std::vector<size_t> controls, size_t target, std::vector<double> angles);

/// RY(angles[i]) on `target` from X layers around a multi-controlled RY; here the
/// controls are sorted and the smallest carries the most significant bit of i.
/// 2^k angles for k controls, else std::invalid_argument.
QCircuit ucry_circuit(std::vector<size_t> controls, size_t target, std::vector<double> angles);

/// The diagonal unitary diag(d) over `qubits` (qubits[j] is bit j of the entry
/// index) up to its mean phase, as a cascade of uniformly controlled RZ circuits.
/// Throws "diag size must be 2^k", "val error" (an entry off the unit circle by
/// more than 1e-10, with a report line), and std::invalid_argument when fewer
/// than log2(size) qubits are given.
QCircuit diagonal_decomposition(std::vector<size_t> qubits, std::vector<std::complex<double>> diag);

/// The multiplexor of the 2×2 unitaries `gates` (2^k of them for k controls) on
/// `target`, as U4 gates and CNOTs followed, unless `up_to_diagonal`, by the
/// diagonal that `_dec_uc_sqg` leaves (target bit 0, control j bit j+1).
QCircuit uc_decomposition(std::vector<size_t> controls, size_t target, const std::vector<Eigen::MatrixXcd>& gates,
                          bool up_to_diagonal);

/// Demultiplexes the 2^k matrices `gates` level by level into the single-qubit
/// gates of the CNOT ladder and the 2^(k+1) phases of the trailing diagonal;
/// `single_qubit_gates` may be `gates` itself.
void _dec_uc_sqg(const std::vector<Eigen::MatrixXcd>& gates, std::vector<Eigen::MatrixXcd>& single_qubit_gates,
                 Eigen::VectorXcd& diagonal);

/// The Gray code of n bits: entry i is i XOR (i >> 1); n from 0 to 30, else std::length_error.
std::vector<int> _gray_code(int n);

/// −1 when a AND gray(b) has an odd number of set bits, else 1 (also when it is 0 or negative).
int _matrix_M_entry(int a, int b);

/// Rotation angles of the Gray-code ladder that apply alpha[x] for control state x.
std::vector<double> _compute_theta(std::vector<double> alpha);

} // namespace Korvex3
