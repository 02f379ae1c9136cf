/*
 * Public transpile entry points. Each overload fills in defaults (routing chosen from the level,
 * "default" methods, convenience_config, approximation degree 1.0) and, where it validates, checks
 * before any pass runs. Programs with control flow or Kraus nodes go through piecewise dynamic
 * transpilation. All others become a DAG, run through pass_list in order, and are translated to
 * the basis. Chip overloads add the fidelity profile and phase compensation, and the
 * TranspilationOptions overload also times the run and evaluates the result.
 */
#include "Transpiler/Transpiler.h"

#include "Transpiler/DynamicTranspile.h"
#include "Transpiler/TranspileRunContext.h"
#include "TranspilerMessages.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

namespace {

// Execution config shared by overloads that take none.
const TranspilationExecutionConfig convenience_config{4, 0, std::nullopt, 0};

// Levels below 2, including negative ones, route with "decay", and higher levels with
// "light_sabre".
std::string routing_for_level(int level)
{
    return level < 2 ? "decay" : "light_sabre";
}

// An empty optional is accepted.
void check_approximation_degree(const std::optional<double>& degree)
{
    // -0 counts as 0; NaN fails every comparison.
    if (degree && !(std::isfinite(*degree) && *degree >= 0.0 && *degree <= 1.0))
        throw std::invalid_argument("approximation_degree must be None or a finite value in [0, 1]");
}

/// The caller's initial mapping checked against the program's qubits and the chip.
void check_init_mapping(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping)
{
    // Checks run in this order: the mapping size against the program's qubit count, then for each
    // entry a duplicate physical qubit, a physical qubit on the chip, and a logical qubit in the
    // program. The first failure throws. Chip qubits are the edge endpoints, so a physical qubit
    // with no edge is refused.
    const std::vector<size_t> qubits = program.qubits();
    if (init_mapping.size() != qubits.size())
        throw std::runtime_error(fmt::format(
            "Transpiler.transpile: init_mapping size mismatch. init_mapping_size={}, prog_qubits={}.",
            init_mapping.size(), format_qubit_list(qubits)));
    std::set<int> chip_qubits;
    for (const std::vector<int>& edge : edges)
        chip_qubits.insert(edge.begin(), edge.end());
    const std::unordered_set<size_t> program_qubits(qubits.begin(), qubits.end());
    std::unordered_set<int> physical_seen;
    for (const auto& [logical, physical] : init_mapping) {
        if (!physical_seen.insert(physical).second)
            throw std::runtime_error(fmt::format("Transpiler.transpile: init_mapping must map logical qubits to "
                                                 "distinct physical qubits. duplicate_physical_qubit={}.",
                                                 physical));
        if (chip_qubits.count(physical) == 0)
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit={}, topology_edges={}.",
                physical, format_topology_edges(edges)));
        if (logical < 0 || program_qubits.count(static_cast<size_t>(logical)) == 0)
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: logical qubit is not in program. logical_qubit={}, prog_qubits={}.", logical,
                format_qubit_list(qubits)));
    }
}

/// A gate naming one qubit twice among its controls and targets has no meaning, and
/// the passes would treat the two as one; refused before any pass runs. A barrier
/// only fences its qubits, so repeats there are harmless (the reader keeps them).
void check_distinct_gate_qubits(const QProg& program)
{
    // Sorting a copy of the qubits lets adjacent_find catch any repeat. Example: qubits {3, 1, 3}
    // sort to {1, 3, 3} and report qubit 3. The smallest repeated id is the one reported.
    for (const QGate& gate : program.gate_operations(false)) {
        if (gate.gate_type() == BARRIER)
            continue;
        std::vector<size_t> qubits = gate.qubits();
        std::sort(qubits.begin(), qubits.end());
        const auto repeated = std::adjacent_find(qubits.begin(), qubits.end());
        if (repeated != qubits.end())
            throw std::runtime_error(fmt::format(
                "Transpiler.transpile: a gate names one qubit twice. gate={}, qubit={}.", gate.name(), *repeated));
    }
}

} // namespace

// Only "default" is accepted.
void validate_optimization_method(const std::string& method)
{
    if (method != "default")
        throw std::invalid_argument("unsupported optimization_method: " + method);
}

// The control-flow scan runs only when has_control_flow is set. QIF and QWHILE programs qualify
// regardless of their contents.
bool needs_piecewise_transpilation(const QProg& program)
{
    if (program.kind == QIF_PROG || program.kind == QWHILE_PROG)
        return true;
    if (program.has_control_flow && contains_control_flow(program))
        return true;
    // Kraus nodes are carried through between routed runs rather than dropped.
    return contains_kraus(program);
}

// pass_list holds references, so the passes must outlive this Transpiler.
Transpiler::Transpiler() : pass_list(default_passes.get_transpilation_passes()) {}

