// Registers whose state cannot fit in memory are refused up front with the
// bytes they need, by the state-vector and matrix-product stores alike.

#include "Core/QuantumMachine/StateMemory.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"
#include "Core/QuantumMachine/QResult.h"
#include "FixtureTree.h"
#include "Hamiltonian/PauliOperator.h"
#include "Hamiltonian/QuantumInformation/Matrix.h"
#include "MachineTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

/// The tail every refusal ends with, on this machine.
std::string memory_tail()
{
    // Built from memory_limit_bytes at call time, so expected messages track the host the test
    // runs on.
    return ", more than the " + std::to_string(memory_limit_bytes()) + " bytes of memory of this machine";
}

} // namespace

TEST(StateMemory, PhysicalMemoryIsKnownHere)
{
    // Physical memory must be reported as more than 64 MiB and less than 2^60 bytes.
    const uint64_t bytes = physical_memory_bytes();
    EXPECT_GT(bytes, uint64_t{1} << 26);
    EXPECT_LT(bytes, uint64_t{1} << 60);
}

TEST(StateMemory, RefusalsSayWhatTheStateNeeds)
{
    struct Case {
        const char* what;
        size_t qubits, amplitude_bytes, copies;
        std::string message;
    };
    // The need is 2^qubits times amplitude bytes times copies: 2^50 * 16 = 18014398509481984, and
    // 3 * 2^45 * 16 = 1688849860263936. Copies are named only when there is more than one. A total
    // past 64 bits is written as more than 2^64 bytes, and 63 qubits times the largest size_t as
    // more than 2^128.
    const Case cases[] = {
        {"double amplitudes", 50, 16, 1,
         "f: a state of 50 qubits needs 18014398509481984 bytes (2^50 amplitudes of 16 bytes)"},
        {"several copies", 45, 16, 3,
         "f: a state of 45 qubits needs 1688849860263936 bytes (3 copies of 2^45 amplitudes of 16 bytes)"},
        {"past every address space", 64, 8, 1, "f: a state of 64 qubits needs more than 2^64 bytes (2^64 amplitudes "
                                               "of 8 bytes)"},
        {"count of qubits of a wrapped index", std::numeric_limits<size_t>::max(), 16, 1,
         "f: a state of 18446744073709551615 qubits needs more than 2^64 bytes (2^18446744073709551615 amplitudes of "
         "16 bytes)"},
        {"product past 128 bits", 63, 16, std::numeric_limits<size_t>::max(),
         "f: a state of 63 qubits needs more than 2^128 bytes (18446744073709551615 copies of 2^63 amplitudes of 16 "
         "bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::length_error>(
            [&] { require_state_vector_memory("f", c.qubits, c.amplitude_bytes, c.copies); },
            c.message + memory_tail());
    }
    // Twenty qubits of 16 bytes in four copies is 64 MiB, which is accepted.
    EXPECT_NO_THROW(require_state_vector_memory("f", 20, 16, 4));
    // A chain needs at least sites times bytes per site: 2^40 * 1024 = 1125899906842624.
    expect_throw_message<std::length_error>(
        [] { require_chain_memory("g", uint64_t{1} << 40, 1024); },
        "g: a chain of 1099511627776 qubits needs at least 1125899906842624 bytes (1099511627776 sites of 1024 "
        "bytes)" + memory_tail());
    // A thousand sites of 1 KiB each are accepted.
    EXPECT_NO_THROW(require_chain_memory("g", 1000, 1024));
}

