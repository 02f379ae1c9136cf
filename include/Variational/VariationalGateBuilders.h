#pragma once
/// Builders of parameterised gates, one per kind. Each angle is an expression
/// (evaluated at every conversion) or a fixed number; the first angle that is
/// not a number is always a plain expression, so every gate holds at least
/// one. Qubits are passed on unchecked. The builders live apart from
/// `GateType`, whose members share their names.

#include "Variational/VariationalQuantumGate.h"

namespace Korvex3 {
namespace vgates {

using VQCParamSystem::ParamExpression;

VariationalQuantumGate P(size_t q, ParamExpression angle);
VariationalQuantumGate IDLE(size_t q, ParamExpression angle);
VariationalQuantumGate RX(size_t q, ParamExpression angle);
VariationalQuantumGate RY(size_t q, ParamExpression angle);
VariationalQuantumGate RZ(size_t q, ParamExpression angle);
VariationalQuantumGate U1(size_t q, ParamExpression angle);

VariationalQuantumGate U2(size_t q, ParamExpression a, VariationalParam b);
VariationalQuantumGate U2(size_t q, double a, ParamExpression b);
/// Angles θ, φ; printed under the name "RPhi".
VariationalQuantumGate RPHI(size_t q, ParamExpression a, VariationalParam b);
VariationalQuantumGate RPHI(size_t q, double a, ParamExpression b);

VariationalQuantumGate U3(size_t q, ParamExpression a, VariationalParam b, VariationalParam c);
VariationalQuantumGate U3(size_t q, double a, ParamExpression b, VariationalParam c);
VariationalQuantumGate U3(size_t q, double a, double b, ParamExpression c);

VariationalQuantumGate U4(size_t q, ParamExpression a, VariationalParam b, VariationalParam c, VariationalParam d);
VariationalQuantumGate U4(size_t q, double a, ParamExpression b, VariationalParam c, VariationalParam d);
VariationalQuantumGate U4(size_t q, double a, double b, ParamExpression c, VariationalParam d);
VariationalQuantumGate U4(size_t q, double a, double b, double c, ParamExpression d);

/// Both qubits are targets, in argument order.
VariationalQuantumGate CU(size_t a, size_t b, ParamExpression p0, VariationalParam p1, VariationalParam p2,
                          VariationalParam p3);
VariationalQuantumGate CU(size_t a, size_t b, double p0, ParamExpression p1, VariationalParam p2,
                          VariationalParam p3);
VariationalQuantumGate CU(size_t a, size_t b, double p0, double p1, ParamExpression p2, VariationalParam p3);
VariationalQuantumGate CU(size_t a, size_t b, double p0, double p1, double p2, ParamExpression p3);

/// Both qubits are targets, in argument order.
VariationalQuantumGate CP(size_t a, size_t b, ParamExpression angle);
/// The same gate as `CP`.
VariationalQuantumGate CR(size_t a, size_t b, ParamExpression angle);
VariationalQuantumGate RXX(size_t a, size_t b, ParamExpression angle);
VariationalQuantumGate RYY(size_t a, size_t b, ParamExpression angle);
VariationalQuantumGate RZZ(size_t a, size_t b, ParamExpression angle);
VariationalQuantumGate RZX(size_t a, size_t b, ParamExpression angle);

/// The plain rotation on `target` with `control` added; known to the
/// gradient rules as CONTROLLED_RX / _RY / _RZ.
VariationalQuantumGate CRX(size_t control, size_t target, ParamExpression angle);
VariationalQuantumGate CRY(size_t control, size_t target, ParamExpression angle);
VariationalQuantumGate CRZ(size_t control, size_t target, ParamExpression angle);

} // namespace vgates
} // namespace Korvex3
