#pragma once
/// The process-wide budget of transpiler worker threads and the one parallel
/// region every pass runs its independent items through.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Korvex3 {

/// How many transpiler parallel regions the current thread is inside (as worker
/// or serial runner); 0 on every new thread. A region entered while it is not 0
/// runs serially and takes nothing from the budget.
extern thread_local uint64_t transpiler_parallel_depth;

/// Counts the workers granted to parallel regions so that concurrent and nested
/// transpilations never run more workers at once than the machine has hardware
/// threads. Any thread may call any operation; one mutex guards the counters.
class TranspilerThreadBudget {
public:
    /// A move-only grant; gives its workers back when destroyed.
    class Lease {
    public:
        Lease(TranspilerThreadBudget* budget, size_t granted) : budget(budget), granted(granted) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept;
        /// Gives back its own grant first, then takes the source's.
        Lease& operator=(Lease&& other) noexcept;
        ~Lease();

        /// Null once moved from.
        TranspilerThreadBudget* budget = nullptr;
        /// Workers granted, possibly 0.
        size_t granted = 0;
    };

    /// Restores the capacity in force before `scoped_capacity_for_testing` when destroyed.
    class ScopedCapacityOverride {
    public:
        ScopedCapacityOverride(TranspilerThreadBudget* budget, size_t saved_capacity)
            : budget(budget), saved_capacity(saved_capacity)
        {
        }
        ScopedCapacityOverride(const ScopedCapacityOverride&) = delete;
        ScopedCapacityOverride& operator=(const ScopedCapacityOverride&) = delete;
        ScopedCapacityOverride(ScopedCapacityOverride&& other) noexcept;
        ScopedCapacityOverride& operator=(ScopedCapacityOverride&&) = delete;
        ~ScopedCapacityOverride();

        TranspilerThreadBudget* budget = nullptr;
        size_t saved_capacity = 0;
    };

    /// Runs its hook before every thread start of a parallel region while it lives.
    class ScopedStartHook {
    public:
        ScopedStartHook(TranspilerThreadBudget* budget, std::function<void(size_t)> hook);
        ScopedStartHook(const ScopedStartHook&) = delete;
        ScopedStartHook& operator=(const ScopedStartHook&) = delete;
        ~ScopedStartHook();

        TranspilerThreadBudget* budget = nullptr;
        std::function<void(size_t)> hook;
    };

    /// The process-wide budget, made on first use; its capacity is the hardware
    /// thread count, at least 1.
    static TranspilerThreadBudget& instance();

    /// A budget of `capacity` workers (the process-wide one uses the hardware count).
    explicit TranspilerThreadBudget(size_t capacity);
    TranspilerThreadBudget(const TranspilerThreadBudget&) = delete;
    TranspilerThreadBudget& operator=(const TranspilerThreadBudget&) = delete;

    /// Grants min(n, free workers) at once, possibly 0; never waits, never fails.
    Lease try_acquire(size_t n);
    /// Gives `n` workers back; the active count never goes below 0.
    void release(size_t n);
    size_t capacity() const;

    /// Sets the capacity to `n` until the returned override ends; throws
    /// `std::runtime_error` while any worker is granted.
    ScopedCapacityOverride scoped_capacity_for_testing(size_t n);
    /// Until the returned guard ends, calls `hook(start)` before thread start number
    /// `start` (from 0) of every parallel region; what the hook throws fails that start
    /// as a failed thread creation does. Regions must not run while the guard is made
    /// or ends.
    ScopedStartHook thread_start_hook_for_testing(std::function<void(size_t)> hook);
    /// Runs the hook of `thread_start_hook_for_testing`, if any, for thread start `start`.
    void before_thread_start(size_t start) const;
    /// Peak := active.
    void reset_peak_for_testing();
    size_t active_workers_for_testing() const;
    size_t peak_active_workers_for_testing() const;

private:
    mutable std::mutex mutex_;
    size_t capacity_;
    size_t active_workers_ = 0;
    size_t peak_active_workers_ = 0;
    /// Owned by the guard that set it; null without one.
    const std::function<void(size_t)>* start_hook_ = nullptr;
};

/// Runs `item(0)` .. `item(count - 1)`. On a thread already inside a region, or
/// when min(`max_threads`, `count`) is below 2, or when the process-wide budget
/// grants fewer than 2 workers, the calling thread runs them in order and the
/// first exception ends the region. Otherwise W granted workers run items k,
/// k + W, ... each; a worker keeps the exception of its first failed item only
/// and, after every worker has joined, the one of the lowest-numbered failed
/// item is rethrown. When a worker thread cannot be started, the workers already
/// running take no further item and are joined, then that exception is thrown.
/// `max_threads` is the run's thread count, or a smaller cap of the region's own.
void budgeted_parallel_for(size_t count, size_t max_threads, const std::function<void(size_t)>& item);

} // namespace Korvex3
