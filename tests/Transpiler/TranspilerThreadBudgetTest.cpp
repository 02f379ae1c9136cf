#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "ThreadLimits.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/ThreadRoom.h"
#include "Hamiltonian/PauliStringSums.h"
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"
#include "Transpiler/ChipTestSupport.h"
#include "Transpiler/Optimization/PreHandle.h"
#include "Transpiler/Optimization/TwoQubitPeepholeOptimization.h"
#include "Transpiler/Transpiler.h"
#include "Transpiler/TranspilerTestSupport.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

TEST(ThreadBudget, GrantsWhatIsFreeAndTracksThePeak)
{
    TranspilerThreadBudget budget(8);
    auto a = budget.try_acquire(3);
    auto b = budget.try_acquire(10);
    auto c = budget.try_acquire(1);
    EXPECT_EQ(a.granted, 3u);
    EXPECT_EQ(b.granted, 5u);
    EXPECT_EQ(c.granted, 0u);
    EXPECT_EQ(budget.active_workers_for_testing(), 8u);
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 8u);

    auto zero = budget.try_acquire(0);
    EXPECT_EQ(zero.granted, 0u);
    EXPECT_EQ(budget.active_workers_for_testing(), 8u);

    { auto gone = std::move(a); }
    budget.reset_peak_for_testing();
    EXPECT_EQ(budget.active_workers_for_testing(), 5u);
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 5u);

    budget.release(7);
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);
    budget.release(0);
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);
}

TEST(ThreadBudget, LeasesGiveTheirGrantBackOnce)
{
    TranspilerThreadBudget budget(8);
    {
        auto three = budget.try_acquire(3);
        auto moved = std::move(three);
        EXPECT_EQ(three.budget, nullptr);
        EXPECT_EQ(three.granted, 0u);
        EXPECT_EQ(budget.active_workers_for_testing(), 3u);
        auto two = budget.try_acquire(2);
        EXPECT_EQ(budget.active_workers_for_testing(), 5u);
        moved = std::move(two); // the 3 go back at once
        EXPECT_EQ(budget.active_workers_for_testing(), 2u);
        EXPECT_EQ(moved.granted, 2u);
        auto& self = moved;
        moved = std::move(self);
        EXPECT_EQ(budget.active_workers_for_testing(), 2u);
    }
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);
}

TEST(ThreadBudget, CapacityOverrideForTests)
{
    TranspilerThreadBudget budget(8);
    {
        auto override2 = budget.scoped_capacity_for_testing(2);
        EXPECT_EQ(budget.capacity(), 2u);
        auto moved = std::move(override2);
        EXPECT_EQ(budget.try_acquire(4).granted, 2u);
    }
    EXPECT_EQ(budget.capacity(), 8u);

    auto one = budget.try_acquire(1);
    expect_throw_message<std::runtime_error>([&] { budget.scoped_capacity_for_testing(2); },
                                             "TranspilerThreadBudget::scoped_capacity_for_testing requires no active workers");
    EXPECT_EQ(budget.capacity(), 8u);
}

TEST(ThreadBudget, ProcessWideInstance)
{
    EXPECT_EQ(&TranspilerThreadBudget::instance(), &TranspilerThreadBudget::instance());
    EXPECT_GE(TranspilerThreadBudget::instance().capacity(), 1u);
}

TEST(ParallelRegion, RunsEveryItemOnGrantedWorkersAndNestedRegionsSerially)
{
    auto& budget = TranspilerThreadBudget::instance();
    auto capacity = budget.scoped_capacity_for_testing(4);
    budget.reset_peak_for_testing();
    std::mutex lock;
    std::set<std::thread::id> outer_threads;
    std::vector<int> ran(12, 0);
    std::atomic<bool> nested_on_same_thread{true};
    std::atomic<bool> depths_right{true};
    budgeted_parallel_for(12, 8, [&](size_t i) {
        {
            std::lock_guard<std::mutex> guard(lock);
            outer_threads.insert(std::this_thread::get_id());
            ++ran[i];
        }
        depths_right = depths_right && transpiler_parallel_depth == 1;
        const auto me = std::this_thread::get_id();
        budgeted_parallel_for(3, 8, [&](size_t) {
            nested_on_same_thread = nested_on_same_thread && std::this_thread::get_id() == me;
            depths_right = depths_right && transpiler_parallel_depth == 2;
        });
    });
    EXPECT_EQ(ran, std::vector<int>(12, 1));
    EXPECT_EQ(outer_threads.size(), 4u);
    EXPECT_EQ(outer_threads.count(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(nested_on_same_thread);
    EXPECT_TRUE(depths_right);
    // Only the outer region took workers.
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 4u);
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);
    EXPECT_EQ(transpiler_parallel_depth, 0u);
}

