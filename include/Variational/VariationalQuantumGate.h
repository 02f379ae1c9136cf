#pragma once
/// One gate of a parameterised circuit: a concrete gate whose angles are
/// fixed numbers or parameter expressions over one shared tensor, turned into
/// a plain gate with the current angles whenever a circuit is needed.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Variational/ParamExpression.h"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Korvex3 {

/// A gate angle: fixed, or evaluated from the tensor at every conversion.
using VariationalParam = std::variant<double, VQCParamSystem::ParamExpression>;

class VariationalQuantumGate {
public:
    /// Empty list, no tensor, kind GATE_UNDEFINED, the default gate.
    VariationalQuantumGate() = default;
    /// A fixed gate: no list; the kind is the gate's own.
    VariationalQuantumGate(const QGate& gate);
    /// A gate with angles `params`, known to the variational machinery as
    /// `type`. An empty list makes a fixed gate (taking the gate's own kind).
    /// Every expression carrying a tensor must share one tensor with the
    /// others; the first expression decides (even when it carries none).
    VariationalQuantumGate(const QGate& gate, const std::vector<VariationalParam>& params, GateType type);

    /// Becomes the fixed gate `gate` (after `reset`).
    VariationalQuantumGate& operator=(const QGate& gate);

    std::shared_ptr<Parameter> parameter() const { return m_parameter; }
    /// True whenever the angle list is non-empty, whatever it holds.
    bool has_mutable_param() const { return !m_params.empty(); }
    /// The kind the gradient rules select by (48 to 50 for controlled
    /// rotations, whose stored gate is the plain rotation with a control).
    GateType gate_type() const { return m_gate_type; }
    /// Controls first, then targets.
    std::vector<size_t> qubits() const { return m_gate.qubits(); }
    /// Flat tensor indices used by the angle expressions.
    std::set<size_t>& variables() { return m_variables; }
    const std::set<size_t>& variables() const { return m_variables; }
    /// The angle list itself (empty for a fixed gate).
    const std::vector<VariationalParam>& params() const { return m_params; }
    /// The stored gate, angles still placeholders for a gate with a list.
    const QGate& gate() const { return m_gate; }

    /// The fixed gate's parameters; empty output for a gate with a list.
    void get_params(std::vector<double>& out) const;
    /// A copy of the angle list.
    void get_params(std::vector<VariationalParam>& out) const;

    void collect_variables(const VQCParamSystem::ParamExpression& expression);
    /// Back to a default gate; the variable set is kept.
    void reset();
    /// Flips the stored gate's dagger flag.
    VariationalQuantumGate& dagger_in_place();

    /// The concrete gate with every expression evaluated afresh at the
    /// tensor's bound values (refreshing the expressions' caches).
    QGate to_qgate();
    /// IR-like text; numbers in fixed notation with `precision` decimals.
    std::string to_string(unsigned precision) const;
    /// The same gate over `parameter`, element indices mapped by `old_to_new`.
    VariationalQuantumGate another_object(std::shared_ptr<Parameter> parameter,
                                          const std::unordered_map<size_t, size_t>& old_to_new) const;

private:
    std::vector<VariationalParam> m_params;
    std::shared_ptr<Parameter> m_parameter;
    std::set<size_t> m_variables;
    bool m_has_param_list = false;
    GateType m_gate_type = GATE_UNDEFINED;
    QGate m_gate;
};

} // namespace Korvex3
