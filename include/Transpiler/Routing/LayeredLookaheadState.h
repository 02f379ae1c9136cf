#pragma once
/// The incremental cost model of the "light_sabre" routing method: which gates of
/// a fixed two-qubit gate list have run, the first dependency layers of the rest,
/// and a cache of each visible gate's hop distance under the current layout, so a
/// candidate SWAP is scored by revisiting only the gates on its two qubits.

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace Korvex3 {

/// One two-qubit gate of the list: the caller's identifier and its logical qubits.
struct LookaheadGate {
    size_t gate_index = 0;
    size_t q1 = 0;
    size_t q2 = 0;
};

/// One score-cache record: the gate, the visible layer it was cached for, and its
/// physical qubits and their hop distance when last refreshed.
struct CachedLookaheadGate {
    size_t gate_index = 0;
    size_t layer = 0;
    int physical1 = 0;
    int physical2 = 0;
    int distance = 0;
};

/// One entry of the change log: a position whose depth changed.
struct DepthChange {
    size_t position = 0;
    int old_depth = 0;
    int new_depth = 0;
};

/// Protocol: construct, `prepare_score_cache` with the current layout, then
/// `score_swap` per candidate (layout before the exchange), `commit_swap` after
/// each applied exchange (layout after it) and `mark_executed` per executed gate.
/// Layouts are indexed by logical qubit; distances by [physical][physical].
/// Index faults throw `std::out_of_range` "vector". One state serves one thread.
class LayeredLookaheadState {
public:
    /// Builds the dependencies (each gate on the latest earlier gate of each of its
    /// qubits), the depths and the visible layers; the cache stays empty and not ready.
    /// A repeated `gate_index` throws `std::invalid_argument`.
    LayeredLookaheadState(const std::vector<LookaheadGate>& gates, size_t layer_limit);

    /// Recomputes every depth by the depth rule, in position order.
    void compute_initial_visible_depths();
    /// Recomputes `visible_layers` from scratch: layer k holds the remaining gates
    /// of depth k in position order, for k below `layer_limit`.
    void rebuild_visible_layers();
    /// −1 for an executed gate, 0 without pending predecessors, else
    /// min(1 + deepest pending predecessor, `layer_limit`).
    int recompute_depth(size_t position) const;

    /// Records gate `gate_index` as executed and brings depths, layers and (when
    /// ready) the cache up to date. An unknown or already executed gate throws
    /// `std::invalid_argument` and changes nothing.
    void mark_executed(size_t gate_index, const std::vector<int>& layout, const std::vector<std::vector<int>>& distance);
    /// Recomputes the depths of the descendants of `position` in ascending position
    /// order, logging every change; the log is emptied first.
    void recompute_descendant_depths_in_gate_order(size_t position);
    /// Applies the change log to the layers and, when ready, to the cache; empties it.
    void refresh_changed_visible_entries(const std::vector<int>& layout,
                                         const std::vector<std::vector<int>>& distance);
    /// Drops the cache record of `position`, if any, keeping the slots dense.
    void remove_cached_gate(size_t position);
    /// Appends a cache record for `position` in `layer` from the current layout.
    void add_cached_gate(size_t position, size_t layer, const std::vector<int>& layout,
                         const std::vector<std::vector<int>>& distance);
    /// Physical qubit of logical `qubit` once physical `p1` and `p2` are exchanged.
    int remapped_physical(size_t qubit, int p1, int p2, const std::vector<int>& layout) const;

    /// Rebuilds the whole cache from `visible_layers` and marks it ready.
    void prepare_score_cache(const std::vector<int>& layout, const std::vector<std::vector<int>>& distance);
    /// Cost of the layout after exchanging physical `p1` and `p2` (layout given
    /// before the exchange): layer-0 distance sum plus 0.5/N of the layer-1 sum
    /// (N rows of `distance`), times the larger decay of the two. Changes nothing.
    double score_swap(int p1, int p2, const std::vector<int>& layout, const std::vector<std::vector<int>>& distance,
                      const std::vector<double>& decay) const;
    /// Refreshes the cache records on `p1` or `p2` from the layout after the exchange.
    void commit_swap(int p1, int p2, const std::vector<int>& layout, const std::vector<std::vector<int>>& distance);

    /// Copy of the input list.
    std::vector<LookaheadGate> gates;
    /// `gate_index` to position.
    std::unordered_map<size_t, size_t> gate_position;
    /// Per position, the positions of its direct successors.
    std::vector<std::vector<size_t>> successors;
    /// Per position, the positions of its direct predecessors.
    std::vector<std::vector<size_t>> predecessors;
    /// Per position, its direct predecessors not yet executed.
    std::vector<size_t> pending_predecessors;
    std::vector<char> executed;
    /// Per position: −1 executed, else 0 .. `layer_limit` (the limit: beyond the lookahead).
    std::vector<int> depth;
    /// Layer k: `gate_index` of every remaining gate of depth k; never ends with an empty layer.
    std::vector<std::vector<size_t>> visible_layers;
    /// The score cache; an index into it is a slot.
    std::vector<CachedLookaheadGate> cached_gates;
    /// Per physical qubit, the slots whose record names it.
    std::vector<std::vector<size_t>> physical_slots;
    /// Per layer, the sum of the cached distances of its records.
    std::vector<double> layer_distance_sum;
    /// Position to its slot.
    std::unordered_map<size_t, size_t> cache_slot;
    size_t layer_limit = 0;
    /// Depth changes not yet applied to the layers and the cache.
    std::vector<DepthChange> depth_changes;
    /// Set by the first `prepare_score_cache`; never cleared.
    bool cache_ready = false;
};

} // namespace Korvex3
