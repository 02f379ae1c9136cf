#pragma once
// List writers of the transpiler's messages and the basis-name lookup shared by
// the driver and the decomposition entry points.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

/// "[" the first 16 names joined by ",", ",..." when there are more, "], size=" and the count.
std::string format_basic_gates(const std::vector<std::string>& names);
/// "[" the first 8 qubits joined by ",", ",..." when there are more, "], size=" and the count.
std::string format_qubit_list(const std::vector<size_t>& qubits);
/// "[" the first 4 edges, each "(" its ints joined by "," ")", joined by ",", then
/// ",..." when there are more, "], size=" and the count.
std::string format_topology_edges(const std::vector<std::vector<int>>& edges);

/// The kinds of `names` in order, repeats kept, by exact lookup in `gate_name_types`;
/// the first unknown name throws `std::runtime_error`
/// "Transpiler: unsupported basic gate '<name>'. basic_gates=<list>.".
std::vector<GateType> basis_from_names(const std::vector<std::string>& names);

} // namespace Korvex3
