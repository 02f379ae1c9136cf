#pragma once
/// The subgraph pre-layout: embeds the circuit's interaction graph (one vertex per
/// logical qubit, one edge per pair sharing a two-qubit gate) into the chip's
/// coupling graph, exactly or, when allowed, into the coupling graph relaxed by
/// extra edges between qubits a few hops apart.

#include "Transpiler/DAG.h"
#include "Transpiler/DAGQCircuit.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// A plain aggregate set by its user. Mappings are logical → physical and hold
/// exactly the logical qubits that share a two-qubit gate with another.
struct SabrePreLayout {
    /// Extra edge (lower physical qubit, higher physical qubit).
    using ExtraEdge = std::pair<int, int>;

    /// An embedding of the circuit's interaction graph: exact first; then, up to
    /// `max_extra_distance`, with extra edges at 2, 4, 8, … hops (reduced when
    /// `minimize`). Empty when none was found or `max_extra_distance` is below 1.
    /// The pattern has one node per qubit of a two-qubit gate, whatever its number;
    /// such a qubit beyond the int range is refused as `int_qubit` refuses it.
    std::unordered_map<int, int> run(DAGQCircuit& dag);
    /// A graph whose `adj_mat` joins every pair of chip qubits at most `d` hops
    /// apart, each list ascending; nothing else of it is filled.
    DAG add_extra_edges(int d);
    /// The interacting pairs that `mapping` places on uncoupled chip qubits.
    std::set<ExtraEdge> get_extra_edges_used(const PatternGraph& pattern,
                                             const std::unordered_map<int, int>& mapping);
    /// An embedding of `pattern` into the graph of `edges` plus both sets of extra edges.
    std::optional<std::unordered_map<int, int>> find_layout(const PatternGraph& pattern,
                                                            const std::vector<std::pair<int, int>>& edges,
                                                            const std::set<ExtraEdge>& extra_a,
                                                            const std::set<ExtraEdge>& extra_b);
    /// A mapping of `pattern` relying on no more extra edges than `mapping` does,
    /// dropping each extra edge that a new search can do without.
    std::unordered_map<int, int> minimize_extra_edges(const PatternGraph& pattern,
                                                      const std::unordered_map<int, int>& mapping);

    /// The coupling graph searched; the search stamps its start time into it.
    DAG topology;
    /// Largest hop distance turned into an extra edge.
    int max_extra_distance = 1;
    /// Reduce the extra edges of a relaxed embedding.
    bool minimize = false;
};

} // namespace Korvex3
