// The threads the environment can still give: the OpenMP runtime's stack size as
// it reads it, the room control groups and the per-user process limit leave, and
// the starts that confirm a count.

#include "Core/QuantumMachine/ThreadRoom.h"

#include "FixtureTree.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Korvex3;
using Korvex3::testing::FixtureTree;

namespace thread_room_test {

// The largest 64-bit value, expected as the room wherever nothing limits threads: a control group
// with no limit, or a user the process limit does not bind.
constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
// A bare count, with no unit, is read in KiB, as the "100" case shows.
constexpr uint64_t kKiB = 1024;

/// The stack of a thread the OpenMP runtime starts: a team of two, asked of the
/// thread that is not the caller.
uint64_t runtime_thread_stack()
{
    // The stack stays 0 if the runtime gives a team of one, so that thread 1 never runs, or if its
    // attributes cannot be read; 0 thus means "not read".
    size_t stack = 0;
#pragma omp parallel num_threads(2)
    {
        // Thread 0 is the caller, whose stack is the main thread's own. Only thread 1 is a thread
        // the runtime itself started.
        if (omp_get_thread_num() == 1) {
            pthread_attr_t attr;
            // pthread_getattr_np is a GNU extension that fills the attributes of a running thread.
            // They are destroyed only when this call succeeded.
            if (pthread_getattr_np(pthread_self(), &attr) == 0) {
                pthread_attr_getstacksize(&attr, &stack);
                pthread_attr_destroy(&attr);
            }
        }
    }
    return stack;
}

/// The stack a thread started with a stack of `bytes` has, as the system rounds it;
/// 0 when no such thread can start.
uint64_t started_thread_stack(uint64_t bytes)
{
    // These attributes carry the requested stack size into pthread_create.
    pthread_attr_t attr;
    // A failure to set up attributes reports 0, like a stack no thread can start with.
    if (pthread_attr_init(&attr) != 0)
        return 0;
    size_t stack = 0;
    pthread_t thread;
    // pthread_attr_setstacksize refuses sizes below the system's least stack, and pthread_create
    // fails when the stack cannot be mapped. Either way there is no thread to join, and `stack`
    // stays 0.
    if (pthread_attr_setstacksize(&attr, static_cast<size_t>(bytes)) == 0 &&
        pthread_create(&thread, &attr, [](void* out) -> void* {
            pthread_attr_t own;
            if (pthread_getattr_np(pthread_self(), &own) == 0) {
                pthread_attr_getstacksize(&own, static_cast<size_t*>(out));
                pthread_attr_destroy(&own);
            }
            return nullptr;
        }, &stack) == 0)
        pthread_join(thread, nullptr);
    // Reached on every path after a successful init, whether or not a thread started.
    pthread_attr_destroy(&attr);
    return stack;
}

} // namespace thread_room_test

