#include "ForkSafety.h"

#include <Eigen/Core>

#include <pthread.h>

#include <atomic>
#include <vector>

namespace Korvex3 {

namespace {

std::atomic<bool> g_forked_child{false};

/// The locks held over a fork, in the order they are taken, what is made before it,
/// and the lock of both lists.
struct HeldLocks {
    std::mutex listing;
    std::vector<std::mutex*> locks;
    std::vector<void (*)()> makers;
};

HeldLocks& held_locks()
{
    static HeldLocks held;
    return held;
}

void before_fork() noexcept
{
    HeldLocks& held = held_locks();
    // Made before any lock is taken: making may take one of them (a name counter), and
    // the thread that is making it now may need one to finish. One entry at a time, so
    // the list is never held while making (which may add to it) and nothing is copied.
    for (size_t i = 0;; ++i) {
        void (*make)() = nullptr;
        {
            const std::lock_guard<std::mutex> listing(held.listing);
            if (i >= held.makers.size())
                break;
            make = held.makers[i];
        }
        try {
            make();
        } catch (...) {
            // Left to its first use.
        }
    }
    held.listing.lock();
    for (std::mutex* lock : held.locks)
        lock->lock();
}

void after_fork_in_parent() noexcept
{
    HeldLocks& held = held_locks();
    for (auto lock = held.locks.rbegin(); lock != held.locks.rend(); ++lock)
        (*lock)->unlock();
    held.listing.unlock();
}

void after_fork_in_child() noexcept
{
    g_forked_child.store(true, std::memory_order_relaxed);
    // The forking thread took every lock, and it is the one thread of the child.
    after_fork_in_parent();
}

// Registered as the library loads, before any thread of it can fork.
[[maybe_unused]] const int g_fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

// Eigen reads the processor's cache sizes once, on its first large product.
[[maybe_unused]] const bool g_eigen_cache_sizes_made_before_fork = make_before_fork([] { Eigen::l1CacheSize(); });

} // namespace

bool in_forked_child() noexcept
{
    return g_forked_child.load(std::memory_order_relaxed);
}

void hold_over_fork(std::mutex& lock)
{
    HeldLocks& held = held_locks();
    const std::lock_guard<std::mutex> listing(held.listing);
    held.locks.push_back(&lock);
}

bool make_before_fork(void (*make)())
{
    HeldLocks& held = held_locks();
    const std::lock_guard<std::mutex> listing(held.listing);
    held.makers.push_back(make);
    return true;
}

} // namespace Korvex3
