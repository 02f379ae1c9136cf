// The size of the simulator's parallel teams: the processor table read from
// its text, the team left for a given load of other processes, and the team
// the address-space limit leaves room to start.

#include "Core/QuantumMachine/CPUQVM/TeamSize.h"

#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace Korvex3::kernels;

TEST(TeamSize, ProcessorTableLinesAreReadOrRefused)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        uint64_t busy, total;
    };
    const Case cases[] = {
        {"ten counts, the last two not counted",
         "cpu  100 5 50 1000 20 3 4 6 99 99\ncpu0 1 2 3 4\n", true, 168, 1188},
        {"four counts", "cpu 1 2 3 4", true, 6, 10},
        {"tabs between counts", "cpu\t7\t0\t1\t2\t3", true, 8, 13},
        {"three counts", "cpu 1 2 3\n", false, 0, 0},
        {"a processor's own line", "cpu0 1 2 3 4 5\n", false, 0, 0},
        {"another table", "intr 1 2 3 4\n", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"a count too large", "cpu 99999999999999999999 1 2 3\n", false, 0, 0},
        {"a sum too large", "cpu 18446744073709551615 1 1 1\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t busy = 7, total = 9;
        EXPECT_EQ(parse_cpu_ticks(c.text, busy, total), c.ok) << c.name;
        EXPECT_EQ(busy, c.ok ? c.busy : 7u) << c.name;
        EXPECT_EQ(total, c.ok ? c.total : 9u) << c.name;
    }
}

TEST(TeamSize, TeamsShrinkToTheProcessorsOthersLeaveIdle)
{
    struct Case {
        const char* name;
        int limit, processors;
        double others;
        int team;
    };
    const Case cases[] = {
        {"quiet machine: the limit", 4, 8, 0.0, 4},
        {"no more threads than processors", 16, 8, 0.0, 8},
        {"half the machine taken", 8, 8, 4.2, 4},
        {"rounded to the nearest processor", 8, 8, 2.6, 5},
        {"a full machine still gets one", 8, 8, 11.0, 1},
        {"a limit below the idle count", 2, 8, 3.0, 2},
        {"no limit at all", 0, 8, 0.0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(team_for_load(c.limit, c.processors, c.others), c.team) << c.name;
}

TEST(TeamSize, TeamNeverExceedsTheLimitOrTheProcessors)
{
    const int before = omp_get_max_threads();
    omp_set_num_threads(2 * omp_get_num_procs());
    const int team = team_size();
    EXPECT_GE(team, 1);
    EXPECT_LE(team, omp_get_num_procs());
    omp_set_num_threads(1);
    EXPECT_EQ(team_size(), 1);
    omp_set_num_threads(before);
}

TEST(TeamSize, TeamsKeepToTheThreadsTheAddressSpaceHasRoomFor)
{
    const uint64_t mib = uint64_t{1} << 20;
    struct Case {
        int team;
        uint64_t room;
        int expected;
    };
    const Case cases[] = {
        {8, UINT64_MAX, 8}, {8, 7 * 9 * mib, 8}, {8, 7 * 9 * mib - 1, 7}, {8, 9 * mib, 2}, {8, 9 * mib - 1, 1},
        {8, 0, 1},          {1, 0, 1},           {3, 2 * 9 * mib, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(team_within_room(c.team, c.room, 9 * mib), c.expected)
            << c.team << " threads, " << c.room << " bytes";
}

// Under an address-space limit that leaves no room for team threads' stacks, the
// parallel loops run on the calling thread rather than end the process in the
// OpenMP runtime, and give the same sums.
TEST(TeamSize, LoopsRunWithoutRoomForTeamThreads)
{
    if (Korvex3::testing::kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        omp_set_num_threads(4);
        Korvex3::testing::limit_address_space_to_mapped_and(uint64_t{4} << 20);
        const uint64_t count = uint64_t{1} << 20;
        std::vector<uint64_t> per_slice(64, 0);
        std::atomic<int> slices{0};
        for_slices(count, [&](uint64_t begin, uint64_t end) {
            uint64_t sum = 0;
            for (uint64_t i = begin; i < end; ++i)
                sum += i;
            per_slice[static_cast<size_t>(slices.fetch_add(1))] = sum;
        });
        uint64_t total = 0;
        for (uint64_t s : per_slice)
            total += s;
        std::fprintf(stderr, "slices %d\n", slices.load());
        std::_Exit(total == count * (count - 1) / 2 ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "slices 1");
}
