#include "Variational/AnsatzKitResultOld.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/KernelLoops.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliEvolution.h"
#include "Hamiltonian/PauliOperator.h"

#include <bit>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace {

using Amplitudes = std::vector<std::complex<double>>;

/// Refuses a term on a qubit the evaluated state does not have; the noisy
/// path also refuses qubits its 64-bit parity mask cannot hold.
void check_observable(const PauliOperator& op, size_t state_qubits, bool parity_mask)
{
    for (const auto& entry : op.term_map()) {
        const auto& letters = entry.second.factors();
        if (letters.empty())
            continue;
        const size_t top = letters.rbegin()->first;
        if (parity_mask && top >= 64)
            throw std::runtime_error("observable acts on qubit " + std::to_string(top) +
                                     " but the noisy expectation measures qubits below 64 only");
        if (top >= state_qubits)
            throw std::runtime_error("observable acts on qubit " + std::to_string(top) + " but the circuit state has " +
                                     std::to_string(state_qubits) + " qubits");
    }
}

/// Re⟨ψ|P|ψ⟩ · Re(c) for one term, in one pass (half the amplitudes, in pairs,
/// when the term flips qubits).
double term_expval_by_state(const Amplitudes& psi, const HamiltonianPauli::PauliTerm& term)
{
    uint64_t flip = 0;
    uint64_t sign_mask = 0;
    uint64_t y_count = 0;
    unsigned top_flip = 0;
    for (const auto& [q, letter] : term.factors()) {
        if (letter.is_I())
            continue;
        const uint64_t bit = uint64_t{1} << q;
        if (letter.is_X() || letter.is_Y()) {
            flip |= bit;
            top_flip = static_cast<unsigned>(q);
        }
        if (!letter.is_X())
            sign_mask |= bit;
        y_count += letter.is_Y();
    }
    const double weight = term.coef().real();
    if (flip == 0 && sign_mask == 0)
        return weight;
    std::complex<double> phase(1.0, 0.0);
    add_y_phase(y_count, phase);
    const std::complex<double>* p = psi.data();
    auto sign = [sign_mask](uint64_t j) { return static_cast<double>(1 - 2 * __builtin_parityll(j & sign_mask)); };

    double sum = 0.0;
    if (flip != 0) {
        const uint64_t low = kernels::low_mask(top_flip);
        sum = kernels::ordered_sum(psi.size() / 2, [=](uint64_t i) {
            const uint64_t d = kernels::spread_one(i, low);
            const uint64_t e = d ^ flip;
            return sign(d) * kernels::cmul(std::conj(p[d]), kernels::cmul(phase, p[e])).real() +
                   sign(e) * kernels::cmul(std::conj(p[e]), kernels::cmul(phase, p[d])).real();
        });
    } else {
        sum = kernels::ordered_sum(psi.size(), [=](uint64_t j) {
            return sign(j) * kernels::cmul(std::conj(p[j]), kernels::cmul(phase, p[j])).real();
        });
    }
    return sum * weight;
}

/// A noisy estimate is sampled: without shots it would read an empty count list as 0.
void check_noisy_shots(const NoiseModel& model, size_t shots)
{
    if (model.is_enabled() && shots == 0)
        throw std::invalid_argument("expval_hamiltonian: a noisy expectation value needs shots > 0, got 0");
}

double expval_noisy(QProg program, const PauliOperator& op, size_t shots, const NoiseModel& model)
{
    check_observable(op, program.qubits_num(), true);
    std::vector<QProgOperation> measures = program.get_measure_nodes();
    if (measures.empty()) {
        std::cerr << "Warning: There is no measure nodes for excuting expectation with noise model. Here, append all "
                     "measure operations for all qubits\n";
        for (size_t q : program.qubits())
            program << QMeasure(q, q);
        measures = program.get_measure_nodes();
    }
    const QCircuit gates = program.to_circuit();
    CPUQVM<double> machine;
    double value = 0.0;
    for (const auto& entry : op.term_map()) {
        const HamiltonianPauli::PauliTerm& term = entry.second;
        const double weight = term.coef().real();
        if (term.factors().empty()) {
            value += weight;
            continue;
        }
        QProg measured;
        measured << gates;
        uint64_t mask = 0;
        for (const auto& [q, letter] : term.factors()) {
            if (letter.is_I())
                continue;
            if (letter.is_X())
                measured << QGateImplementation::getInstance().implement(GateType::H, {q}, {}, {});
            else if (letter.is_Y())
                measured << QGateImplementation::getInstance().implement(GateType::RX, {q}, {}, {std::numbers::pi / 2});
            mask |= uint64_t{1} << q;
        }
        for (const auto& node : measures)
            measured << std::get<QMeasure>(node);
        machine.run(measured, shots, model);
        const std::vector<double> probs = machine.result().get_prob_list({});
        double sum = 0.0;
        for (size_t i = 0; i < probs.size(); ++i)
            sum += probs[i] * static_cast<double>(1 - 2 * __builtin_parityll(uint64_t{i} & mask));
        value += weight * sum;
    }
    return value;
}