TEST(StateMemory, StateVectorMachineRefusesBeforeRunning)
{
    // Qubit 49 makes a register of 50 qubits, and qubit 2^40 one far past any address space. Both
    // must be refused before the run.
    for (const size_t qubit : {size_t{49}, size_t{1} << 40}) {
        CPUQVM<double> machine;
        QProg prog;
        prog << gates::H(0) << gates::X(qubit) << measure(qubit, 0);
        try {
            machine.run(prog, 10, NoiseModel());
            ADD_FAILURE() << "a register of " << qubit + 1 << " qubits ran";
        } catch (const std::length_error& e) {
            const std::string text = e.what();
            // Only the start of the message is compared.
            EXPECT_EQ(text.rfind("run: a state of " + std::to_string(qubit + 1) + " qubits needs ", 0), 0u) << text;
        }
        // A refused run records no shots.
        EXPECT_EQ(machine.result().shots, 0u);
    }
    // A float machine stores 8-byte amplitudes: 2^51 * 8 = 18014398509481984 bytes for 51 qubits.
    CPUQVM<float> single;
    QProg wide;
    wide << gates::X(50);
    expect_throw_message<std::length_error>(
        [&] { single.run(wide, 1, NoiseModel()); },
        "run: a state of 51 qubits needs 18014398509481984 bytes (2^51 amplitudes of 8 bytes)" + memory_tail());
}

TEST(StateMemory, IndexWithoutRegisterIsRefusedByARun)
{
    CPUQVM<double> machine;
    QProg prog;
    // Measuring the largest size_t as a qubit is refused as out_of_range, not as a memory refusal.
    prog << gates::H(0) << measure(std::numeric_limits<size_t>::max(), 0);
    EXPECT_THROW(machine.run(prog, 1, NoiseModel()), std::out_of_range);
}

TEST(StateMemory, StoresRefuseUnfittingRegisters)
{
    // 47 qubits of double amplitudes need 2^47 * 16 = 2251799813685248 bytes.
    QStateCPU<double> store;
    expect_throw_message<std::length_error>(
        [&] { store.init_state(47, {}, true); },
        "init_state: a state of 47 qubits needs 2251799813685248 bytes (2^47 amplitudes of 16 bytes)" +
            memory_tail());
    // The refused store keeps a register of zero qubits.
    EXPECT_EQ(store.qubits_num(), 0u);

    QStateMPS chain;
    // A chain of three sites to compare against after the refused call.
    chain.init_state(0, 0, 3);
    const size_t huge = size_t{1} << 50;
    try {
        chain.init_state(0, 0, huge);
        ADD_FAILURE() << "a chain of 2^50 sites was built";
    } catch (const std::length_error& e) {
        // Only the prefix is fixed, since the per-site size comes from the chain itself.
        EXPECT_EQ(std::string(e.what()).rfind("init_state: a chain of 1125899906842624 qubits needs at least ", 0), 0u)
            << e.what();
    }
    // The refused call left the chain of three sites as it was.
    EXPECT_EQ(chain.qubits_num, 3u);
    EXPECT_EQ(chain.site_tensors.size(), 3u);
}

namespace {

using Korvex3::testing::FixtureTree;

// The value cgroup_memory_limit_bytes gives when no limit applies.
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

} // namespace