Transpiler::Transpiler(const std::vector<std::reference_wrapper<TranspilationPass>>& passes) : pass_list(passes) {}

// Passes run in list order, and each one sees the DAG as the previous one left it.
void Transpiler::run_passes(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    for (const TranspilationPass& pass : pass_list)
        pass.operate(dag, parameter);
}

void Transpiler::transpile(DAGQCircuit& dag, const CouplingEdges& edges, const std::string& init_method,
                           const std::string& layout_method, const std::string& routing_method,
                           const std::string& translation_method, const std::string& optimization_method,
                           const std::string& scheduling_method, int optimization_level,
                           const std::vector<GateType>& basis, const BackendFidelityProfile& profile,
                           const std::optional<double>& approximation_degree,
                           const TranspilationExecutionConfig& config, const ParallelExecutionPolicy* policy) const
{
    const TranspilationParameter parameter(edges, init_method, layout_method, routing_method, translation_method,
                                           optimization_method, scheduling_method, optimization_level, basis,
                                           profile, approximation_degree, config, policy);
    run_passes(dag, parameter);
}

DAGQCircuit Transpiler::transpile(const QCircuit& circuit, CouplingEdges edges, std::string init_method,
                                  std::string layout_method, std::string routing_method,
                                  std::string translation_method, std::string optimization_method,
                                  std::string scheduling_method, int optimization_level,
                                  std::vector<GateType> basis) const
{
    DAGQCircuit dag(circuit);
    const TranspilationParameter parameter(edges, init_method, layout_method, routing_method, translation_method,
                                           optimization_method, scheduling_method, optimization_level, basis,
                                           BackendFidelityProfile{}, 1.0, convenience_config, nullptr);
    run_passes(dag, parameter);
    return dag;
}

// Uses an empty profile, no phase compensation and an empty initial mapping. Unlike
// transpile_checked, it does not call DAG::check_edges and it translates with the two-qubit count
// rule.
QProg Transpiler::transpile(const QProg& program, CouplingEdges edges, std::string init_method,
                            std::string layout_method, std::string routing_method, std::string translation_method,
                            std::string optimization_method, std::string scheduling_method, int optimization_level,
                            std::vector<GateType> basis) const
{
    validate_optimization_method(optimization_method);
    check_distinct_gate_qubits(program);
    // The context stores the address of this local policy, so the policy must stay alive until the
    // run below returns.
    const ParallelExecutionPolicy policy = resolve_execution_policy(convenience_config);
    const BackendFidelityProfile profile;
    const std::optional<double> degree = 1.0;
    const TranspileRunContext context{*this,
                                      edges,
                                      basis,
                                      init_method,
                                      layout_method,
                                      routing_method,
                                      translation_method,
                                      optimization_method,
                                      scheduling_method,
                                      optimization_level,
                                      profile,
                                      degree,
                                      nullptr,
                                      convenience_config,
                                      &policy};
    if (needs_piecewise_transpilation(program)) {
        const QubitMapping mapping = resolve_dynamic_initial_mapping(program, edges, QubitMapping{}, context);
        return transpile_dynamic_program(program, mapping, context).program;
    }
    DAGQCircuit dag;
    dag.from_qprog(program, false, false);
    {
        // The parameter is scoped to this block, so it is released before translation.
        const TranspilationParameter parameter = make_run_parameter(context);
        run_passes(dag, parameter);
    }
    return translate_dag_to_basis(dag, context);
}

QProg Transpiler::transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                            const int& optimization_level, const std::vector<std::string>& basic_gates) const
{
    return transpile(program, edges, init_mapping, optimization_level, basic_gates, convenience_config);
}

QProg Transpiler::transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                            const int& optimization_level, const std::vector<std::string>& basic_gates,
                            const TranspilationExecutionConfig& config) const
{
    // Picks routing from the level and uses "default" optimization with approximation degree 1.0,
    // then forwards through the next overload to transpile_checked with "default" layout and no
    // chip.
    return transpile(program, edges, init_mapping, optimization_level, basic_gates,
                     routing_for_level(optimization_level), "default", config, 1.0);
}

QProg Transpiler::transpile(const QProg& program, const CouplingEdges& edges, const QubitMapping& init_mapping,
                            const int& optimization_level, const std::vector<std::string>& basic_gates,
                            const std::string& routing_method, const std::string& optimization_method,
                            const TranspilationExecutionConfig& config,
                            const std::optional<double>& approximation_degree) const
{
    return transpile_checked(program, edges, init_mapping, optimization_level, basic_gates, "default",
                             routing_method, optimization_method, config, approximation_degree, nullptr);
}

QProg Transpiler::transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                            const int& optimization_level) const
{
    return transpile(program, chip, init_mapping, optimization_level, "default");
}

QProg Transpiler::transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                            const int& optimization_level, const std::string& layout_method) const
{
    return transpile(program, chip, init_mapping, optimization_level, layout_method,
                     routing_for_level(optimization_level), "default", convenience_config, 1.0);
}

