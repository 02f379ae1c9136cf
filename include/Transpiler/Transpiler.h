#pragma once
/// The transpiler driver: validates a call's inputs, resolves one execution
/// policy, runs the pass list over a circuit graph and translates the result
/// into the chip's basis gates. Programs with QIF/QWHILE or Kraus nodes take
/// the piecewise path of `DynamicTranspile.h`.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/ChipBackend.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/DefaultTranspilationPasses.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationMetrics.h"
#include "Transpiler/TranspilationOptions.h"
#include "Transpiler/TranspilationPass.h"
#include "Transpiler/TranspilationParameter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvex3 {

/// Result of the options form of `Transpiler::transpile`.
struct TranspilationResult {
    QProg program;
    /// Steady-clock nanoseconds the transpilation took (the evaluation not included).
    int64_t elapsed_ns = 0;
    TranspiledProgramEvaluation evaluation;
};

/// Coupling edges of a chip, each normally a pair of physical qubits.
using CouplingEdges = std::vector<std::vector<int>>;

/// Owns the default passes and refers to the passes it runs; neither copyable
/// nor movable, since the default pipeline points into the object itself. A
/// call keeps nothing: the `Transpiler` is not changed by `transpile`.
///
/// Every program form refuses, before any pass, a gate other than a barrier that
/// names one qubit twice among its controls and targets: `std::runtime_error`
/// "Transpiler.transpile: a gate names one qubit twice. gate=<name>, qubit=<q>.".
class Transpiler {
public:
    /// Runs the default pipeline: InitPass, OptimizationPass "pre", LayoutPass,
    /// RoutingPass, OptimizationPass "post".
    Transpiler();
    /// Runs `passes` in their order; they belong to the caller and must outlive the object.
    explicit Transpiler(const std::vector<std::reference_wrapper<TranspilationPass>>& passes);
    Transpiler(const Transpiler&) = delete;
    Transpiler& operator=(const Transpiler&) = delete;
    Transpiler(Transpiler&&) = delete;
    Transpiler& operator=(Transpiler&&) = delete;
    ~Transpiler() = default;

    /// Runs every pass of the list in order on `dag`; a pass's exception ends the run.
    void run_passes(DAGQCircuit& dag, const TranspilationParameter& parameter) const;

    /// Graph form: the pass list on `dag` with a parameter of these arguments (a
    /// null policy lets the parameter resolve its own). Nothing is validated.
    void transpile(DAGQCircuit& dag, const CouplingEdges& edges, const std::string& init_method,
                   const std::string& layout_method, const std::string& routing_method,
                   const std::string& translation_method, const std::string& optimization_method,
                   const std::string& scheduling_method, int optimization_level, const std::vector<GateType>& basis,
                   const BackendFidelityProfile& profile, const std::optional<double>& approximation_degree,
                   const TranspilationExecutionConfig& config, const ParallelExecutionPolicy* policy) const;

    /// Circuit form: the graph of `circuit` after the pass list (4 threads, a fresh
    /// seed, no profile). Nothing is validated or translated.
    DAGQCircuit transpile(const QCircuit& circuit, CouplingEdges edges, std::string init_method,
                          std::string layout_method, std::string routing_method, std::string translation_method,
                          std::string optimization_method, std::string scheduling_method, int optimization_level,
                          std::vector<GateType> basis) const;

    /// Program form with method strings: the pass list, then translation into `basis`.
    QProg transpile(const QProg& program, CouplingEdges edges, std::string init_method, std::string layout_method,
                    std::string routing_method, std::string translation_method, std::string optimization_method,
                    std::string scheduling_method, int optimization_level, std::vector<GateType> basis) const;

    /// Edge-list form with defaults: 4 threads, a fresh seed, no time limit.
    QProg transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates) const;
    /// Edge-list form: routing "decay" below level 2, else "light_sabre"; approximation degree 1.0.
    QProg transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates,
                    const TranspilationExecutionConfig& config) const;
    /// Full edge-list form: no fidelity data; `init_mapping` (logical to physical)
    /// is checked against the program and the edges.
    QProg transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                    const int& optimization_level, const std::vector<std::string>& basic_gates,
                    const std::string& routing_method, const std::string& optimization_method,
                    const TranspilationExecutionConfig& config,
                    const std::optional<double>& approximation_degree) const;

    /// Chip form with layout "default".
    QProg transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                    const int& optimization_level) const;
    /// Chip form: routing from the level, 4 threads, a fresh seed, degree 1.0.
    QProg transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                    const int& optimization_level, const std::string& layout_method) const;
    /// Full chip form: the chip's edges, basic gates, fidelities and phase compensation.
    QProg transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                    const int& optimization_level, const std::string& layout_method,
                    const std::string& routing_method, const std::string& optimization_method,
                    const TranspilationExecutionConfig& config,
                    const std::optional<double>& approximation_degree) const;

    /// Options form: the full chip form, timed, and the result scored on the chip.
    TranspilationResult transpile(const QProg& program, const ChipBackend& chip,
                                  const TranspilationOptions& options) const;

    DefaultTranspilationPasses default_passes;
    /// The passes to run, in run order; not owned.
    std::vector<std::reference_wrapper<TranspilationPass>> pass_list;

private:
    /// Steps shared by the full edge-list and chip forms; `chip` is null for the former.
    QProg transpile_checked(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                            int optimization_level, const std::vector<std::string>& basic_gates,
                            const std::string& layout_method, const std::string& routing_method,
                            const std::string& optimization_method, const TranspilationExecutionConfig& config,
                            const std::optional<double>& approximation_degree, const ChipBackend* chip) const;
};

/// Nothing for "default"; otherwise `std::invalid_argument` "unsupported optimization_method: <method>".
void validate_optimization_method(const std::string& method);

/// Whether the driver hands `program` to the piecewise path: a QIF or QWHILE
/// program, a program flagged and found to hold one, or one holding Kraus nodes.
bool needs_piecewise_transpilation(const QProg& program);

} // namespace Korvex3
