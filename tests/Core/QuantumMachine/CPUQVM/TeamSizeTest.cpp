// The size of the simulator's parallel teams: the processor table read from
// its text, the team left for a given load of other processes, and the teams the
// limits on threads leave room to start.

#include "Core/QuantumMachine/CPUQVM/TeamSize.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/EntangledStates.h"
#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "Core/QuantumMachine/ThreadRoom.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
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
        uint64_t room;
        uint64_t threads;
    };
    const Case cases[] = {
        {UINT64_MAX, UINT64_MAX}, {7 * 9 * mib, 7}, {7 * 9 * mib - 1, 6}, {9 * mib, 1}, {9 * mib - 1, 0}, {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Korvex3::threads_within_room(c.room, 9 * mib), c.threads) << c.room << " bytes";
    EXPECT_EQ(Korvex3::threads_within_room(5 * mib, 0), UINT64_MAX) << "threads of no bytes";
    EXPECT_EQ(Korvex3::threads_within_room(UINT64_MAX - 1, UINT64_MAX), 0u) << "a stack larger than any room";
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

// A team grows only by threads that were confirmed to start; a thread already in a
// parallel region, or a worker of the library's own, runs its loops alone.
TEST(TeamSize, TeamsGrowOnlyByThreadsThatStart)
{
    // A thread of its own: its pool starts empty whatever this process ran before.
    std::thread([] {
        omp_set_num_threads(4);
        {
            const Korvex3::ScopedThreadStartCap none(0);
            EXPECT_EQ(team_size(), 1) << "no thread can start";
        }
        EXPECT_EQ(team_size(), 1) << "a pool that could not grow is not tried again at once";
        std::this_thread::sleep_for(std::chrono::duration<double>(kTeamSampleSeconds));
        int grown = 0;
        {
            const Korvex3::ScopedThreadStartCap one(1);
            grown = team_size();
            EXPECT_GE(grown, 1);
            EXPECT_LE(grown, 2) << "one thread can start";
            std::atomic<int> seen{0};
            run_team(grown, [&] { seen.fetch_add(1); });
            EXPECT_EQ(seen.load(), grown);
        }
        {
            // The pool keeps its threads: a team no larger needs no new start.
            const Korvex3::ScopedThreadStartCap none(0);
            EXPECT_LE(team_size(), grown);
        }
        {
            const SerialTeams serial;
            EXPECT_EQ(team_size(), 1) << "a worker of the library's own";
        }
        std::atomic<int> inner{0};
        run_team(2, [&] {
            if (omp_get_thread_num() == 0)
                inner.store(team_size());
        });
        EXPECT_EQ(inner.load(), 1) << "inside a region";
    }).join();
}

// A region nested in an enclosing one (a caller's region of one thread) gets a team the
// runtime starts anew and ends after it: its threads are counted and confirmed every
// time, and the calling thread's own pool is left as it was.
TEST(TeamSize, NestedTeamsAreConfirmedEveryTimeAndLeaveThePool)
{
    // A thread of its own: its pool starts empty whatever this process ran before.
    std::thread([] {
        omp_set_num_threads(4);
        int nested = 1;
#pragma omp parallel num_threads(1)
        {
            const Korvex3::ScopedThreadStartCap one(1);
            nested = team_size();
            std::atomic<int> seen{0};
            run_team(nested, [&] { seen.fetch_add(1); });
            EXPECT_LE(nested, 2) << "one thread can start";
            EXPECT_EQ(seen.load(), nested);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kTeamSampleSeconds));
#pragma omp parallel num_threads(1)
        {
            const Korvex3::ScopedThreadStartCap none(0);
            EXPECT_EQ(team_size(), 1) << "the nested team before is not kept: its threads start anew";
        }
        {
            const Korvex3::ScopedThreadStartCap none(0);
            EXPECT_EQ(team_size(), 1) << "a nested team leaves the calling thread's pool as it was";
        }
    }).join();
}