// Workers start only while no parallel team of the library is starting threads: they
// would take the room the team counted for its own.
TEST(ParallelRegion, WorkersStartOnlyOutsideTheLockOfThreadStarts)
{
    auto& budget = TranspilerThreadBudget::instance();
    auto capacity = budget.scoped_capacity_for_testing(4);
    std::atomic<bool> released{false}, ran_early{false}, done{false};
    std::optional<kernels::ThreadStartLock> starts(std::in_place);
    std::thread caller([&] {
        budgeted_parallel_for(8, 4, [&](size_t) {
            if (!released.load())
                ran_early.store(true);
        });
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the region ran while another thread held the lock";
    released.store(true);
    starts.reset();
    caller.join();
    EXPECT_FALSE(ran_early.load()) << "a worker started while another thread held the lock";
    EXPECT_TRUE(done.load());
}

TEST(ParallelRegion, LowestFailedItemIsRethrownAfterEveryWorkerFinished)
{
    auto& budget = TranspilerThreadBudget::instance();
    auto capacity = budget.scoped_capacity_for_testing(3);
    std::atomic<int> done{0};
    auto items = [&](size_t i) {
        if (i == 3 || i == 5)
            throw std::runtime_error("item " + std::to_string(i));
        ++done;
    };
    expect_throw_message<std::runtime_error>([&] { budgeted_parallel_for(10, 3, items); }, "item 3");
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);

    // Serially the region stops at item 3; item 5 never runs.
    done = 0;
    std::vector<size_t> seen;
    expect_throw_message<std::runtime_error>(
        [&] {
            budgeted_parallel_for(10, 1, [&](size_t i) {
                seen.push_back(i);
                items(i);
            });
        },
        "item 3");
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(transpiler_parallel_depth, 0u);
}

TEST(ParallelRegion, SmallGrantsRunOnTheCallingThreadAndHoldTheirUnit)
{
    auto& budget = TranspilerThreadBudget::instance();
    auto capacity = budget.scoped_capacity_for_testing(1);
    const auto me = std::this_thread::get_id();
    std::vector<size_t> order;
    size_t active_inside = 0;
    budgeted_parallel_for(4, 4, [&](size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), me);
        order.push_back(i);
        active_inside = budget.active_workers_for_testing();
    });
    EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(active_inside, 1u);
    EXPECT_EQ(budget.active_workers_for_testing(), 0u);

    // A request below 2 never asks the budget.
    order.clear();
    budgeted_parallel_for(5, 1, [&](size_t i) {
        order.push_back(i);
        active_inside = budget.active_workers_for_testing();
    });
    EXPECT_EQ(order.size(), 5u);
    EXPECT_EQ(active_inside, 0u);
    budgeted_parallel_for(0, 8, [&](size_t) { ADD_FAILURE() << "no items"; });
}