TEST(StateMemory, ControlGroupLimitIsTheLeastOnTheWayUp)
{
    // A mount-table line for a version-2 hierarchy at /sys/fs/cgroup; the filesystem type follows
    // the lone dash.
    const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    // Version-1 mounts of the memory and cpu controllers, each in a directory of its own.
    const std::string v1_mount = "31 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
                                 "32 25 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu,cpuacct\n";
    // Version 1's "no limit" is the largest page-aligned count.
    const std::string v1_none = "9223372036854771712\n";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        uint64_t limit;
    };
    // Each case writes the process's group lines, the mount table and limit files under a scratch
    // root. The expected value is the least limit found from the group's directory up to its mount
    // point, and the lesser of the two versions when both appear. A group outside the mount's root
    // or climbing with .. reads the mount point. Text that is not a number counts as no limit. The
    // octal escape \040 in a mount path stands for a blank.
    const Case cases[] = {
        {"version 2, a limit above the group",
         {{"proc/self/cgroup", "0::/user.slice/job\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/user.slice/job/memory.max", "max\n"},
          {"sys/fs/cgroup/user.slice/memory.max", "1073741824\n"}},
         1073741824},
        {"version 2, the group's own limit is the least",
         {{"proc/self/cgroup", "0::/a/b\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/a/b/memory.max", "536870912\n"},
          {"sys/fs/cgroup/a/memory.max", "1073741824\n"}},
         536870912},
        {"version 2 without any limit",
         {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", v2_mount}, {"sys/fs/cgroup/a/memory.max", "max\n"}},
         kNoLimit},
        {"version 2, a container's own view: the group is the mount point",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/memory.max", "268435456\n"}},
         268435456},
        {"version 2, a group outside the mount's view reads the mount point",
         {{"proc/self/cgroup", "0::/elsewhere/job\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", "134217728\n"}},
         134217728},
        {"version 2, a mount of a subtree",
         {{"proc/self/cgroup", "0::/docker/abc/inner\n"},
          {"proc/self/mountinfo", "30 25 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/inner/memory.max", "max\n"},
          {"sys/fs/cgroup/memory.max", "67108864\n"}},
         67108864},
        {"version 1 with the memory controller",
         {{"proc/self/cgroup", "4:memory:/process/job\n3:cpu,cpuacct:/\n"},
          {"proc/self/mountinfo", v1_mount},
          {"sys/fs/cgroup/memory/process/job/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/process/memory.limit_in_bytes", v1_none},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_none}},
         2147483648},
        {"version 1 without a limit",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo", v1_mount},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", v1_none}},
         9223372036854771712},
        {"both versions: the lesser counts",
         {{"proc/self/cgroup", "4:memory:/job\n0::/job\n"},
          {"proc/self/mountinfo", v1_mount + "33 25 0:29 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory/job/memory.limit_in_bytes", "805306368\n"},
          {"sys/fs/cgroup/unified/job/memory.max", "402653184\n"}},
         402653184},
        {"a mount point with a blank in its name",
         {{"proc/self/cgroup", "0::/a\n"},
          {"proc/self/mountinfo", "30 25 0:26 / /sys/fs/cg\\040roup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cg roup/a/memory.max", "33554432\n"}},
         33554432},
        {"a group that would climb out of its mount reads the mount point",
         {{"proc/self/cgroup", "0::/../../etc\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/memory.max", "16777216\n"}},
         16777216},
        {"unreadable limits are no limits",
         {{"proc/self/cgroup", "0::/a\n"}, {"proc/self/mountinfo", v2_mount}, {"sys/fs/cgroup/a/memory.max", "lots\n"}},
         kNoLimit},
        {"no cgroup files at all", {}, kNoLimit},
        {"a memory controller that is not mounted",
         {{"proc/self/cgroup", "4:memory:/job\n"},
          {"proc/self/mountinfo", "32 25 0:28 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"},
          {"sys/fs/cgroup/cpu/job/memory.limit_in_bytes", "1024\n"}},
         kNoLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is read from the files under the tree's root, not the host's.
        const FixtureTree tree(c.files);
        EXPECT_EQ(cgroup_memory_limit_bytes(tree.root()), c.limit);
    }
}

TEST(StateMemory, LimitIsTheLeastOfEveryLimit)
{
    // The room first: under an address-space limit it only shrinks as the test maps more.
    const uint64_t room = address_space_room_bytes();
    // The combined limit may exceed none of its sources: physical memory, the control-group limit
    // and the room left unmapped.
    const uint64_t limit = memory_limit_bytes();
    EXPECT_LE(limit, physical_memory_bytes());
    EXPECT_LE(limit, cgroup_memory_limit_bytes());
    EXPECT_LE(limit, room);
}

