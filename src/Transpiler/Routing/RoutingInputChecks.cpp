/*
 * Validates the routing inputs and raises the failures the routing units share. Each failure is a
 * std::runtime_error whose message carries the offending values, so every unit reports a given
 * failure with the same text.
 */
#include "Transpiler/Routing/RoutingInputChecks.h"

#include <fmt/format.h>

#include <climits>
#include <map>
#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

int narrow_routing_qubit(size_t qubit)
{
    // Any size_t above INT_MAX is refused, since the mapping keys and the physical qubits are
    // ints.
    if (qubit > static_cast<size_t>(INT_MAX))
        throw std::runtime_error(fmt::format("RoutingPass: qubit index exceeds the int range. qubit={}.", qubit));
    return static_cast<int>(qubit);
}

void check_routing_mapping(const QubitMapping& mapping, const DAG& topology)
{
    // Key order, so the entry reported does not depend on hashing.
    const std::map<int, int> ordered(mapping.begin(), mapping.end());
    std::unordered_set<int> seen;
    for (const auto& [logical, physical] : ordered) {
        // Rejects a negative logical key, a physical qubit that is not a topology node, and a
        // physical qubit already used by an earlier key.
        if (logical < 0 || topology.nodes.count(physical) == 0 || !seen.insert(physical).second)
            throw std::runtime_error(fmt::format("RoutingPass: initial mapping must place logical qubits on distinct "
                                                 "chip qubits. logical_qubit={}, physical_qubit={}.",
                                                 logical, physical));
    }
}

void throw_circuit_size_error(size_t circuit_qubits, size_t topology_path)
{
    throw std::runtime_error(fmt::format("RoutingPass: circuit uses more qubits than topology path supports. "
                                         "circuit_qubits_size={}, topology_path_size={}.",
                                         circuit_qubits, topology_path));
}

void throw_repeated_qubit_error(size_t gate_index, size_t qubit)
{
    throw std::runtime_error(
        fmt::format("RoutingPass: a two-qubit gate names one qubit twice. gate_index={}, qubit={}.", gate_index, qubit));
}

void throw_disconnected_front()
{
    throw std::runtime_error("RoutingPass: front-layer qubits are disconnected in the chip topology.");
}

} // namespace Korvex3
