#pragma once
/// Translation of every gate of a circuit graph into a fixed set of 26 kinds
/// through the standard equivalence library, in ten chunks on budgeted worker
/// threads for graphs of 2,001 gates or more.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/ExecutionPolicy.h"

#include <vector>

namespace Korvex3 {

/// CU, CZ, CP, ORACLE, CNOT, TOFFOLI, H, I, RX, RY, RZ, U1, U2, U3, U4, X, X1, Y,
/// Y1, Z, Z1, S, P, T, Measure, BARRIER, in this order.
const std::vector<GateType>& pre_handle_basis();

/// Replaces the graph's nodes by their translations, in gate order, ids from 0 and
/// without links (a caller that needs them runs `build`). A gate with controls puts
/// them on every gate of its translation, with a compensating controlled phase where
/// the translation holds only up to a global phase; a daggered gate gives its
/// translation reversed with every flag toggled. Only `policy.threads` is read. The
/// plan is searched and every gate translated before the graph is touched, so a
/// failure leaves it as it was (measurement pseudo-gates kept).
void pre_handle(DAGQCircuit& dag, const ParallelExecutionPolicy& policy);

} // namespace Korvex3
