#pragma once
/// Memory checks of the simulators and of other tables sized by user input: a
/// register whose state (or a table whose entries) cannot fit is refused before
/// anything is allocated, with the bytes it would need, rather than failing in
/// the allocator after the bookkeeping (or being killed).
///
/// The limit is the least of this machine's physical memory, the memory limit of
/// the process's control group and the room its address-space limit leaves: a
/// state-vector register of n qubits needs 2^n amplitudes, 16 bytes each in
/// double precision and 8 in single, so 2^n × 16 bytes per copy of the state.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Korvex3 {

/// Physical memory of this machine in bytes; the largest uint64_t when unknown.
uint64_t physical_memory_bytes();

/// The memory limit of this process's control group as seen under the file-system
/// root `root` ("/" for this system): the least `memory.max` (version 2) or
/// `memory.limit_in_bytes` (version 1) of its group and of the groups above it; the
/// largest uint64_t where none is set or none can be read.
uint64_t cgroup_memory_limit_bytes(const std::string& root = "/");

/// What the address-space limit (RLIMIT_AS) leaves: the limit less what the process
/// has mapped now (0 when it is used up); the largest uint64_t without a limit.
uint64_t address_space_room_bytes();

/// The most bytes an operation may take here: the least of the physical memory, the
/// control group's limit (read once), the room under the address-space limit (read
/// at each call) and the largest object size.
uint64_t memory_limit_bytes();

/// Refuses `copies` state vectors of 2^`qubits` amplitudes of `amplitude_bytes`
/// each when together they exceed the address space or the physical memory:
/// `std::length_error` "<function>: a state of <n> qubits needs <bytes> bytes
/// (...), more than the <memory> bytes of memory of this machine".
void require_state_vector_memory(const char* function, size_t qubits, size_t amplitude_bytes, size_t copies = 1);

/// The same for a matrix-product chain of `sites` sites needing at least
/// `site_bytes` each.
void require_chain_memory(const char* function, size_t sites, size_t site_bytes);

/// Refuses a table of `entries` entries of `entry_bytes` each that cannot fit:
/// `std::length_error` "<function>: <what> needs <bytes> bytes (<shape>), more
/// than the <memory> bytes of memory of this machine".
void require_table_memory(const char* function, const std::string& what, size_t entries, size_t entry_bytes,
                          const std::string& shape);

/// A count of rows, columns or bytes that may pass 64 bits: the side of a Kronecker
/// product, or of a matrix on 64 qubits or more.
using WideCount = unsigned __int128;

/// Decimal text of a 128-bit count, for refusals that tell bytes held beside a table.
std::string wide_count_text(WideCount count);

/// 2^`exponent`; from 128 on, the largest WideCount (more than any memory either way).
WideCount wide_power_of_two(size_t exponent);

/// One table an operation holds: `rows` x `cols` entries of `entry_bytes` each, and
/// `row_bytes` more per row.
struct TableSize {
    WideCount rows;
    WideCount cols;
    uint64_t entry_bytes;
    uint64_t row_bytes = 0;
    /// `rows` is a count that saturated at its largest value rather than wrap: the
    /// table has more than `rows` - 1 rows, and a refusal says "more than" its bytes.
    bool rows_saturated = false;
};

/// Text of a count that saturates at the largest uint64_t rather than wrap: the
/// count, or "more than 18446744073709551614" once it has saturated.
std::string saturated_count_text(uint64_t count);

/// Bytes below this fit in any memory the library runs in: checks of fewer bytes
/// pass without asking the system for its limits, so frequent small checks cost
/// next to nothing.
inline constexpr uint64_t kSurelyFittingBytes = uint64_t{1} << 20;

/// Whether `bytes` fit, as the checks above judge them: for callers that check
/// often and would rather not build the texts of a refusal that does not come.
bool fits_in_memory(WideCount bytes);

/// Whether all of `tables`, held at once, fit, as `require_tables_memory` judges them.
bool tables_fit_in_memory(std::initializer_list<TableSize> tables);

/// a + b, or the largest size_t when that passes it.
size_t saturating_sum(size_t a, size_t b);
/// a x b, or the largest size_t when that passes it.
size_t saturating_product(size_t a, size_t b);

/// Refuses an operation that holds all of `tables` at once when together they cannot
/// fit, counted in 128 bits from rows and columns apart, so no product wraps:
/// `std::length_error` "<function>: <what> needs <bytes> bytes (<shape>), more than the
/// <memory> bytes of memory of this machine" ("needs more than 2^128 bytes (<shape>)"
/// past 128 bits).
void require_tables_memory(const char* function, const std::string& what, std::initializer_list<TableSize> tables,
                           const std::string& shape);

/// The same for checks on frequent roads: `describe()` returns {what, shape} and is
/// called only for a refusal, so a check that passes builds no text.
template <class Describe>
void require_tables_memory(const char* function, std::initializer_list<TableSize> tables, Describe&& describe)
{
    if (tables_fit_in_memory(tables))
        return;
    const auto [what, shape] = describe();
    require_tables_memory(function, what, tables, shape);
}

} // namespace Korvex3
