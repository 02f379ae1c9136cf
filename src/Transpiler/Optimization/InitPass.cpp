/*
 * Registers InitPass as the maker for the INIT role. Both operate overloads only run
 * unroll_quantum_circuit, either in place on a DAG or on a circuit whose result is wrapped in a
 * new DAG.
 */
#include "Transpiler/Optimization/InitPass.h"

#include "Transpiler/Optimization/GateUnrolling.h"
#include "Transpiler/PassRegistry.h"

#include <memory>

namespace Korvex3 {

namespace {

std::unique_ptr<TranspilationPass> make_init_pass(const std::string& name, int level)
{
    return std::make_unique<InitPass>(name, level);
}

// The comma expression runs the registration during static initialisation, and the flag itself is
// never read.
[[maybe_unused]] const bool registered = (register_pass_maker(PassRole::INIT, &make_init_pass), true);

} // namespace

InitPass::InitPass(const std::string& name, int level) : TranspilationPass(name, level) {}

void InitPass::operate(DAGQCircuit& dag, const TranspilationParameter&) const
{
    unroll_quantum_circuit(dag);
}

DAGQCircuit InitPass::operate(const QCircuit& circuit, const TranspilationParameter&) const
{
    return DAGQCircuit(unroll_quantum_circuit(circuit));
}

} // namespace Korvex3