TEST(StateMemory, ChecksSeeTheAddressSpaceLimit)
{
    // The sanitizers reserve far more address space than any limit here would leave.
    if (kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    // Each child runs under 2 GiB of address space.
    constexpr uint64_t kLimit = uint64_t{2} << 30;
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string prefix;
    };
    // Each call needs far more than 2 GiB: an identity of 2^24 rows, registers of 2^29 qubits,
    // 2^29 shot draws, and a list of 2^30 probabilities. Only the opening of each message is
    // compared.
    const Case cases[] = {
        {"the identity of 2^24 rows",
         [] { QuantumInformation::Matrix<std::complex<double>>::identity(uint64_t{1} << 24); },
         "Matrix::identity: the 16777216 x 16777216 identity needs "},
        {"a circuit of 2^29 qubits", [] { QCircuit c(size_t{1} << 29); },
         "QCircuit::QCircuit: a register of 536870912 qubits needs "},
        {"a program of 2^29 qubits", [] { QProg p(size_t{1} << 29); },
         "QProg::QProg: a register of 536870912 qubits needs "},
        {"2^29 sampled shots",
         [] {
             CPUQVM<double> machine;
             QProg prog;
             prog << gates::H(0) << measure(0, 0);
             machine.run(prog, size_t{1} << 29, NoiseModel());
         },
         "run: 536870912 shots needs "},
        {"probabilities of a qubit listed 30 times",
         [] {
             QResult result;
             result.final_state = {cd(1.0, 0.0), cd(0.0, 0.0)};
             result.get_prob_list(std::vector<size_t>(30, 0));
         },
         "get_prob_list: a list of 2^30 probabilities needs "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is set first inside the callback, then the call is made, so the call sees the
        // limit.
        expect_memory_refusal_in_child(
            [&] {
                limit_address_space(kLimit);
                c.call();
            },
            c.prefix, kLimit);
    }
    // The operator of a random matrix on 11 qubits: about 4^11 terms, more than the
    // room a 1 GiB limit leaves, refused while its strings are summed.
    constexpr uint64_t kSmallLimit = uint64_t{1} << 30;
    expect_memory_refusal_in_child(
        [] {
            std::mt19937_64 engine(7);
            std::uniform_real_distribution<double> value(-1.0, 1.0);
            // 2048 x 2048 is an operator on 11 qubits, filled with seeded uniform values.
            Eigen::MatrixXd m(2048, 2048);
            for (Eigen::Index i = 0; i < m.size(); ++i)
                m.data()[i] = value(engine);
            // The limit comes after the matrix is built, so only the operator's construction can
            // be refused.
            limit_address_space(kSmallLimit);
            PauliOperator op(m);
        },
        "PauliOperator::PauliOperator: ", kSmallLimit);
}

TEST(StateMemory, RoomUnderTheAddressSpaceLimitIsWhatIsNotMapped)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    // Threadsafe style runs the child in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        constexpr uint64_t kLimit = uint64_t{1} << 30;
        limit_address_space(kLimit);
        // With 1 GiB set and m bytes already mapped, the room must be 1 GiB - m, between 0 and the
        // limit exclusive. The limit must be at most 1 GiB - m/2.
        const uint64_t room = address_space_room_bytes();
        const uint64_t limit = memory_limit_bytes();
        std::fprintf(stderr, "room %llu, limit %llu\n", static_cast<unsigned long long>(room),
                     static_cast<unsigned long long>(limit));
        // Some of the limit is already mapped (the program, its libraries, its stack).
        std::_Exit(room > 0 && room < kLimit && limit <= kLimit - (kLimit - room) / 2 ? 0 : 1);
    };
    // Exit code 0 means every condition held; stderr carries the values otherwise.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// A run shot by shot fills the state its last shot (or its last run) left in place:
