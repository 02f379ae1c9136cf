/*
 * Tests LayeredLookaheadState, which is built from gates given as {gate index, qubit, qubit} and a
 * count of layers to keep visible. The constructor sorts gates into depths by shared qubits, and
 * mark_executed removes a gate from the front and lifts its successors. prepare_score_cache,
 * commit_swap and score_swap keep and read per-layer distance sums for a layout and a distance
 * matrix. The last test checks that these incremental updates agree with a state rebuilt from
 * scratch after every step.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"

#include "Transpiler/Routing/LayeredLookaheadState.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using Korvex3::testing::expect_throw_message;

namespace lookahead_state_test {

using Layers = std::vector<std::vector<size_t>>;

// Shortest-path distances on a line chip of n qubits, so the distance between i and j is |i − j|,
// as the tests' worked sums use.
std::vector<std::vector<int>> line_distances(int n)
{
    DAG dag(line_chip(n));
    dag.dijkstra();
    return dag.dist_mat;
}

/// Gates 0: (0,1), 1: (1,2), 2: (3,4), 3: (0,2).
std::vector<LookaheadGate> small_example()
{
    return {{0, 0, 1}, {1, 1, 2}, {2, 3, 4}, {3, 0, 2}};
}

// Order inside a layer is not fixed, so layers are compared after sorting.
Layers sorted_layers(Layers layers)
{
    for (auto& layer : layers)
        std::sort(layer.begin(), layer.end());
    return layers;
}

} // namespace lookahead_state_test

using namespace lookahead_state_test;

TEST(LayeredLookaheadState, DepthsAndVisibleLayersOfASmallList)
{
    const LayeredLookaheadState state(small_example(), 2);
    // Gate 1 follows gate 0 on qubit 1, and gate 3 follows both 0 and 1, which puts it at depth 2,
    // outside the two visible layers; pending_predecessors holds those predecessor counts.
    EXPECT_EQ(state.depth, (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ(state.visible_layers, (Layers{{0, 2}, {1}}));
    EXPECT_EQ(state.predecessors[3], (std::vector<size_t>{0, 1}));
    EXPECT_EQ(state.pending_predecessors, (std::vector<size_t>{0, 1, 0, 2}));
    // The score cache stays empty until prepare_score_cache is called.
    EXPECT_FALSE(state.cache_ready);
}

TEST(LayeredLookaheadState, ExecutingAGateMovesItsDescendantsUpWithAndWithoutCache)
{
    const auto distance = line_distances(5);
    const std::vector<int> layout = {0, 1, 2, 3, 4};
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached);
        LayeredLookaheadState state(small_example(), 2);
        if (cached)
            state.prepare_score_cache(layout, distance);
        // Executed gate 0 gets depth −1, and gates 1 and 3 each move up one layer.
        state.mark_executed(0, layout, distance);
        EXPECT_EQ(state.depth, (std::vector<int>{-1, 0, 0, 1}));
        EXPECT_EQ(state.visible_layers, (Layers{{1, 2}, {3}}));
        EXPECT_TRUE(state.depth_changes.empty());
        if (cached) {
            // Gates 1 (1-2) and 2 (3-4) at distance 1 in layer 0; gate 3 (0-2) at 2 in layer 1.
            EXPECT_EQ(state.layer_distance_sum, (std::vector<double>{2.0, 2.0}));
            EXPECT_EQ(state.cached_gates.size(), 3u);
        }
    }
}

TEST(LayeredLookaheadState, RepeatedPairDependsOnceAndExecutionErrorsChangeNothing)
{
    // Gate ids 7 and 9 are not positions: predecessors and pending_predecessors are indexed by
    // position, while the layers hold ids. Both gates use qubits 0 and 1, yet gate 9 records gate
    // 7 only once.
    LayeredLookaheadState state({{7, 0, 1}, {9, 1, 0}}, 2);
    EXPECT_EQ(state.pending_predecessors, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(state.predecessors[1], (std::vector<size_t>{0}));
    const std::vector<int> layout = {0, 1};
    const auto distance = line_distances(2);
    state.mark_executed(7, layout, distance);
    expect_throw_message<std::invalid_argument>([&] { state.mark_executed(7, layout, distance); },
                                                "LayeredLookaheadState::mark_executed: gate already executed");
    expect_throw_message<std::invalid_argument>([&] { state.mark_executed(8, layout, distance); },
                                                "LayeredLookaheadState::mark_executed: unknown gate_index");
    // The two failed calls left the state as the first call made it.
    EXPECT_EQ(state.visible_layers, (Layers{{9}}));
    expect_throw_message<std::invalid_argument>([] { LayeredLookaheadState({{1, 0, 1}, {1, 2, 3}}, 2); },
                                                "LayeredLookaheadState: duplicate gate_index");
}

TEST(LayeredLookaheadState, EmptyListHasNoLayersAndCannotScore)
{
    LayeredLookaheadState state({}, 2);
    EXPECT_TRUE(state.visible_layers.empty());
    // Preparing the cache for an empty layout still succeeds and marks it ready.
    state.prepare_score_cache({}, line_distances(3));
    EXPECT_TRUE(state.cache_ready);
    EXPECT_TRUE(state.physical_slots.empty());
    expect_throw_message<std::out_of_range>(
        [&] { (void)state.score_swap(0, 1, {}, line_distances(3), {1.0, 1.0, 1.0}); }, "vector");
}

TEST(LayeredLookaheadState, ScoreOfASwapAndItsCommit)
{
    const auto distance = line_distances(4);
    std::vector<int> layout = {0, 1, 2, 3};
    // Gate 0 joins logical 0 and 3, at distance 3 under the identity layout.
    LayeredLookaheadState state({{0, 0, 3}}, 2);
    state.prepare_score_cache(layout, distance);
    const std::vector<double> decay(4, 1.0);
    // Swapping physical 2 and 3 brings logical 3 to physical 2, so the distance drops to 2, times
    // decay 1.
    EXPECT_DOUBLE_EQ(state.score_swap(2, 3, layout, distance, decay), 2.0);
    std::swap(layout[2], layout[3]);
    state.commit_swap(2, 3, layout, distance);
    EXPECT_EQ(state.cached_gates[0].distance, 2);
    EXPECT_EQ(state.layer_distance_sum[0], 2.0);
    // The moved qubit's cache slot is now listed under physical 2, and none remains under 3.
    EXPECT_EQ(state.physical_slots[2], (std::vector<size_t>{0}));
    EXPECT_TRUE(state.physical_slots[3].empty());
    // A negative physical index and a decay list too short for physical 2 both throw.
    expect_throw_message<std::out_of_range>([&] { (void)state.score_swap(-1, 2, layout, distance, decay); },
                                            "vector");
    expect_throw_message<std::out_of_range>([&] { (void)state.score_swap(1, 2, layout, distance, {1.0, 1.0}); },
                                            "vector");
}

TEST(LayeredLookaheadState, UntouchedSwapScoresTheLayerSumsTimesTheLargerDecay)
{
    const auto distance = line_distances(6);
    const std::vector<int> layout = {0, 1, 2, 3, 4, 5};
    // Layer 0: gate 0 (0-2, distance 2); layer 1: gate 1 (0-3, distance 3); layer 2: gate 2 (0-5).
    const std::vector<LookaheadGate> gates = {{0, 0, 2}, {1, 0, 3}, {2, 0, 5}};
    LayeredLookaheadState two(gates, 2);
    two.prepare_score_cache(layout, distance);
    const std::vector<double> decay = {1.0, 1.0, 1.0, 1.0, 1.5, 1.2};
    // Swap 4-5 leaves gates 0 and 1 as they were; the expected score is (2 + 0.5 / 6 × 3) ×
    // max(1.5, 1.2) = 2.25 × 1.5 = 3.375.
    EXPECT_DOUBLE_EQ(two.score_swap(4, 5, layout, distance, decay), (2.0 + 0.5 / 6 * 3.0) * 1.5);

    LayeredLookaheadState three(gates, 3);
    three.prepare_score_cache(layout, distance);
    EXPECT_EQ(three.visible_layers.size(), 3u);
    // The value matches the two-layer one, so the third layer adds nothing here, even though this
    // swap shortens gate 2 from 5 to 4.
    EXPECT_DOUBLE_EQ(three.score_swap(4, 5, layout, distance, decay), (2.0 + 0.5 / 6 * 3.0) * 1.5);

    LayeredLookaheadState one(gates, 1);
    one.prepare_score_cache(layout, distance);
    // With one layer only the first sum counts: 2 × 1.5 = 3.
    EXPECT_DOUBLE_EQ(one.score_swap(4, 5, layout, distance, decay), 2.0 * 1.5);
}

TEST(LayeredLookaheadState, IncrementalCacheMatchesAFreshStateThroughRandomRouting)
{
    // Execute front gates and apply random swaps; after every step the layers,
    // the per-layer sums and the scores of every adjacent swap must equal those of
    // a state built afresh from the remaining gates and the current layout.
    const int n = 7;
    const auto distance = line_distances(n);
    std::mt19937_64 rng(77);
    std::vector<LookaheadGate> gates;
    for (size_t g = 0; g < 40; ++g) {
        const size_t a = rng() % n;
        size_t b = rng() % n;
        while (b == a)
            b = rng() % n;
        // Ids run 1000, 997, 994 and so on, so (1000 − id) / 3 recovers the position and ids never
        // equal positions.
        gates.push_back({1000 - 3 * g, a, b});
    }
    std::vector<int> layout(n);
    std::iota(layout.begin(), layout.end(), 0);
    // Slightly different decays make the choice of the larger one show in every score.
    const std::vector<double> decay = {1.0, 1.001, 1.0, 1.002, 1.0, 1.0, 1.003};
    LayeredLookaheadState state(gates, 2);
    state.prepare_score_cache(layout, distance);
    std::vector<char> done(gates.size(), 0);
    for (int step = 0; step < 200; ++step) {
        // About one step in three executes a random front gate; the others swap two neighbouring
        // physical qubits.
        if (rng() % 3 == 0 && !state.visible_layers.empty()) {
            const auto& layer0 = state.visible_layers[0];
            const size_t g = layer0[rng() % layer0.size()];
            state.mark_executed(g, layout, distance);
            done[(1000 - g) / 3] = 1;
        } else {
            const int p = static_cast<int>(rng() % (n - 1));
            // layout maps logical to physical, so the logical qubits sitting at p and p + 1 trade
            // places before the swap is committed.
            std::swap(layout[static_cast<size_t>(std::find(layout.begin(), layout.end(), p) - layout.begin())],
                      layout[static_cast<size_t>(std::find(layout.begin(), layout.end(), p + 1) - layout.begin())]);
            state.commit_swap(p, p + 1, layout, distance);
        }
        std::vector<LookaheadGate> remaining;
        for (size_t i = 0; i < gates.size(); ++i) {
            if (!done[i])
                remaining.push_back(gates[i]);
        }
        LayeredLookaheadState fresh(remaining, 2);
        fresh.prepare_score_cache(layout, distance);
        ASSERT_EQ(sorted_layers(state.visible_layers), sorted_layers(fresh.visible_layers)) << "step " << step;
        for (size_t k = 0; k < state.layer_distance_sum.size(); ++k) {
            // The incremental state may keep trailing sums past the fresh state's layers, and
            // those must be zero.
            const double expected = k < fresh.layer_distance_sum.size() ? fresh.layer_distance_sum[k] : 0.0;
            ASSERT_DOUBLE_EQ(state.layer_distance_sum[k], expected) << "step " << step;
        }
        if (remaining.empty())
            break;
        for (int p = 0; p + 1 < n; ++p) {
            ASSERT_DOUBLE_EQ(state.score_swap(p, p + 1, layout, distance, decay),
                             fresh.score_swap(p, p + 1, layout, distance, decay))
                << "step " << step << " swap " << p;
        }
    }
}
