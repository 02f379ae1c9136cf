/*
 * Gathers the method names, level, basis, fidelity profile and approximation degree for one pass
 * run, and builds the topology DAG from the coupling edges. An explicit policy takes precedence
 * over one resolved from execution_config.
 */
#include "Transpiler/TranspilationParameter.h"

namespace Korvex3 {

TranspilationParameter::TranspilationParameter(
    const std::vector<std::vector<int>>& coupling_edges, const std::string& init_method,
    const std::string& layout_method, const std::string& routing_method, const std::string& translation_method,
    const std::string& optimization_method, const std::string& scheduling_method, const int& optimization_level,
    const std::vector<GateType>& basis, const BackendFidelityProfile& fidelity_profile,
    const std::optional<double>& approximation_degree, const TranspilationExecutionConfig& execution_config,
    const ParallelExecutionPolicy* policy)
    : init_method(init_method),
      layout_method(layout_method),
      routing_method(routing_method),
      translation_method(translation_method),
      optimization_method(optimization_method),
      scheduling_method(scheduling_method),
      optimization_level(optimization_level),
      basis(basis),
      fidelity_profile(fidelity_profile),
      approximation_degree(approximation_degree),
      execution_policy(policy ? *policy : resolve_execution_policy(execution_config))
{
    // Empty edges leave the topology as built from the empty list and skip the distance,
    // adjacency-matrix and largest-component steps. Otherwise those steps run in that order.
    topology = DAG(coupling_edges);
    if (!coupling_edges.empty()) {
        topology.dijkstra();
        topology.generate_adj_mat();
        topology.largest_connected_component();
    }
}

} // namespace Korvex3
