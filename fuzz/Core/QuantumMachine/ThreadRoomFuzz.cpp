// The readers behind the thread room take any text without reading past it: a
// stack size as the runtime's environment gives it, an environment block, and a
// process's status text. A stack size reads as the runtime's own reader (strtoul
// and a unit) reads the same text; a status counts threads only where it has a
// thread count.
#include "Core/QuantumMachine/ThreadRoom.h"

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

/// A stack size read as the OpenMP runtime reads its environment: blanks, strtoul,
/// blanks, an optional unit, blanks; the bytes must fit in 64 bits.
std::optional<uint64_t> runtime_reading(const std::string& text)
{
    const char* at = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    if (*at == '\0')
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(at, &end, 10);
    if (errno != 0 || end == at)
        return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    unsigned shift = 10;
    if (*end != '\0') {
        switch (std::tolower(static_cast<unsigned char>(*end))) {
        case 'b':
            shift = 0;
            break;
        case 'k':
            break;
        case 'm':
            shift = 20;
            break;
        case 'g':
            shift = 30;
            break;
        default:
            return std::nullopt;
        }
        ++end;
        while (std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        if (*end != '\0')
            return std::nullopt;
    }
    if (((value << shift) >> shift) != value)
        return std::nullopt;
    return static_cast<uint64_t>(value << shift);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // An environment value holds no NUL: the runtime's reader stops at the first.
    if (text.find('\0') == std::string_view::npos && Korvex3::parse_stack_size(text) != runtime_reading(std::string(text)))
        std::abort();
    if (const std::optional<std::string_view> value = Korvex3::environment_value(text, "OMP_STACKSIZE")) {
        // The value lies inside the block, right after its entry's "OMP_STACKSIZE=",
        // and ends at a NUL or the block's end.
        constexpr std::string_view kEntry = "OMP_STACKSIZE=";
        const size_t at = static_cast<size_t>(value->data() - text.data());
        if (at < kEntry.size() || at + value->size() > text.size())
            std::abort();
        const size_t entry = at - kEntry.size();
        if (text.substr(entry, kEntry.size()) != kEntry || (entry != 0 && text[entry - 1] != '\0') ||
            value->find('\0') != std::string_view::npos ||
            (at + value->size() != text.size() && text[at + value->size()] != '\0'))
            std::abort();
    }
    if (Korvex3::status_threads_of(text, 1000) != 0 && text.find("Threads:") == std::string_view::npos)
        std::abort();
    return 0;
}
