/*
 * Tracks which two-qubit lookahead gates are still unexecuted and groups them into at most
 * layer_limit visible layers by dependency depth, for scoring candidate swaps. The constructor
 * builds a dependency graph from the last gate seen on each qubit, computes every depth and fills
 * visible_layers. mark_executed then removes one gate and updates only the depths that change.
 * After prepare_score_cache, a cache holds each visible gate's physical qubits and distance, a
 * distance sum per layer and a slot list per physical qubit. With it, score_swap prices a swap
 * from the gates on its two qubits alone, and commit_swap brings the cache up to date once the
 * swap is applied to the layout.
 */
#include "Transpiler/Routing/LayeredLookaheadState.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

namespace {

/// Index of a physical qubit, negative values counting as too large.
size_t physical_index(int p)
{
    // A negative p becomes the largest size_t value, so it can never alias a valid index.
    return p < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(p);
}

int checked_distance(const std::vector<std::vector<int>>& distance, int a, int b)
{
    return checked_at(checked_at(distance, physical_index(a)), physical_index(b));
}

// Removes only the first match and ignores a value that is absent.
void erase_first(std::vector<size_t>& list, size_t value)
{
    auto it = std::find(list.begin(), list.end(), value);
    if (it != list.end())
        list.erase(it);
}

// Depth -1 marks an executed gate and a depth equal to limit marks a gate capped beyond the
// lookahead, so both fall outside the visible layers.
bool visible(int depth, size_t limit)
{
    return depth >= 0 && static_cast<size_t>(depth) < limit;
}

} // namespace

LayeredLookaheadState::LayeredLookaheadState(const std::vector<LookaheadGate>& gates_in, size_t limit)
    : gates(gates_in), layer_limit(limit)
{
    const size_t n = gates.size();
    gate_position.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // gate_position maps each caller id to its position in gates. A repeated id would make
        // that map ambiguous, so it is rejected.
        if (!gate_position.emplace(gates[i].gate_index, i).second)
            throw std::invalid_argument("LayeredLookaheadState: duplicate gate_index");
    }
    successors.resize(n);
    predecessors.resize(n);
    pending_predecessors.assign(n, 0);
    executed.assign(n, 0);
    depth.assign(n, 0);

    // latest holds, for each logical qubit, the position of the last gate on it so far. Each gate
    // depends on the latest gates of its two qubits.
    std::unordered_map<size_t, size_t> latest;
    for (size_t i = 0; i < n; ++i) {
        const auto a = latest.find(gates[i].q1);
        const auto b = latest.find(gates[i].q2);
        const bool has_a = a != latest.end();
        const bool has_b = b != latest.end();
        // Two distinct predecessors give two edges. When both qubits last met in the same gate,
        // only one edge is added, so pending_predecessors counts distinct gates. Example: with
        // A(0,1), B(1,2) and C(0,2), C depends on A through qubit 0 and on B through qubit 2, so
        // its count is 2.
        if (has_a && has_b && a->second != b->second) {
            successors[a->second].push_back(i);
            successors[b->second].push_back(i);
            predecessors[i] = {a->second, b->second};
            pending_predecessors[i] = 2;
        } else if (has_a || has_b) {
            const size_t p = has_a ? a->second : b->second;
            successors[p].push_back(i);
            predecessors[i] = {p};
            pending_predecessors[i] = 1;
        }
        latest[gates[i].q1] = i;
        latest[gates[i].q2] = i;
    }
    // Every edge runs from a lower to a higher position, so computing depths in position order
    // gives each predecessor its depth before any gate reads it.
    compute_initial_visible_depths();
    rebuild_visible_layers();
}

void LayeredLookaheadState::compute_initial_visible_depths()
{
    for (size_t i = 0; i < depth.size(); ++i)
        depth[i] = recompute_depth(i);
}

void LayeredLookaheadState::rebuild_visible_layers()
{
    visible_layers.clear();
    // Works on a copy of the pending counts so that peeling off layers leaves the real dependency
    // state untouched.
    std::vector<size_t> waiting = pending_predecessors;
    std::vector<char> taken(gates.size(), 0);
    // Layer k collects every unexecuted gate not yet taken whose remaining predecessors all lie in
    // earlier layers. Its gate ids are listed in position order.
    for (size_t k = 0; k < layer_limit; ++k) {
        std::vector<size_t> collected;
        for (size_t i = 0; i < gates.size(); ++i) {
            if (!taken[i] && !executed[i] && waiting[i] == 0)
                collected.push_back(i);
        }
        if (collected.empty())
            break;
        std::vector<size_t> layer;
        layer.reserve(collected.size());
        for (size_t i : collected) {
            taken[i] = 1;
            layer.push_back(gates[i].gate_index);
        }
        // Counts are lowered only after the whole layer is collected, so a successor of a gate in
        // layer k lands in layer k+1 at the earliest.
        for (size_t i : collected) {
            for (size_t s : successors[i]) {
                if (waiting[s] > 0)
                    --waiting[s];
            }
        }
        visible_layers.push_back(std::move(layer));
    }
}

