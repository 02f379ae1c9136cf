#pragma once
/// Free functions that combine, check and simplify Kraus matrices, Pauli
/// maps and probability lists. Stateless; no function writes an error report.

#include "Core/Noise/Karus.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvex3 {

/// Pauli string (one of X, Y, Z, I per qubit) to its probability.
using PauliMap = std::unordered_map<std::string, double>;

namespace NoiseUtils {

/// Tolerance of every comparison here: differences up to 2^-23 count as equal.
inline constexpr double kTolerance = 1.1920928955078125e-7;

/// Throws "The sum of probabilities is not equal to 1" when |1 - sum| > 2^-23.
void assert_probs_equal_to_one(const std::vector<double>& probs);

/// Same length and every real and imaginary part within 2^-23.
bool matrix_equal(const FlatMatrix& a, const FlatMatrix& b);

/// Sorts ascending and drops duplicates, in place.
void unique_vector(std::vector<size_t>& values);

/// Drops zero operators and merges positive multiples of one operator into
/// one, keeping the order of the rest.
void optimize_karus_matrices(KarusMatrices& matrices);

/// result[ka + kb] = a[ka] * b[kb] for every key pair (a's key first).
PauliMap tensor_map(const PauliMap& a, const PauliMap& b);

/// Kronecker product a ⊗ b of row-major flat matrices (a's indices more
/// significant); "karus matrix size error" when a length is not a square.
FlatMatrix tensor(const FlatMatrix& a, const FlatMatrix& b);

/// a[i] ⊗ b[j], i outer, simplified; every matrix must be 2x2
/// ("karus matrices size error").
KarusMatrices get_tensor_matrices(const KarusMatrices& a, const KarusMatrices& b);

/// 2 for 4x4 operators, else 1; "karus matrices is empty" or
/// "matrices param error" for an empty list or mixed lengths.
size_t get_karus_error_qubit_num(const KarusMatrices& matrices);

/// a[i] * b[j], i outer, after checking both sum to 1 and have one length.
std::vector<double> get_tensor_probs(const std::vector<double>& a, const std::vector<double>& b);

/// Row-major matrix product a·b; "karus matrix size error" when the lengths differ.
FlatMatrix operator*(const FlatMatrix& a, const FlatMatrix& b);

/// a[i]·b[j], i outer, simplified; an empty side yields a copy of the other.
KarusMatrices get_compose_karus_matrices(const KarusMatrices& a, const KarusMatrices& b);

/// True for RX, RY, RZ and CP.
bool is_rotation_gate(GateType type);

} // namespace NoiseUtils
} // namespace Korvex3
