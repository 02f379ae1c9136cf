/*
 * Layout pass registered under the LAYOUT role. When the DAG has no mapping yet and the topology
 * has nodes, it first tries the fidelity layout, provided layout_method is "fidelity" and the
 * backend has any error data. Otherwise, or when that layout finds nothing, it falls back to a
 * SabrePreLayout subgraph embedding. The embedding is kept only if it maps every qubit touched by
 * a gate, and in that case the DAG is marked perfect_layout.
 */
#include "Transpiler/Layout/LayoutPass.h"

#include "Transpiler/Layout/FidelityLayout.h"
#include "Transpiler/Layout/SabrePreLayout.h"
#include "Transpiler/PassRegistry.h"

#include <climits>
#include <set>

namespace Korvex3 {

namespace {

std::unique_ptr<TranspilationPass> make_layout_pass(const std::string& name, int level)
{
    return std::make_unique<LayoutPass>(name, level);
}

// The comma expression runs the registration during static initialization; the bool exists only to
// trigger it.
[[maybe_unused]] const bool registered = (register_pass_maker(PassRole::LAYOUT, &make_layout_pass), true);

bool has_error_data(const BackendFidelityProfile& profile)
{
    return !profile.single_qubit_errors.empty() || !profile.readout_errors.empty() || !profile.pair_errors.empty() ||
           !profile.gate_errors.empty();
}

constexpr FidelityLayoutOptions layout_pass_options{32, 256, 1.0, 1000.0};

} // namespace

LayoutPass::LayoutPass(const std::string& name, int level) : TranspilationPass(name, level) {}

DAGQCircuit LayoutPass::operate(const QCircuit& circuit, const TranspilationParameter&) const
{
    return DAGQCircuit(circuit);
}

void LayoutPass::operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    // An existing mapping is left untouched.
    if (!dag.mapping.empty() || parameter.topology.nodes.empty())
        return;

    if (parameter.layout_method == "fidelity" && has_error_data(parameter.fidelity_profile)) {
        const FidelityLayout layout(parameter, layout_pass_options);
        QubitMapping chosen = layout.run(dag);
        if (!chosen.empty()) {
            dag.mapping = std::move(chosen);
            return;
        }
    }

    SabrePreLayout embedding{parameter.topology, 1, false};
    QubitMapping chosen = embedding.run(dag);
    bool places_every_qubit = false;
    if (!chosen.empty()) {
        std::set<size_t> used;
        for (const QGate& gate : dag.gate_list()) {
            for (size_t q : gate.qubits())
                used.insert(q);
        }
        places_every_qubit = true;
        for (size_t q : used) {
            // Qubits above INT_MAX cannot be keys of the int-keyed mapping, so they count as
            // unplaced.
            if (q > static_cast<size_t>(INT_MAX) || chosen.count(static_cast<int>(q)) == 0) {
                places_every_qubit = false;
                break;
            }
        }
        if (!places_every_qubit)
            chosen.clear();
    }
    // A partial embedding was cleared above, so in that case the DAG receives an empty mapping.
    dag.mapping = std::move(chosen);
    if (places_every_qubit)
        dag.perfect_layout = true;
}

} // namespace Korvex3
