#include "Variational/ReverseEstimatorGradient.h"

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "GeneratorTerms.h"
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include <bit>
#include <cmath>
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

/// Position of the gate with mutable parameters that ends the segment's
/// rule part (the last one; only the last segment has gates behind it).
size_t parameterised_position(const std::vector<VariationalQuantumGate>& gates)
{
    for (size_t k = gates.size(); k-- > 0;)
        if (gates[k].has_mutable_param())
            return k;
    throw_std_out_of_range(StdLibText::Vector);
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
    AnsatzKitTemplate running;
    for (const VariationalQuantumGate& gate : m_circuit_template->vqgates()) {
        running.append(gate);
        if (!gate.has_mutable_param())
            continue;
        std::vector<VariationalParam> params;
        gate.get_params(params);
        const auto& expression = std::get<VQCParamSystem::ParamExpression>(checked_at(params, 0));
        m_segments.push_back(GradientSegment{expression, running});
        running.reset();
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

    CPUQVM<double> forward;
    CPUQVM<double> adjoint;

    QCircuit circuit;
    m_circuit_template->to_qcircuit_by_reset(circuit, false);
    QProg program(circuit);
    // Six states at the peak: the first run's result, forward and adjoint with their held copies, and H|psi>.
    require_state_vector_memory("run_unique", program.qubits_num(), sizeof(std::complex<double>), 6);
    forward.run(std::move(program), 1, NoiseModel());
    forward.init_state(forward.result().final_state, true);
    const Amplitudes& psi = forward.current_state();
    const size_t qubits = static_cast<size_t>(std::bit_width(psi.size()) - 1);
    check_observable_width(hamiltonian, qubits);

    {
        Amplitudes lambda;
        if (has_complex_coefficient(hamiltonian))
            evolve_state_by_pauli_operator(psi, hermitian_part(hamiltonian), lambda);
        else
            evolve_state_by_pauli_operator(psi, hamiltonian, lambda);
        if (with_expectation)
            m_parameter->collect_expectation_val(real_inner(psi, lambda));
        adjoint.init_state(lambda, false);
    }

    // Per segment: both states are moved back through the gates behind the
    // parameterised gate, where each rule term is one Pauli overlap of the
    // two states; then both are moved in front of the segment. The
    // derivative circuits are never run, and no state is copied.
    for (size_t k = m_segments.size(); k-- > 0;) {
        GradientSegment& segment = m_segments[k];
        AnsatzKitTemplate& gates = segment.segment_template;
        const size_t p = parameterised_position(gates.vqgates());
        const detail::GeneratorTerms rule = detail::generator_terms(gates.vqgates()[p]);

        if (p + 1 < gates.size()) {
            circuit.clear();
            gates.to_qcircuit_by_append(circuit, true, p + 1, gates.size());
            forward.evolve(circuit, forward.current_state());
            adjoint.evolve(circuit, adjoint.current_state());
        }

        double g = 0.0;
        for (size_t t = 0; t < rule.count; ++t) {
            const detail::GeneratorTerm& term = rule.terms[t];
            if (std::abs(term.coef.real()) < 1e-10 && std::abs(term.coef.imag()) < 1e-10)
                continue;
            g += pauli_overlap_re(adjoint.current_state(), forward.current_state(), string_of(term), term.coef);
        }
        g *= 2.0;

        circuit.clear();
        gates.to_qcircuit_by_append(circuit, true, 0, p + 1);
        forward.evolve(circuit, forward.current_state());

        // The copy was taken before this call's values were bound: refresh
        // the cached operand values a product rule reads.
        segment.expression.calculate_expression_val();
        segment.expression.calculate_gradient_val(g);

        if (k != 0)
            adjoint.evolve(circuit, adjoint.current_state());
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
