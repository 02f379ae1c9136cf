/*
 * Chooses, for each two-qubit block, the cheapest equivalent circuit in the target basis.
 * generate_candidates lists up to three candidates: the block itself translated (kind 0), a split
 * into one-qubit gates when the block is a tensor product (kind 1), and a CZ-basis synthesis at a
 * resolved fidelity (kind 2). Each candidate carries counts and an estimated log-fidelity from
 * backend gate errors. select_candidate keeps a candidate other than kind 0 only if it ranks
 * strictly better than kind 0. operate runs this in parallel under the thread budget and deadline,
 * and replaces only blocks whose winner is not kind 0.
 */
#include "Transpiler/Optimization/TwoQubitPeepholeOptimization.h"

#include "Transpiler/BasisFidelity.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilationMetrics.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Korvex3 {

namespace {

/// Tolerance of the candidates' equivalence to their block.
constexpr double kEquivalence = 1e-10;

/// A candidate's metrics are carried in a candidate whose circuit, kind and order are unset.
using PeepholeMetrics = TwoQubitPeepholeCandidate;

// Fills circuit, kind and order into a metrics-only candidate and returns it.
TwoQubitPeepholeCandidate candidate_of(QCircuit circuit, PeepholeMetrics metrics, int kind, size_t order)
{
    metrics.circuit = std::move(circuit);
    metrics.kind = kind;
    metrics.order = order;
    return metrics;
}

bool is_projector(GateType kind)
{
    return kind == GateType::P0 || kind == GateType::P1 || kind == GateType::P00 || kind == GateType::P11;
}

QCircuit circuit_of(const std::vector<QGate>& gates)
{
    QCircuit c;
    for (const QGate& g : gates)
        c << g;
    return c;
}

/// `circuit` through the basis translation pass into `basis` (a copy when `basis` is empty).
QCircuit translate_candidate_to_basis(const QCircuit& circuit, const std::vector<GateType>& basis)
{
    // With no basis, the circuit is returned untranslated.
    if (basis.empty())
        return circuit;
    // Runs the default translator on a fixed parameter set whose only caller-supplied part is
    // `basis`, and reads the result back as a flat gate list.
    DAGQCircuit dag(circuit);
    dag.build();
    const TranspilationExecutionConfig config{4, 0, std::nullopt, 0};
    const TranspilationParameter parameter({}, "default", "default", "default", "default", "default", "default", 1,
                                           basis, BackendFidelityProfile{}, 1.0, config, nullptr);
    make_translator("default", 1)->operate(dag, parameter);
    return circuit_of(dag.gate_list());
}

/// The metrics of `circuit`, or nothing when a counted gate lies outside `basis`.
std::optional<PeepholeMetrics> make_peephole_candidate(const QCircuit& circuit, const std::vector<GateType>& basis,
                                                       const BackendFidelityProfile& profile, double expected)
{
    // Kinds above CONTROLLED_U3 are skipped and never checked against the basis. A usable error e
    // adds log1p(-e) = log(1 - e): two gates with error 0.01 give about -0.0201.
    PeepholeMetrics m;
    double sum = 0.0;
    for (const QGate& gate : circuit.gate_operations(false)) {
        const GateType kind = gate.gate_type();
        if (kind > GateType::CONTROLLED_U3)
            continue;
        if (std::find(basis.begin(), basis.end(), kind) == basis.end())
            return std::nullopt;
        const GateErrorLookup lookup = resolve_gate_error(profile, kind, gate.qubits());
        const bool usable = lookup.error && std::isfinite(*lookup.error) && *lookup.error >= 0.0 &&
                            *lookup.error <= 1.0;
        if (usable) {
            sum += std::log1p(-*lookup.error);
            if (lookup.source == GateErrorSource::EXACT)
                ++m.exact_error_gates;
            else
                ++m.fallback_error_gates;
        } else {
            // Gates with no usable error still count toward the gate totals but add nothing to the
            // log-fidelity.
            ++m.missing_error_gates;
        }
        ++m.gate_count;
        if (gate.qubits_num() == 2)
            ++m.two_qubit_gates;
    }
    m.estimated_log_fidelity = sum;
    m.expected_fidelity = expected;
    return m;
}

/// Counts over the kinds up to 54 only; no estimate.
PeepholeMetrics fallback_metrics(const QCircuit& circuit)
{
    // Used when a gate falls outside the basis; only the counts are set here.
    PeepholeMetrics m;
    for (const QGate& gate : circuit.gate_operations(false)) {
        if (gate.gate_type() > GateType::CONTROLLED_U3)
            continue;
        ++m.gate_count;
        if (gate.qubits_num() == 2)
            ++m.two_qubit_gates;
    }
    return m;
}

/// The block unitary of `circuit`'s gates, or nothing when it cannot be formed.
std::optional<Eigen::Matrix4cd> unitary_of(const QCircuit& circuit, size_t q0, size_t q1)
{
    // Any exception from block_unitary, such as a gate off the pair, means no unitary.
    try {
        return block_unitary(circuit.gate_operations(false), q0, q1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QCircuit> try_translate(const QCircuit& circuit, const std::vector<GateType>& basis)
{
    // A translation failure is reported as no result instead of aborting the block.
    try {
        return translate_candidate_to_basis(circuit, basis);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Ranks by fewer two-qubit gates, then having an estimate, then higher estimate, then fewer gates,
// then lower order. A NaN estimate or equal estimates fall through to the gate count.
bool better_peephole_candidate(const TwoQubitPeepholeCandidate& x, const TwoQubitPeepholeCandidate& y)
{
    if (x.two_qubit_gates != y.two_qubit_gates)
        return x.two_qubit_gates < y.two_qubit_gates;
    if (x.estimated_log_fidelity.has_value() != y.estimated_log_fidelity.has_value())
        return x.estimated_log_fidelity.has_value();
    if (x.estimated_log_fidelity && y.estimated_log_fidelity) {
        const double a = *x.estimated_log_fidelity;
        const double b = *y.estimated_log_fidelity;
        if (!std::isnan(a) && !std::isnan(b) && a != b)
            return a > b;
    }
    if (x.gate_count != y.gate_count)
        return x.gate_count < y.gate_count;
    return x.order < y.order;
}

bool equivalent_up_to_global_phase(const Eigen::Matrix4cd& a, const Eigen::Matrix4cd& b, double tolerance)
{
    Eigen::Index row = 0;
    Eigen::Index col = 0;
    double largest = -1.0;
    for (Eigen::Index j = 0; j < 4; ++j)
        for (Eigen::Index i = 0; i < 4; ++i)
            if (std::abs(a(i, j)) > largest) {
                largest = std::abs(a(i, j));
                row = i;
                col = j;
            }
    const std::complex<double> pivot = a(row, col);
    // An all-zero a matches only a b whose norm is within tolerance.
    if (pivot == std::complex<double>(0.0, 0.0))
        return tolerance >= b.norm();
    const std::complex<double> z = b(row, col) / pivot;
    if (std::abs(z) == 0.0)
        return false;
    const std::complex<double> phase = z / std::abs(z);
    return tolerance >= (b - phase * a).norm();
}

// The untranslated block candidate is always listed first. Every other candidate is added only
// after its translated unitary is checked against the block, except an approximate synthesis.
std::vector<TwoQubitPeepholeCandidate> TwoQubitPeepholeOptimization::generate_candidates(
    DAGQCircuit& dag, const Block2q& block, const std::vector<GateType>& basis, const BackendFidelityProfile& profile,
    std::optional<double> approximation_degree) const
{
    std::vector<TwoQubitPeepholeCandidate> list;
    std::vector<size_t> q = block.qubits;
    std::sort(q.begin(), q.end());
    // A block not on exactly two distinct qubits gets no candidates, and operate leaves it alone.
    if (q.size() != 2)
        return list;
    const size_t q0 = q[0];
    const size_t q1 = q[1];

    std::vector<QGate> gates;
    for (size_t id : block.node_ids)
        gates.push_back(dag.node_index.at(id)->gate);
    const QCircuit block_circuit = circuit_of(gates);
    // If translation fails, the block's own gates stand as kind 0.
    const QCircuit own = try_translate(block_circuit, basis).value_or(block_circuit);
    const std::optional<PeepholeMetrics> own_metrics = make_peephole_candidate(own, basis, profile, 1.0);
    // Falls back to counts only when some gate of the block lies outside the basis.
    list.push_back(candidate_of(own, own_metrics.value_or(fallback_metrics(own)), 0, 0));

    // A projector makes the block's product non-unitary: nothing can stand for it.
    if (std::any_of(gates.begin(), gates.end(), [](const QGate& g) {
            return g.gate_type() > GateType::CONTROLLED_U3 || is_projector(g.gate_type());
        }))
        return list;
    const std::optional<Eigen::Matrix4cd> u = unitary_of(block_circuit, q0, q1);
    if (!u)
        return list;

    bool tensor_listed = false;
    if (is_tensor_product(*u)) {
        Eigen::Matrix2cd a;
        Eigen::Matrix2cd b;
        // No residual check is made here; the equivalence test against u on the translated split
        // does that job.
        decomposeTensorProduct(*u, a, b);
        QCircuit split;
        if (!is_identity_up_to_phase(a))
            split << U4_from_matrix(q1, a);
        if (!is_identity_up_to_phase(b))
            split << U4_from_matrix(q0, b);
        if (const std::optional<QCircuit> translated = try_translate(split, basis)) {
            const std::optional<Eigen::Matrix4cd> v = unitary_of(*translated, q0, q1);
            if (v && equivalent_up_to_global_phase(*u, *v, kEquivalence)) {
                if (const auto metrics = make_peephole_candidate(*translated, basis, profile, 1.0)) {
                    list.push_back(candidate_of(*translated, *metrics, 1, 1));
                    tensor_listed = true;
                }
            }
        }
    }

    // The basis synthesis is tried only when CZ is in the basis.
    if (std::find(basis.begin(), basis.end(), GateType::CZ) != basis.end()) {
        const double f = resolve_basis_fidelity(approximation_degree, profile, q0, q1);
        const TwoQubitSynthesisResult result = TwoQubitBasisDecomposer::getInstance().synthesize_with_basis_fidelity(
            *u, {q0, q1}, f);
        if (const std::optional<QCircuit> translated = try_translate(result.circuit, basis)) {
            bool keep = true;
            // Below fidelity 1 the synthesis may approximate on purpose.
            if (f == 1.0) {
                const std::optional<Eigen::Matrix4cd> v = unitary_of(*translated, q0, q1);
                keep = v && equivalent_up_to_global_phase(*u, *v, kEquivalence);
            }
            if (keep) {
                if (const auto metrics = make_peephole_candidate(*translated, basis, profile,
                                                                 result.expected_trace_fidelity))
                    list.push_back(candidate_of(*translated, *metrics, 2, tensor_listed ? 2 : 1));
            }
        }
    }
    return list;
}

// The list must be non-empty, or at() throws. best is the top-ranked candidate and base is the
// first kind-0 candidate, or index 0 if there is none. A tie with base returns base, so a block
// changes only on a strict gain.
TwoQubitPeepholeCandidate
TwoQubitPeepholeOptimization::select_candidate(std::vector<TwoQubitPeepholeCandidate> candidates) const
{
    size_t best = 0;
    for (size_t k = 1; k < candidates.size(); ++k)
        if (better_peephole_candidate(candidates[k], candidates[best]))
            best = k;
    size_t base = 0;
    for (size_t k = 0; k < candidates.size(); ++k)
        if (candidates[k].kind == 0) {
            base = k;
            break;
        }
    return better_peephole_candidate(candidates.at(best), candidates.at(base)) ? candidates[best] : candidates[base];
}

// Returns false for no blocks; otherwise returns whatever replace_blocks reports.
bool TwoQubitPeepholeOptimization::operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    const std::vector<Block2q> blocks = dag.collect_2q_blocks();
    if (blocks.empty())
        return false;
    std::vector<std::optional<TwoQubitPeepholeCandidate>> results(blocks.size());
    const auto& deadline = parameter.execution_policy.deadline;
    // Each worker writes only results[i]; blocks reached after the deadline keep no result and
    // stay unchanged.
    budgeted_parallel_for(blocks.size(), parameter.execution_policy.threads, [&](size_t i) {
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return;
        std::vector<TwoQubitPeepholeCandidate> candidates = generate_candidates(
            dag, blocks[i], parameter.basis, parameter.fidelity_profile, parameter.approximation_degree);
        if (!candidates.empty())
            results[i] = select_candidate(std::move(candidates));
    });

    // Blocks without a result or whose winner is kind 0 keep their original gates.
    std::vector<std::optional<std::vector<QGate>>> replacements(blocks.size());
    for (size_t j = 0; j < blocks.size(); ++j)
        if (results[j] && results[j]->kind != 0)
            replacements[j] = results[j]->circuit.gate_operations(false);
    return replace_blocks(dag, blocks, replacements);
}

} // namespace Korvex3
