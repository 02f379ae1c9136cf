#pragma once
/// The caller's description of a chip: coupling edges, native gate names,
/// phase compensation after CZ, measured fidelities and gate durations. The
/// library reads it and never builds one itself.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

struct ChipBackend {
    /// Coupling edges, each normally a pair of physical qubits; the chip's
    /// qubits are the ints that occur here.
    std::vector<std::vector<int>> topology_edges;
    /// Names of the gate kinds the chip executes (as in `gate_name_types`).
    std::vector<std::string> basic_gates;
    /// Z angles (on a, on b) that follow a CZ on (a, b); looked up under (a, b),
    /// else under (b, a) with the two angles exchanged.
    std::map<std::pair<size_t, size_t>, std::pair<double, double>> phase_compensation;
    /// Group number of a qubit pair (either order, -1 when absent); the chip
    /// instruction writer's grouped scheduling reads it.
    std::map<std::pair<size_t, size_t>, int> pair_groups;
    /// Fidelities in [0, 1]; NaN marks a value that was not measured.
    std::unordered_map<int, double> single_qubit_fidelity;
    std::unordered_map<int, double> readout_fidelity;
    std::map<std::pair<int, int>, double> pair_fidelity;
    std::map<std::pair<GateType, std::vector<int>>, double> gate_fidelity;
    /// Durations in the time unit of the chip instructions.
    int echo_duration = 0;
    int single_gate_duration = 0;
    int double_gate_duration = 0;
};

} // namespace Korvex3
