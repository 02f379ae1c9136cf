#pragma once
/// Base record of everything a circuit or program applies to qubits
/// (gates and measurements).

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Name, operation kind and qubit lists shared by gates and measurements.
/// A derived record sets the kind: 0 for a gate, 1 for a measurement.
class Operation {
public:
    Operation() = default;
    Operation(const Operation&) = default;
    Operation(Operation&&) = default;
    Operation& operator=(const Operation&) = default;
    Operation& operator=(Operation&&) = default;
    virtual ~Operation() = default;

    /// 0 for a gate, 1 for a measurement.
    int32_t operation_kind() const { return m_operation_kind; }

protected:
    Operation(std::string name, int32_t operation_kind)
        : m_name(std::move(name)), m_operation_kind(operation_kind)
    {
    }

    std::string m_name = "unknown";
    int32_t m_operation_kind = 0;
    /// In the order the gate defines (CNOT, CU, CP: control first).
    std::vector<size_t> m_target_qubits;
    /// Controls added on top of the kind's own meaning, in the order given.
    std::vector<size_t> m_control_qubits;
    /// Carried along with the record; nothing fills it.
    std::vector<size_t> m_reserved_qubits;
};

} // namespace Korvex3
