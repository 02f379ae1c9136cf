/*
 * Runs the default unitary-synthesis optimization over a DAG circuit and registers a maker for it
 * under the OPTIMIZATION pass role during static initialization. operate checks the method string
 * and level, skips post-routing work when the layout is perfect and nothing was mapped, and
 * otherwise rebuilds the graph first. Level 1 runs one sweep of unitary_synthesis; level 2 repeats
 * sweeps until one changes nothing. Each sweep collects two-qubit blocks and runs task on them in
 * parallel, where each call writes only its own slot of the shared result vectors. replace_blocks
 * then swaps every changed block in one batch.
 */
#include "Transpiler/Optimization/OptimizationPass.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace Korvex3 {

namespace {

// The registry calls this with the requested name and level; the name decides whether the pass
// acts as the pre-pass.
std::unique_ptr<TranspilationPass> make_optimization_pass(const std::string& name, int level)
{
    return std::make_unique<OptimizationPass>(name, level);
}

// The comma expression evaluates to true, so registration can run inside a namespace-scope
// constant initializer.
[[maybe_unused]] const bool registered = (register_pass_maker(PassRole::OPTIMIZATION, &make_optimization_pass), true);

bool is_projector(GateType kind)
{
    return kind == GateType::P0 || kind == GateType::P1 || kind == GateType::P00 || kind == GateType::P11;
}

// Throws for ids past node_index and for slots holding a null node, so a stale block id fails
// loudly instead of dereferencing.
const QGate& gate_of(DAGQCircuit& dag, size_t id)
{
    if (id >= dag.node_index.size() || dag.node_index[id] == nullptr)
        throw std::out_of_range("OptimizationPass: node id out of range");
    return dag.node_index[id]->gate;
}

// An absent deadline means the pass never times out.
bool deadline_passed(const TranspilationParameter& parameter)
{
    const auto& deadline = parameter.execution_policy.deadline;
    return deadline && std::chrono::steady_clock::now() >= *deadline;
}

} // namespace

// pre_pass is true only for the exact name "pre".
OptimizationPass::OptimizationPass(const std::string& name, int level)
    : TranspilationPass(name, level), pre_pass(name == "pre")
{
}

void OptimizationPass::operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    // Any string other than "default" throws before the level is even looked at.
    if (parameter.optimization_method != "default")
        throw std::invalid_argument(
            "OptimizationPass: optimization_method must be \"default\"; the fidelity_peephole / "
            "default+fidelity_peephole strings were removed in F08 Task 1. Use approximation_degree on the default "
            "path instead.");
    const int level = parameter.optimization_level;
    if (level == 0)
        return;
    if (level != 1 && level != 2)
        throw std::invalid_argument("OptimizationPass: optimization_level only supports 0, 1, 2");
    // The pre-pass skips both the perfect-layout early return and the rebuild.
    if (!pre_pass) {
        // A perfect layout without a mapping means routing left nothing to clean up.
        if (dag.perfect_layout && dag.mapping.empty())
            return;
        dag.build();
    }
    if (level == 1) {
        unitary_synthesis(dag, parameter);
        return;
    }
    // Each changing sweep lowers the two-qubit gate count, so this ends.
    while (unitary_synthesis(dag, parameter)) {
    }
}

DAGQCircuit OptimizationPass::operate(const QCircuit&, const TranspilationParameter&) const
{
    throw std::runtime_error("OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& "
                             "param) is an unimplemented function");
}

// Builds the replacement for block `index` into out[index] and sets changed[index]; an early
// return leaves both untouched, so the block stays as it is. If both tensor factors are identity
// up to phase, the replacement is empty but changed is still set, so the block is simply removed.
void task(DAGQCircuit& dag, const Block2q& block, int index, std::vector<QCircuit>& out, std::vector<char>& changed)
{
    std::vector<QGate> gates;
    gates.reserve(block.node_ids.size());
    size_t two_qubit = 0;
    for (size_t id : block.node_ids) {
        const QGate& gate = gate_of(dag, id);
        const GateType kind = gate.gate_type();
        // A projector makes the block's product non-unitary: nothing can stand for it.
        if (kind > GateType::CONTROLLED_U3 || is_projector(kind))
            return;
        if (gate.qubits().size() == 2)
            ++two_qubit;
        gates.push_back(gate);
    }
    // With at most one two-qubit gate, the block is already no larger than the one oracle it would
    // become.
    if (two_qubit < 2)
        return;
    // Sorting makes q0 the low factor and q1 the high factor of the 4×4 matrix, matching how
    // block_unitary places one-qubit gates.
    const size_t q0 = std::min(block.qubits.at(0), block.qubits.at(1));
    const size_t q1 = std::max(block.qubits.at(0), block.qubits.at(1));
    const Eigen::Matrix4cd u = block_unitary(gates, q0, q1);

    const size_t slot = static_cast<size_t>(index);
    QCircuit& replacement = out.at(slot);
    Eigen::Matrix2cd a;
    Eigen::Matrix2cd b;
    if (is_tensor_product(u) && split_tensor_product(u, a, b)) {
        if (!is_identity_up_to_phase(a))
            replacement << U4_from_matrix(q1, a);
        if (!is_identity_up_to_phase(b))
            replacement << U4_from_matrix(q0, b);
    } else {
        replacement << QOracle({q0, q1}, u);
    }
    changed.at(slot) = 1;
}

// Returns true only when replace_blocks removed at least one block. This is what ends the level-2
// loop.
bool OptimizationPass::unitary_synthesis(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    const std::vector<Block2q> blocks = dag.collect_2q_blocks();
    const size_t n = blocks.size();
    std::vector<QCircuit> out(n);
    std::vector<char> changed(n, 0);
    budgeted_parallel_for(n, parameter.execution_policy.threads, [&](size_t i) {
        // Blocks reached after the deadline stay unchanged; a sweep that changes nothing returns
        // false, which also ends the level-2 loop.
        if (deadline_passed(parameter))
            return;
        task(dag, blocks[i], static_cast<int>(i), out, changed);
    });
    std::vector<std::optional<std::vector<QGate>>> replacements(n);
    for (size_t j = 0; j < n; ++j)
        if (changed[j])
            replacements[j] = out[j].gate_operations(false);
    return replace_blocks(dag, blocks, replacements);
}

} // namespace Korvex3