// under an address-space limit with room for that state and half another, the state
// already mapped is not counted again, so no later shot and no second run is refused.
TEST(StateMemory, ShotsAndRunsAgainReuseTheirStateUnderTheAddressSpaceLimit)
{
    if (kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        constexpr size_t kQubits = 24;
        // A 24-qubit double state is 16 * 2^24 bytes, 256 MiB.
        constexpr uint64_t kStateBytes = uint64_t{16} << kQubits;
        constexpr size_t kShots = 3;
        QProg prog;
        // A gate after the measurement of its qubit: the shots run one by one.
        prog << gates::H(0) << gates::H(kQubits - 1) << measure(0, 0) << gates::X(0);
        try {
            // A first run starts the thread team, whose stacks are mapped before the limit.
            CPUQVM<double>().run(prog, 1, NoiseModel());
            // This leaves room for one and a half states beyond what is already mapped. A second
            // full state cannot fit, so each shot and each run must refill the state already held.
            limit_address_space_to_mapped_and(kStateBytes * 3 / 2);
            CPUQVM<double> machine;
            seed_draws(11);
            const char* steps[] = {"the first run", "a second run holding the first one's final state"};
            for (const char* step : steps) {
                machine.run(prog, kShots, NoiseModel());
                // Each run must finish all 3 shots and leave a final state of 2^24 amplitudes.
                // Exit 2 marks a short run and exit 1 a refusal.
                if (machine.result().shots != kShots || machine.result().final_state.size() != size_t{1} << kQubits) {
                    std::fprintf(stderr, "%s: %llu shots\n", step,
                                 static_cast<unsigned long long>(machine.result().shots));
                    std::_Exit(2);
                }
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "refused: %s\n", e.what());
            std::_Exit(1);
        }
        std::_Exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// What an operation holds at once is counted at once: each part alone fits in memory
// (and passes its own check), together they do not, and the refusal names the
// operation and the bytes of the whole before anything is allocated or changed.
TEST(StateMemory, WhatAnOperationHoldsAtOnceIsCountedTogether)
{
    const uint64_t limit = memory_limit_bytes();
    const std::string tail = ", more than the " + std::to_string(limit) + " bytes of memory of this machine";
    const auto text = [](uint64_t v) { return std::to_string(v); };
    /// The widest register whose `copies` states of `bytes` per amplitude fit.
    const auto widest = [limit](uint64_t bytes) {
        size_t n = 0;
        // Counts up while the next width still fits. It stops at the largest n with bytes * 2^n
        // within the limit and bytes * 2^(n+1) past it, and the cap at 62 keeps the shift in
        // range.
        while (n < 62 && (bytes << (n + 1)) <= limit)
            ++n;
        return n;
    };

    // Sampled shots: the draws beside one double state, and beside a float state
    // with its widened copy (three float states' worth).
    const size_t nd = widest(16);
    const uint64_t double_state = uint64_t{16} << nd;
    // One draw past the room the state leaves: (limit - state) / 8 + 1 draws of 8 bytes push the
    // total just over the limit.
    const size_t double_shots = static_cast<size_t>((limit - double_state) / 8 + 1);
    // 24 bytes per amplitude counts the 8-byte float state and its widened copy of 16 bytes, which
    // the message calls 3 copies of 8 bytes.
    const size_t nf = widest(24);
    const uint64_t float_states = uint64_t{24} << nf;
    const size_t float_shots = static_cast<size_t>((limit - float_states) / 8 + 1);
    const auto sampled = [](size_t n) {
        QProg prog;
        // H and a measurement on the top qubit give a register of n qubits.
        prog << gates::H(n - 1) << measure(n - 1, 0);
        return prog;
    };
    CPUQVM<double> machine;
    CPUQVM<float> single;

    // Sampling from the counts of an earlier run: the list of their outcomes beside the draws.
    size_t bits = 0;
    // The widest key, at most 30 characters, whose list of 8-byte entries fits. It stops when 8 *
    // 2^(bits+1) passes the limit.
    while (bits < 30 && (uint64_t{8} << (bits + 1)) <= limit)
        ++bits;
    // Again one draw past what the list leaves.
    const size_t list_shots = static_cast<size_t>((limit - (uint64_t{8} << bits)) / 8 + 1);
    CPUQVM<double> sampler;

    // A map of outcome strings: 2^20 outcomes whose keys are longer than the machine can hold.
    QResult result;
    // A 20-qubit state at |0...0>.
    result.final_state.assign(size_t{1} << 20, 0.0);
    result.final_state[0] = 1.0;
    // limit / 2^20 + 1 places per key puts the 2^20 keys past the limit. Listing qubits 0 to 19 in
    // turn keeps all 2^20 outcomes distinct.
    const size_t places = static_cast<size_t>(limit >> 20) + 1;
    std::vector<size_t> listed(places);
    for (size_t i = 0; i < places; ++i)
        listed[i] = i % 20;
    // Bytes per map entry as the message counts them: a string, a double, four pointers, and the
    // key's characters with its terminator.
    const uint64_t entry = sizeof(std::string) + sizeof(double) + 4 * sizeof(void*) + places + 1;

    // Shots of a chain: the table of outcomes beside the chain measured per shot and its
    // copy to roll back to.
    QStateMPS chain;
    chain.init_state(0, 0, 3);
    // The refusal counts this size twice: the chain and its rollback copy.
    const uint64_t chain_bytes = mps_checks::chain_bytes(chain);
    // One table row per shot: a vector header and one size_t outcome.
    const uint64_t row = sizeof(std::vector<size_t>) + sizeof(size_t);
    // One row past what the two copies of the chain leave.
    const auto chain_shots = static_cast<int>((limit - 2 * chain_bytes) / row + 1);
    // A copy to show the refused call leaves the chain's sites as they were.
    const QStateMPS chain_before = chain;

    // Probabilities of a qubit listed forty times: the sums beside the caller's list.
    QStateCPU<double> store;
    // A one-qubit store; listing qubit 0 forty times asks for 2^40 sums.
    store.init_state(1, {}, true);
    std::vector<size_t> forty(40, 0);
    // probs stays empty when the refusal comes first.
    std::vector<double> probs;

    // A block of gates on 20 qubits made into one matrix.
    std::vector<QGate> block;
    std::vector<size_t> block_qubits;
    // H on each of 20 qubits, made into one 2^20 x 2^20 matrix: 2 * 2^40 * 16 + 2 * 2^20 * 16 =
    // 35184405643264 bytes.
    for (size_t q = 0; q < 20; ++q) {
        block.push_back(gates::H(q));
        block_qubits.push_back(q);
    }

    // Fusion: the owner table of a gate on a far qubit.
    const size_t far = size_t{1} << 60;

    // Each case holds the refused call, its full message before the tail, and a check that the
    // object it was called on shows nothing of that call.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
        std::function<void()> unchanged;
    };
    // A gate on qubit 2^60 needs an owner table of 2^60 + 1 entries, whose 8 * (2^60 + 1) bytes
    // still fit in 64 bits.
    const Case cases[] = {
        {"a double state and its draws", [&] { machine.run(sampled(nd), double_shots, NoiseModel()); },
         "run: a state of " + text(nd) + " qubits and " + text(double_shots) + " shots needs " +
             text(double_state + 8 * uint64_t{double_shots}) + " bytes (2^" + text(nd) +
             " amplitudes of 16 bytes and " + text(double_shots) + " draws of 8 bytes)",
         [&] { EXPECT_EQ(machine.result().shots, 0u); }},
        {"a float state, its widened copy and the draws", [&] { single.run(sampled(nf), float_shots, NoiseModel()); },
         "run: a state of " + text(nf) + " qubits and " + text(float_shots) + " shots needs " +
             text(float_states + 8 * uint64_t{float_shots}) + " bytes (3 copies of 2^" + text(nf) +
             " amplitudes of 8 bytes and " + text(float_shots) + " draws of 8 bytes)",
         [&] { EXPECT_TRUE(single.result().final_state.empty()); }},
        {"the list of earlier counts and the draws",
         [&] {
             sampler.qresult.counts = {{std::string(bits, '0'), 1}};
             sampler.qresult.shots = 1;
             sampler.measured_qubits = {0};
             sampler.measured_cbits = {0};
             sampler.measure_noncollapsing(list_shots);
         },
         "measure_noncollapsing: " + text(list_shots) + " shots and a list of 2^" + text(bits) +
             " probabilities needs " + text((uint64_t{8} << bits) + 8 * uint64_t{list_shots}) + " bytes (" +
             text(list_shots) + " draws of 8 bytes and 2^" + text(bits) + " entries of 8 bytes)",
         [&] { EXPECT_EQ(sampler.qresult.shots, 1u); }},
        {"a map of long outcome strings", [&] { result.get_prob_dict(listed); },
         "get_prob_dict: a map of 1048576 outcomes of " + text(places) + " places needs " + text(entry << 20) +
             " bytes (1048576 entries of " + text(entry) + " bytes)",
         [] {}},
        {"the shots of a chain beside two copies of it", [&] { chain.measure_all_noncollapsing({1}, chain_shots); },
         "measure_all_noncollapsing: a table of " + text(static_cast<uint64_t>(chain_shots)) +
             " shots of 1 outcomes and 2 copies of the chain needs " +
             text(row * static_cast<uint64_t>(chain_shots) + 2 * chain_bytes) + " bytes (" +
             text(static_cast<uint64_t>(chain_shots)) + " rows of " + text(row) +
             " bytes, outcomes of 8 bytes and 2 copies of the chain of " + text(chain_bytes) + " bytes)",
         [&] { EXPECT_EQ(chain.site_tensors.size(), chain_before.site_tensors.size()); }},
        {"the sums of a store's probabilities beside the caller's list", [&] { store.pmeasure(forty, probs); },
         "pmeasure: a list of 2^40 probabilities needs 17592186044416 bytes (2 lists of 2^40 entries of 8 bytes)",
         [&] { EXPECT_TRUE(probs.empty()); }},
        {"the matrix of a block on 20 qubits", [&] { (void)QProg().generate_operation_oracle(block, block_qubits); },
         "QProg::generate_operation_oracle: a block matrix on 20 qubits needs 35184405643264 bytes (2 matrices of "
         "2^20 x 2^20 entries of 16 bytes and 2 columns of 2^20 entries of 16 bytes)",
         [] {}},
        {"the owner table of a fusion with a far qubit", [&] { FusedCircuit({gates::H(far)}); },
         "FusedCircuit: a table of owners of " + text(far + 1) + " qubits needs " + text(8 * (far + 1)) + " bytes (" +
             text(far + 1) + " entries of 8 bytes)",
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The message must match exactly, with the shared tail naming the limit.
        expect_throw_message<std::length_error>(c.call, c.message + tail);
        // Runs after the throw, on the same object.
        c.unchanged();
    }

    // Within memory the same operations give their results.
    machine.run(sampled(3), 100, NoiseModel());
    // The same double machine, after its refusal, runs a 3-qubit program of 100 shots.
    EXPECT_EQ(machine.result().shots, 100u);
    // Places 0 and 1 hold qubit 0 and place 2 holds qubit 5, so the only keys are 000, 011, 100
    // and 111. The state at index 0 puts all weight on 000.
    const auto dict = result.get_prob_dict({0, 0, 5});
    EXPECT_EQ(dict.size(), 4u);
    EXPECT_EQ(dict.at("000"), 1.0);
    // Four shots of sites 1 and 2 of the untouched chain read 0 every time.
    const auto rows = chain.measure_all_noncollapsing({1, 2}, 4);
    EXPECT_EQ(rows, (std::vector<std::vector<size_t>>(4, {0, 0})));
    std::vector<size_t> twice = {0, 0};
    // Qubit 0 listed twice gives a 4-entry list with weight only at index 0.
    store.pmeasure(twice, probs);
    EXPECT_EQ(probs, (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    std::vector<cd> plus(8, 0.0);
    plus[0] = 1.0;
    // X on qubit 2 of an 8-amplitude vector moves |000> to index 4. A small qubit index keeps the
    // owner table small.
    FusedCircuit({gates::X(2)}).apply(plus);
    EXPECT_EQ(plus[4], cd(1.0));
}
