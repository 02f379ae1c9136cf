#include "Variational/ReverseEstimatorGradient.h"

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "GeneratorTerms.h"
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace {

using Amplitudes = std::vector<std::complex<double>>;

/// The Pauli string Q of one rule term: its letter on the target, and Z on
/// the control when the term has it.
PauliString string_of(const detail::GeneratorTerm& term)
{
    const uint64_t target = uint64_t{1} << term.target;
    PauliString q;
    q.x = term.letter == GateType::Z ? 0 : target;
    q.z = term.letter == GateType::X ? 0 : target;
    if (term.control_z)
        q.z |= uint64_t{1} << term.control;
    return q;
}

/// The Hermitian part Σ Re(c)·P of the operator when a coefficient has an
/// imaginary part: the expectation counts only Re(c) (⟨P⟩ is real), and the
/// adjoint state must be built from the same operator or the gradient picks
/// up 2·Im(c)·Im⟨ψ|P|∂ψ⟩, which is not the derivative of the value.
bool has_complex_coefficient(const PauliOperator& op)
{
    for (const auto& entry : op.term_map())
        if (entry.second.coef().imag() != 0.0)
            return true;
    return false;
}

PauliOperator hermitian_part(const PauliOperator& op)
{
    static constexpr char letters[] = {'I', 'X', 'Y', 'Z'};
    PauliOperator out;
    for (const auto& entry : op.term_map()) {
        HamiltonianPauli::PauliTerm term(std::complex<double>(entry.second.coef().real(), 0.0));
        for (const auto& [q, letter] : entry.second.factors())
            term.push_back(letters[letter.type() & 3], static_cast<unsigned long>(q));
        out.push_back(term);
    }
    return out;
}

/// States the engine holds at its peak.
constexpr size_t kGradientStates = 2;

/// Position of the gate with mutable parameters that ends the segment's
/// rule part (the last one; only the last segment has gates behind it).
size_t parameterised_position(const std::vector<VariationalQuantumGate>& gates)
{
    for (size_t k = gates.size(); k-- > 0;)
        if (gates[k].has_mutable_param())
            return k;
    throw_std_out_of_range(StdLibText::Vector);
}

/// A segment that is one-qubit gates on one qubit, ending at its
/// parameterised gate, whose rule terms are letters on that qubit alone: its
/// step of the sweep is one pass over the pairs of that qubit.
struct OneQubitStep {
    size_t target = 0;
    std::array<std::complex<double>, 4> generator{};  ///< Σ coef·P of the rule terms
    std::array<std::complex<double>, 4> inverse{};    ///< the segment's gates, undone
};

bool one_qubit_step(GradientSegment& segment, QCircuit& circuit, OneQubitStep& step)
{
    AnsatzKitTemplate& gates = segment.segment_template;
    const size_t p = parameterised_position(gates.vqgates());
    if (p + 1 != gates.size())
        return false;
    const detail::GeneratorTerms rule = detail::generator_terms(gates.vqgates()[p]);
    circuit.clear();
    gates.to_qcircuit_by_append(circuit, true, 0, p + 1);
    const std::vector<QGate> undo = circuit.gate_operations(false);
    if (!FusedCircuit::fusable(undo, 1))
        return false;
    const FusedCircuit fused(undo, false, 1);
    if (fused.blocks().size() != 1)
        return false;
    step.target = fused.blocks()[0].qubits[0];
    std::copy(fused.blocks()[0].matrix.begin(), fused.blocks()[0].matrix.end(), step.inverse.begin());
    using cd = std::complex<double>;
    step.generator = {};
    for (size_t t = 0; t < rule.count; ++t) {
        const detail::GeneratorTerm& term = rule.terms[t];
        if (term.target != step.target || term.control_z)
            return false;
        if (std::abs(term.coef.real()) < 1e-10 && std::abs(term.coef.imag()) < 1e-10)
            continue;
        const cd c = term.coef;
        if (term.letter == GateType::X) {
            step.generator[1] += c;
            step.generator[2] += c;
        } else if (term.letter == GateType::Y) {
            step.generator[1] += c * cd(0.0, -1.0);
            step.generator[2] += c * cd(0.0, 1.0);
        } else {
            step.generator[0] += c;
            step.generator[3] -= c;
        }
    }
    return true;
}

} // namespace

ReverseEstimatorGradient::ReverseEstimatorGradient() = default;

