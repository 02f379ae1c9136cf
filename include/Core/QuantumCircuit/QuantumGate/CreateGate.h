#pragma once
/// Gate making by name, as the program text front end needs it.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <string>
#include <vector>

namespace Korvex3 {

/// The gate that `name` (exact, case-sensitive) stands for, on `qubits` with
/// `params`. Controlled rotations ("CRX", "CRY", "CRZ") and "TOFFOLI" are made
/// as the plain kind with controls (first qubits control). A name outside the
/// known set gives the I gate on the first qubit. Extra qubits and parameters
/// are ignored; too few throw `std::out_of_range` before anything is read.
QGate create_gate(const std::string& name, const std::vector<size_t>& qubits, std::vector<double> params);

} // namespace Korvex3