// Worked bounds: 17179869183 is 2^34−1, so that many GiB is just under 2^64, while 2^34 GiB is
// exactly 2^64 and does not read. A bare 18446744073709551615 overflows once multiplied by 1024. A
// negated count of bytes wraps modulo 2^64, so "-1024B" is 2^64−1024. A negated count with any
// larger unit ("-1", "-1K") reads as nothing.
TEST(ThreadRoom, StackSizesAreReadAsTheRuntimeReadsThem)
{
    using thread_room_test::kKiB;
    // `bytes` is empty for a text that does not read as a size at all, as distinct from one that
    // reads as 0.
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    };
    const Case cases[] = {
        {"1G", uint64_t{1} << 30},
        {"1g", uint64_t{1} << 30},
        {" 1G ", uint64_t{1} << 30},
        {"1 G", uint64_t{1} << 30},
        {"\t64M", uint64_t{64} << 20},
        {"100", 100 * kKiB},
        {"100k", 100 * kKiB},
        {"100B", 100},
        {"0", 0},
        {"18446744073709551615B", std::numeric_limits<uint64_t>::max()},
        {"17179869183G", uint64_t{17179869183} << 30},
        {"17179869184G", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"99999999999999999999B", std::nullopt},
        {"1T", std::nullopt},
        {"1.5M", std::nullopt},
        {"+1G", uint64_t{1} << 30},
        {" +64m ", uint64_t{64} << 20},
        {"-0", 0},
        {"-1B", std::numeric_limits<uint64_t>::max()},
        {"-1024B", std::numeric_limits<uint64_t>::max() - 1023},
        {"-18446744073709551615B", 1},
        {"-18446744073709551616B", std::nullopt},
        {"-1", std::nullopt},
        {"-1K", std::nullopt},
        {"+", std::nullopt},
        {"- 1", std::nullopt},
        {"+-1", std::nullopt},
        {"\v\f\r\n12M", uint64_t{12} << 20},
        {"12\xa0M", std::nullopt},
        {"0x10", std::nullopt},
        {"8M junk", std::nullopt},
        {"MB", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    // The text is quoted in the message so that blanks and control characters in a failing case
    // stay visible.
    for (const Case& c : cases)
        EXPECT_EQ(parse_stack_size(c.text), c.bytes) << '"' << c.text << '"';
}

// Each case is a fresh copy of the test program, whose runtime reads the environment
// as it starts: a thread started with the stack the library counts has the stack the
// runtime's threads have, and where no thread can start with it, none of the
// runtime's can either (the runtime then ends the process).
TEST(ThreadRoom, StackSizeIsTheOneTheRuntimeGivesItsThreads)
{
    // With the "threadsafe" style the death-test child re-executes the test binary rather than
    // only forking. The runtime therefore starts afresh in the child and reads the variables set
    // just before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Yes: the counted stack must start a thread and match the runtime's. No: neither may start.
    // Either: both outcomes pass.
    enum class Starts { Yes, No, Either };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        /// Whether threads can start with the stack; the least stack leaves room for
        /// the thread-local data of some programs only.
        Starts starts = Starts::Yes;
    };
    // Several cases mirror the parse table above, but here the runtime itself decides what it
    // accepts, so the library must agree with it case by case.
    const Case cases[] = {
        {"no setting", {}},
        {"OMP_STACKSIZE", {{"OMP_STACKSIZE", "12M"}}},
        {"a bare count in KiB", {{"OMP_STACKSIZE", "3072"}}},
        {"KiB", {{"OMP_STACKSIZE", "4096k"}}},
        {"KiB, upper case", {{"OMP_STACKSIZE", "4097K"}}},
        {"MiB, lower case", {{"OMP_STACKSIZE", "9m"}}},
        {"GiB", {{"OMP_STACKSIZE", "1G"}}},
        {"GiB, lower case", {{"OMP_STACKSIZE", "1g"}}},
        {"bytes", {{"OMP_STACKSIZE", "10485760B"}}},
        {"bytes, lower case, not a whole page", {{"OMP_STACKSIZE", "100001b"}}},
        {"a plus sign", {{"OMP_STACKSIZE", "+1G"}}},
        {"blanks around the count and the unit", {{"OMP_STACKSIZE", " \t+12 M\n"}}},
        {"zero", {{"OMP_STACKSIZE", "0"}}},
        {"minus zero", {{"OMP_STACKSIZE", "-0"}}},
        {"the least stack a thread can have", {{"OMP_STACKSIZE", "16384B"}}, Starts::Either},
        {"below the least stack a thread can have", {{"OMP_STACKSIZE", "1k"}}},
        {"a negative count wraps to a huge stack", {{"OMP_STACKSIZE", "-1B"}}, Starts::No},
        {"the largest count of bytes", {{"OMP_STACKSIZE", "18446744073709551615B"}}, Starts::No},
        {"the largest count of GiB", {{"OMP_STACKSIZE", "17179869183G"}}, Starts::No},
        {"a negative count that wraps to one byte", {{"OMP_STACKSIZE", "-18446744073709551615B"}}},
        {"a count past 64 bits", {{"OMP_STACKSIZE", "99999999999999999999B"}}},
        {"bytes past 64 bits", {{"OMP_STACKSIZE", "-1K"}}},
        {"an unknown unit", {{"OMP_STACKSIZE", "1T"}}},
        {"a sign apart from its count", {{"OMP_STACKSIZE", "- 1M"}}},
        {"two signs", {{"OMP_STACKSIZE", "+-1M"}}},
        {"hexadecimal", {{"OMP_STACKSIZE", "0x10"}}},
        {"empty", {{"OMP_STACKSIZE", ""}}},
        {"GOMP_STACKSIZE", {{"GOMP_STACKSIZE", "5m"}}},
        {"GOMP_STACKSIZE with a plus sign", {{"GOMP_STACKSIZE", "+6M"}}},
        {"OMP_STACKSIZE before GOMP_STACKSIZE", {{"OMP_STACKSIZE", "6M"}, {"GOMP_STACKSIZE", "5M"}}},
        {"an invalid OMP_STACKSIZE passes to GOMP_STACKSIZE", {{"OMP_STACKSIZE", "6T"}, {"GOMP_STACKSIZE", "5M"}}},
        {"a stack too small in OMP_STACKSIZE keeps the default, not GOMP_STACKSIZE",
         {{"OMP_STACKSIZE", "1k"}, {"GOMP_STACKSIZE", "5M"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each guard lives until the end of this iteration, so the variables hold during
        // EXPECT_EXIT and are restored before the next case. Holding them by pointer keeps the
        // guards in place as the vector grows.
        std::vector<std::unique_ptr<Korvex3::testing::ScopedEnvironment>> environment;
        for (const auto& [name, value] : c.environment)
            environment.push_back(std::make_unique<Korvex3::testing::ScopedEnvironment>(name, value));
        // Runs only in the death-test child. std::_Exit skips destructors and exit handlers, and
        // the exit code is the verdict: 0 passes, 2 fails.
        const auto child = [&c] {
            // The stack size the library says the runtime will give its threads, read from the
            // environment of this fresh process.
            const uint64_t counted = openmp_stack_bytes();
            const uint64_t counted_stack = thread_room_test::started_thread_stack(counted);
            // Zero means the system refused a thread with the counted stack, either below its
            // least stack or too large to map.
            if (counted_stack == 0) {
                // The runtime, asked in a process of its own, must end it as it cannot
                // start a thread either.
                const bool confirmed = confirm_thread_starts(1, counted) != 0;
                // The runtime is asked in a grandchild because its failure to start a worker ends
                // the whole process, and this child must live on to report.
                const pid_t asked = fork();
                if (asked == 0) {
                    // If the runtime does start its team, the grandchild exits with 0 and `ended`
                    // stays false.
                    thread_room_test::runtime_thread_stack();
                    std::_Exit(0);
                }
                int status = 0;
                // Only a normal exit with status 1 counts as the runtime ending the process; a
                // signal or any other status reads as "went on".
                const bool ended = asked > 0 && waitpid(asked, &status, 0) == asked && WIFEXITED(status) &&
                                   WEXITSTATUS(status) == 1;
                std::fprintf(stderr, "no thread starts with %llu bytes; the runtime %s\n",
                             static_cast<unsigned long long>(counted), ended ? "ended" : "went on");
                // Passes only when the library confirmed no start, the runtime ended, and the case
                // allows threads not to start.
                std::_Exit(!confirmed && ended && c.starts != Starts::Yes ? 0 : 2);
            }
            // Here the counted stack did start a thread, so the runtime's own worker must have a
            // stack of the same rounded size.
            const uint64_t given = thread_room_test::runtime_thread_stack();
            std::fprintf(stderr, "counted %llu (a thread's stack %llu), given %llu\n",
                         static_cast<unsigned long long>(counted), static_cast<unsigned long long>(counted_stack),
                         static_cast<unsigned long long>(given));
            // The comparison uses rounded stacks on both sides, since the system may round the
            // requested size up. A case marked No must never reach this branch.
            std::_Exit(counted_stack == given && c.starts != Starts::No ? 0 : 2);
        };
        // The pattern matches stderr, and each branch prints a line that fits one side of the
        // alternation.
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "counted|no thread starts");
    }
}

TEST(ThreadRoom, EnvironmentBlocksAreReadEntryByEntry)
{
    using namespace std::string_view_literals;
    struct Case {
        const char* what;
        // The `sv` literals keep the NUL separators, which a plain `const char*` would cut off at
        // the first one. The block has the layout of a NUL-separated environment such as the one
        // /proc/self/environ holds.
        std::string_view block;
        std::optional<std::string_view> value;
    };
    // A name matches only a whole entry prefix followed directly by '='. The first match wins, and
    // the value runs to the next NUL or the end of the block.
    const Case cases[] = {
        {"an entry among others", "HOME=/root\0OMP_STACKSIZE=1G\0PATH=/bin\0"sv, "1G"sv},
        {"the first entry", "OMP_STACKSIZE=64M\0HOME=/\0"sv, "64M"sv},
        {"the last entry without its end", "HOME=/\0OMP_STACKSIZE=8M"sv, "8M"sv},
        {"the first of two entries", "OMP_STACKSIZE=1G\0OMP_STACKSIZE=8M\0"sv, "1G"sv},
        {"an empty value", "OMP_STACKSIZE=\0"sv, ""sv},
        {"a value holding '='", "OMP_STACKSIZE==1G\0"sv, "=1G"sv},
        {"a longer name", "OMP_STACKSIZES=1G\0"sv, std::nullopt},
        {"a name within another", "GOMP_STACKSIZE=1G\0"sv, std::nullopt},
        {"a name without '='", "OMP_STACKSIZE\0"sv, std::nullopt},
        {"the name in a value", "X=OMP_STACKSIZE=1G\0"sv, std::nullopt},
        {"an empty block", ""sv, std::nullopt},
        {"empty entries", "\0\0OMP_STACKSIZE=2M\0\0"sv, "2M"sv},
    };
    // The name is always OMP_STACKSIZE, so the GOMP_ and OMP_STACKSIZES cases check that neither a
    // longer name nor a name ending in it matches.
    for (const Case& c : cases)
        EXPECT_EQ(environment_value(c.block, "OMP_STACKSIZE"), c.value) << c.what;
}

// The first variable that reads as a size decides, even where threads cannot have a
// stack of that size: the runtime then keeps its default rather than the other one.
TEST(ThreadRoom, TheFirstStackSizeThatReadsDecides)
{
    const uint64_t mib = uint64_t{1} << 20;
    // With neither variable set, the result is the runtime's default stack for new threads, used
    // below as the expected fallback.
    const uint64_t fallback = openmp_stack_bytes_for(std::nullopt, std::nullopt);
    // 16384 bytes is the least stack a thread can have in the earlier death-test case.
    EXPECT_GE(fallback, uint64_t{16384}) << "the default stack of new threads";
    struct Case {
        const char* what;
        std::optional<std::string_view> omp, gomp;
        uint64_t bytes;
    };
    // "1k" reads as a size but lies below the least stack, so it still decides, and the result is
    // the default rather than GOMP_STACKSIZE's 5 MiB. "-1B" wraps to 2^64−1, which is not below
    // the least and is kept as it stands.
    const Case cases[] = {
        {"OMP_STACKSIZE alone", "12M", std::nullopt, 12 * mib},
        {"GOMP_STACKSIZE alone", std::nullopt, "5M", 5 * mib},
        {"OMP_STACKSIZE first", "6M", "5M", 6 * mib},
        {"an OMP_STACKSIZE that does not read", "6T", "5M", 5 * mib},
        {"an empty OMP_STACKSIZE", "", "5M", 5 * mib},
        {"an OMP_STACKSIZE below the least stack", "1k", "5M", fallback},
        {"a GOMP_STACKSIZE below the least stack", std::nullopt, "0", fallback},
        {"neither reads", "x", "y", fallback},
        {"a wrapped count", "-1B", std::nullopt, std::numeric_limits<uint64_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openmp_stack_bytes_for(c.omp, c.gomp), c.bytes) << c.what;
}

TEST(ThreadRoom, ThreadLimitOfAControlGroupIsTheLeastRoomOnTheWayUp)
{
    using thread_room_test::kNone;
    // A mountinfo line: the mount's root ("/"), its mount point, and, after " - ", the filesystem
    // type cgroup2.
    const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    // Version-1 hierarchies are told apart by the controller in the super options; only the one
    // carrying "pids" holds thread limits.
    const std::string v1_mount = "31 25 0:27 / /sys/fs/cgroup/pids rw - cgroup cgroup rw,pids\n"
                                 "32 25 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t room;
    };
    // The room is the limit less the count, at least 0, taken as the least over the group and each
    // group above it. Examples: 64−5=59; nested min(100−4, 50−40)=10; 2 under 7 gives 0. With both
    // versions, min(20−2, 9−2)=7. A mount rooted at /docker/abc cannot see /elsewhere/job, so the
    // mount point itself is read: 16−1=15.
    const Case cases[] = {
        {"version 2: the limit less the threads in the group",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "64\n"},
          {"sys/fs/cgroup/job/pids.current", "5\n"}},
         59},
        {"version 2, no limit",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "max\n"},
          {"sys/fs/cgroup/job/pids.current", "5\n"}},
         kNone},
        {"a group at its limit",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "3\n"},
          {"sys/fs/cgroup/job/pids.current", "3\n"}},
         0},
        {"a group past a limit lowered under it",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "2\n"},
          {"sys/fs/cgroup/job/pids.current", "7\n"}},
         0},
        {"nested groups: a group above leaves less",
         {{"proc/self/cgroup", "0::/user.slice/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/user.slice/job/pids.max", "100\n"},
          {"sys/fs/cgroup/user.slice/job/pids.current", "4\n"},
          {"sys/fs/cgroup/user.slice/pids.max", "50\n"},
          {"sys/fs/cgroup/user.slice/pids.current", "40\n"}},
         10},
        {"nested groups: the group's own limit leaves less",
         {{"proc/self/cgroup", "0::/user.slice/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/user.slice/job/pids.max", "6\n"},
          {"sys/fs/cgroup/user.slice/job/pids.current", "4\n"},
          {"sys/fs/cgroup/user.slice/pids.max", "max\n"},
          {"sys/fs/cgroup/user.slice/pids.current", "40\n"}},
         2},
        {"missing files are no limit", {{"proc/self/cgroup", "0::/job\n"}, {"proc/self/mountinfo", v2_mount}}, kNone},
        {"a limit whose count is missing is taken whole",
         {{"proc/self/cgroup", "0::/job\n"}, {"proc/self/mountinfo", v2_mount}, {"sys/fs/cgroup/job/pids.max", "8\n"}},
         8},
        {"a limit whose count is odd text is taken whole",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "8\n"},
          {"sys/fs/cgroup/job/pids.current", "several\n"}},
         8},
        {"a limit of odd text is no limit",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "-4\n"},
          {"sys/fs/cgroup/job/pids.current", "1\n"}},
         kNone},
        {"a limit past 64 bits is no limit",
         {{"proc/self/cgroup", "0::/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/job/pids.max", "99999999999999999999\n"},
          {"sys/fs/cgroup/job/pids.current", "1\n"}},
         kNone},
        {"version 1's pids controller",
         {{"proc/self/cgroup", "5:pids:/job\n4:memory:/\n"},
          {"proc/self/mountinfo", v1_mount},
          {"sys/fs/cgroup/pids/job/pids.max", "12\n"},
          {"sys/fs/cgroup/pids/job/pids.current", "2\n"},
          {"sys/fs/cgroup/pids/pids.current", "300\n"}},
         10},
        {"version 1, a group in another controller's hierarchy counts for nothing",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo", v1_mount},
          {"sys/fs/cgroup/memory/job/pids.max", "2\n"},
          {"sys/fs/cgroup/memory/job/pids.current", "1\n"}},
         kNone},
        {"both versions: the lesser room counts",
         {{"proc/self/cgroup", "5:pids:/job\n0::/job\n"},
          {"proc/self/mountinfo", v1_mount + "33 25 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/pids/job/pids.max", "20\n"},
          {"sys/fs/cgroup/pids/job/pids.current", "2\n"},
          {"sys/fs/cgroup/unified/job/pids.max", "9\n"},
          {"sys/fs/cgroup/unified/job/pids.current", "2\n"}},
         7},
        {"a container's own view: the group is the mount point",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/pids.max", "16\n"},
          {"sys/fs/cgroup/pids.current", "6\n"}},
         10},
        {"a group outside the mount's view reads the mount point",
         {{"proc/self/cgroup", "0::/elsewhere/job\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/pids.max", "16\n"},
          {"sys/fs/cgroup/pids.current", "1\n"}},
         15},
        {"no cgroup files at all", {}, kNone},
    };
    // SCOPED_TRACE names the failing case, since the expectation below is shared by all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tree writes each file under a root of its own, and cgroup_thread_room reads /proc
        // and /sys relative to that root rather than the real ones.
        const FixtureTree tree(c.files);
        EXPECT_EQ(cgroup_thread_room(tree.root()), c.room);
    }
}

