/*
 * Turns backend error rates into circuit-quality metrics. resolve_gate_error tries an exact (kind,
 * qubits) entry first, then the pair or single-qubit table, then the median of all valid
 * gate_errors entries of the same arity. estimate_log_expected_fidelity sums log(1−e) over counted
 * gates and yields a fidelity only when no gate lacked a rate. collect_circuit_metrics scores
 * two-qubit gates for routing trials, which better_routing_result ranks.
 * evaluate_transpiled_program scores a finished program, including readout errors.
 */
#include "Transpiler/TranspilationMetrics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace Korvex3 {

namespace {

// Non-finite rates and rates outside [0, 1] are treated as absent.
bool valid_error(double e)
{
    return std::isfinite(e) && e >= 0.0 && e <= 1.0;
}

GateErrorLookup found(double e, GateErrorSource source)
{
    if (!valid_error(e))
        return {};
    return {e, source};
}

// Counts only gate types ordered at or before CONTROLLED_U3 in GateType. Later kinds are skipped
// by every metric here.
bool counted_kind(GateType kind)
{
    return kind <= CONTROLLED_U3;
}

} // namespace

GateErrorLookup resolve_gate_error(const BackendFidelityProfile& profile, GateType kind,
                                   const std::vector<size_t>& qubits)
{
    std::vector<int> key;
    key.reserve(qubits.size());
    for (size_t q : qubits) {
        // A qubit id too large for an int cannot form a key, so the gate gets no rate.
        if (q > static_cast<size_t>(INT_MAX))
            return {};
        key.push_back(static_cast<int>(q));
    }
    auto exact = profile.gate_errors.find({kind, key});
    // An exact entry with an invalid rate ends the search with no rate and does not fall back to
    // the tables or the median.
    if (exact != profile.gate_errors.end())
        return found(exact->second, GateErrorSource::EXACT);
    if (key.size() == 2) {
        // The pair table is keyed by the sorted pair, so both qubit orders match.
        auto it = profile.pair_errors.find({std::min(key[0], key[1]), std::max(key[0], key[1])});
        if (it != profile.pair_errors.end())
            return found(it->second, GateErrorSource::QUBIT_OR_PAIR_TABLE);
    } else if (key.size() == 1) {
        auto it = profile.single_qubit_errors.find(key[0]);
        if (it != profile.single_qubit_errors.end())
            return found(it->second, GateErrorSource::QUBIT_OR_PAIR_TABLE);
    }
    // The median covers every gate kind of the same arity. Example: rates 0.01, 0.02, 0.04 and
    // 0.05 give (0.02+0.04)/2 = 0.03. Gates on three or more qubits can only get an exact rate or
    // this median.
    std::vector<double> same_arity;
    for (const auto& [entry, e] : profile.gate_errors) {
        if (entry.second.size() == key.size() && valid_error(e))
            same_arity.push_back(e);
    }
    if (same_arity.empty())
        return {};
    std::sort(same_arity.begin(), same_arity.end());
    const size_t mid = same_arity.size() / 2;
    const double median =
        same_arity.size() % 2 == 1 ? same_arity[mid] : (same_arity[mid - 1] + same_arity[mid]) / 2.0;
    return {median, GateErrorSource::SAME_ARITY_MEDIAN};
}

FidelityEstimate estimate_log_expected_fidelity(const std::vector<QGate>& gates,
                                                const BackendFidelityProfile& profile)
{
    FidelityEstimate estimate;
    double sum = 0.0;
    for (const QGate& gate : gates) {
        if (!counted_kind(gate.gate_type()))
            continue;
        const GateErrorLookup lookup = resolve_gate_error(profile, gate.gate_type(), gate.qubits());
        if (!lookup.error || !valid_error(*lookup.error)) {
            ++estimate.missing_entries;
            continue;
        }
        // log1p(−e) equals log(1−e) but stays accurate for small e. A rate of 1 gives −infinity.
        sum += std::log1p(-*lookup.error);
        if (lookup.source == GateErrorSource::EXACT)
            ++estimate.exact_entries;
        else
            ++estimate.fallback_entries;
    }
    // Any missing rate leaves log_fidelity empty, while all the counts are still filled in.
    if (estimate.missing_entries == 0)
        estimate.log_fidelity = sum;
    return estimate;
}

// Only counted gates with exactly two qubits enter both the count and the fidelity, so
// single-qubit errors do not affect this score.
CircuitMetrics collect_circuit_metrics(DAGQCircuit& dag, const BackendFidelityProfile& profile)
{
    std::vector<QGate> two_qubit;
    for (QGate& gate : dag.gates()) {
        if (counted_kind(gate.gate_type()) && gate.qubits_num() == 2)
            two_qubit.push_back(std::move(gate));
    }
    CircuitMetrics metrics;
    metrics.two_qubit_gate_count = two_qubit.size();
    metrics.depth = dag.get_depth();
    metrics.log_expected_fidelity = estimate_log_expected_fidelity(two_qubit, profile).log_fidelity;
    return metrics;
}

// Fewer two-qubit gates wins. Equal counts go to the lower trial index, so the choice is
// deterministic. Depth and fidelity are not compared.
bool better_routing_result(const RoutingTrialResult& a, const RoutingTrialResult& b)
{
    if (a.metrics.two_qubit_gate_count != b.metrics.two_qubit_gate_count)
        return a.metrics.two_qubit_gate_count < b.metrics.two_qubit_gate_count;
    return a.trial_index < b.trial_index;
}

// Rebuilds a DAG from the finished program. The fidelity covers every counted gate of any arity,
// while two_qubit_gate_count counts only the two-qubit ones.
TranspiledProgramEvaluation evaluate_transpiled_program(const QProg& program, const ChipBackend& chip)
{
    const BackendFidelityProfile profile = make_fidelity_profile(chip);
    DAGQCircuit dag;
    dag.from_qprog(program, false, false);
    dag.build();

    TranspiledProgramEvaluation evaluation;
    evaluation.depth = dag.get_depth();
    std::vector<QGate> counted;
    for (QGate& gate : dag.gates()) {
        if (!counted_kind(gate.gate_type()))
            continue;
        if (gate.qubits_num() == 2)
            ++evaluation.two_qubit_gate_count;
        counted.push_back(std::move(gate));
    }
    const FidelityEstimate estimate = estimate_log_expected_fidelity(counted, profile);
    evaluation.exact_entries = estimate.exact_entries;
    evaluation.fallback_entries = estimate.fallback_entries;
    evaluation.missing_entries = estimate.missing_entries;
    bool has_fidelity = estimate.log_fidelity.has_value();
    double sum = estimate.log_fidelity.value_or(0.0);

    std::set<size_t> seen;
    for (const QGate& measure : dag.measure_gates) {
        const std::vector<size_t> qubits = measure.qubits();
        // Each measured qubit is counted once, by the first qubit of its measure gate, so repeated
        // measurements of one qubit add a single readout term.
        if (qubits.empty() || !seen.insert(qubits[0]).second)
            continue;
        const size_t q = qubits[0];
        auto it = q <= static_cast<size_t>(INT_MAX) ? profile.readout_errors.find(static_cast<int>(q))
                                                    : profile.readout_errors.end();
        // A measured qubit with no readout entry, or an id too large for an int, counts as missing
        // and clears the fidelity even when every gate had a rate.
        if (it != profile.readout_errors.end()) {
            sum += std::log1p(-it->second);
        } else {
            ++evaluation.missing_entries;
            has_fidelity = false;
        }
    }
    if (has_fidelity)
        evaluation.log_expected_fidelity = sum;
    return evaluation;
}

} // namespace Korvex3
