#pragma once
/// The transpiler's picture of a chip: which physical qubits can interact, the
/// hop distances between them, their largest connected component, and an
/// embedding search of small interaction graphs into the chip.

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Korvex3 {

/// Working state of one subgraph search.
struct MatchState {
    /// Pattern node to chip node, -1 while unplaced; holds exactly the pattern
    /// nodes that have a neighbour.
    std::unordered_map<size_t, int> pattern_to_chip;
    /// Chip nodes currently taken; ids from 2048 on lie outside and count as free.
    std::bitset<2048> chip_used;
};

/// Pattern graph: entry i is the neighbour set of pattern node i.
using PatternGraph = std::vector<std::set<int>>;

/// A plain value built from coupling edges; the derived tables are filled on
/// request (`dijkstra`, `generate_adj_mat`, `largest_connected_component`).
/// Node ids run from 0 to the largest id named by an edge; ids named by no edge
/// are isolated nodes. A prepared graph may be read from several threads.
class DAG {
public:
    /// No edges, nothing derived.
    DAG() = default;
    /// Stores the edges and the ids they name. An edge needs at least two entries
    /// (only the first two are read) and non-negative ids, else `std::invalid_argument`.
    explicit DAG(const std::vector<std::vector<int>>& edges);

    /// The constructor's check of the edges alone.
    static void check_edges(const std::vector<std::vector<int>>& edges);

    /// Fills `dist_mat` with the hop distance of every pair of ids (0 on the
    /// diagonal, INT_MAX where no path exists). Its (max id + 1)^2 ints with their
    /// rows and the search's work lists are checked against this machine's memory
    /// first: when they cannot fit, nothing is changed and `std::length_error`
    /// "DAG::dijkstra: a chip with qubit ids up to <id> needs <bytes> bytes (<n>^2 hop
    /// distances of 4 bytes in rows of 24 bytes, and work lists for <n> ids and <2 x
    /// edges> edge ends), more than the <memory> bytes of memory of this machine".
    /// The previous rows are released before the new ones are made.
    void dijkstra();
    /// Fills `adj_mat`: for every edge (u, v) in order, v joins u's list, then u joins v's.
    /// Its (max id + 1) lists are checked as in `dijkstra`: "DAG::generate_adj_mat: ...
    /// (<n> neighbour lists of <size> bytes holding <2 x edges> edge ends, and <n>
    /// degrees), ...".
    void generate_adj_mat();
    /// Fills `largest_component` from `adj_mat` (depth-first pre-order; the first
    /// found wins ties); nothing while `adj_mat` is empty.
    void largest_connected_component();
    /// A copy of `largest_component`.
    std::vector<size_t> topology_path() const;

    /// An embedding of `pattern` into the chip graph of `adj_mat` in which every
    /// pattern edge lands on a chip edge (pattern node -> chip node, nodes without
    /// neighbours left out), or no value when none is found within 2 ms of steady
    /// clock time. Placing a pattern node on a chip id of 2048 or more throws
    /// `std::out_of_range` "bitset set argument out of range". Sets `vf2_start`.
    std::optional<std::unordered_map<int, int>> vf2_subgraph_isomorphism(const PatternGraph& pattern);
    /// One level of the search: `to_place` nodes in all, `placed` placed so far.
    std::optional<std::unordered_map<int, int>> vf2_match(const PatternGraph& pattern, MatchState& state,
                                                          size_t to_place, int placed);
    /// Whether chip node `chip` may take pattern node `node` at this level.
    bool is_feasible(int node, int chip, const PatternGraph& pattern, const MatchState& state) const;

    /// Neighbour lists indexed by id; duplicated edges stand twice.
    std::vector<std::vector<int32_t>> adj_mat;
    /// Every id named by an edge.
    std::set<int> nodes;
    /// The caller's edges, unchanged.
    std::vector<std::vector<int>> edges;
    /// (max id + 1) rows of (max id + 1) hop distances.
    std::vector<std::vector<int>> dist_mat;
    /// Ids of the largest connected component in depth-first visiting order.
    std::vector<size_t> largest_component;
    /// When the last subgraph search began.
    std::chrono::steady_clock::time_point vf2_start{};

private:
    /// max id + 1, or 0 without nodes.
    size_t id_count() const;
};

} // namespace Korvex3