// The threads a team counted and confirmed are held for it: until its region has
// started them, the library starts no thread of its own elsewhere in the process;
// the lock goes as soon as they have started, before the region ends.
TEST(TeamSize, CountedThreadsAreHeldUntilTheirRegionStartsThem)
{
    std::atomic<bool> granted{false}, asking{false}, started{false}, released_in_region{false};
    std::atomic<bool> no_team{false};
    std::thread other([&] {
        while (!granted.load() && !no_team.load())
            std::this_thread::yield();
        if (no_team.load())
            return;
        asking.store(true);
        const ThreadStartLock lock;
        started.store(true);
    });
    std::thread([&] {
        omp_set_num_threads(2);
        // The team follows the load of other processes: a busy moment passes.
        TeamGrant team = team_size();
        for (int tries = 0; team.size() < 2 && tries < 20; ++tries) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kTeamSampleSeconds));
            team = team_size();
        }
        if (team.size() < 2) {
            no_team.store(true);
            return;
        }
        granted.store(true);
        while (!asking.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(started.load()) << "another thread started threads in the counted room";
        run_team(std::move(team), [&] {
            if (omp_get_thread_num() != 0)
                return;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!started.load() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            released_in_region.store(started.load());
        });
    }).join();
    other.join();
    if (no_team.load())
        GTEST_SKIP() << "the machine is too busy for a team of two";
    EXPECT_TRUE(released_in_region.load()) << "the lock goes once the region's threads have started";
}

// A region whose threads the pool already holds starts none: it neither takes the
// lock of thread starts nor waits for it.
TEST(TeamSize, RegionsThatStartNoThreadTakeNoLock)
{
    std::thread([] {
        omp_set_num_threads(2);
        const int pool = team_size();
        run_team(pool, [] {});
        std::atomic<bool> locked{false}, done{false}, gave_up{false};
        std::thread holder([&] {
            const ThreadStartLock lock;
            locked.store(true);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done.load() && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
            gave_up.store(!done.load());
        });
        while (!locked.load())
            std::this_thread::yield();
        std::atomic<int> seen{0};
        run_team(team_size(pool), [&] { seen.fetch_add(1); });
        for_slices(uint64_t{1} << 20, [&](uint64_t, uint64_t) {}, 1);
        done.store(true);
        holder.join();
        EXPECT_FALSE(gave_up.load()) << "a region within the pool waited for the lock";
        EXPECT_GE(seen.load(), 1);
        EXPECT_LE(seen.load(), pool);
    }).join();
}