double expval_cpu(const QProg& program, const PauliOperator& op, size_t shots, const NoiseModel& model)
{
    if (model.is_enabled())
        return expval_noisy(program, op, shots, model);
    CPUQVM<double> machine;
    machine.run(QProg(program.to_circuit()), 1, NoiseModel());
    const Amplitudes& psi = machine.result().final_state;
    check_observable(op, static_cast<size_t>(std::bit_width(psi.size()) - 1), false);
    double value = 0.0;
    for (const auto& entry : op.term_map())
        value += term_expval_by_state(psi, entry.second);
    return value;
}

double expval_by_backend(const QProg& program, const PauliOperator& op, size_t shots, const NoiseModel& model,
                         const std::string& backend)
{
    if (backend == "GPU")
        std::cerr << "GPU not supported by software package or machine; falling back to CPU." << std::endl;
    else if (backend != "CPU")
        std::cerr << "The backend is invalid. It should be 'CPU' or 'GPU',falling back to CPU." << std::endl;
    return expval_cpu(program, op, shots, model);
}

} // namespace

void AnsatzKitResultOld::set_data(std::vector<QCircuit>&& circuits, const std::vector<size_t>& batch_sizes)
{
    if (&circuits != &m_circuits)
        m_circuits = std::move(circuits);
    m_batch_dims.set_dim_size_s(batch_sizes);
}

void AnsatzKitResultOld::set_dim_info(const std::vector<size_t>& batch_sizes)
{
    m_batch_dims.set_dim_size_s(batch_sizes);
}

QCircuit& AnsatzKitResultOld::at(const std::vector<size_t>& idx)
{
    return checked_at(m_circuits, m_batch_dims.flat_idx(idx));
}

double AnsatzKitResultOld::expval_at(const std::vector<size_t>& idx) const
{
    return checked_at(m_expvals, m_batch_dims.flat_idx(idx));
}

std::vector<double>& AnsatzKitResultOld::expval_hamiltonian(const Hamiltonian& hamiltonian, size_t shots,
                                                            NoiseModel model, size_t used_threads, std::string backend)
{
    return expval_pauli_operator(hamiltonian.paulis(), shots, std::move(model), used_threads, std::move(backend));
}

double AnsatzKitResultOld::expval_hamiltonian(const Hamiltonian& hamiltonian, const std::vector<size_t>& idx,
                                              size_t shots, NoiseModel model, size_t used_threads, std::string backend)
{
    return expval_pauli_operator(hamiltonian.paulis(), idx, shots, std::move(model), used_threads,
                                 std::move(backend));
}

std::vector<double>& AnsatzKitResultOld::expval_pauli_operator(const PauliOperator& op, size_t shots,
                                                               NoiseModel model, size_t, std::string backend)
{
    check_noisy_shots(model, shots);
    m_expvals.clear();
    m_expvals.resize(m_circuits.size(), 0.0);
    for (size_t k = 0; k < m_circuits.size(); ++k)
        m_expvals[k] = expval_by_backend(QProg(m_circuits[k]), op, shots, model, backend);
    return m_expvals;
}

double AnsatzKitResultOld::expval_pauli_operator(const PauliOperator& op, const std::vector<size_t>& idx, size_t shots,
                                                 NoiseModel model, size_t, std::string backend)
{
    check_noisy_shots(model, shots);
    const QCircuit& circuit = checked_at(m_circuits, m_batch_dims.flat_idx(idx));
    return expval_by_backend(QProg(circuit), op, shots, model, backend);
}

} // namespace Korvex3
