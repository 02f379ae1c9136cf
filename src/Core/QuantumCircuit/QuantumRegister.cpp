#include "Core/QuantumCircuit/QuantumRegister.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/ForkSafety.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace Korvex3 {

namespace {

std::mutex& cache_refresh_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// A child forked while another thread refreshes a cache gets it whole and the lock free.
[[maybe_unused]] const bool g_refresh_held_over_fork = (hold_over_fork(cache_refresh_mutex()), true);

/// How many `CacheRefreshLock`s the calling thread holds.
thread_local int t_refresh_depth = 0;

} // namespace

CacheRefreshLock::CacheRefreshLock()
{
    if (t_refresh_depth == 0)
        cache_refresh_mutex().lock();
    ++t_refresh_depth;
}

CacheRefreshLock::~CacheRefreshLock()
{
    if (--t_refresh_depth == 0)
        cache_refresh_mutex().unlock();
}

std::atomic<uint64_t> QuantumRegister::next_instances_counter{0};

QuantumRegister::QuantumRegister(int size_, std::string name_, std::vector<size_t> qubits_)
{
    if (!qubits_.empty() && qubits_.size() != static_cast<size_t>(static_cast<int64_t>(size_)))
        KORVEX_REPORT_THROW("error number of qubits provided.");

    name = std::move(name_);
    size = static_cast<size_t>(static_cast<int64_t>(size_));
    if (name.empty())
        name = "QuantumRegister" + std::to_string(next_instances_counter.fetch_add(1, std::memory_order_relaxed));

    if (qubits_.empty()) {
        qubits.resize(size);
        std::iota(qubits.begin(), qubits.end(), size_t{0});
    } else {
        qubits = std::move(qubits_);
    }
}

namespace {

constexpr size_t kWordBits = 64;
/// The bit table may always grow to cover the indices below 2^16 (8 KiB).
constexpr size_t kDenseWords = (size_t{1} << 16) / kWordBits;

size_t words_for(size_t bits)
{
    return bits / kWordBits + (bits % kWordBits != 0 ? 1 : 0);
}

/// The most words the table of a register holding `held` qubits may take: 8 bytes per
/// qubit held, as much as its list, or the small fixed table.
size_t table_cap(size_t held)
{
    return std::max(kDenseWords, held + 1);
}

} // namespace

uint64_t QuantumRegister::Merger::table_bytes_for(size_t n)
{
    return static_cast<uint64_t>(words_for(n)) * sizeof(uint64_t);
}

QuantumRegister::Merger::Merger(QuantumRegister& reg) : m_reg(reg)
{
    // Sized once for the register's span when that is dense enough, so marking its
    // qubits does not grow the table step by step; a sparse register starts with no
    // more words than it has qubits (a rescan per nested value may hold many tables).
    m_seen.assign(std::min(words_for(reg.size), reg.qubits.size() + 1), 0);
    for (size_t q : m_reg.qubits)
        mark(q);
}

QuantumRegister register_of_first_qubits(const char* operation, size_t n)
{
    constexpr auto largest = static_cast<size_t>(std::numeric_limits<int>::max());
    if (n > largest)
        throw std::out_of_range(fmt::format("{}: a register of {} qubits is above the largest register of {} qubits",
                                            operation, n, largest));
    // The first listing after a change holds the register's list, the membership
    // table of its rescan and the copy it hands back, all at once.
    const uint64_t table = QuantumRegister::Merger::table_bytes_for(n);
    require_tables_memory(operation, {{n, 2, sizeof(size_t)}, {1, 1, table}}, [n, table] {
        return std::pair<std::string, std::string>{
            fmt::format("a register of {} qubits", n),
            fmt::format("2 lists of {} qubit numbers of {} bytes and a membership table of {} bytes", n, sizeof(size_t),
                        table)};
    });
    return QuantumRegister(static_cast<int>(n));
}

size_t register_size_for(size_t largest, const char* what)
{
    if (largest == std::numeric_limits<size_t>::max())
        throw std::out_of_range(fmt::format("{} index {} cannot be used: a register of index + 1 {}s does not fit in "
                                            "a size_t",
                                            what, largest, what));
    return largest + 1;
}

void QuantumRegister::Merger::cover(size_t q)
{
    // Only a table that then covers `q` is worth growing; an index it still would not
    // cover goes to the set.
    const size_t needed = words_for(q + 1);
    const size_t cap = table_cap(m_reg.qubits.size());
    if (needed > cap)
        return;
    m_seen.resize(std::min(std::max(needed, 2 * m_seen.size()), cap), 0);
    // Indices of the set that the table now covers move into it: each index has one
    // place, so marking looks in one.
    const size_t covered = m_seen.size() * kWordBits;
    for (auto it = m_seen_far.begin(); it != m_seen_far.end();) {
        if (*it < covered) {
            set_bit(*it);
            it = m_seen_far.erase(it);
        } else {
            ++it;
        }
    }
}

bool QuantumRegister::Merger::set_bit(size_t q)
{
    uint64_t& word = m_seen[q / kWordBits];
    const uint64_t bit = uint64_t{1} << (q % kWordBits);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
}

bool QuantumRegister::Merger::mark(size_t q)
{
    if (q / kWordBits >= m_seen.size())
        cover(q);
    if (q / kWordBits >= m_seen.size())
        return m_seen_far.insert(q).second;
    return set_bit(q);
}

void QuantumRegister::Merger::add(const std::vector<size_t>& list)
{
    // Checked before anything is added, so a refused list leaves the register as it was.
    size_t largest = 0;
    for (size_t q : list)
        largest = std::max(largest, q);
    if (!list.empty())
        register_size_for(largest, "qubit");
    for (size_t q : list) {
        if (mark(q)) {
            m_reg.qubits.push_back(q);
            m_reg.size = std::max(m_reg.size, q + 1);
        }
    }
}

} // namespace Korvex3