// OMP_THREAD_LIMIT caps every team the runtime starts: a team is never granted more,
// so the pool the library counts is the one the runtime holds.
TEST(TeamSize, TeamsKeepToTheRuntimesThreadLimit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Korvex3::testing::ScopedEnvironment limit("OMP_THREAD_LIMIT", "2");
    const auto child = [] {
        omp_set_num_threads(8);
        const int granted = team_size();
        std::atomic<int> started{0};
        run_team(granted, [&] {
            if (omp_get_thread_num() == 0)
                started.store(omp_get_num_threads());
        });
        std::fprintf(stderr, "granted %d, started %d\n", granted, started.load());
        std::_Exit(granted <= 2 && started.load() == granted ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "granted");
}

namespace team_size_test {

using cd = std::complex<double>;
using Korvex3::testing::kSanitizedBuild;

/// Sized so that the kernels' loops run on teams, smaller under the sanitizers.
const size_t kQubits = kSanitizedBuild ? 16 : 22;

/// H on every qubit of |0...0>, prepared before any limit is set and evolved after.
class HadamardRun {
public:
    HadamardRun()
    {
        std::vector<cd> start(size_t{1} << kQubits);
        start[0] = 1.0;
        m_machine.init_state(start, false);
        for (size_t q = 0; q < kQubits; ++q)
            m_circuit << Korvex3::gates::H(q);
    }
    const std::vector<cd>& run() { return m_machine.evolve(m_circuit); }

private:
    Korvex3::CPUQVM<double> m_machine;
    Korvex3::QCircuit m_circuit;
};

/// The state on the calling thread alone: a child process that computes it first
/// still starts its team threads only under the limits it sets afterwards.
std::vector<cd> reference_state()
{
    return Korvex3::testing::on_one_thread([] { return std::vector<cd>(HadamardRun().run()); });
}

/// In a child process: evolves `run` (of four threads at most) and ends with status 0
/// and "same state" when the amplitudes are those of `reference`, bit for bit.
[[noreturn]] void exit_with_state_check(HadamardRun& run, const std::vector<cd>& reference)
{
    omp_set_num_threads(4);
    const bool same = run.run() == reference;
    std::fprintf(stderr, same ? "same state\n" : "another state\n");
    std::_Exit(same ? 0 : 2);
}

} // namespace team_size_test

// The OpenMP runtime gives its threads the stack that OMP_STACKSIZE (or
// GOMP_STACKSIZE) names: under an address-space limit, teams keep to the stacks that
// fit, where before the runtime ended the process.
TEST(TeamSize, LoopsKeepToTheRuntimesStackSize)
{
    namespace t = team_size_test;
    if (t::kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address-space limit";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint64_t mib = uint64_t{1} << 20;
    struct Case {
        const char* variable;
        const char* value;
        uint64_t stack;
        /// The whole address space, as `ulimit -v` sets it; 0: what is mapped and room
        /// for two and a half stacks and a margin, of which half holds one team
        /// thread's stack, where the three that four threads take would not fit;
        /// kNoLimit: none.
        uint64_t limit;
    };
    constexpr uint64_t kNoLimit = UINT64_MAX;
    const uint64_t whole = uint64_t{2000000} << 10;
    const Case cases[] = {
        {"OMP_STACKSIZE", "1G", 1024 * mib, 0},
        {"OMP_STACKSIZE", "256M", 256 * mib, 0},
        {"OMP_STACKSIZE", "64M", 64 * mib, 0},
        {"GOMP_STACKSIZE", "262144", 256 * mib, 0},
        {"OMP_STACKSIZE", "1G", 1024 * mib, whole},
        // The runtime reads a sign as strtoul does.
        {"OMP_STACKSIZE", "+1G", 1024 * mib, whole},
        {"GOMP_STACKSIZE", "+1G", 1024 * mib, whole},
        // A count that wraps to a stack no thread can have: every start fails.
        {"OMP_STACKSIZE", "-1B", UINT64_MAX, kNoLimit},
    };
    const std::vector<t::cd> reference = t::reference_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value + (c.limit == whole ? " under ulimit -v 2000000" : ""));
        const Korvex3::testing::ScopedEnvironment stack(c.variable, c.value);
        const auto child = [&] {
            t::HadamardRun run;
            if (c.limit == 0)
                Korvex3::testing::limit_address_space_to_mapped_and(2 * c.stack + c.stack / 2 + 64 * mib);
            else if (c.limit != kNoLimit)
                Korvex3::testing::limit_address_space(c.limit);
            t::exit_with_state_check(run, reference);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
    }
}

// A control group's thread limit (containers, systemd's TasksMax): the loops keep to
// the threads it leaves.
TEST(TeamSize, LoopsKeepToAControlGroupsThreadLimit)
{
    namespace t = team_size_test;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<t::cd> reference = t::reference_state();
    for (const uint64_t max : {2, 3}) {
        SCOPED_TRACE("pids.max " + std::to_string(max));
        const Korvex3::testing::PidsGroup group(max);
        if (!group.why_not().empty())
            GTEST_SKIP() << group.why_not();
        const auto child = [&] {
            t::HadamardRun run;
            if (!group.join())
                std::_Exit(3);
            t::exit_with_state_check(run, reference);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
    }
}

// The per-user process limit, for a user who is not root: the loops keep to the
// threads it leaves.
TEST(TeamSize, LoopsKeepToTheUsersProcessLimit)
{
    namespace t = team_size_test;
    if (const std::string why = Korvex3::testing::why_privileges_cannot_drop(); !why.empty())
        GTEST_SKIP() << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<t::cd> reference = t::reference_state();
    for (const uint64_t limit : {2, 3}) {
        SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
        const auto child = [&] {
            t::HadamardRun run;
            if (!Korvex3::testing::become_unprivileged_with_process_limit(limit))
                std::_Exit(3);
            t::exit_with_state_check(run, reference);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
    }
}

namespace team_size_test {

using Korvex3::testing::entangling_circuit;
using Korvex3::testing::evolved_from_zero;
using Korvex3::testing::reference_of;

/// Runs of each case of the child processes that race for threads.
const int kRacingRuns = kSanitizedBuild ? 2 : 10;

/// In a child process: `callers` threads of the process, each with a machine of its
/// own, evolve `circuit` 30 times from |0...0> at once; ends with status 0 and "same
/// states" when every state is `reference`, bit for bit.
[[noreturn]] void exit_with_callers_check(size_t callers, const Korvex3::QCircuit& circuit, size_t qubits,
                                          const std::vector<cd>& reference)
{
    std::atomic<int> differing{0};
    // Every caller exists before any evolves: a caller's own thread that starts while a
    // library region starts takes room no count can see.
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t c = 0; c < callers; ++c)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < callers)
                std::this_thread::yield();
            for (int run = 0; run < 30; ++run)
                if (evolved_from_zero(circuit, qubits) != reference)
                    differing.fetch_add(1);
        });
    for (std::thread& thread : threads)
        thread.join();
    std::fprintf(stderr, differing.load() == 0 ? "same states\n" : "other states\n");
    std::_Exit(differing.load() == 0 ? 0 : 2);
}

