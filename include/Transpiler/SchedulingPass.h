#pragma once
/// The scheduling pass: a placeholder the default passes hold and never run.

#include "Transpiler/TranspilationPass.h"

namespace Korvex3 {

class SchedulingPass : public TranspilationPass {
public:
    SchedulingPass(const std::string& name, int level);

    /// Leaves the graph as it is.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// The graph of `circuit`, unchanged.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;
};

} // namespace Korvex3