QProg Transpiler::transpile(const QProg& program, const ChipBackend& chip, const QubitMapping& init_mapping,
                            const int& optimization_level, const std::string& layout_method,
                            const std::string& routing_method, const std::string& optimization_method,
                            const TranspilationExecutionConfig& config,
                            const std::optional<double>& approximation_degree) const
{
    return transpile_checked(program, chip.topology_edges, init_mapping, optimization_level, chip.basic_gates,
                             layout_method, routing_method, optimization_method, config, approximation_degree, &chip);
}

TranspilationResult Transpiler::transpile(const QProg& program, const ChipBackend& chip,
                                          const TranspilationOptions& options) const
{
    // The approximation degree is checked before any enum is mapped.
    check_approximation_degree(options.approximation_degree);
    std::string layout;
    switch (options.layout_method) {
    case LayoutMethod::DEFAULT:
        layout = "default";
        break;
    case LayoutMethod::FIDELITY:
        layout = "fidelity";
        break;
    default:
        throw std::invalid_argument("TranspilationOptions: unsupported layout method");
    }
    std::string routing;
    switch (options.routing_method) {
    case RoutingMethod::AUTO:
        routing = routing_for_level(options.optimization_level);
        break;
    case RoutingMethod::DEFAULT:
        routing = "default";
        break;
    case RoutingMethod::BASIC:
        routing = "basic";
        break;
    case RoutingMethod::LOOKAHEAD:
        routing = "lookahead";
        break;
    case RoutingMethod::DECAY:
        routing = "decay";
        break;
    case RoutingMethod::LIGHT_SABRE:
        routing = "light_sabre";
        break;
    default:
        throw std::invalid_argument("TranspilationOptions: unsupported routing method");
    }
    if (options.optimization_method != OptimizationMethod::DEFAULT)
        throw std::invalid_argument("TranspilationOptions: unsupported OptimizationMethod enum value");

    TranspilationResult result;
    // elapsed_ns measures only the transpile call on a steady clock and excludes the evaluation.
    const auto start = std::chrono::steady_clock::now();
    result.program = transpile(program, chip, options.init_mapping, options.optimization_level, layout, routing,
                               "default", options.execution_config, options.approximation_degree);
    const auto end = std::chrono::steady_clock::now();
    result.elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    result.evaluation = evaluate_transpiled_program(result.program, chip);
    return result;
}

// Validation order: optimization method, approximation degree, basis names, execution policy,
// edges, then repeated gate qubits, all before the program is touched. The init, translation and
// scheduling methods are fixed to "default". Without a chip, the profile is empty and there is no
// phase compensation.
QProg Transpiler::transpile_checked(const QProg& program, const CouplingEdges& edges,
                                    const QubitMapping& init_mapping, int optimization_level,
                                    const std::vector<std::string>& basic_gates, const std::string& layout_method,
                                    const std::string& routing_method, const std::string& optimization_method,
                                    const TranspilationExecutionConfig& config,
                                    const std::optional<double>& approximation_degree,
                                    const ChipBackend* chip) const
{
    validate_optimization_method(optimization_method);
    check_approximation_degree(approximation_degree);
    const std::vector<GateType> basis = basis_from_names(basic_gates);
    const ParallelExecutionPolicy policy = resolve_execution_policy(config);
    // Malformed edges are refused before any qubit is looked up in them.
    DAG::check_edges(edges);
    check_distinct_gate_qubits(program);

    DAGQCircuit dag;
    // A non-empty mapping is checked and placed on the DAG, and an empty one leaves dag.mapping as
    // constructed.
    if (!init_mapping.empty()) {
        check_init_mapping(program, edges, init_mapping);
        dag.mapping = init_mapping;
    }
    const BackendFidelityProfile profile = chip ? make_fidelity_profile(*chip) : BackendFidelityProfile{};
    const TranspileRunContext context{*this,
                                      edges,
                                      basis,
                                      "default",
                                      layout_method,
                                      routing_method,
                                      "default",
                                      optimization_method,
                                      "default",
                                      optimization_level,
                                      profile,
                                      approximation_degree,
                                      chip ? &chip->phase_compensation : nullptr,
                                      config,
                                      &policy};
    if (needs_piecewise_transpilation(program)) {
        // This path leaves the DAG prepared above unused, and the caller's mapping reaches it
        // through resolve_dynamic_initial_mapping instead.
        const QubitMapping mapping = resolve_dynamic_initial_mapping(program, edges, init_mapping, context);
        return transpile_dynamic_program(program, mapping, context).program;
    }
    dag.from_qprog(program, false, false);
    {
        const TranspilationParameter parameter = make_run_parameter(context);
        run_passes(dag, parameter);
    }
    return translate_dag_to_basis_at_end(dag, context);
}

} // namespace Korvex3
