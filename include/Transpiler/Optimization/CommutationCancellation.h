#pragma once
/// The text keys of commutation-based cancellation (`OptimizationPass::commutation_cancel`).

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <string>

namespace Korvex3 {

/// The name, the node id, "qubit_wire" and the wire, e.g. "CNOT12qubit_wire1": the
/// block index of one node on one wire.
std::string block_index_map_key(std::string name, int node, int wire);

/// The gate's name, "q" and each of its qubits in `qubits()` order, then ",", the
/// block, ",", the other block, e.g. "CNOTq0q1,0,3". The second argument is not read.
std::string cancellation_map_key(QGate& gate, int unused, int block, int other_block);

} // namespace Korvex3
