#pragma once
/// The qubit cache of circuits and programs: which qubits they use, in
/// first-use order, and how far the owner has scanned its operations.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvex3 {

/// A cache's flag of being up to date with its owner's operations. Const calls on one
/// circuit or program from several threads read it without a lock; a cache that is not
/// up to date is refreshed, and copied, under `CacheRefreshLock`. Copies take the value.
class CacheFlag {
public:
    CacheFlag(bool value = false) noexcept : m_value(value) {}
    CacheFlag(const CacheFlag& other) noexcept : m_value(other) {}
    CacheFlag& operator=(const CacheFlag& other) noexcept { return *this = static_cast<bool>(other); }
    CacheFlag& operator=(bool value) noexcept
    {
        m_value.store(value, std::memory_order_release);
        return *this;
    }
    operator bool() const noexcept { return m_value.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_value;
};

/// Held while a cache of a circuit or program that is not up to date is refreshed or
/// copied, so const calls from several threads that each find it stale take turns. One
/// lock for all, since a refresh refreshes the nested circuits and programs too; a
/// thread may take it again while it holds it (a program's scan refreshes the circuits
/// it holds).
class CacheRefreshLock {
public:
    CacheRefreshLock();
    ~CacheRefreshLock();
    CacheRefreshLock(const CacheRefreshLock&) = delete;
    CacheRefreshLock& operator=(const CacheRefreshLock&) = delete;
};

/// A copy of `cache` (with a `complete` flag), taken under the lock when it is not up to
/// date, so that no refresh on another thread changes it meanwhile.
template <class Cache>
Cache copy_of_cache(const Cache& cache)
{
    if (cache.complete)
        return cache;
    const CacheRefreshLock lock;
    return cache;
}

class QuantumRegister {
public:
    /// `qubits` empty: the register spans 0 .. size-1. Otherwise its length must
    /// equal `size` (else "error number of qubits provided." after the error report).
    /// An empty name becomes "QuantumRegister" followed by a process-wide count.
    explicit QuantumRegister(int size = 0, std::string name = {}, std::vector<size_t> qubits = {});

    /// Register name; circuits and programs never read it.
    std::string name;
    /// At least the highest listed qubit + 1 once the owner has scanned its operations.
    size_t size = 0;
    /// The qubits, in first-use order.
    std::vector<size_t> qubits;
    /// The owner's cache flag: `qubits` is up to date with the owner's operations.
    CacheFlag complete = false;
    /// The owner's count of operations already scanned (programs only).
    size_t ops_scanned = 0;

    /// Source of the generated register names; atomic because worker threads build circuits.
    static std::atomic<uint64_t> next_instances_counter;

    /// The owners' rescan: `add` appends each qubit of a list that the register does not
    /// hold yet, in order, and raises `size` to cover it. A membership table keeps a whole
    /// rescan linear in the number of listed qubits. A list holding an index that no
    /// register can cover (see `register_size_for`) is refused whole.
    class Merger {
    public:
        explicit Merger(QuantumRegister& reg);
        void add(const std::vector<size_t>& list);

        /// Bytes of the membership table of a register whose qubits are 0 .. n-1: one
        /// bit per qubit, in words of 8 bytes.
        static uint64_t table_bytes_for(size_t n);

    private:
        bool mark(size_t q);
        /// Sets the bit of `q` (inside the table); false when it was set.
        bool set_bit(size_t q);
        /// Widens the bit table to cover `q` when that stays within its bound, moving the
        /// indices of `m_seen_far` it then covers into it.
        void cover(size_t q);

        QuantumRegister& m_reg;
        /// One bit per index below 64 * its size; larger indices go to `m_seen_far` (and
        /// move into the table once it grows past them). The table covers the register and
        /// grows while it stays within 8 bytes per qubit held, so a dense register costs
        /// one bit per qubit and one huge index costs no table of its size.
        std::vector<uint64_t> m_seen;
        std::unordered_set<size_t> m_seen_far;
    };
};

/// The register of the qubits 0 .. n-1 that a circuit or program of n qubits starts
/// with, for `operation`. Registers are sized by int, so n above 2147483647 is refused
/// with `std::out_of_range` "<operation>: a register of <n> qubits is above the largest
/// register of 2147483647 qubits"; a register that cannot fit in memory with the
/// `require_tables_memory` refusal, counting what its first listing holds at once: the
/// list, the membership table of the rescan and the copy of the list handed out. Both
/// come before anything is allocated.
QuantumRegister register_of_first_qubits(const char* operation, size_t n);

/// The size of a register whose largest qubit (or classical bit) is `largest`:
/// largest + 1. An index of SIZE_MAX has no such size and is refused with
/// `std::out_of_range` naming it; `what` is "qubit" or "classical bit".
size_t register_size_for(size_t largest, const char* what);

} // namespace Korvex3
