#pragma once
// Allocation failures on demand, for tests of code that must not allocate
// (destructors and other noexcept paths): running out of memory there would end
// the process. Each test program that includes this header also compiles
// FailingAllocations.ipp once, which replaces the global operator new.

#include <cstddef>

namespace Korvex3::testing {

/// While alive, every operator new on this thread throws std::bad_alloc (the
/// nothrow forms return null), as when memory has run out; attempts are counted.
class FailAllocations {
public:
    FailAllocations();
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;

    /// Allocations refused on this thread since this scope began.
    size_t refused() const;

private:
    size_t m_refused_before;
};

} // namespace Korvex3::testing
