/*
 * Scheduling pass that leaves a DAG unchanged in place and, given a circuit, only converts it to a
 * DAG.
 */
#include "Transpiler/SchedulingPass.h"

namespace Korvex3 {

SchedulingPass::SchedulingPass(const std::string& name, int level) : TranspilationPass(name, level) {}

void SchedulingPass::operate(DAGQCircuit&, const TranspilationParameter&) const {}

DAGQCircuit SchedulingPass::operate(const QCircuit& circuit, const TranspilationParameter&) const
{
    return DAGQCircuit(circuit);
}

} // namespace Korvex3
