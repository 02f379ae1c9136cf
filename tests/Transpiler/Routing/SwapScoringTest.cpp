/*
 * Checks the swap-scoring helpers of the routing pass against small hand-traced cases: candidate
 * layout and default score, tie selection, uniform index draws, shortest-path extraction, escape
 * swaps, candidate lists, the three cost functions, the extended set, light decay and the light
 * swap. Distance matrices come from `distances_of`, which runs Dijkstra over a chip's edges, so
 * every expected value is a path length on a line, ring or split graph. Most tests drive a
 * `RoutingPass("default", 1)` directly through its helper methods, without running a whole
 * routing.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"

#include "Transpiler/Routing/RoutingPass.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using Korvex3::testing::expect_throw_message;

namespace swap_scoring_test {

// Builds a DAG from the edge list, runs Dijkstra and returns its all-pairs distance matrix, the
// form that the path and cost helpers take.
std::vector<std::vector<int>> distances_of(const Edges& edges)
{
    DAG dag(edges);
    dag.dijkstra();
    return dag.dist_mat;
}

std::vector<std::pair<int, int>> pairs_of(const std::vector<ScoredSWAP*>& tied)
{
    std::vector<std::pair<int, int>> out;
    for (const ScoredSWAP* s : tied)
        out.emplace_back(s->q1, s->q2);
    return out;
}

} // namespace swap_scoring_test

using namespace swap_scoring_test;

TEST(SwapScoring, ScoredSwapIsAlignedTo32Bytes)
{
    EXPECT_EQ(alignof(ScoredSWAP), 32u);
    std::vector<ScoredSWAP> v(3);
    // The vector's storage must honour the over-aligned type, so the first element sits on a
    // 32-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % 32, 0u);
    // A default-constructed candidate carries the largest int value as its score, so it loses to
    // any real score.
    EXPECT_EQ(v[0].score, 2147483647.0);
}

TEST(SwapScoring, TiedBestCandidatesUseATenToTheMinusTenTolerance)
{
    struct Case {
        const char* what;
        std::vector<double> scores;
        std::vector<int> expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // In the first case 1.0 + 5e-11 joins 1.0, but 0.9 is more than 1e-10 lower, so it replaces
    // the tie. In the last case infinity and NaN are skipped, 3.0 becomes the best and the second
    // 3.0 ties with it.
    const std::vector<Case> cases = {
        {"a strictly lower later score wins alone", {1.0, 1.0 + 5e-11, 0.9}, {2}},
        {"within tolerance joins", {1.0, 1.0 - 5e-11}, {0, 1}},
        // Measured from 1.0 (the running best), not from 1.0 − 5e-11, the third is below the tolerance.
        {"running best stays at the first of a tie", {1.0, 1.0 - 5e-11, 1.0 - 1.2e-10}, {2}},
        {"infinity and NaN are never taken", {inf, std::nan(""), inf}, {}},
        {"finite after infinity", {inf, 3.0, std::nan(""), 3.0}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScoredSWAP> candidates;
        // q1 holds the candidate's index, so the selected pointers map back to positions in
        // `scores`.
        for (size_t i = 0; i < c.scores.size(); ++i)
            candidates.push_back({static_cast<int>(i), 0, c.scores[i]});
        std::vector<int> got;
        for (const ScoredSWAP* s : RoutingPass::select_tied_best_candidates(candidates))
            got.push_back(s->q1);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(SwapScoring, UniformDrawUsesMaskedOutputsAndRejectsTooLargeOnes)
{
    std::mt19937_64 engine(42);
    const std::mt19937_64 untouched = engine;
    // With m = 1 the result is 0 and the engine is not advanced, as the equality with the
    // untouched copy shows.
    EXPECT_EQ(draw_uniform_index(engine, 1), 0u);
    EXPECT_EQ(engine, untouched);

    // m = 3: two low bits; outputs whose low bits are 3 are rejected.
    std::mt19937_64 reference(2024);
    std::mt19937_64 drawn(2024);
    // The reference replays mask-and-reject by hand to predict each of 200 draws.
    for (int k = 0; k < 200; ++k) {
        uint64_t value = reference() & 3;
        while (value == 3)
            value = reference() & 3;
        EXPECT_EQ(draw_uniform_index(drawn, 3), value);
    }
    // Equal engines prove that the draw consumed exactly the outputs the reference did, rejected
    // ones included.
    EXPECT_EQ(drawn, reference);

    std::mt19937_64 wide(9);
    std::mt19937_64 wide_reference(9);
    // For m = 2^63 the mask is 2^63 − 1, and every masked value is below m, so one output is used
    // and none is rejected.
    EXPECT_EQ(draw_uniform_index(wide, size_t{1} << 63), wide_reference() & ((uint64_t{1} << 63) - 1));
}

TEST(SwapScoring, ShortestPathPrefersLowerQubitsAndIsEmptyWithoutPath)
{
    const auto ring = distances_of(ring_chip(6));
    // From 0 to 3 on a six-ring, both 0,1,2,3 and 0,5,4,3 have length 3; the path through the
    // lower qubits is returned.
    EXPECT_EQ(shortest_physical_path(ring, 0, 3), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(shortest_physical_path(ring, 4, 0), (std::vector<int>{4, 5, 0}));
    EXPECT_EQ(shortest_physical_path(ring, 2, 2), (std::vector<int>{2}));
    const auto split = distances_of({{0, 1}, {2, 3}});
    EXPECT_TRUE(shortest_physical_path(split, 0, 3).empty());
    // Indices outside the matrix, 9 here and −1 below, give an empty path rather than an
    // exception.
    EXPECT_TRUE(shortest_physical_path(split, 0, 9).empty());
    EXPECT_TRUE(shortest_physical_path(split, -1, 0).empty());
}

TEST(SwapScoring, EscapeSwapsBringTheClosestPairTogetherFromBothEnds)
{
    const RoutingPass pass("default", 1);
    const auto line = distances_of(line_chip(6));
    const std::vector<int> identity = {0, 1, 2, 3, 4, 5};
    struct Case {
        const char* what;
        RoutingFrontLayer front;
        std::vector<std::pair<int, int>> expected;
    };
    // Front entries read as {gate index, qubit, qubit}. In the "closest pair first" case the pair
    // at distance 2 (1 and 3) is served before the pair at distance 5. With equal distances, gate
    // 4 wins over gate 9.
    const std::vector<Case> cases = {
        {"distance 2", {{0, 0, 2}}, {{0, 1}}},
        {"distance 3", {{0, 0, 3}}, {{0, 1}, {1, 2}, {3, 2}}},
        {"distance 4", {{0, 0, 4}}, {{0, 1}, {1, 2}, {4, 3}}},
        {"distance 5", {{0, 0, 5}}, {{0, 1}, {1, 2}, {2, 3}, {5, 4}, {4, 3}}},
        {"closest pair first", {{3, 0, 5}, {4, 1, 3}}, {{1, 2}}},
        {"equal distances: lower gate index", {{9, 0, 2}, {4, 3, 5}}, {{3, 4}}},
        {"empty front", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pass.build_shortest_path_escape(c.front, line, identity), c.expected);
    }
    // With no path between the front pair's qubits, the escape builder throws instead of returning
    // an empty list.
    const auto split = distances_of({{0, 1}, {2, 3}});
    expect_throw_message<std::runtime_error>(
        [&] { pass.build_shortest_path_escape({{0, 0, 3}}, split, {0, 1, 2, 3}); },
        "RoutingPass: front-layer qubits are disconnected in the chip topology.");
}

TEST(SwapScoring, CandidatesComeInPartnerIndexOrder)
{
    const RoutingPass pass("default", 1);
    const std::vector<std::vector<int>> adjacency = {{1}, {0, 2}, {1, 3}, {2}};
    const std::vector<int> partner = {-1, 3, -1, 1};
    // The pre-filled entry shows that the list is appended to and not cleared.
    std::vector<ScoredSWAP> candidates = {{7, 7, 0.5}};
    pass.get_gate_swap_candidate_list(partner, adjacency, candidates);
    std::vector<std::pair<int, int>> got;
    for (const ScoredSWAP& s : candidates) {
        got.emplace_back(s.q1, s.q2);
        if (s.q1 != 7) {
            EXPECT_EQ(s.score, 2147483647.0);
        }
    }
    // Expected order: physical 3's single neighbour first, then physical 1's neighbours in
    // adjacency order. Each new entry keeps the default score.
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{7, 7}, {3, 2}, {1, 0}, {1, 2}}));
}

TEST(SwapScoring, CostFunctionsFollowTheFrontAndExtendedDistances)
{
    const RoutingPass pass("default", 1);
    const auto line = distances_of(line_chip(5));
    // Front pair on physical 0 and 3; the extended set joins 1 and 4.
    const std::vector<int> partner = {3, -1, -1, 0, -1};
    std::vector<double> decay = {1.0, 1.5, 1.0, 1.0, 1.0};
    // Swap (0,1): the front distance falls from 3 to 2.
    EXPECT_DOUBLE_EQ(pass.basic_cost_function(0, 1, line, partner, decay), -1.5);
    // Swapping (2,3) moves 3 to physical 2, so d(0,2) = 2. The change is −1 and both decays are
    // 1.0.
    EXPECT_DOUBLE_EQ(pass.basic_cost_function(2, 3, line, partner, decay), -1.0);
    // Swapping (3,4) moves 3 to physical 4, so d(0,4) = 4, one more than before.
    EXPECT_DOUBLE_EQ(pass.basic_cost_function(3, 4, line, partner, decay), 1.0);

    std::vector<std::vector<int>> extended(5);
    extended[1] = {4};
    extended[4] = {1};
    // Front: (3 + 2 − 3) / 1 = 2. Extended, from the lists of 0 and 1 only: before
    // d(1,4) = 3, after d(0,4) = 4, so (3 + 4 − 3) / 2 = 2.
    EXPECT_DOUBLE_EQ(pass.lookahead_cost_function(0, 1, 1, 2, 3, 3, line, partner, extended), 2.0 + 0.2);
    // The decay cost is the lookahead value 2.2 scaled by 1.5, the decay on physical 1.
    EXPECT_DOUBLE_EQ(pass.decay_cost_function(0, 1, 1, 2, 3, 3, line, partner, extended, decay), 2.2 * 1.5);
    // Counts of 0 divide nothing: 2 + 0.1 · 4.
    EXPECT_DOUBLE_EQ(pass.lookahead_cost_function(0, 1, 0, 0, 3, 3, line, partner, extended), 2.0 + 0.4);
}

TEST(SwapScoring, ExtendedSetStopsAfterThePassReachingTwentyVisits)
{
    const RoutingPass pass("default", 1);
    const auto line = distances_of(line_chip(6));
    // Logical qubits 0, 1, 2 on their own physical qubits, each with 10 upcoming
    // gates towards qubit 5; all three are front qubits.
    RoutingQubitGateLists lists(6);
    for (int k = 0; k < 10; ++k) {
        for (int l = 0; l < 3; ++l)
            lists[static_cast<size_t>(l)].emplace_back(100 + 3 * k + l, 5);
    }
    const std::vector<int> layout = {0, 1, 2, 3, 4, 5};
    const std::vector<int> partner = {1, 0, 3, 2, -1, -1};
    std::vector<std::vector<int>> extended(6);
    const std::vector<size_t> indices = {0, 1, 2, 3, 4, 5};
    const auto [sum, visits] = pass.get_extended_set(lists, layout, partner, line, extended, indices);
    // Each pass takes one gate from each of the three front qubits. Six passes give 18 visits,
    // below 20, and the seventh reaches 21, after which the walk stops.
    EXPECT_EQ(visits, 21);
    // Seven visits each from 0, 1 and 2 to qubit 5: (7·5 + 7·4 + 7·3) / 2.
    EXPECT_EQ(sum, (7 * 5 + 7 * 4 + 7 * 3) / 2);
    // Each visit records the source qubit in the target's list. Physical 5 collects all 21
    // entries, and physical 0 collects seven entries, each equal to 5.
    EXPECT_EQ(extended[5].size(), 21u);
    EXPECT_EQ(extended[0], std::vector<int>(7, 5));

    std::vector<std::vector<int>> none(6);
    const std::vector<int> no_front(6, -1);
    // With no qubit holding a partner, nothing is visited and the sum is zero.
    EXPECT_EQ(pass.get_extended_set(lists, layout, no_front, line, none, indices), (std::pair<int, int>{0, 0}));
}

TEST(SwapScoring, LightDecayRisesFourTimesThenResets)
{
    const RoutingPass pass("default", 1);
    std::vector<double> decay(3, 1.0);
    size_t counter = 0;
    for (int call = 1; call <= 4; ++call) {
        // Each call adds 0.001 to the decay of both given qubits and raises the counter by one.
        // Qubit 1 is left alone.
        pass.advance_light_sabre_decay(decay, 0, 2, counter);
        EXPECT_EQ(counter, static_cast<size_t>(call));
        EXPECT_NEAR(decay[0], 1.0 + 0.001 * call, 1e-12);
        EXPECT_NEAR(decay[2], 1.0 + 0.001 * call, 1e-12);
        EXPECT_EQ(decay[1], 1.0);
    }
    // The fifth call resets every decay to 1.0 and sets the counter back to 0.
    pass.advance_light_sabre_decay(decay, 0, 2, counter);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(decay, std::vector<double>(3, 1.0));

    // Index 3 is past the end of a three-entry vector. By the time the out_of_range is thrown, the
    // counter and decay[1] have already been updated.
    expect_throw_message<std::out_of_range>([&] { pass.advance_light_sabre_decay(decay, 1, 3, counter); }, "vector");
    EXPECT_EQ(counter, 1u);
    EXPECT_NEAR(decay[1], 1.001, 1e-12);

    decay = {2.0, 3.0};
    counter = 3;
    // Resetting on progress clears the decay and the counter whatever the counter's value.
    pass.reset_light_sabre_decay_on_progress(decay, counter);
    EXPECT_EQ(decay, std::vector<double>(2, 1.0));
    EXPECT_EQ(counter, 0u);
}

TEST(SwapScoring, LightSwapExchangesOccupantsAndUndoesItselfOrRefusesUnknownQubits)
{
    const RoutingPass pass("default", 1);
    const auto line = distances_of(line_chip(4));
    LayeredLookaheadState state({{0, 0, 3}}, 2);
    std::vector<int> layout = {0, 1, 2, 3};
    // Caches the front gate's current distance, 3 from physical 0 to physical 3, before any swap.
    state.prepare_score_cache(layout, line);
    std::unordered_map<int, int> owner = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // After the swap, the layout entries at 2 and 3 are exchanged, owner 2 becomes 3, and the
    // cached distance drops to 2. A second identical swap restores all of this.
    pass.apply_light_sabre_swap(2, 3, layout, owner, state, line);
    EXPECT_EQ(layout, (std::vector<int>{0, 1, 3, 2}));
    EXPECT_EQ(owner.at(2), 3);
    EXPECT_EQ(state.cached_gates[0].distance, 2);
    pass.apply_light_sabre_swap(2, 3, layout, owner, state, line);
    EXPECT_EQ(layout, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(state.cached_gates[0].distance, 3);

    owner.erase(1);
    // A missing owner entry throws before the layout is touched.
    expect_throw_message<std::out_of_range>([&] { pass.apply_light_sabre_swap(0, 1, layout, owner, state, line); },
                                            "unordered_map::at: key not found");
    EXPECT_EQ(layout, (std::vector<int>{0, 1, 2, 3}));
    owner[1] = 9;
    // An owner value of 9 lies outside the four-entry layout and raises a vector out_of_range.
    // Owner 0 is left as it was.
    expect_throw_message<std::out_of_range>([&] { pass.apply_light_sabre_swap(0, 1, layout, owner, state, line); },
                                            "vector");
    EXPECT_EQ(owner.at(0), 0);
}
