#pragma once
// Drawing one Pauli string of a Pauli-form error for a list of qubits; kept
// apart from the circuit building so the draw can be checked on its own.

#include "Core/Noise/QuantumError.h"

#include <cstddef>
#include <random>
#include <string>

namespace Korvex3::NoiseDetail {

/// One letter per qubit (X, Y, Z or I) for an error on `qubit_count` qubits:
/// the error's own map when the counts agree; for a one-qubit error on two
/// qubits, the map tensored with itself (one draw); for longer lists, an
/// independent one-qubit draw per qubit. Fails with the report
/// "single gate quantum error qubits != 1." when the error covers more qubits
/// than are given, "error_ops and qubits error." when a drawn string has the
/// wrong length, and "quantum error ops is empty." for an error without a map.
/// No qubits: an empty string, without a draw.
std::string draw_pauli_string(const QuantumError& error, size_t qubit_count, std::mt19937_64& engine);

} // namespace Korvex3::NoiseDetail
