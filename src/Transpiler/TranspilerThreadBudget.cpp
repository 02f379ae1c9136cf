#include "Transpiler/TranspilerThreadBudget.h"

#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/ForkSafety.h"
#include "Transpiler/ExecutionPolicy.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace Korvex3 {

thread_local uint64_t transpiler_parallel_depth = 0;

TranspilerThreadBudget::Lease::Lease(Lease&& other) noexcept : budget(other.budget), granted(other.granted)
{
    other.budget = nullptr;
    other.granted = 0;
}

TranspilerThreadBudget::Lease& TranspilerThreadBudget::Lease::operator=(Lease&& other) noexcept
{
    if (this == &other)
        return *this;
    if (budget != nullptr && granted != 0)
        budget->release(granted);
    budget = other.budget;
    granted = other.granted;
    other.budget = nullptr;
    other.granted = 0;
    return *this;
}

TranspilerThreadBudget::Lease::~Lease()
{
    if (budget != nullptr && granted != 0)
        budget->release(granted);
}

TranspilerThreadBudget::ScopedCapacityOverride::ScopedCapacityOverride(ScopedCapacityOverride&& other) noexcept
    : budget(other.budget), saved_capacity(other.saved_capacity)
{
    other.budget = nullptr;
    other.saved_capacity = 0;
}

TranspilerThreadBudget::ScopedCapacityOverride::~ScopedCapacityOverride()
{
    if (budget != nullptr) {
        std::lock_guard<std::mutex> lock(budget->mutex_);
        budget->capacity_ = saved_capacity;
    }
}

TranspilerThreadBudget::ScopedStartHook::ScopedStartHook(TranspilerThreadBudget* budget,
                                                         std::function<void(size_t)> hook)
    : budget(budget), hook(std::move(hook))
{
    std::lock_guard<std::mutex> lock(budget->mutex_);
    budget->start_hook_ = &this->hook;
}

TranspilerThreadBudget::ScopedStartHook::~ScopedStartHook()
{
    std::lock_guard<std::mutex> lock(budget->mutex_);
    budget->start_hook_ = nullptr;
}

TranspilerThreadBudget& TranspilerThreadBudget::instance()
{
    static TranspilerThreadBudget budget(threads_from_hardware(std::thread::hardware_concurrency()));
    // A child forked while another thread takes or gives workers gets the counts whole
    // and the lock free.
    [[maybe_unused]] static const bool held_over_fork = (hold_over_fork(budget.mutex_), true);
    return budget;
}

namespace {

// Made as the library loads, so no fork finds it half made.
[[maybe_unused]] const bool g_budget_made = (TranspilerThreadBudget::instance(), true);

} // namespace

TranspilerThreadBudget::TranspilerThreadBudget(size_t capacity) : capacity_(capacity) {}

TranspilerThreadBudget::Lease TranspilerThreadBudget::try_acquire(size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t free = capacity_ > active_workers_ ? capacity_ - active_workers_ : 0;
    const size_t granted = std::min(n, free);
    active_workers_ += granted;
    peak_active_workers_ = std::max(peak_active_workers_, active_workers_);
    return Lease(this, granted);
}

void TranspilerThreadBudget::release(size_t n)
{
    if (n == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    active_workers_ = active_workers_ > n ? active_workers_ - n : 0;
}

size_t TranspilerThreadBudget::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return capacity_;
}

TranspilerThreadBudget::ScopedCapacityOverride TranspilerThreadBudget::scoped_capacity_for_testing(size_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_workers_ != 0)
        throw std::runtime_error("TranspilerThreadBudget::scoped_capacity_for_testing requires no active workers");
    ScopedCapacityOverride restore(this, capacity_);
    capacity_ = n;
    return restore;
}

TranspilerThreadBudget::ScopedStartHook
TranspilerThreadBudget::thread_start_hook_for_testing(std::function<void(size_t)> hook)
{
    return ScopedStartHook(this, std::move(hook));
}

void TranspilerThreadBudget::before_thread_start(size_t start) const
{
    const std::function<void(size_t)>* hook = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hook = start_hook_;
    }
    if (hook != nullptr)
        (*hook)(start);
}

void TranspilerThreadBudget::reset_peak_for_testing()
{
    std::lock_guard<std::mutex> lock(mutex_);
    peak_active_workers_ = active_workers_;
}

size_t TranspilerThreadBudget::active_workers_for_testing() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return active_workers_;
}

size_t TranspilerThreadBudget::peak_active_workers_for_testing() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_active_workers_;
}

namespace {

/// Raises the calling thread's region depth for its lifetime; lowering never goes below 0.
class DepthGuard {
public:
    DepthGuard() { ++transpiler_parallel_depth; }
    ~DepthGuard()
    {
        if (transpiler_parallel_depth > 0)
            --transpiler_parallel_depth;
    }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

void run_serially(size_t count, const std::function<void(size_t)>& item)
{
    DepthGuard depth;
    for (size_t i = 0; i < count; ++i)
        item(i);
}

/// The first failed item of one worker, the lowest of its items that failed, and its exception.
struct WorkerFailure {
    size_t item = 0;
    std::exception_ptr error;
};

/// The top function of a worker thread: nothing may leave it.
void parallel_worker_loop(size_t worker, size_t workers, size_t count, const std::function<void(size_t)>& item,
                          WorkerFailure& failure, const std::atomic<bool>& abandoned) noexcept
{
    DepthGuard depth;
    // The workers already use the machine: their loops and products run serially.
    const kernels::SerialTeams serial;
    for (size_t i = worker; i < count && !abandoned.load(std::memory_order_relaxed); i += workers) {
        try {
            item(i);
        } catch (...) {
            // Only the first failure is kept. One kept per failed item would hold all their
            // exception objects at once; when memory has run out they come from the
            // runtime's small emergency pool, and once that is spent a throw ends the process.
            if (!failure.error) {
                failure.item = i;
                failure.error = std::current_exception();
            }
        }
    }
}

} // namespace

void budgeted_parallel_for(size_t count, size_t max_threads, const std::function<void(size_t)>& item)
{
    if (transpiler_parallel_depth != 0) {
        run_serially(count, item);
        return;
    }
    const size_t wanted = std::min(max_threads, count);
    if (wanted < 2) {
        run_serially(count, item);
        return;
    }
    TranspilerThreadBudget& budget = TranspilerThreadBudget::instance();
    // Held until the region ends: a grant of 1 keeps its unit while the caller runs the items.
    TranspilerThreadBudget::Lease lease = budget.try_acquire(wanted);
    const size_t workers = lease.granted;
    if (workers < 2) {
        run_serially(count, item);
        return;
    }
    std::vector<WorkerFailure> failures(workers);
    std::atomic<bool> abandoned{false};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
        // Serial with the teams of other threads, which count the room for theirs.
        const kernels::ThreadStartLock starting;
        for (size_t k = 0; k < workers; ++k) {
            budget.before_thread_start(k);
            threads.emplace_back(parallel_worker_loop, k, workers, count, std::cref(item), std::ref(failures[k]),
                                 std::cref(abandoned));
        }
    } catch (...) {
        // The items of the workers not started never run, so the region has failed:
        // the others stop at their next item rather than finish work that is thrown away.
        abandoned = true;
        for (std::thread& t : threads)
            t.join();
        throw;
    }
    for (std::thread& t : threads)
        t.join();
    const WorkerFailure* first = nullptr;
    for (const WorkerFailure& failure : failures)
        if (failure.error && (first == nullptr || failure.item < first->item))
            first = &failure;
    if (first != nullptr)
        std::rethrow_exception(first->error);
}

} // namespace Korvex3
