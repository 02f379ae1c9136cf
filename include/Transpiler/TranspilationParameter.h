#pragma once
/// The read-only input of one run of the pass list: the chip graph, the method
/// names, the level, the basis, the error tables and the resolved execution policy.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/DAG.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvex3 {

/// Built for one run of the pass list and read, never written, by its passes
/// (also from their worker threads). Method names, level and basis are not
/// validated here; each pass checks what it reads.
struct TranspilationParameter {
    /// Copies the arguments; takes `policy` as it is when given, else resolves one
    /// from `config`. With coupling edges, the chip graph gets its distances,
    /// adjacency lists and largest component; without, it stays empty.
    TranspilationParameter(const std::vector<std::vector<int>>& coupling_edges, const std::string& init_method,
                           const std::string& layout_method, const std::string& routing_method,
                           const std::string& translation_method, const std::string& optimization_method,
                           const std::string& scheduling_method, const int& optimization_level,
                           const std::vector<GateType>& basis, const BackendFidelityProfile& fidelity_profile,
                           const std::optional<double>& approximation_degree,
                           const TranspilationExecutionConfig& execution_config,
                           const ParallelExecutionPolicy* policy);

    DAG topology;
    std::string init_method;
    /// "fidelity" selects the noise-aware layout; anything else the subgraph embedding.
    std::string layout_method;
    std::string routing_method;
    std::string translation_method;
    /// Must be "default" for the optimisation passes.
    std::string optimization_method;
    std::string scheduling_method;
    int optimization_level;
    /// The gate kinds to translate into.
    std::vector<GateType> basis;
    BackendFidelityProfile fidelity_profile;
    std::optional<double> approximation_degree;
    ParallelExecutionPolicy execution_policy;
};

} // namespace Korvex3
