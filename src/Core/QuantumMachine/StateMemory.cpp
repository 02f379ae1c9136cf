#include "Core/QuantumMachine/StateMemory.h"

#include "ControlGroups.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Korvex3 {

namespace {

using Bytes = WideCount;

/// `limit` is the one the refused count was compared with: the address-space room
/// moves between two readings.
[[noreturn]] void refuse(const char* function, const std::string& what, const std::string& needed, uint64_t limit)
{
    throw std::length_error(fmt::format("{}: {} needs {}, more than the {} bytes of memory of this machine", function,
                                        what, needed, limit));
}

[[noreturn]] void refuse(const char* function, const std::string& what, const std::string& needed)
{
    refuse(function, what, needed, memory_limit_bytes());
}

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

} // namespace

uint64_t cgroup_memory_limit_bytes(const std::string& root)
{
    uint64_t least = kUnlimited;
    for (const control_groups::GroupDirectory& g : control_groups::group_directories(root, "memory")) {
        const char* file = g.version2 ? "memory.max" : "memory.limit_in_bytes";
        least = std::min(least, control_groups::least_upwards(g, [file](const std::filesystem::path& dir) {
                             return control_groups::read_count(dir / file);
                         }));
    }
    return least;
}

uint64_t address_space_room_bytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    // The first field of statm is the size of every mapping, in pages. Read with one
    // plain read: this runs at every check while a limit is set.
    char text[64] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    char* end = text;
    const unsigned long long pages = length > 0 ? std::strtoull(text, &end, 10) : 0;
    if (end == text || page_size <= 0)
        return static_cast<uint64_t>(limit.rlim_cur);
    const Bytes mapped = static_cast<Bytes>(pages) * static_cast<Bytes>(page_size);
    return mapped >= limit.rlim_cur ? 0 : static_cast<uint64_t>(limit.rlim_cur - mapped);
}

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
    // The machine's memory and the group's limit are set from outside and do not move
    // under a running process; they are read once. The address-space room moves with
    // every mapping. Kept in an atomic, not behind a static's guard: a child forked
    // while another thread reads them reads them itself instead of waiting for ever.
    static std::atomic<uint64_t> fixed{0};
    uint64_t limit = fixed.load(std::memory_order_relaxed);
    if (limit == 0) {
        limit = std::min({physical_memory_bytes(), addressable, cgroup_memory_limit_bytes()});
        fixed.store(limit, std::memory_order_relaxed);
    }
    return std::min(limit, address_space_room_bytes());
}

void require_state_vector_memory(const char* function, size_t qubits, size_t amplitude_bytes, size_t copies)
{
    // The texts are made for a refusal only: states of a few qubits are checked often.
    const auto what = [&] { return fmt::format("a state of {} qubits", qubits); };
    const auto shape = [&] {
        return copies == 1 ? fmt::format("2^{} amplitudes of {} bytes", qubits, amplitude_bytes)
                           : fmt::format("{} copies of 2^{} amplitudes of {} bytes", copies, qubits, amplitude_bytes);
    };
    // 2^64 amplitudes already exceed every address space; above that only the form is told.
    if (qubits >= 64)
        refuse(function, what(), fmt::format("more than 2^64 bytes ({})", shape()));
    Bytes needed = 0;
    if (__builtin_mul_overflow(Bytes{1} << qubits, static_cast<Bytes>(amplitude_bytes), &needed) ||
        __builtin_mul_overflow(needed, static_cast<Bytes>(copies), &needed))
        refuse(function, what(), fmt::format("more than 2^128 bytes ({})", shape()));
    if (needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); needed > limit)
        refuse(function, what(), fmt::format("{} bytes ({})", wide_count_text(needed), shape()), limit);
}

void require_chain_memory(const char* function, size_t sites, size_t site_bytes)
{
    const Bytes needed = static_cast<Bytes>(sites) * site_bytes;
    if (needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); needed > limit)
        refuse(function, fmt::format("a chain of {} qubits", sites),
               fmt::format("at least {} bytes ({} sites of {} bytes)", wide_count_text(needed), sites, site_bytes),
               limit);
}

void require_table_memory(const char* function, const std::string& what, size_t entries, size_t entry_bytes,
                          const std::string& shape)
{
    require_tables_memory(function, what, {{entries, 1, entry_bytes}}, shape);
}

std::string wide_count_text(WideCount value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

WideCount wide_power_of_two(size_t exponent)
{
    return exponent < 128 ? WideCount{1} << exponent : ~WideCount{0};
}

bool fits_in_memory(WideCount bytes)
{
    return bytes <= kSurelyFittingBytes || bytes <= memory_limit_bytes();
}

namespace {

/// The bytes of `tables` held at once. `bound`: a saturated count made them a bound
/// from below (a count known only to pass its largest value less one). Empty past
/// 128 bits.
std::optional<Bytes> tables_bytes(std::initializer_list<TableSize> tables, bool& bound)
{
    Bytes needed = 0;
    bound = false;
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
            return std::nullopt;
    }
    return needed;
}

/// Whether bytes so counted pass `limit`.
bool passes(Bytes needed, bool bound, uint64_t limit)
{
    return bound ? needed >= limit : needed > limit;
}

} // namespace

bool tables_fit_in_memory(std::initializer_list<TableSize> tables)
{
    bool bound = false;
    const std::optional<Bytes> needed = tables_bytes(tables, bound);
    return needed && (*needed <= kSurelyFittingBytes || !passes(*needed, bound, memory_limit_bytes()));
}

void require_tables_memory(const char* function, const std::string& what, std::initializer_list<TableSize> tables,
                           const std::string& shape)
{
    bool bound = false;
    const std::optional<Bytes> needed = tables_bytes(tables, bound);
    if (!needed)
        refuse(function, what, fmt::format("more than 2^128 bytes ({})", shape));
    if (*needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); passes(*needed, bound, limit))
        refuse(function, what,
               fmt::format("{}{} bytes ({})", bound ? "more than " : "", wide_count_text(*needed), shape), limit);
}

size_t saturating_sum(size_t a, size_t b)
{
    size_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<size_t>::max() : sum;
}

size_t saturating_product(size_t a, size_t b)
{
    size_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<size_t>::max() : product;
}

std::string saturated_count_text(uint64_t count)
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    return count == largest ? fmt::format("more than {}", largest - 1) : std::to_string(count);
}

} // namespace Korvex3