/// Evolutions in each form of the caller's region, fewer under the sanitizers.
const int kNestedRuns = kSanitizedBuild ? 25 : 200;

/// In a child process: `circuit` evolved kNestedRuns times inside a region of one
/// thread that the caller opens, and as often inside one the caller's `if` keeps
/// inactive, so every region of the library is nested; ends with status 0 and "same
/// state" when every state is `reference`, bit for bit.
[[noreturn]] void exit_with_nested_check(const Korvex3::QCircuit& circuit, size_t qubits,
                                         const std::vector<cd>& reference)
{
    int differing = 0;
    for (int run = 0; run < kNestedRuns; ++run) {
#pragma omp parallel num_threads(1)
        differing += evolved_from_zero(circuit, qubits) != reference ? 1 : 0;
    }
    const bool inactive = false;
    for (int run = 0; run < kNestedRuns; ++run) {
#pragma omp parallel if (inactive)
        differing += evolved_from_zero(circuit, qubits) != reference ? 1 : 0;
    }
    std::fprintf(stderr, differing == 0 ? "same state\n" : "another state\n");
    std::_Exit(differing == 0 ? 0 : 2);
}

} // namespace team_size_test

// Several threads of one process run the simulator at once under a control group's
// thread limit: each team's counted threads are held for it until they have started,
// so no thread takes another's room and the runtime never ends the process.
TEST(TeamSize, CallersOnSeveralThreadsKeepToAControlGroupsThreadLimit)
{
    namespace t = team_size_test;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        size_t callers;
        const char* threads;
        uint64_t max;
    };
    const Case cases[] = {{4, "4", 9}, {4, "4", 10}, {4, "4", 12}, {2, "2", 4}, {2, "2", 5}};
    const size_t qubits = 16;
    const Korvex3::QCircuit circuit = t::entangling_circuit(qubits, true);
    const std::vector<t::cd> reference = t::reference_of(circuit, qubits);
    for (const Case& c : cases) {
        const Korvex3::testing::PidsGroup group(c.max);
        if (!group.why_not().empty())
            GTEST_SKIP() << group.why_not();
        const Korvex3::testing::ScopedEnvironment threads("OMP_NUM_THREADS", c.threads);
        for (int run = 0; run < t::kRacingRuns; ++run) {
            SCOPED_TRACE(std::to_string(c.callers) + " callers of " + c.threads + " threads, pids.max " +
                         std::to_string(c.max) + ", run " + std::to_string(run));
            const auto child = [&] {
                if (!group.join())
                    std::_Exit(3);
                t::exit_with_callers_check(c.callers, circuit, qubits, reference);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same states");
        }
    }
}

