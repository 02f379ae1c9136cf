/*
 * Tests the two engine helpers. init_random_engine19937 reseeds an mt19937_64 in place and hands
 * back the same object. random_discrete_index turns one engine output into an index chosen by a
 * weight list. Each draw is predicted from a copy of the engine, so the tests can check the exact
 * index against running sums of the normalised weights. They also check that zero weights never
 * come out, that long-run frequencies match the weights, and that degenerate lists still give
 * indices in range.
 */
#include "Core/Noise/RandomEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace Korvex3 {
namespace {

/// The uniform number a draw of `engine` turns its next output into.
double next_uniform(std::mt19937_64 engine)
{
    // The engine is taken by value, so the caller's engine does not advance. ldexp(·, −64) divides
    // the 64-bit output by 2^64; for example, an output of 2^63 maps to 0.5.
    return std::ldexp(static_cast<double>(engine()), -64);
}

TEST(RandomEngine, InitSeedsFromTheClockAndReturnsTheEngine)
{
    std::mt19937_64 engine;
    std::mt19937_64& same = init_random_engine19937(engine);
    // Comparing addresses shows that the returned reference is the argument itself, not a copy.
    EXPECT_EQ(&same, &engine);
    // Inequality with a default-constructed engine shows that the state was replaced.
    EXPECT_NE(engine, std::mt19937_64{});
}

TEST(RandomEngine, OneOrNoWeightGivesZeroAndConsumesOneOutput)
{
    for (const std::vector<double>& w : {std::vector<double>{}, std::vector<double>{1.0}, std::vector<double>{0.0}}) {
        std::mt19937_64 engine(7), expected(7);
        EXPECT_EQ(random_discrete_index(engine, w), 0u);
        // The twin engine skips exactly one output, so equality proves that a draw with nothing to
        // choose still uses up one output.
        expected.discard(1);
        EXPECT_EQ(engine, expected);
    }
}

TEST(RandomEngine, ZeroWeightIsNeverDrawn)
{
    std::mt19937_64 engine(11);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(random_discrete_index(engine, {0.0, 1.0}), 1u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_NE(random_discrete_index(engine, {0.5, 0.0, 0.5}), 1u);
}

TEST(RandomEngine, IndexFollowsTheRunningSums)
{
    struct Case {
        const char* what;
        std::vector<double> weights;
    };
    const Case cases[] = {
        {"two equal", {1.0, 1.0}},
        {"unnormalised", {2.0, 3.0, 5.0}},
        {"probabilities", {0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double total = 0;
        for (double w : c.weights)
            total += w;
        std::mt19937_64 engine(2024);
        for (int draw = 0; draw < 500; ++draw) {
            // The uniform value is read from a copy before the real draw. Because each draw
            // consumes one output, the copy and the real engine stay in step across all 500 draws.
            const double x = next_uniform(engine);
            size_t expected = 0;
            double running = 0;
            // The walk stops at the first running sum above x, and the last index is never tested.
            // For {2, 3, 5} and x = 0.45: 0.45 ≥ 0.2 moves to index 1, then 0.45 < 0.5 stops
            // there.
            while (expected + 1 < c.weights.size() && x >= running + c.weights[expected] / total) {
                running += c.weights[expected] / total;
                ++expected;
            }
            ASSERT_EQ(random_discrete_index(engine, c.weights), expected) << "x = " << x;
        }
    }
}

TEST(RandomEngine, FrequenciesMatchWeights)
{
    std::mt19937_64 engine(99);
    const std::vector<double> weights{0.1, 0.6, 0.3};
    std::vector<int> counts(3, 0);
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        ++counts[random_discrete_index(engine, weights)];
    for (size_t k = 0; k < 3; ++k) {
        // This is the binomial standard deviation of a frequency. For weight 0.6 and n = 20000 it
        // is √(0.24/20000) ≈ 0.0035, so the tolerance is about 0.017.
        const double sigma = std::sqrt(weights[k] * (1 - weights[k]) / n);
        EXPECT_NEAR(counts[k] / double(n), weights[k], 5 * sigma) << k;
    }
}

TEST(RandomEngine, DegenerateWeightsStayInRange)
{
    std::mt19937_64 engine(5);
    for (const std::vector<double>& w :
         {std::vector<double>{0.0, 0.0, 0.0}, std::vector<double>{-1.0, 2.0, 0.5}, std::vector<double>{1.0, -1.0}}) {
        for (int i = 0; i < 100; ++i)
            ASSERT_LT(random_discrete_index(engine, w), w.size());
    }
}

} // namespace
} // namespace Korvex3
