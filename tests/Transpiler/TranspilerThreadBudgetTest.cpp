#include "TestHelpers.h"

#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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