// An executed gate gets -1 and a gate with no unexecuted predecessor gets 0. Any other gate gets
// one more than its deepest unexecuted predecessor, capped at layer_limit. Example: with
// layer_limit 2, a predecessor at depth 1 yields 2, which visible rejects.
int LayeredLookaheadState::recompute_depth(size_t position) const
{
    if (checked_at(executed, position))
        return -1;
    if (pending_predecessors[position] == 0)
        return 0;
    int deepest = -1;
    for (size_t p : predecessors[position]) {
        if (!executed[p])
            deepest = std::max(deepest, depth[p]);
    }
    const long long candidate = 1LL + deepest;
    return static_cast<int>(std::min<long long>(candidate, static_cast<long long>(layer_limit)));
}

void LayeredLookaheadState::mark_executed(size_t gate_index, const std::vector<int>& layout,
                                          const std::vector<std::vector<int>>& distance)
{
    const auto found = gate_position.find(gate_index);
    if (found == gate_position.end())
        throw std::invalid_argument("LayeredLookaheadState::mark_executed: unknown gate_index");
    const size_t position = found->second;
    // A second marking would lower the successors' pending counts again, so it is refused.
    if (executed[position])
        throw std::invalid_argument("LayeredLookaheadState::mark_executed: gate already executed");

    executed[position] = 1;
    // The old depth is kept so the refresh can take the gate out of the layer it sat in.
    const int old_depth = depth[position];
    depth[position] = -1;
    for (size_t s : successors[position]) {
        if (pending_predecessors[s] > 0)
            --pending_predecessors[s];
    }
    // This call clears depth_changes first, so the executed gate's own change is appended
    // afterwards and comes last in the list.
    recompute_descendant_depths_in_gate_order(position);
    depth_changes.push_back({position, old_depth, -1});
    // Without the score cache, the layers are rebuilt from scratch and the change list is
    // discarded. With the cache, only the moved entries and their records are updated.
    if (cache_ready) {
        refresh_changed_visible_entries(layout, distance);
    } else {
        rebuild_visible_layers();
        depth_changes.clear();
    }
}

void LayeredLookaheadState::recompute_descendant_depths_in_gate_order(size_t position)
{
    depth_changes.clear();
    // The queue is a min-heap by position. Popping the lowest position first settles each gate's
    // predecessors before the gate itself. queued keeps a gate from being pushed twice.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> queue;
    std::unordered_set<size_t> queued;
    for (size_t s : checked_at(successors, position)) {
        if (queued.insert(s).second)
            queue.push(s);
    }
    while (!queue.empty()) {
        const size_t s = queue.top();
        queue.pop();
        if (executed[s])
            continue;
        const int updated = recompute_depth(s);
        // Propagation stops at an unchanged depth, because successors read only this gate's depth.
        if (updated == depth[s])
            continue;
        depth_changes.push_back({s, depth[s], updated});
        depth[s] = updated;
        for (size_t next : successors[s]) {
            if (queued.insert(next).second)
                queue.push(next);
        }
    }
}

void LayeredLookaheadState::refresh_changed_visible_entries(const std::vector<int>& layout,
                                                            const std::vector<std::vector<int>>& distance)
{
    std::set<size_t> changed_layers;
    // Each change moves one gate id out of its old visible layer and into its new one. A new depth
    // of -1, or one at the cap, only removes the id.
    for (const DepthChange& change : depth_changes) {
        const size_t g = gates[change.position].gate_index;
        if (visible(change.old_depth, layer_limit)) {
            const auto old_layer = static_cast<size_t>(change.old_depth);
            if (old_layer < visible_layers.size()) {
                std::vector<size_t>& layer = visible_layers[old_layer];
                layer.erase(std::remove(layer.begin(), layer.end(), g), layer.end());
                changed_layers.insert(old_layer);
            }
            if (cache_ready)
                remove_cached_gate(change.position);
        }
        if (visible(change.new_depth, layer_limit)) {
            const auto new_layer = static_cast<size_t>(change.new_depth);
            // A gate can become visible in a layer past the current end, so the list grows as
            // needed.
            if (visible_layers.size() <= new_layer)
                visible_layers.resize(new_layer + 1);
            visible_layers[new_layer].push_back(g);
            changed_layers.insert(new_layer);
            if (cache_ready)
                add_cached_gate(change.position, new_layer, layout, distance);
        }
    }
    // Changed layers are sorted by gate id, so their order does not depend on the order of the
    // changes.
    for (size_t k : changed_layers) {
        if (k < visible_layers.size())
            std::sort(visible_layers[k].begin(), visible_layers[k].end());
    }
    // Only trailing empty layers are dropped. score_swap reads visible_layers.size() to decide
    // whether layers 0 and 1 enter the score.
    while (!visible_layers.empty() && visible_layers.back().empty())
        visible_layers.pop_back();
    depth_changes.clear();
}

