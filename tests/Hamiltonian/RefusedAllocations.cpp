#include "RefusedAllocations.h"

#include <omp.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kOff = ~size_t(0);

thread_local size_t t_allowed = kOff; // allocations this thread may still make
std::atomic<size_t> g_parallel_min_bytes{kOff};
std::atomic<size_t> g_refused{0};

void* allocate(size_t size)
{
    bool refuse = false;
    if (t_allowed != kOff) {
        if (t_allowed == 0)
            refuse = true;
        else
            --t_allowed;
    }
    if (size >= g_parallel_min_bytes.load(std::memory_order_relaxed) && omp_get_level() > 0)
        refuse = true;
    if (refuse) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace Korvex3::testing {

RefusedAllocations::RefusedAllocations(size_t allowed, size_t parallel_min_bytes)
{
    g_refused.store(0);
    t_allowed = allowed;
    g_parallel_min_bytes.store(parallel_min_bytes);
}

RefusedAllocations::~RefusedAllocations()
{
    t_allowed = kOff;
    g_parallel_min_bytes.store(kOff);
}

size_t RefusedAllocations::refused() const
{
    return g_refused.load();
}

} // namespace Korvex3::testing

// Kept out of line: inlined, the compiler would pair each delete with the new
// expression it frees and take free() for a mismatch.
#define KORVEX_NOINLINE __attribute__((noinline))

void* operator new(size_t size)
{
    return allocate(size);
}

void* operator new[](size_t size)
{
    return allocate(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

KORVEX_NOINLINE void operator delete(void* p) noexcept
{
    std::free(p);
}

KORVEX_NOINLINE void operator delete[](void* p) noexcept
{
    std::free(p);
}

KORVEX_NOINLINE void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

KORVEX_NOINLINE void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