namespace {

/// `count` seeded random gates on qubits 0 .. 9 of the kinds of a typical program:
/// H, RZ, CNOT, daggered U3 and X with two controls.
QProg random_program(size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<size_t> qubit(0, 9);
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    QProg prog;
    for (size_t k = 0; k < count; ++k) {
        const size_t a = qubit(rng);
        size_t b = qubit(rng);
        while (b == a)
            b = qubit(rng);
        size_t c = qubit(rng);
        while (c == a || c == b)
            c = qubit(rng);
        switch (kind(rng)) {
        case 0:
            prog << gates::H(a);
            break;
        case 1:
            prog << gates::RZ(a, angle(rng));
            break;
        case 2:
            prog << gates::CNOT(a, b);
            break;
        case 3:
            prog << gates::U3(a, angle(rng), angle(rng), angle(rng)).dagger();
            break;
        default:
            prog << gates::X(a).control({b, c});
            break;
        }
    }
    return prog;
}

/// A transpilation as callers run it: the line of ten qubits, no initial mapping, basis
/// CZ and U3, 4 threads and a fixed seed; the result as text.
std::string transpiled_text(const QProg& prog, int level)
{
    const QProg out = Transpiler().transpile(prog, chip_testing::line_chip(10), {}, level, {"CZ", "U3"},
                                             chip_testing::seeded_config(5, 4));
    std::string text;
    for (const std::string& element : transpiler_testing::program_texts(out))
        text += element + " ";
    return text;
}

/// The gates of `dag` as text.
std::string graph_text(DAGQCircuit& dag)
{
    std::string text;
    for (const QGate& g : dag.gate_list())
        text += transpiler_testing::gate_text(g) + " ";
    return text;
}

/// A run parameter of basis `basis` on 4 threads.
TranspilationParameter parameter_of(const std::vector<GateType>& basis)
{
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", 1, basis,
                                  BackendFidelityProfile{}, 1.0, chip_testing::seeded_config(1, 4), nullptr);
}

/// `std::system_error` "resource unavailable", as a thread creation without resources
/// throws it.
std::system_error thread_creation_failure()
{
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

} // namespace

