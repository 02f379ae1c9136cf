#pragma once
/// The inputs of one transpile call, bundled for the dynamic-circuit path and
/// the final translation into the basis gates.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/BasisTranslator.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationParameter.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvex3 {

class Transpiler;

/// Non-owning: every reference must outlive the context (the call's own locals).
struct TranspileRunContext {
    /// Its pass list runs on every routed run.
    const Transpiler& transpiler;
    const std::vector<std::vector<int>>& topology_edges;
    const std::vector<GateType>& basis;
    std::string init_method;
    std::string layout_method;
    std::string routing_method;
    std::string translation_method;
    std::string optimization_method;
    std::string scheduling_method;
    int optimization_level;
    const BackendFidelityProfile& fidelity_profile;
    const std::optional<double>& approximation_degree;
    /// The chip's phase-compensation table; null without a chip description.
    const PhaseCompensation* phase_compensation;
    const TranspilationExecutionConfig& execution_config;
    /// The call's resolved policy; null lets each parameter resolve its own.
    const ParallelExecutionPolicy* execution_policy;
};

/// A run parameter built from the context exactly as the driver builds its own.
TranspilationParameter make_run_parameter(const TranspileRunContext& context);

/// The graph's gates translated into the context's basis as a new program: the
/// graph's own program, untranslated, for an empty basis; otherwise every gate's
/// controls rewritten (`handle_control`) and one merge-and-translate call, the
/// phase-compensation form when the context carries a non-empty table.
QProg translate_dag_to_basis(DAGQCircuit& dag, const TranspileRunContext& context);

/// The driver's own final step: as `translate_dag_to_basis`, except that the
/// translation pass is made before the basis is looked at and the count passed
/// on is the number of gates of a kind above CZ.
QProg translate_dag_to_basis_at_end(DAGQCircuit& dag, const TranspileRunContext& context);

} // namespace Korvex3