ReverseEstimatorGradient::ReverseEstimatorGradient(std::shared_ptr<AnsatzKitTemplate> circuit_template,
                                                   std::shared_ptr<Parameter> parameter)
    : m_circuit_template(std::move(circuit_template)), m_parameter(std::move(parameter))
{
}

ReverseEstimatorGradient::ReverseEstimatorGradient(ReverseEstimatorGradient&& other) noexcept = default;
ReverseEstimatorGradient& ReverseEstimatorGradient::operator=(ReverseEstimatorGradient&& other) noexcept = default;

void ReverseEstimatorGradient::split()
{
    m_segments.clear();
    if (!m_circuit_template)
        return;
    // Every segment starts from a new template: a template keeps the elements
    // and qubits of every gate it ever held, so one running template cut
    // after each segment would give segment k the sets of all k before it.
    AnsatzKitTemplate running;
    for (const VariationalQuantumGate& gate : m_circuit_template->vqgates()) {
        running.append(gate);
        if (!gate.has_mutable_param())
            continue;
        const auto& expression = std::get<VQCParamSystem::ParamExpression>(checked_at(gate.params(), 0));
        m_segments.push_back(GradientSegment{expression, std::move(running)});
        running = AnsatzKitTemplate();
    }
    if (m_segments.empty()) {
        m_fresh = false;
        return;
    }
    m_segments.back().segment_template.append(running);
}

void ReverseEstimatorGradient::run_unique(const PauliOperator& hamiltonian, bool with_expectation)
{
    m_fresh = false;
    if (!m_circuit_template || !m_parameter)
        throw std::runtime_error("ReverseEstimatorGradient::run_unique : no circuit template or parameter is bound");

    QCircuit circuit;
    m_circuit_template->to_qcircuit_by_reset(circuit, false);
    const size_t qubits = QProg(circuit).qubits_num();
    // Two states at the peak, both moved through the gates in place: psi and
    // the adjoint state H|psi>.
    require_state_vector_memory("run_unique", qubits, sizeof(std::complex<double>), kGradientStates);
    // A register without qubits is refused where loading its one-amplitude
    // state always refused it.
    if (qubits == 0)
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, "init_state",
                                             "init_state: state size 1 is too small (expect at least 2 amplitudes)");
    check_observable_width(hamiltonian, qubits);

    Amplitudes psi(size_t{1} << qubits, 0.0);
    psi[0] = 1.0;
    evolve_in_place(psi, circuit);
    Amplitudes lambda;
    if (has_complex_coefficient(hamiltonian))
        evolve_state_by_pauli_operator(psi, hermitian_part(hamiltonian), lambda);
    else
        evolve_state_by_pauli_operator(psi, hamiltonian, lambda);
    if (with_expectation)
        m_parameter->collect_expectation_val(real_inner(psi, lambda));

    // Per segment: both states are moved back through the gates behind the
    // parameterised gate, where each rule term is one Pauli overlap of the
    // two states; then both are moved in front of the segment. The
    // derivative circuits are never run, and no state is copied.
    const vector_kernels::WindowShape shape = vector_kernels::window_shape(vector_kernels::active_level());
    // The segment that ended a run starts the next one: what it was found to be
    // is kept, so no segment is looked at twice.
    size_t seen_at = SIZE_MAX;
    bool seen_one_qubit = false;
    OneQubitStep seen_step;
    for (size_t k = m_segments.size(); k-- > 0;) {
        // Runs of one-qubit segments take one pass over both states for all
        // their overlaps and undoing gates: on one qubit, or on the few qubits
        // of a window where the kernels have one.
        std::vector<OneQubitStep> run;
        std::vector<unsigned> window;
        OneQubitStep step;
        for (size_t j = k + 1; j-- > 0 && run.size() < vector_kernels::kMaxSteps;) {
            if (j == seen_at) {
                step = seen_step;
            } else {
                seen_at = j;
                seen_one_qubit = one_qubit_step(m_segments[j], circuit, step);
                seen_step = step;
            }
            if (!seen_one_qubit)
                break;
            const auto target = static_cast<unsigned>(step.target);
            if (std::find(window.begin(), window.end(), target) == window.end()) {
                const bool widens = !run.empty() && (window.size() >= shape.width || target < shape.lowest ||
                                                     window[0] < shape.lowest);
                if (widens)
                    break;
                window.push_back(target);
            }
            run.push_back(step);
        }
        if (!run.empty()) {
            std::vector<std::complex<double>> generators, inverses;
            for (const OneQubitStep& s : run) {
                generators.insert(generators.end(), s.generator.begin(), s.generator.end());
                inverses.insert(inverses.end(), s.inverse.begin(), s.inverse.end());
            }
            std::sort(window.begin(), window.end());
            unsigned local[vector_kernels::kMaxSteps];
            for (size_t i = 0; i < run.size(); ++i)
                local[i] = static_cast<unsigned>(
                    std::find(window.begin(), window.end(), static_cast<unsigned>(run[i].target)) - window.begin());
            double values[vector_kernels::kMaxSteps];
            vector_kernels::adjoint_window_steps(lambda.data(), psi.data(), static_cast<unsigned>(qubits),
                                                 window.data(), static_cast<unsigned>(window.size()), local,
                                                 generators.data(), inverses.data(),
                                                 static_cast<unsigned>(run.size()), values);
            for (size_t i = 0; i < run.size(); ++i) {
                GradientSegment& done = m_segments[k - i];
                done.expression.calculate_expression_val();
                done.expression.calculate_gradient_val(2.0 * values[i]);
            }
            k -= run.size() - 1;
            continue;
        }

        GradientSegment& segment = m_segments[k];
        AnsatzKitTemplate& gates = segment.segment_template;
        const size_t p = parameterised_position(gates.vqgates());
        const detail::GeneratorTerms rule = detail::generator_terms(gates.vqgates()[p]);

        if (p + 1 < gates.size()) {
            circuit.clear();
            gates.to_qcircuit_by_append(circuit, true, p + 1, gates.size());
            evolve_in_place(psi, circuit);
            evolve_in_place(lambda, circuit);
        }

        double g = 0.0;
        for (size_t t = 0; t < rule.count; ++t) {
            const detail::GeneratorTerm& term = rule.terms[t];
            if (std::abs(term.coef.real()) < 1e-10 && std::abs(term.coef.imag()) < 1e-10)
                continue;
            g += pauli_overlap_re(lambda, psi, string_of(term), term.coef);
        }
        g *= 2.0;

        circuit.clear();
        gates.to_qcircuit_by_append(circuit, true, 0, p + 1);
        evolve_in_place(psi, circuit);

        // The copy was taken before this call's values were bound: refresh
        // the cached operand values a product rule reads.
        segment.expression.calculate_expression_val();
        segment.expression.calculate_gradient_val(g);

        if (k != 0)
            evolve_in_place(lambda, circuit);
    }
}