void LayeredLookaheadState::remove_cached_gate(size_t position)
{
    // Gates without a cache record are ignored.
    const auto found = cache_slot.find(position);
    if (found == cache_slot.end())
        return;
    const size_t slot = found->second;
    const CachedLookaheadGate record = cached_gates[slot];
    auto unlink = [this](int p, size_t s) {
        if (p >= 0 && static_cast<size_t>(p) < physical_slots.size())
            erase_first(physical_slots[static_cast<size_t>(p)], s);
    };
    unlink(record.physical1, slot);
    if (record.physical2 != record.physical1)
        unlink(record.physical2, slot);
    if (record.layer < layer_distance_sum.size())
        layer_distance_sum[record.layer] -= record.distance;

    // This is a swap-remove: the last record moves into the freed slot. Its cache_slot entry, and
    // the slot number in its qubits' lists, are rewritten from last to slot.
    const size_t last = cached_gates.size() - 1;
    if (slot != last) {
        const CachedLookaheadGate moved = cached_gates[last];
        cached_gates[slot] = moved;
        cache_slot[checked_unordered_at(gate_position, moved.gate_index)] = slot;
        auto relink = [this, last, slot](int p) {
            if (p < 0 || static_cast<size_t>(p) >= physical_slots.size())
                return;
            std::vector<size_t>& list = physical_slots[static_cast<size_t>(p)];
            auto it = std::find(list.begin(), list.end(), last);
            if (it != list.end())
                *it = slot;
        };
        relink(moved.physical1);
        if (moved.physical2 != moved.physical1)
            relink(moved.physical2);
    }
    cached_gates.pop_back();
    cache_slot.erase(position);
}

void LayeredLookaheadState::add_cached_gate(size_t position, size_t layer, const std::vector<int>& layout,
                                            const std::vector<std::vector<int>>& distance)
{
    // Records the gate's current physical qubits from layout and their distance. It adds the
    // distance to its layer's sum and links the slot from both physical qubits.
    const LookaheadGate& gate = checked_at(gates, position);
    const int p1 = checked_at(layout, gate.q1);
    const int p2 = checked_at(layout, gate.q2);
    const int d = checked_distance(distance, p1, p2);

    const size_t slot = cached_gates.size();
    cached_gates.push_back({gate.gate_index, layer, p1, p2, d});
    cache_slot[position] = slot;
    if (layer_distance_sum.size() <= layer)
        layer_distance_sum.resize(layer + 1, 0.0);
    layer_distance_sum[layer] += d;
    // A negative physical qubit casts to a huge value and is skipped. A gate whose two qubits
    // share one physical qubit is linked once.
    if (static_cast<size_t>(p1) < physical_slots.size())
        physical_slots[static_cast<size_t>(p1)].push_back(slot);
    if (p2 != p1 && static_cast<size_t>(p2) < physical_slots.size())
        physical_slots[static_cast<size_t>(p2)].push_back(slot);
}

// Gives where qubit would sit if p1 and p2 swapped contents. A qubit on p1 moves to p2 and the
// reverse, and any other qubit stays.
int LayeredLookaheadState::remapped_physical(size_t qubit, int p1, int p2, const std::vector<int>& layout) const
{
    const int x = checked_at(layout, qubit);
    if (x == p1)
        return p2;
    if (x == p2)
        return p1;
    return x;
}

void LayeredLookaheadState::prepare_score_cache(const std::vector<int>& layout,
                                                const std::vector<std::vector<int>>& distance)
{
    // Builds the cache afresh from the current visible layers and layout, with one slot list per
    // row of distance. cache_ready is set even when nothing is visible, so later mark_executed
    // calls take the incremental path.
    cached_gates.clear();
    physical_slots.clear();
    layer_distance_sum.clear();
    cache_slot.clear();
    if (!visible_layers.empty()) {
        physical_slots.assign(distance.size(), {});
        layer_distance_sum.assign(visible_layers.size(), 0.0);
        for (size_t k = 0; k < visible_layers.size(); ++k) {
            for (size_t g : visible_layers[k])
                add_cached_gate(checked_unordered_at(gate_position, g), k, layout, distance);
        }
    }
    cache_ready = true;
}

