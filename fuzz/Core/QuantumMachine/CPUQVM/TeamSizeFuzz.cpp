// The processor table reader behind the team size must take any text without
// reading past it, and either refuse it or give busy ticks within the total.
#include "Core/QuantumMachine/CPUQVM/TeamSize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint64_t busy = 0, total = 0;
    if (Korvex3::kernels::parse_cpu_ticks(std::string_view(reinterpret_cast<const char*>(data), size), busy, total) &&
        busy > total)
        std::abort();
    return 0;
}
