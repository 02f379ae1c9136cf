#pragma once
// An allocator that refuses on demand, so a test can see where a failed
// allocation goes: to the caller as std::bad_alloc, never std::terminate out of a
// parallel region, a noexcept move or a destructor; and that code which must not
// allocate (destructors, noexcept moves) does not. A test program that uses it
// compiles RefusedAllocations.ipp once (its folder's RefusedAllocations.cpp), which
// replaces the global operator new; it allocates as usual unless a
// RefusedAllocations is alive.

#include <cstddef>

namespace Korvex3::testing {

class RefusedAllocations {
public:
    /// Every allocation of the calling thread after its first `allowed` throws
    /// std::bad_alloc (the nothrow forms return null), as when memory has run out.
    static RefusedAllocations on_this_thread(size_t allowed) { return RefusedAllocations(allowed, ~size_t(0)); }
    /// Every allocation of at least `min_bytes` bytes made inside an OpenMP
    /// parallel region (a team of one included), by any thread.
    static RefusedAllocations in_parallel_regions(size_t min_bytes)
    {
        return RefusedAllocations(~size_t(0), min_bytes);
    }

    ~RefusedAllocations();
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

    /// How many allocations were refused since this one began.
    size_t refused() const;

private:
    RefusedAllocations(size_t allowed, size_t parallel_min_bytes);
};

} // namespace Korvex3::testing
