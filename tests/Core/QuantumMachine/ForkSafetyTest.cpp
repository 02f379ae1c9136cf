// A child that fork() makes while other threads use the library's process-wide
// locks gets every one of them free and what it guards whole, so its own calls run to
// the end instead of waiting for ever on an owner the child does not have.

#include "Core/QuantumMachine/ForkSafety.h"

#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QuantumRegister.h"
#include "Core/QuantumMachine/QResult.h"
#include "ThreadLimits.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Korvex3::testing::forked_status;

namespace fork_safety_test {

/// Long enough for a child that waits for ever to show it; a child that runs ends at once.
constexpr double kChildSeconds = 30.0;

/// One use of each process-wide lock: the name counters, the shot counts, the pass
/// table, the thread budget and the refresh of circuits' caches.
void use_every_process_lock()
{
    Korvex3::NameGenerator::generate("ForkSafety");
    Korvex3::QCircuit circuit;
    circuit << Korvex3::gates::H(0);
    (void)circuit.qubits();
    Korvex3::QResult result;
    result.cbit_values[0] = true;
    result.store_measure_result();
    Korvex3::make_pass(Korvex3::PassRole::INIT, "fork", 0);
    const Korvex3::TranspilerThreadBudget::Lease lease = Korvex3::TranspilerThreadBudget::instance().try_acquire(1);
}

} // namespace fork_safety_test

TEST(ForkSafety, OnlyForkedChildrenAreMarked)
{
    EXPECT_FALSE(Korvex3::in_forked_child());
    EXPECT_EQ(forked_status([] { return Korvex3::in_forked_child() ? 0 : 1; }, fork_safety_test::kChildSeconds), 0);
    EXPECT_FALSE(Korvex3::in_forked_child()) << "the parent is not marked by its fork";
}

// The fork waits for a thread that holds a process-wide lock, so the child gets it free.
TEST(ForkSafety, ChildrenGetALockAnotherThreadHeld)
{
    struct Case {
        const char* lock;
        /// Runs its argument while it holds the lock.
        std::function<void(const std::function<void()>&)> holding;
        std::function<int()> child;
    };
    const Case cases[] = {
        {"the name counters",
         [](const std::function<void()>& inside) {
             const std::lock_guard<std::mutex> hold(Korvex3::NameGenerator::mutex_);
             inside();
         },
         [] {
             const std::string name = Korvex3::NameGenerator::generate("ForkSafety");
             return name.rfind("ForkSafety_", 0) == 0 ? 0 : 2;
         }},
        {"the refresh of circuits' caches",
         [](const std::function<void()>& inside) {
             const Korvex3::CacheRefreshLock hold;
             inside();
         },
         [] {
             Korvex3::QCircuit circuit;
             circuit << Korvex3::gates::H(3);
             return circuit.qubits() == std::vector<size_t>{3} ? 0 : 2;
         }},
    };
    for (const Case& c : cases) {
        std::atomic<bool> held{false};
        std::thread holder([&] {
            c.holding([&] {
                held.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
        });
        while (!held.load())
            std::this_thread::yield();
        const int status = forked_status(c.child, fork_safety_test::kChildSeconds);
        holder.join();
        EXPECT_EQ(status, 0) << "the child waited for ever on " << c.lock;
    }
}

// Children forked while other threads take and give back every process-wide lock of
// the library, over and over, use each of them at once.
TEST(ForkSafety, ChildrenForkedWhileOtherThreadsUseTheLocksRun)
{
    const std::vector<int> statuses = Korvex3::testing::forked_statuses_beside(
        3, fork_safety_test::use_every_process_lock, 20,
        [] {
            fork_safety_test::use_every_process_lock();
            return 0;
        },
        fork_safety_test::kChildSeconds, std::chrono::milliseconds(2));
    for (size_t child = 0; child < statuses.size(); ++child)
        EXPECT_EQ(statuses[child], 0) << "child " << child << " (" << Korvex3::testing::kChildHung
                                      << ": it waited for ever)";
}
