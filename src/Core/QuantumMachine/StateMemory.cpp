#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace Korvex3 {

namespace {

using Bytes = WideCount;

/// Decimal text of a 128-bit count.
std::string bytes_text(Bytes value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

[[noreturn]] void refuse(const char* function, const std::string& what, const std::string& needed)
{
    throw std::length_error(fmt::format("{}: {} needs {}, more than the {} bytes of memory of this machine", function,
                                        what, needed, memory_limit_bytes()));
}

} // namespace

uint64_t physical_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return std::numeric_limits<uint64_t>::max();
    const Bytes total = static_cast<Bytes>(pages) * static_cast<Bytes>(page_size);
    return total > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(total);
}

uint64_t memory_limit_bytes()
{
    const auto addressable = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    return std::min(physical_memory_bytes(), addressable);
}

void require_state_vector_memory(const char* function, size_t qubits, size_t amplitude_bytes, size_t copies)
{
    const std::string what = fmt::format("a state of {} qubits", qubits);
    const std::string shape = copies == 1 ? fmt::format("2^{} amplitudes of {} bytes", qubits, amplitude_bytes)
                                          : fmt::format("{} copies of 2^{} amplitudes of {} bytes", copies, qubits,
                                                        amplitude_bytes);
    // 2^64 amplitudes already exceed every address space; above that only the form is told.
    if (qubits >= 64)
        refuse(function, what, fmt::format("more than 2^64 bytes ({})", shape));
    Bytes needed = 0;
    if (__builtin_mul_overflow(Bytes{1} << qubits, static_cast<Bytes>(amplitude_bytes), &needed) ||
        __builtin_mul_overflow(needed, static_cast<Bytes>(copies), &needed))
        refuse(function, what, fmt::format("more than 2^128 bytes ({})", shape));
    if (needed > memory_limit_bytes())
        refuse(function, what, fmt::format("{} bytes ({})", bytes_text(needed), shape));
}

void require_chain_memory(const char* function, size_t sites, size_t site_bytes)
{
    const Bytes needed = static_cast<Bytes>(sites) * site_bytes;
    if (needed > memory_limit_bytes())
        refuse(function, fmt::format("a chain of {} qubits", sites),
               fmt::format("at least {} bytes ({} sites of {} bytes)", bytes_text(needed), sites, site_bytes));
}

void require_table_memory(const char* function, const std::string& what, size_t entries, size_t entry_bytes,
                          const std::string& shape)
{
    require_tables_memory(function, what, {{entries, 1, entry_bytes}}, shape);
}

WideCount wide_power_of_two(size_t exponent)
{
    return exponent < 128 ? WideCount{1} << exponent : ~WideCount{0};
}

bool fits_in_memory(WideCount bytes)
{
    return bytes <= memory_limit_bytes();
}

void require_tables_memory(const char* function, const std::string& what, std::initializer_list<TableSize> tables,
                           const std::string& shape)
{
    Bytes needed = 0;
    // A saturated count is only known to pass its largest value less one: the bytes
    // of that many rows are a bound from below.
    bool bound = false;
    for (const TableSize& t : tables) {
        Bytes entries = 0;
        Bytes bytes = 0;
        Bytes row_bytes = 0;
        const Bytes rows = t.rows_saturated && t.rows > 0 ? t.rows - 1 : t.rows;
        bound = bound || t.rows_saturated;
        if (__builtin_mul_overflow(rows, t.cols, &entries) ||
            __builtin_mul_overflow(entries, static_cast<Bytes>(t.entry_bytes), &bytes) ||
            __builtin_mul_overflow(rows, static_cast<Bytes>(t.row_bytes), &row_bytes) ||
            __builtin_add_overflow(needed, bytes, &needed) || __builtin_add_overflow(needed, row_bytes, &needed))
            refuse(function, what, fmt::format("more than 2^128 bytes ({})", shape));
    }
    if (bound ? needed >= memory_limit_bytes() : !fits_in_memory(needed))
        refuse(function, what, fmt::format("{}{} bytes ({})", bound ? "more than " : "", bytes_text(needed), shape));
}

std::string saturated_count_text(uint64_t count)
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    return count == largest ? fmt::format("more than {}", largest - 1) : std::to_string(count);
}

} // namespace Korvex3

namespace Korvex3 {

std::string wide_count_text(WideCount count)
{
    return bytes_text(count);
}

} // namespace Korvex3
