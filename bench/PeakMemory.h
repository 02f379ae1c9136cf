#pragma once
// Peak resident memory of one call, for the benchmarks that print a memory
// figure beside its goal: the kernel's high-water mark is reset before the
// call, so each measured call shows its own peak whatever ran before it.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace Korvex3::bench {

/// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unreadable.
inline long status_bytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1)) * 1024L;
    return 0;
}

/// Bytes by which the resident set grew at its highest during `f()`, above
/// what was resident before the call.
template <class F>
long peak_growth_bytes(F&& f)
{
    // Writing 5 to clear_refs resets the high-water mark to the present size.
    if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    const long before = status_bytes("VmRSS");
    f();
    return status_bytes("VmHWM") - before;
}

} // namespace Korvex3::bench
