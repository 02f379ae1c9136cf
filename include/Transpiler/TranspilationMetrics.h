#pragma once
/// How good a transpiled circuit is for a chip: two-qubit gate count, depth and
/// the logarithm of its expected fidelity from the chip's error tables. Gate
/// kinds above 54 (BARRIER, Measure, ECHO, IDLE) enter no count or estimate.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/ChipBackend.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/FidelityProfile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Korvex3 {

/// Where a gate's error was found.
enum class GateErrorSource : int32_t {
    /// The gate table's entry for this kind and qubit list.
    EXACT = 0,
    /// The single-qubit table (one qubit) or the pair table (two qubits).
    QUBIT_OR_PAIR_TABLE = 1,
    /// The median of the gate table's valid entries with as many qubits.
    SAME_ARITY_MEDIAN = 2,
    /// No valid error.
    NONE = 3,
};

/// A gate's error; "found" means `error.has_value()`, which holds exactly when
/// `source` is not NONE.
struct GateErrorLookup {
    std::optional<double> error;
    GateErrorSource source = GateErrorSource::NONE;
};

struct FidelityEstimate {
    /// Sum of log1p(−error); absent when any gate had no valid error.
    std::optional<double> log_fidelity;
    size_t exact_entries = 0;
    size_t fallback_entries = 0;
    size_t missing_entries = 0;
};

struct CircuitMetrics {
    size_t two_qubit_gate_count = 0;
    size_t depth = 0;
    /// Over the two-qubit gates only.
    std::optional<double> log_expected_fidelity;
};

/// One routing trial's outcome, compared by `better_routing_result`.
struct RoutingTrialResult {
    /// The routed graph the trial built.
    DAGQCircuit circuit;
    /// The trial's final layout, logical to physical.
    QubitMapping mapping;
    CircuitMetrics metrics;
    size_t trial_index = 0;
};

struct TranspiledProgramEvaluation {
    size_t two_qubit_gate_count = 0;
    size_t depth = 0;
    /// Gates and measured qubits together; absent when any error was missing.
    std::optional<double> log_expected_fidelity;
    size_t exact_entries = 0;
    size_t fallback_entries = 0;
    size_t missing_entries = 0;
};

/// The error of `kind` on `qubits` (in the gate's own order): the exact gate
/// entry, else the pair or single-qubit table, else the median of the gate
/// table's valid entries of the same arity. An invalid value where one is found
/// gives NONE without falling back further; a qubit beyond the int range gives NONE.
GateErrorLookup resolve_gate_error(const BackendFidelityProfile& profile, GateType kind,
                                   const std::vector<size_t>& qubits);

/// Sums log1p(−error) over `gates`; every gate is visited, misses are counted.
/// An empty list gives 0.0.
FidelityEstimate estimate_log_expected_fidelity(const std::vector<QGate>& gates,
                                                const BackendFidelityProfile& profile);

/// Two-qubit gate count, depth (the graph must be linked) and the fidelity
/// estimate of the two-qubit gates. The graph is not changed.
CircuitMetrics collect_circuit_metrics(DAGQCircuit& dag, const BackendFidelityProfile& profile);

/// True when `a` has fewer two-qubit gates than `b`, or as many and a smaller trial index.
bool better_routing_result(const RoutingTrialResult& a, const RoutingTrialResult& b);

/// Counts, depth and the fidelity estimate of `program` on `chip`, measured
/// qubits' readout errors included once per qubit. Throws what
/// `make_fidelity_profile` throws.
TranspiledProgramEvaluation evaluate_transpiled_program(const QProg& program, const ChipBackend& chip);

} // namespace Korvex3
