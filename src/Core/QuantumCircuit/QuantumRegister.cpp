#include "Core/QuantumCircuit/QuantumRegister.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace Korvex3 {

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

QuantumRegister::Merger::Merger(QuantumRegister& reg) : m_reg(reg)
{
    for (size_t q : m_reg.qubits)
        mark(q);
}

namespace {

/// Indices below this live in the dense table (64 KiB at most).
constexpr size_t kDenseIndexLimit = size_t{1} << 16;

} // namespace

QuantumRegister register_of_first_qubits(const char* operation, size_t n)
{
    constexpr auto largest = static_cast<size_t>(std::numeric_limits<int>::max());
    if (n > largest)
        throw std::out_of_range(fmt::format("{}: a register of {} qubits is above the largest register of {} qubits",
                                            operation, n, largest));
    require_table_memory(operation, fmt::format("a register of {} qubits", n), n, sizeof(size_t),
                         fmt::format("{} qubit numbers of {} bytes", n, sizeof(size_t)));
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

bool QuantumRegister::Merger::mark(size_t q)
{
    if (q >= kDenseIndexLimit)
        return m_seen_far.insert(q).second;
    if (q >= m_seen.size())
        m_seen.resize(std::max(q + 1, m_seen.size() * 2), 0);
    if (m_seen[q])
        return false;
    m_seen[q] = 1;
    return true;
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
