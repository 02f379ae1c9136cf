/*
 * Tests how resolve_seed and resolve_execution_policy turn a TranspilationExecutionConfig into a
 * ParallelExecutionPolicy. They check the config's defaults, the thread count taken from hardware,
 * a fixed seed that repeats across calls, routing trials carried through, and an optional deadline
 * measured from the moment of resolution.
 */
#include "Transpiler/ExecutionPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

using namespace Korvex3;

TEST(ResolveSeed, AGivenSeedIsReturnedAsItIs)
{
    for (uint64_t seed : {uint64_t{0}, uint64_t{42}, std::numeric_limits<uint64_t>::max()})
        EXPECT_EQ(resolve_seed(seed), seed);
}

TEST(ResolveSeed, WithoutASeedADrawIsMade)
{
    // The value is random; only that a draw happens without failure is checked.
    EXPECT_NO_THROW(resolve_seed(std::nullopt));
}

TEST(ExecutionPolicy, ThreadsSeedAndDeadline)
{
    // A hardware count of 0 becomes 1 thread; other counts pass through unchanged.
    EXPECT_EQ(threads_from_hardware(0), 1u);
    EXPECT_EQ(threads_from_hardware(1), 1u);
    EXPECT_EQ(threads_from_hardware(12), 12u);

    TranspilationExecutionConfig config;
    EXPECT_EQ(config.thread_count, 4u);
    EXPECT_EQ(config.routing_trials, 0u);
    EXPECT_FALSE(config.seed);
    EXPECT_EQ(config.time_limit_ms, 0u);

    config.thread_count = 3;
    config.routing_trials = 7;
    config.seed = 99;
    // The same fixed seed resolved twice gives the same policy seed.
    const ParallelExecutionPolicy a = resolve_execution_policy(config);
    const ParallelExecutionPolicy b = resolve_execution_policy(config);
    EXPECT_EQ(a.threads, 3u);
    EXPECT_EQ(a.seed, 99u);
    EXPECT_EQ(b.seed, 99u);
    EXPECT_EQ(a.config.routing_trials, 7u);
    EXPECT_FALSE(a.deadline);

    config.thread_count = 0;
    // A thread count of 0 still gives at least one thread.
    EXPECT_GE(resolve_execution_policy(config).threads, 1u);

    config.time_limit_ms = 50;
    const auto before = std::chrono::steady_clock::now();
    const ParallelExecutionPolicy limited = resolve_execution_policy(config);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(limited.deadline);
    // The deadline must fall between 50 ms after the call started and 50 ms after it returned.
    EXPECT_GE(*limited.deadline, before + std::chrono::milliseconds(50));
    EXPECT_LE(*limited.deadline, after + std::chrono::milliseconds(50));

    // A limit past the clock's range means no deadline rather than an overflow.
    config.time_limit_ms = SIZE_MAX;
    EXPECT_FALSE(resolve_execution_policy(config).deadline);
}
