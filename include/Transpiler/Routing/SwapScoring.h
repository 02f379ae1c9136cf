#pragma once
/// The pieces of the swap search that are plain functions of their arguments: the
/// candidate record, the seeded index draw and the shortest path between physical
/// qubits. The scoring, tie and escape members themselves belong to `RoutingPass`.

#include <cstddef>
#include <cstdint>
#include <list>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace Korvex3 {

/// One candidate SWAP: `q1` holds a qubit of a front-layer gate, `q2` is one of its
/// neighbours; lower scores are better (2147483647.0 until scored).
struct alignas(32) ScoredSWAP {
    int q1 = 0;
    int q2 = 0;
    double score = 2147483647.0;
};

/// Front layer entries: (gate index, logical qubit a, logical qubit b).
using RoutingFrontLayer = std::vector<std::tuple<int, int, int>>;

/// The fields of one front-layer entry, by name.
inline int front_gate(const std::tuple<int, int, int>& entry)
{
    const auto& [gate, a, b] = entry;
    return gate;
}
inline int front_qubit_a(const std::tuple<int, int, int>& entry)
{
    const auto& [gate, a, b] = entry;
    return a;
}
inline int front_qubit_b(const std::tuple<int, int, int>& entry)
{
    const auto& [gate, a, b] = entry;
    return b;
}
/// Per logical qubit, its two-qubit gates not yet in the front layer: (gate index, partner logical qubit).
using RoutingQubitGateLists = std::vector<std::list<std::pair<int, int>>>;

/// An index drawn uniformly from [0, m − 1]: 0 without touching the engine when
/// m ≤ 1; otherwise successive outputs masked to the bit width of m − 1 until one
/// is below m.
size_t draw_uniform_index(std::mt19937_64& engine, size_t m);

/// Physical qubits from `source` to `target` along a shortest path over the pairs
/// at distance 1 (source first; among equal lengths the lower-numbered qubits are
/// reached first), or empty when there is none or an end lies outside the matrix.
std::vector<int> shortest_physical_path(const std::vector<std::vector<int>>& distance, int source, int target);

} // namespace Korvex3
