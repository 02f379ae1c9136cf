// The loop driver of the kernels: an exception thrown in a slice reaches the
// caller, whether the loop ran on the calling thread or on a team.

#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::testing;

TEST(KernelLoops, AnExceptionOfASliceReachesTheCaller)
{
    constexpr uint64_t kTeamCount = uint64_t{1} << 20;
    struct Case {
        const char* what;
        uint64_t count;
        std::function<bool(uint64_t begin, uint64_t end)> fails;
    };
    const Case cases[] = {
        {"a serial loop", 100, [](uint64_t, uint64_t) { return true; }},
        {"every slice of a team", kTeamCount, [](uint64_t, uint64_t) { return true; }},
        {"the first slice only", kTeamCount, [](uint64_t begin, uint64_t) { return begin == 0; }},
        {"the last slice only", kTeamCount, [](uint64_t, uint64_t end) { return end == kTeamCount; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<uint64_t> visited{0};
        const auto slice = [&](uint64_t begin, uint64_t end) {
            if (c.fails(begin, end))
                throw std::length_error("a slice could not get its buffer");
            visited += end - begin;
        };
        expect_throw_message<std::length_error>([&] { kernels::for_slices(c.count, slice); },
                                                "a slice could not get its buffer");
        EXPECT_LT(visited.load(), c.count);
    }

    // Without a failure every index is visited once.
    std::vector<int> seen(kTeamCount, 0);
    kernels::for_slices(kTeamCount, [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i)
            ++seen[i];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(kTeamCount));
}