double LayeredLookaheadState::score_swap(int p1, int p2, const std::vector<int>& layout,
                                         const std::vector<std::vector<int>>& distance,
                                         const std::vector<double>& decay) const
{
    const std::vector<size_t>& slots1 = checked_at(physical_slots, physical_index(p1));
    const std::vector<size_t>& slots2 = checked_at(physical_slots, physical_index(p2));

    // Only layers 0 and 1 enter the score, so only their changes are summed. A
    // record on both qubits stands in both lists and is counted from the first.
    double change0 = 0.0;
    double change1 = 0.0;
    auto account = [&](size_t slot) {
        const CachedLookaheadGate& record = checked_at(cached_gates, slot);
        const LookaheadGate& gate = gates[checked_unordered_at(gate_position, record.gate_index)];
        const int a1 = remapped_physical(gate.q1, p1, p2, layout);
        const int a2 = remapped_physical(gate.q2, p1, p2, layout);
        const double delta = static_cast<double>(checked_distance(distance, a1, a2)) - record.distance;
        if (record.layer == 0)
            change0 += delta;
        else if (record.layer == 1)
            change1 += delta;
    };
    for (size_t slot : slots1)
        account(slot);
    if (p1 != p2) {
        for (size_t slot : slots2) {
            const CachedLookaheadGate& record = checked_at(cached_gates, slot);
            if (record.physical1 != p1 && record.physical2 != p1)
                account(slot);
        }
    }

    // The score is the layer-0 distance sum after the swap, plus the layer-1 sum weighted by 0.5
    // over the physical qubit count, all times the larger decay of the two qubits. Example: layer
    // 0 sums 6 and falls by 2, layer 1 sums 10 with 5 physical qubits, and the decays are 1.0 and
    // 1.2. That gives (4 + 0.1 * 10) * 1.2 = 6.0.
    double score = 0.0;
    if (!visible_layers.empty())
        score = checked_at(layer_distance_sum, 0) + change0;
    if (visible_layers.size() >= 2 && !distance.empty())
        score += (0.5 / static_cast<double>(distance.size())) * (checked_at(layer_distance_sum, 1) + change1);
    const double d1 = checked_at(decay, physical_index(p1));
    const double d2 = checked_at(decay, physical_index(p2));
    return score * (d1 < d2 ? d2 : d1);
}

void LayeredLookaheadState::commit_swap(int p1, int p2, const std::vector<int>& layout,
                                        const std::vector<std::vector<int>>& distance)
{
    // Every affected record is recomputed from layout as given, so layout must already hold the
    // swap.
    if (!cache_ready || cached_gates.empty())
        return;
    // The lists are copied rather than referenced because the loop unlinks and relinks slots in
    // these very lists. Sorting and unique make a record on both qubits update once.
    std::vector<size_t> affected = checked_at(physical_slots, physical_index(p1));
    const std::vector<size_t>& second = checked_at(physical_slots, physical_index(p2));
    affected.insert(affected.end(), second.begin(), second.end());
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());

    for (size_t slot : affected) {
        CachedLookaheadGate& record = cached_gates[slot];
        const LookaheadGate& gate = gates[checked_unordered_at(gate_position, record.gate_index)];
        const int n1 = checked_at(layout, gate.q1);
        const int n2 = checked_at(layout, gate.q2);
        const int d = checked_distance(distance, n1, n2);

        auto unlink = [this, slot](int p) {
            if (p >= 0 && static_cast<size_t>(p) < physical_slots.size())
                erase_first(physical_slots[static_cast<size_t>(p)], slot);
        };
        unlink(record.physical1);
        if (record.physical2 != record.physical1)
            unlink(record.physical2);
        // The layer sum shifts by the change in distance instead of being summed again.
        if (record.layer < layer_distance_sum.size())
            layer_distance_sum[record.layer] += static_cast<double>(d) - record.distance;
        record.physical1 = n1;
        record.physical2 = n2;
        record.distance = d;
        auto link = [this, slot](int p) {
            if (static_cast<size_t>(p) < physical_slots.size())
                physical_slots[static_cast<size_t>(p)].push_back(slot);
        };
        link(n1);
        if (n2 != n1)
            link(n2);
    }
}

} // namespace Korvex3
