/*
 * AnsatzKitTemplate gathers a sequence of variational gates, the qubits they touch and the
 * variables they read, then writes the sequence into a QCircuit either in order or as its adjoint.
 * The first gate with a mutable parameter binds the template's Parameter and locks it. Every later
 * mutable gate must carry that same pointer, and only reset() unlocks set_parameter. Once
 * m_finished is set, every append throws.
 */
#include "Variational/AnsatzKitTemplate.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <algorithm>
#include <stdexcept>

namespace Korvex3 {

AnsatzKitTemplate::AnsatzKitTemplate()
{
    // The set rehashes as soon as it holds more qubits than buckets.
    m_qubits.max_load_factor(1.0f);
}

AnsatzKitTemplate::AnsatzKitTemplate(const std::shared_ptr<const Parameter>& parameter)
    : m_parameter(parameter), m_locked(true)
{
    m_qubits.max_load_factor(1.0f);
}

void AnsatzKitTemplate::set_parameter(std::shared_ptr<const Parameter> parameter)
{
    // set_parameter succeeds only on an unlocked template, that is one built without a parameter
    // or reset, and then locks it.
    if (m_locked)
        throw std::runtime_error(
            "AnsatzKitTemplate : set_parameter , locked , please use reset() to unlock for reset parameter");
    m_parameter = std::move(parameter);
    m_locked = true;
}

size_t AnsatzKitTemplate::parameter_count() const
{
    return m_parameter ? m_parameter->size() : 0;
}

void AnsatzKitTemplate::check_not_finished() const
{
    if (m_finished)
        throw std::runtime_error("AnsatzKitTemplate : has finished constructing. Please don't update it again.");
}

void AnsatzKitTemplate::append(const QGate& gate)
{
    check_not_finished();
    // Fixed gates add their qubits but never touch the parameter, the lock or m_has_mutable_param.
    for (size_t q : gate.qubits())
        m_qubits.insert(q);
    m_gates.emplace_back(gate);
}

void AnsatzKitTemplate::append(const QCircuit& circuit)
{
    for (const QGate& gate : circuit.gate_operations(false))
        append(gate);
}

void AnsatzKitTemplate::append(VariationalQuantumGate gate)
{
    check_not_finished();
    if (gate.has_mutable_param()) {
        // Parameters are compared by pointer, so two distinct Parameter objects with equal
        // contents are still refused.
        if (m_parameter && gate.parameter() != m_parameter)
            throw std::runtime_error("AnsatzKitTemplate::append : parameters should be same. ");
        if (!m_parameter) {
            m_parameter = gate.parameter();
            m_locked = true;
        }
        m_has_mutable_param = true;
    }
    for (size_t q : gate.qubits())
        m_qubits.insert(q);
    m_gates.push_back(std::move(gate));
    // Variables are read from the stored copy, after the move has emptied `gate`.
    collect_variables(m_gates.back());
}

void AnsatzKitTemplate::append(const AnsatzKitTemplate& other)
{
    if (&other == this) {
        // Appending a template to itself copies its gates first, since pushing into m_gates while
        // iterating it could reallocate the vector under the loop. Three gates become six.
        const std::vector<VariationalQuantumGate> snapshot = m_gates;
        for (const auto& gate : snapshot)
            append(gate);
        return;
    }
    for (const auto& gate : other.m_gates)
        append(gate);
}

void AnsatzKitTemplate::collect_variables(const VariationalQuantumGate& gate)
{
    m_variables.insert(gate.variables().begin(), gate.variables().end());
}

void AnsatzKitTemplate::update_qubits(const std::vector<size_t>& qubits)
{
    // Qubits added here need no gate, so qubits() can list qubits that no gate acts on.
    m_qubits.insert(qubits.begin(), qubits.end());
}

void AnsatzKitTemplate::to_qcircuit_by_reset(QCircuit& circuit, bool dagger)
{
    circuit.clear();
    to_qcircuit_by_append(circuit, dagger);
}

void AnsatzKitTemplate::to_qcircuit_by_append(QCircuit& circuit, bool dagger)
{
    to_qcircuit_by_append(circuit, dagger, 0, m_gates.size());
}

void AnsatzKitTemplate::to_qcircuit_by_append(QCircuit& circuit, bool dagger, size_t begin, size_t end)
{
    // The range is half-open [begin, end), so begin == end appends nothing.
    if (begin > end || end > m_gates.size())
        throw_std_out_of_range(StdLibText::Vector);
    if (!dagger) {
        for (size_t k = begin; k < end; ++k)
            circuit << m_gates[k].to_qgate();
        return;
    }
    // The adjoint of G1…Gn is Gn†…G1†, so gates are emitted last first, each one daggered. The
    // `k-- > begin` test stops without wrapping below zero when begin is 0.
    for (size_t k = end; k-- > begin;) {
        QGate gate = m_gates[k].to_qgate();
        gate.dagger_in_place();
        circuit << std::move(gate);
    }
}

std::string AnsatzKitTemplate::to_string() const
{
    // The gates' texts together: one expression shared by many gates is written once
    // for each, so the bound is on the sum.
    size_t written = 0;
    // The node count is summed saturating, so a huge total stays above the limit instead of
    // wrapping past it before check_written_nodes sees it.
    for (const auto& gate : m_gates) {
        for (const VariationalParam& param : gate.params()) {
            if (const auto* expression = std::get_if<VQCParamSystem::ParamExpression>(&param))
                written = saturating_sum(written, expression->written_nodes());
        }
    }
    VQCParamSystem::check_written_nodes("AnsatzKitTemplate::to_string", written);
    std::string text;
    for (const auto& gate : m_gates)
        text += gate.to_string(8);
    return text;
}

void AnsatzKitTemplate::reset()
{
    // The qubits, the variables and m_finished are kept, so a finished template still refuses
    // appends after a reset.
    m_parameter.reset();
    m_locked = false;
    m_has_mutable_param = false;
    m_gates.clear();
}

AnsatzKitTemplate& AnsatzKitTemplate::dagger_in_place()
{
    // Reversing, then daggering each gate, makes the template its own adjoint, in the same order
    // as the dagger branch of to_qcircuit_by_append.
    std::reverse(m_gates.begin(), m_gates.end());
    for (auto& gate : m_gates)
        gate.dagger_in_place();
    return *this;
}

AnsatzKitTemplate AnsatzKitTemplate::another_object(const std::shared_ptr<Parameter>& parameter,
                                                    const std::unordered_map<size_t, size_t>& old_to_new) const
{
    // The copy starts unlocked, and its first mutable gate binds the parameter that the rebuilt
    // gates carry.
    AnsatzKitTemplate result;
    for (const auto& gate : m_gates)
        result.append(gate.another_object(parameter, old_to_new));
    return result;
}

std::vector<size_t> AnsatzKitTemplate::qubits() const
{
    std::vector<size_t> out(m_qubits.begin(), m_qubits.end());
    // Sorted, because the order of an unordered set's iteration is unspecified.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace Korvex3
