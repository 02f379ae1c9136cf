#pragma once
/// The noise-aware initial layout: logical qubits placed on low-error physical
/// qubits with every interacting pair, where possible, on a coupled pair. A
/// bounded, fully deterministic search over blocks of chip qubits grown from
/// low-error seeds and depth-first assignments within each block.

#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationParameter.h"

#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Bounds and penalties of the search; no defaults of its own.
struct FidelityLayoutOptions {
    /// Most blocks kept.
    size_t max_candidate_blocks;
    /// Most complete mappings collected per block.
    size_t max_candidate_mappings;
    /// Cost per hop beyond the first of a non-adjacent interacting pair.
    double hop_penalty;
    /// Cost added once for a non-adjacent interacting pair.
    double non_adjacent_penalty;
};

/// How often each logical qubit and pair is used; a table holds only counts of at least 1.
struct FidelityInteractionSummary {
    std::unordered_map<int, size_t> single_qubit_gate_counts;
    std::unordered_map<int, size_t> measure_counts;
    /// (lower, higher) logical pair to its two-qubit gate count.
    std::map<std::pair<int, int>, size_t> pair_counts;
    /// Every qubit named in one of the three tables.
    std::set<int> logical_qubits;
};

/// Reads the parameter's chip graph (`adj_mat`, `nodes`, `dist_mat`) and its
/// single-qubit, readout and pair error tables; qubits without an entry take
/// their table's mean (0.0 for an empty table). Mappings are logical → physical.
class FidelityLayout {
public:
    /// Keeps a reference to `parameter` (which must outlive this object and not
    /// change meanwhile), copies the options and the hop-distance matrix.
    FidelityLayout(const TranspilationParameter& parameter, const FidelityLayoutOptions& options);

    /// Counts one-qubit gates, measurements and two-qubit gates per qubit or pair; a
    /// qubit beyond the int range is refused as `int_qubit` refuses it.
    FidelityInteractionSummary collect_interactions(DAGQCircuit& circuit) const;

    /// Means of the three tables, taken once at construction (the parameter does not change meanwhile).
    double average_single_error() const;
    double average_readout_error() const;
    double average_double_error() const;
    double single_error(int qubit) const;
    double readout_error(int qubit) const;
    /// Symmetric in `a` and `b`.
    double double_error(int a, int b) const;
    /// Hop distance; INT_MAX outside the matrix.
    int distance(int a, int b) const;

    /// Up to `max_candidate_blocks` distinct blocks of exactly `n` chip qubits,
    /// grown breadth-first from pair seeds (ascending error), then qubit seeds.
    std::vector<std::vector<int>> generate_candidate_blocks(size_t n) const;
    /// The logical qubits by descending weight (one-qubit gates + measurements +
    /// 2 × pair gates), lower index first on equal weights.
    std::vector<int> greedy_order_logical_qubits(const FidelityInteractionSummary& summary) const;
    /// Cost of adding logical → physical to `partial`: its own gate errors plus
    /// the pairs whose other qubit is already placed.
    double incremental_assignment_cost(int logical, int physical, const FidelityInteractionSummary& summary,
                                       const std::unordered_map<int, int>& partial) const;
    /// The first `max_candidate_mappings` complete assignments within `block`,
    /// depth-first in greedy order, cheaper qubits first.
    std::vector<std::unordered_map<int, int>> generate_candidate_mappings(const FidelityInteractionSummary& summary,
                                                                          const std::vector<int>& block) const;
    /// Count-weighted error of a complete mapping, with penalties for non-adjacent
    /// pairs; +infinity when a pair has no path. A missing qubit throws `std::out_of_range`.
    double score_mapping(const FidelityInteractionSummary& summary, const std::unordered_map<int, int>& mapping) const;
    /// The lowest-scored mapping (earliest on ties), or an empty one.
    std::unordered_map<int, int> run(DAGQCircuit& circuit) const;

    const TranspilationParameter& parameter;
    FidelityLayoutOptions options;
    std::vector<std::vector<int>> distance_matrix;

private:
    double mean_single;
    double mean_readout;
    double mean_double;

    /// Per logical qubit, its pair partners and gate counts in ascending pair order.
    using PairPartners = std::unordered_map<int, std::vector<std::pair<int, size_t>>>;
    static PairPartners pair_partners(const FidelityInteractionSummary& summary);
    /// `incremental_assignment_cost` with the qubit's pairs already picked out.
    double placement_cost(int logical, int physical, const FidelityInteractionSummary& summary,
                          const std::unordered_map<int, int>& partial,
                          const std::vector<std::pair<int, size_t>>& partners) const;
    /// Cost of one interacting pair placed on `p1` and `p2`.
    double pair_cost(int p1, int p2) const;
    double local_error(int qubit) const;
    void grow_candidate_block(const std::vector<int>& seed, size_t n, std::vector<std::vector<int>>& blocks,
                              std::vector<std::vector<int>>& sorted_blocks) const;
    void candidate_mapping_search(size_t depth, const std::vector<int>& order,
                                  const FidelityInteractionSummary& summary, PairPartners& partners,
                                  const std::vector<int>& block,
                                  std::unordered_map<int, int>& partial, std::set<int>& used,
                                  std::vector<std::unordered_map<int, int>>& results) const;
};

} // namespace Korvex3
