#pragma once
/// Unrolling of gates on three or more qubits (targets and controls together)
/// into gates on one and two qubits, for a circuit graph and for a circuit.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"

#include <vector>

namespace Korvex3 {

/// The one- and two-qubit gates, in order, whose product is exactly the gate's
/// `matrix(true)` (global phase included, except for an ORACLE without controls,
/// which is synthesised up to a global phase), built from the multi-controlled
/// constructions. A gate on fewer than three qubits and a BARRIER come back as the
/// single gate, except an ORACLE with controls, which is always expanded (one
/// target: by the multi-controlled construction of a one-qubit gate). A projector
/// kind (P0, P1, P00, P11) with controls throws `std::runtime_error` naming the
/// kind: it is not unitary.
std::vector<QGate> unroll_gate(const QGate& gate);

/// Replaces every node whose gate acts on three or more qubits (BARRIER aside), or
/// is an ORACLE with controls, by its `unroll_gate` expansion at the same place,
/// then renumbers the ids 0 .. n−1 and rebuilds the links, also when nothing was
/// expanded. Every expansion is computed before the graph is edited, so a failure
/// leaves the graph as it was.
void unroll_quantum_circuit(DAGQCircuit& dag);

/// A new circuit (the input's name kept) whose gates are those of `circuit` with
/// every gate on three or more qubits, and every ORACLE with controls, replaced:
/// TOFFOLI without controls by the Toffoli network, ORACLE by the quantum Shannon
/// decomposition of its matrix, everything else (BARRIER aside) by the
/// linear-depth decomposition. Inserted gates are not examined again.
QCircuit unroll_quantum_circuit(const QCircuit& circuit);

} // namespace Korvex3
