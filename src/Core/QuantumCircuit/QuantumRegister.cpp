#include "Core/QuantumCircuit/QuantumRegister.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <numeric>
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

bool QuantumRegister::Merger::mark(size_t q)
{
    if (q >= m_seen.size())
        m_seen.resize(std::max(q + 1, m_seen.size() * 2), 0);
    if (m_seen[q])
        return false;
    m_seen[q] = 1;
    return true;
}

void QuantumRegister::Merger::add(const std::vector<size_t>& list)
{
    for (size_t q : list) {
        if (mark(q)) {
            m_reg.qubits.push_back(q);
            m_reg.size = std::max(m_reg.size, q + 1);
        }
    }
}

} // namespace Korvex3
