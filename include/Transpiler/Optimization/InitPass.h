#pragma once
/// The first pass of every transpilation: no gate on more than two qubits is left
/// (BARRIER aside).

#include "Transpiler/TranspilationPass.h"

namespace Korvex3 {

/// Stateless; the parameter is not read, so the unrolling is the same for every
/// chip, basis, level and method.
class InitPass : public TranspilationPass {
public:
    InitPass(const std::string& name, int level);

    /// `unroll_quantum_circuit` on the graph.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// The graph of the circuit form of `unroll_quantum_circuit`.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;
};

} // namespace Korvex3
