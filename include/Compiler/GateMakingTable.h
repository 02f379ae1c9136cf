#pragma once
/// The gate makers of the VelmirIR reader: one maker per gate name of a gate
/// statement, each appending the statement's gates to the node collector's
/// innermost open node list.

#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvex3::KorvexCompiler {

/// Makes the gates of one gate statement from its qubits and evaluated
/// parameters. Too short a list throws `std::out_of_range` "vector" before
/// anything is appended; extra qubits and parameters are ignored.
using GateMaker = std::function<void(const std::vector<size_t>& qubits, const std::vector<double>& params)>;

/// Gate name (exact, case-sensitive) to its maker.
using GateMakerTable = std::unordered_map<std::string, GateMaker>;

/// The collector's open node lists, outermost first; makers append to the back one.
using NodeListStack = std::deque<std::vector<QProgNode>>;

/// Registers every gate name of a gate statement in `table` (insert or
/// replace). The makers keep references to `table` (composite gates look their
/// steps up there when they run) and to `block_stack`, so both must outlive
/// the table's makers and stay where they are.
void prepare_gate_making_table(GateMakerTable& table, NodeListStack& block_stack);

/// The names a gate statement may carry: every name of the filled `table`,
/// plus "BARRIER" and "barrier", which have no maker.
std::set<std::string> supported_gate_names_of(const GateMakerTable& table);

/// The gate kind of a gate-model name ("CNOT", "RPHI", "RPhi", "rphi",
/// "CRX" = `CONTROLLED_RX`, ...); `GATE_NOP` for any name it does not list.
GateType gate_type_by_name(const std::string& name);

} // namespace Korvex3::KorvexCompiler