// Whatever fails inside parallel work, an item, the start of a worker thread or the
// check of a team, reaches the caller as that exception once every thread has ended:
// the budget has every worker back, a second call fails as the first did, and a call
// without the failure then makes what it made before.
TEST(ParallelRegion, AFailureAtAnyParallelSiteReachesTheCallerAndTheNextCallIsTheSame)
{
    auto& budget = TranspilerThreadBudget::instance();
    auto capacity = budget.scoped_capacity_for_testing(4);
    const std::string unavailable = thread_creation_failure().what();

    /// Runs `site` with `hook(region, start)` before every thread start, `region`
    /// counting the site's parallel regions from 0.
    const auto starting = [&](const std::function<std::string()>& site,
                              const std::function<void(size_t region, size_t start)>& hook) {
        size_t regions = 0;
        const auto guard = budget.thread_start_hook_for_testing([&](size_t start) {
            regions += start == 0 ? 1 : 0;
            hook(regions - 1, start);
        });
        return site();
    };
    /// The squares of 0 .. 39 summed by a region on up to `max_threads` workers;
    /// item i throws "item <i>" where `fails(i)`.
    const auto squares = [](size_t max_threads, const std::function<bool(size_t)>& fails) {
        std::atomic<uint64_t> sum{0};
        budgeted_parallel_for(40, max_threads, [&](size_t i) {
            if (fails(i))
                throw std::runtime_error("item " + std::to_string(i));
            sum += i * i;
        });
        return std::to_string(sum.load());
    };
    const auto four_workers = [&] { return squares(4, [](size_t) { return false; }); };

    struct Case {
        std::string what;
        /// One call of the site, with the failure when `fail`; returns what it made.
        std::function<std::string(bool fail)> run;
        const std::type_info* type;
        std::string message;
    };
    std::vector<Case> cases = {
        {"an item on a worker throws; the lowest failed item is the one thrown",
         [&](bool fail) { return squares(4, [&](size_t i) { return fail && (i == 5 || i == 3 || i == 30); }); },
         &typeid(std::runtime_error), "item 3"},
        {"every item throws", [&](bool fail) { return squares(4, [&](size_t) { return fail; }); },
         &typeid(std::runtime_error), "item 0"},
        {"an item throws on the calling thread of a one-thread region",
         [&](bool fail) { return squares(1, [&](size_t i) { return fail && i == 7; }); }, &typeid(std::runtime_error),
         "item 7"},
        {"an item of a region nested in a worker's item throws",
         [&](bool fail) {
             std::atomic<uint64_t> sum{0};
             budgeted_parallel_for(8, 4, [&](size_t i) {
                 budgeted_parallel_for(3, 4, [&](size_t j) {
                     if (fail && i == 6 && j == 1)
                         throw std::runtime_error("inner item 6.1");
                     sum += i * j;
                 });
             });
             return std::to_string(sum.load());
         },
         &typeid(std::runtime_error), "inner item 6.1"},
        {"the first worker thread cannot start",
         [&](bool fail) {
             return starting(four_workers, [&](size_t, size_t start) {
                 if (fail && start == 0)
                     throw thread_creation_failure();
             });
         },
         &typeid(std::system_error), unavailable},
        {"the state of a worker thread cannot be allocated",
         [&](bool fail) {
             return starting(four_workers, [&](size_t, size_t start) {
                 if (fail && start == 3)
                     throw std::bad_alloc();
             });
         },
         &typeid(std::bad_alloc), std::bad_alloc().what()},
        {"a slice of a kernel loop on the team throws",
         [&](bool fail) {
             std::atomic<uint64_t> visited{0};
             kernels::for_slices(uint64_t{1} << 20, [&](uint64_t begin, uint64_t end) {
                 if (fail && end == uint64_t{1} << 20)
                     throw std::length_error("the last slice cannot get its buffer");
                 visited += end - begin;
             });
             return std::to_string(visited.load());
         },
         &typeid(std::length_error), "the last slice cannot get its buffer"},
        {"the check of the strings stored by the Pauli string sums refuses",
         [&](bool fail) {
             // 128 x 128 entries: 7 qubits, summed by a team.
             std::mt19937_64 rng(8);
             std::uniform_real_distribution<double> u(-1.0, 1.0);
             std::vector<double> m(128 * 128);
             for (double& v : m)
                 v = u(rng);
             const HamiltonianPauli::PauliStringTable table(
                 m.data(), 128, "test",
                 [&](size_t strings, const HamiltonianPauli::StoredPauliLetters&, unsigned __int128) {
                     if (fail && strings > 12000)
                         throw std::length_error("test: too many strings");
                 });
             return std::to_string(table.term_count());
         },
         &typeid(std::length_error), "test: too many strings"},
    };

    // Every site that runs its work through the budget: for each of its parallel
    // regions, worker 1 (after worker 0 has started) cannot start.
    // The sanitizers make a transpilation several times slower: fewer gates there still
    // give every region.
    const QProg mixed = random_program(Korvex3::testing::kSanitizedBuild ? 600 : 3000, 11);
    QProg long_program;
    for (size_t k = 0; k < 21000; ++k)
        long_program << (k % 50 == 0 ? gates::CNOT(k % 9, k % 9 + 1) : gates::RZ(k % 10, 0.001 * double(k)));
    struct Site {
        const char* name;
        std::function<std::string()> run;
    };
    const Site sites[] = {
        {"a transpilation of random gates at level 2 (block synthesis, routing trials)",
         [&] { return transpiled_text(mixed, 2); }},
        {"a transpilation of 21,000 gates at level 0 (translation in chunks)",
         [&] { return transpiled_text(long_program, 0); }},
        {"the pre-handling of 2,013 gates in chunks",
         [] {
             DAGQCircuit dag;
             for (size_t k = 0; k < 2013; ++k)
                 dag.add_vertex(k % 3 == 0 ? QGate(GateType::SWAP, {k % 5, (k + 1) % 5}, {})
                                           : QGate(GateType::RZZ, {k % 4, 4}, {0.01 * double(k)}));
             pre_handle(dag, resolve_execution_policy(chip_testing::seeded_config(1, 4)));
             return graph_text(dag);
         }},
        {"the translation of a graph of 3,000 gates in chunks",
         [] {
             DAGQCircuit dag;
             for (size_t k = 0; k < 3000; ++k)
                 dag.add_vertex(k % 2 == 0 ? gates::CNOT(k % 4, (k + 1) % 4) : gates::H(k % 4));
             BasicTranslationPass("default", 1).operate(dag, parameter_of({GateType::CNOT, GateType::U3}));
             return graph_text(dag);
         }},
        {"a sweep of the two-qubit peephole optimisation",
         [&] {
             DAGQCircuit dag;
             dag.from_qprog(random_program(400, 12), false, false);
             dag.build();
             TwoQubitPeepholeOptimization().operate(dag, parameter_of({GateType::CZ, GateType::U3}));
             return graph_text(dag);
         }},
    };
    for (const Site& site : sites) {
        size_t regions = 0;
        starting(site.run, [&](size_t region, size_t) { regions = region + 1; });
        EXPECT_GE(regions, 1u) << site.name;
        for (size_t r = 0; r < regions; ++r)
            cases.push_back(
                {std::string(site.name) + ": worker 1 of its parallel region " + std::to_string(r) + " cannot start",
                 [&, r](bool fail) {
                     return starting(site.run, [&](size_t region, size_t start) {
                         if (fail && region == r && start == 1)
                             throw thread_creation_failure();
                     });
                 },
                 &typeid(std::system_error), unavailable});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string made = c.run(false);
        for (int call = 0; call < 2; ++call) {
            SCOPED_TRACE(call == 0 ? "first call" : "second call");
            try {
                c.run(true);
                ADD_FAILURE() << "did not throw";
            } catch (const std::exception& e) {
                EXPECT_TRUE(typeid(e) == *c.type) << "threw " << typeid(e).name() << ": " << e.what();
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            EXPECT_EQ(budget.active_workers_for_testing(), 0u);
            EXPECT_EQ(transpiler_parallel_depth, 0u);
        }
        EXPECT_EQ(c.run(false), made);
    }
}

// Memory running out inside the parallel work of a transpilation (10 qubits on a line,
// level 2, basis CZ and U3): each call is refused with that exception, the second as the
// first, and the process never aborts. With the rooms below the first failure was
// measured in the block synthesis of the optimisation pass: for 20,000 gates thousands
// of its items fail on every worker; for 100,000 gates a worker's stack cannot be
// mapped once others run. Either used to end the process in std::terminate.
TEST(ParallelRegion, MemoryRunningOutInTheWorkersOfATranspilationIsRefusedEachTime)
{
    using Korvex3::testing::expect_throw_in_child;
    using Korvex3::testing::kSanitizedBuild;
    using Korvex3::testing::limit_address_space_to_mapped_and;
    if (kSanitizedBuild)
        GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        const char* what;
        size_t gates;
        uint64_t room;
    };
    const Case cases[] = {
        {"20,000 gates with 90 MiB beside what is mapped", 20000, 90 * kMiB},
        {"100,000 gates with 230 MiB beside what is mapped", 100000, 230 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QProg prog = random_program(c.gates, 3);
        const Transpiler transpiler;
        expect_throw_in_child<std::bad_alloc, std::system_error>(
            [&] { limit_address_space_to_mapped_and(c.room); },
            [&] {
                transpiler.transpile(prog, chip_testing::line_chip(10), {}, 2, {"CZ", "U3"},
                                     chip_testing::seeded_config(5, 4));
            },
            2);
    }
}

namespace oracle_threads_test {

/// Three random 6-qubit oracles on qubits (i .. i + 5) mod 7: their synthesis takes
/// products of 64 x 64 matrices, which Eigen's own parallel products used to put on
/// teams of their own.
QProg oracle_program()
{
    QProg prog;
    for (size_t g = 0; g < 3; ++g) {
        std::vector<size_t> qubits;
        for (size_t k = 0; k < 6; ++k)
            qubits.push_back((g + k) % 7);
        prog << QOracle(qubits, Korvex3::testing::random_unitary(64, static_cast<uint32_t>(40 + g)));
    }
    return prog;
}

/// The oracle program transpiled to the line 0-1-...-6 at level 1, routing "decay",
/// basis CNOT and U3, on `threads` workers.
QProg transpile_oracles(size_t threads)
{
    const Transpiler transpiler;
    return transpiler.transpile(oracle_program(), chip_testing::line_chip(7), {}, 1, {"CNOT", "U3"}, "decay", "default",
                                chip_testing::seeded_config(11, threads), 1.0);
}

/// Gate for gate the same kinds on the same qubits, each matrix within rounding.
bool same_transpile(const QProg& a, const QProg& b)
{
    if (program_texts(a) != program_texts(b))
        return false;
    for (size_t i = 0; i < a.ops.size(); ++i) {
        const auto* ga = std::get_if<QGate>(&a.ops[i]);
        const auto* gb = std::get_if<QGate>(&b.ops[i]);
        if ((ga == nullptr) != (gb == nullptr))
            return false;
        if (ga != nullptr && !ga->matrix(true).isApprox(gb->matrix(true), 1e-9))
            return false;
    }
    return true;
}

/// In a child process: transpiles on `threads` workers and ends with status 0 and
/// "same transpile" when the result is the one of `reference`.
[[noreturn]] void exit_with_transpile_check(size_t threads, const QProg& reference)
{
    const bool same = same_transpile(transpile_oracles(threads), reference);
    std::fprintf(stderr, same ? "same transpile\n" : "another transpile\n");
    std::_Exit(same ? 0 : 2);
}

} // namespace oracle_threads_test

// Under limits on threads, the synthesis's products keep to the threads the
// environment can give, where before the OpenMP runtime ended the process: the
// runtime's stack beside an address-space limit, a control group's thread limit and
// the per-user process limit of a user who is not root.
TEST(ParallelRegion, OracleTranspilesKeepToTheThreadLimits)
{
    namespace t = oracle_threads_test;
    using Korvex3::testing::on_one_thread;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QProg one_worker = on_one_thread([] { return t::transpile_oracles(1); });
    const QProg four_workers = on_one_thread([] { return t::transpile_oracles(4); });
    if (Korvex3::testing::kSanitizedBuild) {
        std::fprintf(stderr, "no address-space limit under the sanitizers\n");
    } else {
        const Korvex3::testing::ScopedEnvironment stack("OMP_STACKSIZE", "1G");
        for (const size_t threads : {1, 4}) {
            for (const bool whole : {false, true}) {
                SCOPED_TRACE("OMP_STACKSIZE=1G, " + std::to_string(threads) + " workers" +
                             (whole ? ", ulimit -v 2000000" : ""));
                const auto child = [&] {
                    // The whole address space as `ulimit -v` sets it, or half of two and a
                    // half of the runtime's stacks and a margin beside what is mapped, which
                    // holds one team thread's stack where the seven that eight threads take
                    // would not fit.
                    if (whole)
                        Korvex3::testing::limit_address_space(uint64_t{2000000} << 10);
                    else
                        Korvex3::testing::limit_address_space_to_mapped_and((uint64_t{5} << 29) +
                                                                            (uint64_t{128} << 20));
                    t::exit_with_transpile_check(threads, threads == 1 ? one_worker : four_workers);
                };
                EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same transpile");
            }
        }
    }
    for (const uint64_t max : {2, 3}) {
        SCOPED_TRACE("pids.max " + std::to_string(max));
        const Korvex3::testing::PidsGroup group(max);
        if (!group.why_not().empty()) {
            std::fprintf(stderr, "%s\n", group.why_not().c_str());
            break;
        }
        const auto child = [&] {
            if (!group.join())
                std::_Exit(3);
            t::exit_with_transpile_check(1, one_worker);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same transpile");
    }
    if (const std::string why = Korvex3::testing::why_privileges_cannot_drop(); !why.empty())
        GTEST_SKIP() << why;
    for (const uint64_t limit : {1, 2}) {
        SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
        const auto child = [&] {
            if (!Korvex3::testing::become_unprivileged_with_process_limit(limit))
                std::_Exit(3);
            t::exit_with_transpile_check(1, one_worker);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "same transpile");
    }
}

// The synthesis's products run on no more threads than the team sizing grants, and
// not at all beside the workers: a transpile on k workers adds at most k threads and
// the team of the calling thread.
TEST(ParallelRegion, TranspilesKeepTheirProductsToTheGrantedTeams)
{
    namespace t = oracle_threads_test;
    for (const size_t workers : {1, 4}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        // A thread of its own, whose pool starts empty, asking for eight threads of
        // which one more than itself can start.
        std::thread([workers] {
            omp_set_num_threads(8);
            const ScopedThreadStartCap one(1);
            Korvex3::testing::TaskCountSampler sampler;
            const size_t before = Korvex3::testing::task_count();
            const QProg out = t::transpile_oracles(workers);
            const size_t most = sampler.most();
            EXPECT_FALSE(out.ops.empty());
            EXPECT_LE(most, before + (workers > 1 ? workers : 0) + 1);
        }).join();
    }
}