TEST(ThreadRoom, UserThreadsAreCountedOverEveryProcess)
{
    // Builds a status file in the /proc/<pid>/status layout. The first field of Uid is the real
    // user, and a null `threads` leaves out the Threads line entirely.
    const auto status = [](int uid, const char* threads) {
        return "Name:\tjob\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + std::to_string(uid) +
               "\t0\t0\t0\nGid:\t0\t0\t0\t0\n" +
               (threads != nullptr ? std::string("Threads:\t") + threads + "\n" : std::string()) + "VmRSS:\t100 kB\n";
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t count;
    };
    // User 1000's processes count here: 3+1=4 in the first case, with user 7's 9 threads left out.
    // Only directories named by a number are processes, so proc/self is passed over.
    const Case cases[] = {
        {"threads of the user's processes add up",
         {{"proc/10/status", status(1000, "3")},
          {"proc/11/status", status(1000, "1")},
          {"proc/12/status", status(7, "9")}},
         4},
        {"the real user counts, not the effective one",
         {{"proc/10/status", "Uid:\t7\t1000\t1000\t1000\nThreads:\t5\n"}, {"proc/11/status", status(1000, "2")}},
         2},
        {"entries that are not processes are passed over",
         {{"proc/self/status", status(1000, "40")}, {"proc/10/status", status(1000, "1")}},
         1},
        {"a status without a thread count is passed over",
         {{"proc/10/status", status(1000, nullptr)}, {"proc/11/status", status(1000, "2")}},
         2},
        {"a process that ended while read is passed over",
         {{"proc/10/other", "x"}, {"proc/11/status", status(1000, "2")}},
         2},
        {"odd text is passed over",
         {{"proc/10/status", status(1000, "many")}, {"proc/11/status", "Uid:\tnobody\nThreads:\t2\n"}},
         0},
        {"no processes at all", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FixtureTree tree(c.files);
        // Reads the fixture instead of /proc, always for user 1000.
        EXPECT_EQ(user_thread_count(1000, tree.root()), c.count);
    }
    // This process's own threads are among its user's.
    EXPECT_GE(user_thread_count(getuid()), Korvex3::testing::task_count());
}

TEST(ThreadRoom, StartsAreConfirmedAllAtOnceAndReleased)
{
    // Taken before any confirming thread starts, so the count afterwards shows that none is left
    // running.
    const size_t before = Korvex3::testing::task_count();
    // A count of zero or below confirms nothing and starts nothing.
    EXPECT_EQ(confirm_thread_starts(0, openmp_stack_bytes()), 0);
    EXPECT_EQ(confirm_thread_starts(-3, openmp_stack_bytes()), 0);
    // All five requested starts are confirmed at the default runtime stack.
    EXPECT_EQ(confirm_thread_starts(5, openmp_stack_bytes()), 5);
    EXPECT_EQ(Korvex3::testing::task_count(), before) << "every confirming thread has ended";
    {
        // The cap allows two starts in all for as long as the guard lives. Starts confirmed by one
        // call use it up for later calls, even after those threads have ended.
        const ScopedThreadStartCap two(2);
        EXPECT_EQ(confirm_thread_starts(1, openmp_stack_bytes()), 1);
        // One start of the two is left, so only one of the five is confirmed.
        EXPECT_EQ(confirm_thread_starts(5, openmp_stack_bytes()), 1) << "another process took the rest";
        // The cap is spent, so no further start is confirmed while the guard lives.
        EXPECT_EQ(confirm_thread_starts(1, openmp_stack_bytes()), 0);
    }
    // Once the guard is gone, starts are no longer capped.
    EXPECT_EQ(confirm_thread_starts(3, openmp_stack_bytes()), 3) << "the cap ends with its guard";
}

// Under an address-space limit, teams count on half the room for their stacks, and
// threads whose stacks do not fit at all do not start.
TEST(ThreadRoom, StartsKeepToTheAddressSpace)
{
    // The sanitizers' shadow memory cannot live under an address-space limit, so sanitized builds
    // skip this test.
    if (Korvex3::testing::kSanitizedBuild)
        GTEST_SKIP() << "the sanitizers' shadow memory cannot run under an address-space limit";
    // The address-space limit must fall on a fresh process only, never on the test runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        // Each stack is 32 MiB, so the limit below is counted in whole and half stacks.
        const uint64_t stack = uint64_t{32} << 20;
        // The limit leaves 3.5 stacks, or 112 MiB, beyond what is already mapped.
        Korvex3::testing::limit_address_space_to_mapped_and(3 * stack + stack / 2);
        // Half of 112 MiB is 56 MiB, which holds one whole 32 MiB stack, so the count is 1.
        const uint64_t counted = counted_thread_room(stack, 6);
        // Three 32 MiB stacks fit in 112 MiB but a fourth does not, so three of the six starts are
        // confirmed.
        const int started = confirm_thread_starts(6, stack);
        std::fprintf(stderr, "counted %llu, started %d\n", static_cast<unsigned long long>(counted), started);
        std::_Exit(counted == 1 && started == 3 ? 0 : 2);
    };
    // The exact line is matched, so both numbers are checked in the parent as well.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "counted 1, started 3");
}