void ReverseEstimatorGradient::run_unique_V2(const PauliOperator&) {}

void ReverseEstimatorGradient::evolve_by_operator(const PauliOperator& op, const std::vector<std::complex<double>>& state,
                                                  std::vector<std::complex<double>>& out)
{
    evolve_state_by_pauli_operator(state, op, out);
}

namespace {

/// One part (`part(v)`) of every complex gradient, row by row.
template <class Part>
std::vector<std::vector<double>> gradient_parts(const std::vector<std::vector<std::complex<double>>>& gradients,
                                                Part part)
{
    std::vector<std::vector<double>> out;
    out.reserve(gradients.size());
    for (const auto& row : gradients) {
        std::vector<double>& r = out.emplace_back();
        r.reserve(row.size());
        for (const auto& v : row)
            r.push_back(part(v));
    }
    return out;
}

} // namespace

std::vector<std::vector<double>> EstimatorGradientResult::real_gradients() const
{
    return gradient_parts(m_gradients, [](const std::complex<double>& v) { return v.real(); });
}

std::vector<std::vector<double>> EstimatorGradientResult::imag_gradients() const
{
    return gradient_parts(m_gradients, [](const std::complex<double>& v) { return v.imag(); });
}

void EstimatorGradientResult::show_data(std::string mode) const
{
    std::cout << "Showing gradients in EstimatorGradientResult\n";
    std::cout << "m_gradients.size():" << m_gradients.size() << "\n";
    std::cout << "[\n";
    for (const auto& row : m_gradients) {
        std::cout << "[";
        for (const auto& v : row) {
            if (mode == "REAL")
                std::cout << v.real();
            else if (mode == "IMAG")
                std::cout << v.imag();
            else
                std::cout << "(" << v.real() << "," << v.imag() << ")";
            std::cout << ",";
        }
        std::cout << "]\n";
    }
    std::cout << "]\n";
}

} // namespace Korvex3
