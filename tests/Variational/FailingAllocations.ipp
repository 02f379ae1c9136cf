// The global operator new of a test program that includes FailingAllocations.h:
// malloc and free, except on a thread inside a FailAllocations scope. Compiled
// once per test program, by that folder's FailingAllocations.cpp.

#include "FailingAllocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool g_allocations_fail = false;
thread_local size_t g_allocations_refused = 0;

void* failing_allocate(std::size_t size)
{
    if (g_allocations_fail) {
        ++g_allocations_refused;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* failing_allocate_or_null(std::size_t size) noexcept
{
    if (g_allocations_fail) {
        ++g_allocations_refused;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace Korvex3::testing {

FailAllocations::FailAllocations() : m_refused_before(g_allocations_refused)
{
    g_allocations_fail = true;
}

FailAllocations::~FailAllocations()
{
    g_allocations_fail = false;
}

size_t FailAllocations::refused() const
{
    return g_allocations_refused - m_refused_before;
}

} // namespace Korvex3::testing

// Every form that can pair with these deletes is replaced, so memory from one
// allocator is never freed by another. Kept out of line: inlined into a test, a
// delete that calls free would look mismatched with the new that made the memory.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    return failing_allocate(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return failing_allocate(size);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return failing_allocate_or_null(size);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return failing_allocate_or_null(size);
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
