// The readers behind the thread room take any text without reading past it: a
// stack size as the runtime's environment gives it, and a process's status text.
// A size is accepted only from digits, blanks and one unit; a status counts
// threads only where it has a thread count.
#include "Core/QuantumMachine/ThreadRoom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (Korvex3::parse_stack_size(text) &&
        text.find_first_not_of("0123456789bBkKmMgG \t\n\v\f\r") != std::string_view::npos)
        std::abort();
    if (Korvex3::status_threads_of(text, 1000) != 0 && text.find("Threads:") == std::string_view::npos)
        std::abort();
    return 0;
}