// The same under the per-user process limit of a user who is not root.
TEST(TeamSize, CallersOnSeveralThreadsKeepToTheUsersProcessLimit)
{
    namespace t = team_size_test;
    if (const std::string why = Korvex3::testing::why_privileges_cannot_drop(); !why.empty())
        GTEST_SKIP() << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t qubits = 16;
    const Korvex3::QCircuit circuit = t::entangling_circuit(qubits, true);
    const std::vector<t::cd> reference = t::reference_of(circuit, qubits);
    const Korvex3::testing::ScopedEnvironment threads("OMP_NUM_THREADS", "2");
    for (int run = 0; run < t::kRacingRuns; ++run) {
        SCOPED_TRACE("2 callers of 2 threads, RLIMIT_NPROC 4, run " + std::to_string(run));
        const auto child = [&] {
            if (!Korvex3::testing::become_unprivileged_with_process_limit(4))
                std::_Exit(3);
            t::exit_with_callers_check(2, circuit, qubits, reference);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same states");
    }
}

// Inside a caller's own region of one thread, every region of the library is nested:
// the runtime starts its team anew each time, and each is counted and confirmed.
TEST(TeamSize, RegionsNestedInTheCallersKeepToTheThreadLimits)
{
    namespace t = team_size_test;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t qubits = 14;
    const Korvex3::QCircuit circuit = t::entangling_circuit(qubits, false);
    const std::vector<t::cd> reference = t::reference_of(circuit, qubits);
    const Korvex3::testing::ScopedEnvironment threads("OMP_NUM_THREADS", "4");
    const std::string why_no_user = Korvex3::testing::why_privileges_cannot_drop();
    for (const uint64_t limit : {3, 4, 5}) {
        {
            SCOPED_TRACE("pids.max " + std::to_string(limit));
            const Korvex3::testing::PidsGroup group(limit);
            if (group.why_not().empty()) {
                const auto child = [&] {
                    if (!group.join())
                        std::_Exit(3);
                    t::exit_with_nested_check(circuit, qubits, reference);
                };
                EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
            }
        }
        if (why_no_user.empty()) {
            SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
            const auto child = [&] {
                if (!Korvex3::testing::become_unprivileged_with_process_limit(limit))
                    std::_Exit(3);
                t::exit_with_nested_check(circuit, qubits, reference);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
        }
    }
}

// A region of the caller's own that is smaller than the pool makes the runtime end the
// threads it leaves over: the library then counts the pool the runtime keeps, so its
// next region never asks the runtime for threads it has not counted and confirmed.
TEST(TeamSize, TeamsCountThePoolTheCallersOwnRegionsLeave)
{
    namespace t = team_size_test;
    if (omp_get_num_procs() < 3)
        GTEST_SKIP() << "a pool the caller's region of two makes smaller needs three processors";
    // A thread of its own: its pool starts empty whatever this process ran before.
    std::thread([] {
        omp_set_num_threads(4);
        // The team follows the load of other processes: a busy moment passes.
        int pool = 1;
        for (int tries = 0; pool < 3 && tries < 20; ++tries) {
            if (tries > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(kTeamSampleSeconds));
            TeamGrant team = team_size();
            run_team(std::move(team), [&] {
                if (omp_get_thread_num() == 0)
                    pool = omp_get_num_threads();
            });
        }
        if (pool < 3)
            GTEST_SKIP() << "the machine is too busy for a team of three";
        const Korvex3::ScopedThreadStartCap none(0);
        EXPECT_EQ(team_size(pool), pool) << "the pool keeps its threads";
        std::atomic<int> seen{0};
#pragma omp parallel num_threads(2)
        seen.fetch_add(1);
        EXPECT_EQ(seen.load(), 2);
        // The runtime ends the pool's other threads on their own time.
        EXPECT_TRUE(Korvex3::testing::within_ten_seconds([&] { return team_size(pool) <= 2; }))
            << "the library still counts the " << pool << " threads the caller's region ended";
    }).join();
}

namespace team_size_test {

/// Holds its thread's end back a while, as a thread with work of its own to end does.
struct SlowEnd {
    bool armed = false;
    ~SlowEnd()
    {
        if (armed)
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
};

thread_local SlowEnd t_slow_end;

} // namespace team_size_test

// Threads of the pool that the caller's region ended hold their slots until they are
// gone, and the library learns of each end only as it happens: near the limit, a
// region counts its whole team rather than the pool, so it never asks the runtime for
// threads that still ending ones leave no room for.
TEST(TeamSize, ThreadsStillEndingAreNotCountedOnNearTheLimit)
{
    namespace t = team_size_test;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const size_t qubits = 16;
    const Korvex3::QCircuit circuit = t::entangling_circuit(qubits, true);
    const std::vector<t::cd> reference = t::reference_of(circuit, qubits);
    const Korvex3::testing::PidsGroup group(64);
    if (!group.why_not().empty())
        GTEST_SKIP() << group.why_not();
    const Korvex3::testing::ScopedEnvironment threads("OMP_NUM_THREADS", "4");
    const auto child = [&] {
        // A pool of four whose threads end slowly once the runtime lets them go.
        run_team(4, [] {
            if (omp_get_thread_num() != 0)
                t::t_slow_end.armed = true;
        });
        if (!group.join() || !group.limit_to_current())
            std::_Exit(3);
        std::atomic<int> seen{0};
#pragma omp parallel num_threads(2)
        seen.fetch_add(1);
        // Long enough for the library's next sample of the load and the limits, short
        // of the ended threads' going.
        std::this_thread::sleep_for(std::chrono::duration<double>(1.5 * kTeamSampleSeconds));
        const bool same = t::evolved_from_zero(circuit, qubits) == reference;
        std::fprintf(stderr, same ? "same state\n" : "another state\n");
        std::_Exit(same ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same state");
}

// A child forked beside threads that run their teams gets, on its own thread, the
// states the parent's teams give, bit for bit, instead of waiting for ever on the
// parent's pool threads, which it does not have.
TEST(TeamSize, ForkedChildrenRunTheirRegionsOnTheCallingThread)
{
    namespace t = team_size_test;
    const size_t qubits = 16;
    const Korvex3::QCircuit circuit = t::entangling_circuit(qubits, true);
    const Korvex3::QCircuit other = t::entangling_circuit(qubits, false);
    omp_set_num_threads(4);
    const std::vector<t::cd> parent = t::evolved_from_zero(circuit, qubits);
    const std::vector<int> statuses = Korvex3::testing::forked_statuses_beside(
        2,
        [&] {
            omp_set_num_threads(4);
            t::evolved_from_zero(other, qubits);
        },
        5,
        [&] {
            if (team_size() != 1)
                return 3;
            return t::evolved_from_zero(circuit, qubits) == parent ? 0 : 2;
        },
        60.0, std::chrono::milliseconds(20));
    for (size_t fork = 0; fork < statuses.size(); ++fork)
        EXPECT_EQ(statuses[fork], 0) << "child " << fork << " (" << Korvex3::testing::kChildHung
                                     << ": it waited for ever; 2: another state; 3: a team)";
}

// The library's own threads start under the lock of thread starts: a child forked while
// another thread held it starts them all the same.
TEST(TeamSize, ForkedChildrenStartWorkersWhileAnotherThreadHeldTheLock)
{
    const int status = Korvex3::testing::forked_status_while_inside(
        [](const auto& wait) {
            const ThreadStartLock lock;
            wait();
        },
        [] {
            std::atomic<int> items{0};
            Korvex3::budgeted_parallel_for(8, 4, [&](size_t) { items.fetch_add(1); });
            return items.load() == 8 ? 0 : 2;
        },
        30.0);
    EXPECT_EQ(status, 0) << Korvex3::testing::kChildHung << ": the child waited for ever on the lock";
}
