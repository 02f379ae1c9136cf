/*
 * Wraps a concrete QGate with an optional list of angle parameters, each one a plain double or an
 * expression over one shared Parameter tensor. When built with a list, the gate keeps its own
 * angles only as placeholders. to_qgate evaluates the expressions at the currently bound values
 * and returns a copy of the gate carrying them. to_string writes a text form with CONTROL and
 * DAGGER blocks, and another_object rebuilds the wrapper with its expressions moved to another
 * tensor.
 */
#include "Variational/VariationalQuantumGate.h"

#include <fmt/format.h>

#include <iterator>

#include <stdexcept>

namespace Korvex3 {

namespace {

void append_number(std::string& text, double value, unsigned precision)
{
    // Writes fixed-point with `precision` decimals, so 1.5 at precision 3 gives 1.500.
    fmt::format_to(std::back_inserter(text), "{:.{}f}", value, precision);
}

void append_qubits(std::string& text, const std::vector<size_t>& qubits)
{
    // Qubits are joined by commas without spaces, so {0,2} gives q[0],q[2].
    for (size_t k = 0; k < qubits.size(); ++k) {
        if (k != 0)
            text += ',';
        fmt::format_to(std::back_inserter(text), "q[{}]", qubits[k]);
    }
}

} // namespace

VariationalQuantumGate::VariationalQuantumGate(const QGate& gate)
    : m_gate_type(gate.gate_type()), m_gate(gate)
{
}

VariationalQuantumGate::VariationalQuantumGate(const QGate& gate, const std::vector<VariationalParam>& params,
                                               GateType type)
{
    // An empty list yields a plain gate: `type` is ignored, the gate's own kind is kept, and no
    // tensor is set.
    if (params.empty()) {
        m_gate = gate;
        m_gate_type = gate.gate_type();
        return;
    }
    for (const auto& entry : params) {
        if (const double* value = std::get_if<double>(&entry)) {
            m_params.emplace_back(*value);
            continue;
        }
        const auto& expression = std::get<VQCParamSystem::ParamExpression>(entry);
        // The first expression fixes the tensor only once one carries a
        // tensor: a constant expression first lets a later one bring it.
        if (m_parameter && expression.parameter() != m_parameter)
            throw std::runtime_error(" VariationalQuantumGate: the mutalbe params has different parameter.\n");
        if (!m_parameter)
            m_parameter = expression.parameter();
        m_params.emplace_back(expression);
        collect_variables(expression);
    }
    m_gate = gate;
    m_gate_type = type;
    // The flag is set even when every entry was a double, in which case m_parameter stays empty.
    m_has_param_list = true;
}

VariationalQuantumGate& VariationalQuantumGate::operator=(const QGate& gate)
{
    // Clearing first drops any parameter list and tensor, so the result behaves as a plain gate.
    reset();
    m_gate = gate;
    m_gate_type = gate.gate_type();
    return *this;
}

void VariationalQuantumGate::get_params(std::vector<double>& out) const
{
    out.clear();
    // Only a gate without a parameter list reports its concrete angles. With a list, `out` is left
    // empty.
    if (m_params.empty())
        out = m_gate.parameters();
}

void VariationalQuantumGate::get_params(std::vector<VariationalParam>& out) const
{
    // Guards against copying the list onto itself.
    if (&out != &m_params)
        out = m_params;
}

void VariationalQuantumGate::collect_variables(const VQCParamSystem::ParamExpression& expression)
{
    m_variables.insert(expression.variables().begin(), expression.variables().end());
}

void VariationalQuantumGate::reset()
{
    m_parameter.reset();
    m_has_param_list = false;
    m_gate_type = GATE_UNDEFINED;
    m_gate = QGate();
    m_params.clear();
}

VariationalQuantumGate& VariationalQuantumGate::dagger_in_place()
{
    m_gate.dagger_in_place();
    return *this;
}

QGate VariationalQuantumGate::to_qgate()
{
    if (m_params.empty())
        return m_gate;
    std::vector<double> values;
    values.reserve(m_params.size());
    for (auto& entry : m_params) {
        if (auto* expression = std::get_if<VQCParamSystem::ParamExpression>(&entry)) {
            // Each expression is evaluated against the tensor's current values, so data must be
            // bound first. This evaluation is also why the method is not const.
            expression->calculate_expression_val();
            values.push_back(expression->get_expression_val());
        } else {
            values.push_back(std::get<double>(entry));
        }
    }
    QGate out(m_gate);
    out.set_parameters(std::move(values));
    return out;
}

std::string VariationalQuantumGate::to_string(unsigned precision) const
{
    std::string text;
    const std::vector<size_t> controls = m_gate.control_qubits();
    if (!controls.empty()) {
        text += "CONTROL ";
        append_qubits(text, controls);
        text += '\n';
    }
    if (m_gate.is_dagger())
        text += "DAGGER\n";
    // CP gates print as CR and RPHI gates as RPhi, while other gates use their own name. Example:
    // target 0 with one constant 0.5 at precision 3 prints the name followed by q[0],(0.500).
    if (m_gate_type == CP)
        text += "CR ";
    else if (m_gate_type == RPHI)
        text += "RPhi ";
    else
        text += m_gate.name() + " ";
    append_qubits(text, m_gate.target_qubits());

    // Without a list, the gate's fixed angles are printed if there are any. With a list,
    // expressions print their own text and constants use `precision`.
    if (m_params.empty()) {
        const std::vector<double> fixed = m_gate.parameters();
        if (!fixed.empty()) {
            text += ",(";
            for (size_t k = 0; k < fixed.size(); ++k) {
                if (k != 0)
                    text += ',';
                append_number(text, fixed[k], precision);
            }
            text += ')';
        }
    } else {
        text += ",(";
        for (size_t k = 0; k < m_params.size(); ++k) {
            if (k != 0)
                text += ',';
            if (const auto* expression = std::get_if<VQCParamSystem::ParamExpression>(&m_params[k]))
                text += expression->to_string();
            else
                append_number(text, std::get<double>(m_params[k]), precision);
        }
        text += ')';
    }
    text += '\n';
    // The closing markers follow the reverse order of the opening ones, so the blocks nest
    // properly.
    if (m_gate.is_dagger())
        text += "ENDDAGGER\n";
    if (!controls.empty())
        text += "ENDCONTROL\n";
    return text;
}

VariationalQuantumGate VariationalQuantumGate::another_object(
    std::shared_ptr<Parameter> parameter, const std::unordered_map<size_t, size_t>& old_to_new) const
{
    std::vector<VariationalParam> params;
    params.reserve(m_params.size());
    for (const auto& entry : m_params) {
        if (const auto* expression = std::get_if<VQCParamSystem::ParamExpression>(&entry))
            params.emplace_back(expression->another_object(parameter, old_to_new));
        else
            params.emplace_back(std::get<double>(entry));
    }
    // With no list, the rebuilt gate goes through the constructor's empty-list branch and takes
    // the gate's own kind rather than m_gate_type.
    return VariationalQuantumGate(m_gate, params, m_gate_type);
}

} // namespace Korvex3
