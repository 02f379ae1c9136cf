// The global operator new of a test program that uses RefusedAllocations.h:
// malloc and free, except where a RefusedAllocations says to refuse. Compiled once
// per test program, by that folder's RefusedAllocations.cpp.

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

bool refuses(size_t size)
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
    if (refuse)
        g_refused.fetch_add(1, std::memory_order_relaxed);
    return refuse;
}

void* allocate(size_t size)
{
    if (refuses(size))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocate_or_null(size_t size) noexcept
{
    return refuses(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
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

// Every form that can pair with these deletes is replaced, so memory from one
// allocator is never freed by another. Kept out of line: inlined into a test, a
// delete that calls free would look mismatched with the new that made the memory.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    return allocate(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return allocate(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size);
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
