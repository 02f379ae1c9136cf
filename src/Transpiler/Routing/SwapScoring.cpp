/*
 * Scores candidate SWAPs for the routing pass and supplies the helpers around that scoring: a
 * uniform index draw, a fewest-hop path search, building the lookahead (extended) set, decay
 * bookkeeping, picking tied best candidates and a fallback escape sequence. Physical qubits index
 * the rows of `distance`. `partner[p]` holds the physical qubit that p's front gate must meet, or
 * -1. `extended[p]` lists the physical qubits that lookahead gates pair with p. Every cost
 * function builds on front_change, so each one measures how swapping p1 and p2 changes the summed
 * distance of the front pairs it touches, weighted by decay values that reset to 1.
 */
#include "Transpiler/Routing/SwapScoring.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Transpiler/Routing/RoutingInputChecks.h"
#include "Transpiler/Routing/RoutingPass.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>

namespace Korvex3 {

namespace {

// Two scores that differ by no more than this count as equal in select_tied_best_candidates, which
// absorbs floating-point rounding.
constexpr double tie_tolerance = 1e-10;
// Marks vertices that shortest_physical_path has not reached yet.
constexpr int no_path = INT_MAX;

/// Front distance of the two front pairs through p1 and p2, before and after
/// exchanging them (64-bit, so no pair of distances can overflow).
struct FrontChange {
    long long before = 0;
    long long after = 0;
};

// Reads only the partners of p1 and p2, so the result covers at most two pairs, and a qubit whose
// partner is -1 adds nothing. Example: partner[p1]=a with distance[p1][a]=3 and distance[p2][a]=2,
// and p2 unpaired, gives before 3 and after 2.
FrontChange front_change(int p1, int p2, const std::vector<std::vector<int>>& distance,
                         const std::vector<int>& partner)
{
    const int a = partner[static_cast<size_t>(p1)];
    const int b = partner[static_cast<size_t>(p2)];
    FrontChange change;
    if (a != -1) {
        change.before += distance[static_cast<size_t>(p1)][static_cast<size_t>(a)];
        change.after += distance[static_cast<size_t>(p2)][static_cast<size_t>(a)];
    }
    if (b != -1) {
        change.before += distance[static_cast<size_t>(p2)][static_cast<size_t>(b)];
        change.after += distance[static_cast<size_t>(p1)][static_cast<size_t>(b)];
    }
    return change;
}

// Both qubits of a swap are weighted by the higher of their two decay values.
double larger_decay(const std::vector<double>& decay, int p1, int p2)
{
    return std::max(decay[static_cast<size_t>(p1)], decay[static_cast<size_t>(p2)]);
}

} // namespace

// Uses rejection sampling. Each 64-bit draw is masked to the fewest bits that can hold m−1, and
// any value of m or more is redrawn, so every index below m is equally likely with no modulo bias.
// Example: m=5 gives bit_width(4)=3 and mask 7, and draws of 5 to 7 are retried. An m of 0 or 1
// returns 0 without drawing from the engine.
size_t draw_uniform_index(std::mt19937_64& engine, size_t m)
{
    if (m <= 1)
        return 0;
    const auto width = static_cast<unsigned>(std::bit_width(static_cast<uint64_t>(m - 1)));
    // Shifting a 64-bit value by 64 is undefined, so a width of 64 takes the all-ones mask
    // directly.
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : ((uint64_t{1} << width) - 1);
    for (;;) {
        const uint64_t value = engine() & mask;
        if (value < m)
            return static_cast<size_t>(value);
    }
}

// Runs Dijkstra with unit weights, where an edge u→v exists exactly where distance[u][v] == 1. The
// result is a fewest-hop path that includes both source and target. Out-of-range endpoints or an
// unreachable target give an empty vector, and source == target gives a one-element path.
std::vector<int> shortest_physical_path(const std::vector<std::vector<int>>& distance, int source, int target)
{
    const size_t n = distance.size();
    if (source < 0 || target < 0 || static_cast<size_t>(source) >= n || static_cast<size_t>(target) >= n)
        return {};
    std::vector<int> best(n, no_path);
    std::vector<int> previous(n, -1);
    using Entry = std::pair<int, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    best[static_cast<size_t>(source)] = 0;
    queue.emplace(0, source);
    while (!queue.empty()) {
        const auto [d, u] = queue.top();
        queue.pop();
        // Skips queue entries that went stale after a later, shorter path to u was pushed.
        if (d > best[static_cast<size_t>(u)])
            continue;
        const std::vector<int>& row = distance[static_cast<size_t>(u)];
        // Reads only the first min(row size, n) columns, so ragged rows cannot index past best.
        for (size_t v = 0; v < row.size() && v < n; ++v) {
            if (row[v] != 1 || best[static_cast<size_t>(u)] + 1 >= best[v])
                continue;
            best[v] = best[static_cast<size_t>(u)] + 1;
            previous[v] = u;
            queue.emplace(best[v], static_cast<int>(v));
        }
    }
    if (best[static_cast<size_t>(target)] == no_path)
        return {};
    std::vector<int> path;
    // Walks predecessors back from the target. The source keeps previous -1, which ends the walk.
    for (int v = target; v != -1; v = previous[static_cast<size_t>(v)])
        path.push_back(v);
    std::reverse(path.begin(), path.end());
    return path;
}

// Iterates over the values stored in partner, not its indices. For each valid physical qubit x it
// appends (x, y) for every neighbour y, scored 2147483647.0, and skips -1 and out-of-range values.
// The list is appended to without clearing it, and two adjacent paired qubits yield both (x, y)
// and (y, x).
void RoutingPass::get_gate_swap_candidate_list(const std::vector<int>& partner,
                                               const std::vector<std::vector<int>>& adjacency,
                                               std::vector<ScoredSWAP>& candidates) const
{
    for (int x : partner) {
        if (x < 0 || static_cast<size_t>(x) >= adjacency.size())
            continue;
        for (int y : adjacency[static_cast<size_t>(x)])
            candidates.push_back({x, y, 2147483647.0});
    }
}

// Negative when the swap brings the front pairs closer. Example: before 3, after 2 and a larger
// decay of 1.001 give −1.001.
double RoutingPass::basic_cost_function(int p1, int p2, const std::vector<std::vector<int>>& distance,
                                        const std::vector<int>& partner, const std::vector<double>& decay) const
{
    const FrontChange change = front_change(p1, p2, distance, partner);
    return larger_decay(decay, p1, p2) * static_cast<double>(change.after - change.before);
}

// The front term is (front_sum + after − before) / front_count, which is the mean front distance
// once the swap is applied. The extended term does the same over the extended lists and is
// weighted by 0.1. A count of zero leaves its sum undivided. Example: front_sum 6, count 2 and a
// change of 3→2 give 2.5. Extended_sum 10 with count 5 and no change gives 2, for a total of 2.7.
double RoutingPass::lookahead_cost_function(int p1, int p2, int front_count, int extended_count, int front_sum,
                                            int extended_sum, const std::vector<std::vector<int>>& distance,
                                            const std::vector<int>& partner,
                                            const std::vector<std::vector<int>>& extended) const
{
    const FrontChange change = front_change(p1, p2, distance, partner);
    double front_term = static_cast<double>(static_cast<long long>(front_sum) + change.after - change.before);
    if (front_count >= 1)
        front_term /= front_count;

    long long before = 0;
    long long after = 0;
    // Each lookahead partner of p1 is measured from p1 before the swap and from p2 after it, and
    // the same is done for p2's list. Indices outside extended are skipped.
    if (p1 >= 0 && static_cast<size_t>(p1) < extended.size()) {
        for (int e : extended[static_cast<size_t>(p1)]) {
            before += distance[static_cast<size_t>(p1)][static_cast<size_t>(e)];
            after += distance[static_cast<size_t>(p2)][static_cast<size_t>(e)];
        }
    }
    if (p2 >= 0 && static_cast<size_t>(p2) < extended.size()) {
        for (int e : extended[static_cast<size_t>(p2)]) {
            before += distance[static_cast<size_t>(p2)][static_cast<size_t>(e)];
            after += distance[static_cast<size_t>(p1)][static_cast<size_t>(e)];
        }
    }
    double extended_term = static_cast<double>(static_cast<long long>(extended_sum) + after - before);
    if (extended_count > 0)
        extended_term /= extended_count;
    return front_term + 0.1 * extended_term;
}

// Scales the lookahead cost by the larger decay of the two qubits, so a swap on recently swapped
// qubits costs more when the cost is positive.
double RoutingPass::decay_cost_function(int p1, int p2, int front_count, int extended_count, int front_sum,
                                        int extended_sum, const std::vector<std::vector<int>>& distance,
                                        const std::vector<int>& partner,
                                        const std::vector<std::vector<int>>& extended,
                                        const std::vector<double>& decay) const
{
    return lookahead_cost_function(p1, p2, front_count, extended_count, front_sum, extended_sum, distance, partner,
                                   extended) *
           larger_decay(decay, p1, p2);
}

// Only logical qubits named in index_list count, and only if they have gate lists and their
// physical position has a front partner. Their lists are walked round-robin, one entry per list
// per round. Each entry maps the other logical qubit through layout, records the pair in both
// physical qubits' extended lists, and adds its distance. The stop check runs only after a full
// round, so more than 20 entries can be taken. The walk also ends when no list has entries left.
// `extended` is appended to as it stands.
std::pair<int, int> RoutingPass::get_extended_set(const RoutingQubitGateLists& lists, const std::vector<int>& layout,
                                                  const std::vector<int>& partner,
                                                  const std::vector<std::vector<int>>& distance,
                                                  std::vector<std::vector<int>>& extended,
                                                  const std::vector<size_t>& index_list) const
{
    using Cursor = std::list<std::pair<int, int>>::const_iterator;
    std::vector<std::pair<size_t, Cursor>> active;
    for (size_t i : index_list) {
        if (i >= lists.size() || lists[i].empty() || i >= layout.size())
            continue;
        const int p = layout[i];
        if (p >= 0 && static_cast<size_t>(p) < partner.size() && partner[static_cast<size_t>(p)] != -1)
            active.emplace_back(i, lists[i].begin());
    }

    long long sum = 0;
    int visits = 0;
    for (;;) {
        int made = 0;
        for (auto& [l, cursor] : active) {
            if (cursor == lists[l].end())
                continue;
            const int P = layout[l];
            const int Q = layout[static_cast<size_t>(cursor->second)];
            extended[static_cast<size_t>(Q)].push_back(P);
            extended[static_cast<size_t>(P)].push_back(Q);
            sum += distance[static_cast<size_t>(Q)][static_cast<size_t>(P)];
            ++cursor;
            ++visits;
            ++made;
        }
        if (visits > 19 || made == 0)
            break;
    }
    // Returns the summed distance halved by integer division, which drops the remainder of an odd
    // total, together with the number of entries taken.
    return {static_cast<int>(sum / 2), visits};
}

void RoutingPass::reset_qubit_decay(std::vector<double>& decay) const
{
    std::fill(decay.begin(), decay.end(), 1.0);
}

void RoutingPass::advance_light_sabre_decay(std::vector<double>& decay, int p1, int p2, size_t& counter) const
{
    ++counter;
    if (counter < 5) {
        checked_at(decay, p1 < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(p1)) += 0.001;
        checked_at(decay, p2 < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(p2)) += 0.001;
    } else {
        counter = 0;
        reset_qubit_decay(decay);
    }
}

// Restores all decay values to 1 and restarts the counter, so the next periodic reset in
// advance_light_sabre_decay comes only after five more calls.
void RoutingPass::reset_light_sabre_decay_on_progress(std::vector<double>& decay, size_t& counter) const
{
    reset_qubit_decay(decay);
    counter = 0;
}

// Works in a single pass. A score more than tie_tolerance below the running best starts a new
// group, and one within tolerance joins it. An infinite or NaN score makes gap NaN and is never
// picked. Empty input returns an empty vector. The pointers point into candidates and become
// invalid if that vector reallocates.
std::vector<ScoredSWAP*> RoutingPass::select_tied_best_candidates(std::vector<ScoredSWAP>& candidates)
{
    std::vector<ScoredSWAP*> tied;
    double best = std::numeric_limits<double>::infinity();
    for (ScoredSWAP& candidate : candidates) {
        const double gap = candidate.score - best;
        if (gap < -tie_tolerance) {
            tied.clear();
            tied.push_back(&candidate);
            best = candidate.score;
        } else if (std::abs(gap) <= tie_tolerance) {
            tied.push_back(&candidate);
        }
    }
    return tied;
}

// Picks the front gate whose two qubits are physically closest, breaking ties by the lower gate
// id. It then finds a fewest-hop path between them and returns swaps that move qubit a forward
// over the first half of the path and qubit b backward from the far end. Example: a 5-vertex path
// p0..p4 gives (p0,p1), (p1,p2), then (p4,p3), which leaves a on p2 and b on p3. An empty front
// returns no swaps.
std::vector<std::pair<int, int>> RoutingPass::build_shortest_path_escape(
    const RoutingFrontLayer& front, const std::vector<std::vector<int>>& distance, const std::vector<int>& layout) const
{
    if (front.empty())
        return {};
    const std::tuple<int, int, int>* chosen = nullptr;
    int chosen_distance = 0;
    for (const auto& entry : front) {
        const int d = distance[static_cast<size_t>(layout[static_cast<size_t>(front_qubit_a(entry))])]
                              [static_cast<size_t>(layout[static_cast<size_t>(front_qubit_b(entry))])];
        if (chosen == nullptr || d < chosen_distance ||
            (d == chosen_distance && front_gate(entry) < front_gate(*chosen))) {
            chosen = &entry;
            chosen_distance = d;
        }
    }
    const std::vector<int> path =
        shortest_physical_path(distance, layout[static_cast<size_t>(front_qubit_a(*chosen))],
                               layout[static_cast<size_t>(front_qubit_b(*chosen))]);
    // An empty path (unreachable) or a one-vertex path (both qubits on one physical qubit) cannot
    // be walked, so it is reported as a disconnected front.
    if (path.size() < 2)
        throw_disconnected_front();

    const size_t k = path.size();
    std::vector<std::pair<int, int>> swaps;
    const size_t forward = std::max<size_t>(1, k / 2);
    for (size_t i = 0; i < forward; ++i)
        swaps.emplace_back(path[i], path[i + 1]);
    if (k >= 4) {
        for (size_t j = 0; j + 2 <= k / 2; ++j)
            swaps.emplace_back(path[k - 1 - j], path[k - 2 - j]);
    }
    return swaps;
}

// owner maps physical to logical and layout maps logical to physical. Both p1 and p2 must be
// present in owner. The two logical qubits exchange their layout slots and owner is updated to
// match before commit_swap, so the lookahead state sees the new layout.
void RoutingPass::apply_light_sabre_swap(int p1, int p2, std::vector<int>& layout,
                                         std::unordered_map<int, int>& owner, LayeredLookaheadState& state,
                                         const std::vector<std::vector<int>>& distance) const
{
    const int l1 = checked_unordered_at(owner, p1);
    const int l2 = checked_unordered_at(owner, p2);
    int& slot1 = checked_at(layout, l1 < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(l1));
    int& slot2 = checked_at(layout, l2 < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(l2));
    std::swap(slot1, slot2);
    owner[p1] = l2;
    owner[p2] = l1;
    state.commit_swap(p1, p2, layout, distance);
}

} // namespace Korvex3
