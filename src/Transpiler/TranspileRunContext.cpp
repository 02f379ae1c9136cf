/*
 * Builds the per-run TranspilationParameter from a TranspileRunContext and translates a routed DAG
 * into the target basis. Both translation entry points use the "default" translator at level 1 and
 * return the DAG unchanged as a program when the basis is empty. They differ only in which gates
 * are counted for the translator. A non-empty phase-compensation table selects the compensating
 * translation call.
 */
#include "Transpiler/TranspileRunContext.h"

#include "Transpiler/PassRegistry.h"

#include <algorithm>
#include <unordered_set>

namespace Korvex3 {

namespace {

// Chooses which gates are counted in the total passed to merage_and_translation.
enum class CountRule { TWO_QUBIT_GATES, KINDS_ABOVE_CZ };

QProg translate_gates(DAGQCircuit& dag, const TranspileRunContext& context, const BasisTranslator& pass,
                      CountRule rule)
{
    QProg result;
    std::vector<QGate> gates = dag.gate_list();
    std::unordered_set<GateType> kinds;
    size_t max_qubit = 0;
    size_t count = 0;
    for (QGate& gate : gates) {
        // handle_control runs before the gate's kind and qubits are read, so the recorded kinds
        // and max_qubit reflect the gate after that call.
        pass.handle_control(gate);
        kinds.insert(gate.gate_type());
        for (size_t q : gate.qubits())
            max_qubit = std::max(max_qubit, q);
        // TWO_QUBIT_GATES counts gates acting on exactly two qubits. KINDS_ABOVE_CZ counts every
        // gate whose type comes after CZ in GateType, whatever its qubit count.
        const bool counted = rule == CountRule::TWO_QUBIT_GATES ? gate.qubits_num() == 2 : gate.gate_type() > CZ;
        if (counted)
            ++count;
    }
    // A null or empty compensation table uses the call that takes no table.
    if (context.phase_compensation != nullptr && !context.phase_compensation->empty()) {
        const bool compensate = true;
        pass.merage_and_translation(gates, result, kinds, max_qubit, count, context.optimization_level, context.basis,
                                    *context.phase_compensation, compensate, context.execution_policy,
                                    context.fidelity_profile, context.approximation_degree);
    } else {
        pass.merage_and_translation(gates, result, kinds, max_qubit, count, context.optimization_level, context.basis,
                                    context.execution_policy, context.fidelity_profile,
                                    context.approximation_degree);
    }
    return result;
}

} // namespace

TranspilationParameter make_run_parameter(const TranspileRunContext& context)
{
    return TranspilationParameter(context.topology_edges, context.init_method, context.layout_method,
                                  context.routing_method, context.translation_method, context.optimization_method,
                                  context.scheduling_method, context.optimization_level, context.basis,
                                  context.fidelity_profile, context.approximation_degree, context.execution_config,
                                  context.execution_policy);
}

// Used by the plain QProg transpile path.
QProg translate_dag_to_basis(DAGQCircuit& dag, const TranspileRunContext& context)
{
    if (context.basis.empty())
        return dag.to_qprog();
    const auto pass = make_translator("default", 1);
    return translate_gates(dag, context, *pass, CountRule::TWO_QUBIT_GATES);
}

// Used by transpile_checked. Unlike translate_dag_to_basis, it builds the translator before
// checking for an empty basis.
QProg translate_dag_to_basis_at_end(DAGQCircuit& dag, const TranspileRunContext& context)
{
    const auto pass = make_translator("default", 1);
    if (context.basis.empty())
        return dag.to_qprog();
    return translate_gates(dag, context, *pass, CountRule::KINDS_ABOVE_CZ);
}

} // namespace Korvex3