// The per-user process limit binds a user who is not root: the threads it leaves are
// the limit less every thread of that user.
TEST(ThreadRoom, UserProcessLimitLeavesTheRestOfTheLimit)
{
    // A non-empty reason means the process cannot become another user here, so the test is
    // skipped.
    if (const std::string why = Korvex3::testing::why_privileges_cannot_drop(); !why.empty())
        GTEST_SKIP() << why;
    // Checked in the parent before dropping privileges, where no per-user limit applies.
    EXPECT_EQ(user_thread_room(), thread_room_test::kNone) << "root is not bound";
    // Privileges and the process limit must change only in a fresh process, never in the test
    // runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        // Exit code 3 tells a failed drop of privileges apart from a failed check, which exits
        // with 2.
        if (!Korvex3::testing::become_unprivileged_with_process_limit(40))
            std::_Exit(3);
        // Counted over every process of the now-unprivileged user, so it includes this process's
        // own threads.
        const uint64_t used = user_thread_count(getuid());
        const uint64_t room = user_thread_room();
        // Asking for 50 threads of 1 MiB each, more than the limit of 40 allows, must come down to
        // exactly the room the process limit leaves.
        const uint64_t counted = counted_thread_room(uint64_t{1} << 20, 50);
        // The kernel refuses starts once the user reaches the limit, so the confirmed starts must
        // equal that room.
        const int started = confirm_thread_starts(50, uint64_t{1} << 20);
        std::fprintf(stderr, "used %llu, room %llu, counted %llu, started %d\n", static_cast<unsigned long long>(used),
                     static_cast<unsigned long long>(room), static_cast<unsigned long long>(counted), started);
        // Every figure must agree: room is 40 less the threads in use, and both the count and the
        // started threads equal it.
        std::_Exit(used >= 1 && room == 40 - used && counted == room && started == static_cast<int>(room) ? 0 : 2);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "used");
}
