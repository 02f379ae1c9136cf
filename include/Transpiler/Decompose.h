#pragma once
/// Rewriting a program, a circuit or a unitary on given qubits into gates of a
/// basis named by gate names, with the transpiler's passes and no chip: qubits
/// keep their indices. Failures are `std::runtime_error`; the basis names are
/// checked first ("Transpiler: unsupported basic gate '<name>'. basic_gates=<list>.").

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

/// Gates on three or more qubits unrolled, then every gate translated;
/// measurements stay. QIF/QWHILE programs and Kraus nodes are refused with
/// "decompose: control-flow and Kraus nodes are not supported".
QProg decompose(const QProg& program, std::vector<std::string> basis_names);

/// Unrolled, two-qubit blocks re-synthesised at level 2 while anything
/// changes, then merged and translated.
QCircuit decompose(const QCircuit& circuit, std::vector<std::string> basis_names);

/// The unitary `matrix` synthesised on `qubits` (entry k is bit k of the matrix
/// index; an empty list means 0 .. n-1), then translated. The matrix must be
/// square with a power-of-two dimension 2^n, the list hold n qubits, and the
/// matrix be unitary within 1e-6.
QCircuit decompose(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits,
                   const std::vector<std::string>& basis_names);

} // namespace Korvex3
