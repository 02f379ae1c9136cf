/*
 * Builds variational gates: each builder picks a gate kind and its target qubits, collects its
 * angles into a list of constants and expressions, and passes them to make or controlled. Those
 * helpers build the concrete gate with a zero for each angle and wrap it together with the list,
 * so the real angles appear only when the wrapper evaluates its expressions. The multi-angle
 * overloads take leading angles as plain doubles up to the first ParamExpression, so every builder
 * receives at least one expression. Controlled rotations are built on the target alone, then given
 * their control, and tagged with their own variational kind.
 */
#include "Variational/VariationalGateBuilders.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <utility>

namespace Korvex3 {
namespace vgates {

namespace {

/// The concrete gate of `kind` on `targets` with one zero per angle, wrapped
/// with `params` and known to the variational machinery as `vq_kind`.
VariationalQuantumGate make(GateType kind, std::vector<size_t> targets, std::vector<VariationalParam> params,
                            GateType vq_kind)
{
    // One zero per parameter keeps the concrete gate's angle count equal to the list's, e.g.
    // {0,0,0} for U3. The wrapper's to_qgate later replaces these zeros with the evaluated values.
    const std::vector<double> zeros(params.size(), 0.0);
    const QGate gate = QGateImplementation::getInstance().implement(kind, targets, {}, zeros);
    return VariationalQuantumGate(gate, params, vq_kind);
}

// Every uncontrolled builder uses the concrete kind as the variational kind.
VariationalQuantumGate make(GateType kind, std::vector<size_t> targets, std::vector<VariationalParam> params)
{
    return make(kind, std::move(targets), std::move(params), kind);
}

VariationalQuantumGate controlled(GateType kind, size_t control, size_t target, ParamExpression angle,
                                  GateType vq_kind)
{
    std::vector<VariationalParam> params{std::move(angle)};
    // Only the target is given here, so the rotation is built on one qubit with one zero angle.
    // add_control then makes it act under `control`.
    QGate gate = QGateImplementation::getInstance().implement(kind, {target}, {}, {0.0});
    return VariationalQuantumGate(gate.add_control(control), params, vq_kind);
}

} // namespace

// Single-qubit, single-angle gates, whose one angle is always an expression.
VariationalQuantumGate P(size_t q, ParamExpression angle) { return make(GateType::P, {q}, {std::move(angle)}); }
VariationalQuantumGate IDLE(size_t q, ParamExpression angle) { return make(GateType::IDLE, {q}, {std::move(angle)}); }
VariationalQuantumGate RX(size_t q, ParamExpression angle) { return make(GateType::RX, {q}, {std::move(angle)}); }
VariationalQuantumGate RY(size_t q, ParamExpression angle) { return make(GateType::RY, {q}, {std::move(angle)}); }
VariationalQuantumGate RZ(size_t q, ParamExpression angle) { return make(GateType::RZ, {q}, {std::move(angle)}); }
VariationalQuantumGate U1(size_t q, ParamExpression angle) { return make(GateType::U1, {q}, {std::move(angle)}); }

// The two overloads cover an expression in the first or the second slot. A constant before it is
// passed as a double, and the later slot takes either kind.
VariationalQuantumGate U2(size_t q, ParamExpression a, VariationalParam b)
{
    return make(GateType::U2, {q}, {std::move(a), std::move(b)});
}
VariationalQuantumGate U2(size_t q, double a, ParamExpression b)
{
    return make(GateType::U2, {q}, {a, std::move(b)});
}
VariationalQuantumGate RPHI(size_t q, ParamExpression a, VariationalParam b)
{
    return make(GateType::RPHI, {q}, {std::move(a), std::move(b)});
}
VariationalQuantumGate RPHI(size_t q, double a, ParamExpression b)
{
    return make(GateType::RPHI, {q}, {a, std::move(b)});
}

// Three overloads, one for each position of the first expression, following the same pattern as U2
// and RPHI.
VariationalQuantumGate U3(size_t q, ParamExpression a, VariationalParam b, VariationalParam c)
{
    return make(GateType::U3, {q}, {std::move(a), std::move(b), std::move(c)});
}
VariationalQuantumGate U3(size_t q, double a, ParamExpression b, VariationalParam c)
{
    return make(GateType::U3, {q}, {a, std::move(b), std::move(c)});
}
VariationalQuantumGate U3(size_t q, double a, double b, ParamExpression c)
{
    return make(GateType::U3, {q}, {a, b, std::move(c)});
}

VariationalQuantumGate U4(size_t q, ParamExpression a, VariationalParam b, VariationalParam c, VariationalParam d)
{
    return make(GateType::U4, {q}, {std::move(a), std::move(b), std::move(c), std::move(d)});
}
VariationalQuantumGate U4(size_t q, double a, ParamExpression b, VariationalParam c, VariationalParam d)
{
    return make(GateType::U4, {q}, {a, std::move(b), std::move(c), std::move(d)});
}
VariationalQuantumGate U4(size_t q, double a, double b, ParamExpression c, VariationalParam d)
{
    return make(GateType::U4, {q}, {a, b, std::move(c), std::move(d)});
}
VariationalQuantumGate U4(size_t q, double a, double b, double c, ParamExpression d)
{
    return make(GateType::U4, {q}, {a, b, c, std::move(d)});
}

// Both qubits are passed to the CU gate as targets, not as a control and a target.
VariationalQuantumGate CU(size_t a, size_t b, ParamExpression p0, VariationalParam p1, VariationalParam p2,
                          VariationalParam p3)
{
    return make(GateType::CU, {a, b}, {std::move(p0), std::move(p1), std::move(p2), std::move(p3)});
}
VariationalQuantumGate CU(size_t a, size_t b, double p0, ParamExpression p1, VariationalParam p2,
                          VariationalParam p3)
{
    return make(GateType::CU, {a, b}, {p0, std::move(p1), std::move(p2), std::move(p3)});
}
VariationalQuantumGate CU(size_t a, size_t b, double p0, double p1, ParamExpression p2, VariationalParam p3)
{
    return make(GateType::CU, {a, b}, {p0, p1, std::move(p2), std::move(p3)});
}
VariationalQuantumGate CU(size_t a, size_t b, double p0, double p1, double p2, ParamExpression p3)
{
    return make(GateType::CU, {a, b}, {p0, p1, p2, std::move(p3)});
}

VariationalQuantumGate CP(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::CP, {a, b}, {std::move(angle)});
}
// CR builds the same CP gate as CP, so the two cannot be told apart once made. The gate's text
// form prints CP as CR.
VariationalQuantumGate CR(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::CP, {a, b}, {std::move(angle)});
}
VariationalQuantumGate RXX(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::RXX, {a, b}, {std::move(angle)});
}
VariationalQuantumGate RYY(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::RYY, {a, b}, {std::move(angle)});
}
VariationalQuantumGate RZZ(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::RZZ, {a, b}, {std::move(angle)});
}
VariationalQuantumGate RZX(size_t a, size_t b, ParamExpression angle)
{
    return make(GateType::RZX, {a, b}, {std::move(angle)});
}

// Unlike CP, these build a controlled single-qubit rotation, tagged CONTROLLED_RX, CONTROLLED_RY
// or CONTROLLED_RZ rather than with a two-qubit kind.
VariationalQuantumGate CRX(size_t control, size_t target, ParamExpression angle)
{
    return controlled(GateType::RX, control, target, std::move(angle), CONTROLLED_RX);
}
VariationalQuantumGate CRY(size_t control, size_t target, ParamExpression angle)
{
    return controlled(GateType::RY, control, target, std::move(angle), CONTROLLED_RY);
}
VariationalQuantumGate CRZ(size_t control, size_t target, ParamExpression angle)
{
    return controlled(GateType::RZ, control, target, std::move(angle), CONTROLLED_RZ);
}

} // namespace vgates
} // namespace Korvex3
