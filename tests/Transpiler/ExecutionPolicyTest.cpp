#include "Transpiler/ExecutionPolicy.h"

#include <gtest/gtest.h>

#include <chrono>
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
