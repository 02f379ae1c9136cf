#pragma once
/// The gate kinds and text keys of commutation-based cancellation
/// (`OptimizationPass::commutation_cancel`).

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <string>

namespace Korvex3 {

/// Kinds that can stand in a commutation block: H, X, Y, Z, GATE_KIND_14, T, S, CNOT,
/// CZ, P, U1, RX, RY and RZ; any other gate closes its wires' blocks.
bool is_candidate(GateType kind);

/// The candidates that are their own inverse (H, X, Y, Z, CNOT, CZ): those whose
/// pairs cancel.
bool is_cancelling(GateType kind);

/// The name, the node id, "qubit_wire" and the wire, e.g. "CNOT12qubit_wire1": the
/// block index of one node on one wire.
std::string block_index_map_key(std::string name, int node, int wire);

/// The gate's name, "q" and each of its qubits in `qubits()` order, then ",", the
/// block, ",", the other block, e.g. "CNOTq0q1,0,3". The second argument is not read.
std::string cancellation_map_key(QGate& gate, int unused, int block, int other_block);

} // namespace Korvex3
