#include "ForkSafety.h"

#include <pthread.h>

#include <atomic>
#include <vector>

namespace Korvex3 {

namespace {

std::atomic<bool> g_forked_child{false};

/// The locks held over a fork, in the order they are taken, and the lock of the list.
struct HeldLocks {
    std::mutex listing;
    std::vector<std::mutex*> locks;
};

HeldLocks& held_locks()
{
    static HeldLocks held;
    return held;
}

void before_fork() noexcept
{
    HeldLocks& held = held_locks();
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

} // namespace Korvex3
