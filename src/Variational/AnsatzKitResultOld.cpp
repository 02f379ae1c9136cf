/*
 * Computes expectation values of a Pauli operator, one for each circuit of a batch held by
 * AnsatzKitResultOld, and keeps them for lookup by a multi-dimensional batch index. Without noise,
 * each circuit's state vector is evolved from |0…0⟩ and the weighted Pauli strings are evaluated
 * on it exactly. With an enabled noise model, each term is estimated from sampled probabilities
 * after its letters are rotated to Z. The backend name only chooses a warning, since every path
 * runs on the CPU. set_data or set_dim_info fixes the batch shape that at and expval_at flatten
 * indices against.
 */
#include "Variational/AnsatzKitResultOld.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/CPUQVM/GateFusion.h"
#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"

#include <bit>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace {

using Amplitudes = std::vector<std::complex<double>>;

/// Refuses, term by term, a qubit the 64-bit parity mask cannot hold, then a
/// qubit the circuit does not have.
void check_noisy_observable(const PauliOperator& op, size_t circuit_qubits)
{
    // The 64-qubit limit is checked before the circuit width, so a term on qubit 70 of a 100-qubit
    // circuit still fails here.
    for (const auto& entry : op.term_map()) {
        const auto& letters = entry.second.factors();
        // Only the last letter is compared, which covers the whole term when letters are kept in
        // qubit order.
        if (!letters.empty() && letters.rbegin()->first >= 64)
            throw std::runtime_error("observable acts on qubit " + std::to_string(letters.rbegin()->first) +
                                     " but the noisy expectation measures qubits below 64 only");
        check_observable_width(entry.second, circuit_qubits);
    }
}

/// A noisy estimate is sampled: without shots it would read an empty count list as 0.
void check_noisy_shots(const NoiseModel& model, size_t shots)
{
    // Zero shots pass when noise is disabled, because the noiseless path evolves the state exactly
    // and ignores shots.
    if (model.is_enabled() && shots == 0)
        throw std::invalid_argument("expval_hamiltonian: a noisy expectation value needs shots > 0, got 0");
}

// The program is taken by value, so the measurements appended below never reach the caller's
// program.
double expval_noisy(QProg program, const PauliOperator& op, size_t shots, const NoiseModel& model)
{
    check_noisy_observable(op, program.qubits_num());
    std::vector<QProgOperation> measures = program.get_measure_nodes();
    if (measures.empty()) {
        std::cerr << "Warning: There is no measure nodes for excuting expectation with noise model. Here, append all "
                     "measure operations for all qubits\n";
        // Qubit q is measured into classical bit q, so the sampled bits line up with the qubit
        // indices of each term's support.
        for (size_t q : program.qubits())
            program << QMeasure(q, q);
        measures = program.get_measure_nodes();
    }
    // The gates are reused for every term, and the kept measure nodes are appended after each
    // term's basis rotations so they read the rotated qubits.
    const QCircuit gates = program.to_circuit();
    CPUQVM<double> machine;
    double value = 0.0;
    for (const auto& entry : op.term_map()) {
        const HamiltonianPauli::PauliTerm& term = entry.second;
        const double weight = term.coef().real();
        // An identity term adds its coefficient directly; like every term, only the real part of
        // the coefficient is used.
        if (term.factors().empty()) {
            value += weight;
            continue;
        }
        QProg measured;
        measured << gates;
        // Each letter is turned into Z, so the term's value is the parity of
        // the measured bits under its support.
        for (const auto& [q, letter] : term.factors()) {
            // H rotates the X eigenbasis onto Z, and RX(π/2) does the same for Y; Z letters need
            // no gate.
            if (letter.is_X())
                measured << QGateImplementation::getInstance().implement(GateType::H, {q}, {}, {});
            else if (letter.is_Y())
                measured << QGateImplementation::getInstance().implement(GateType::RX, {q}, {}, {std::numbers::pi / 2});
        }
        for (const auto& node : measures)
            measured << std::get<QMeasure>(node);
        machine.run(measured, shots, model);
        const std::vector<double> probs = machine.result().get_prob_list({});
        // For example, a term 0.5·Z0Z1 whose outcomes 00 and 11 together have probability 0.8 has
        // parity expectation 0.8 − 0.2 = 0.6 and adds 0.3.
        value += weight * parity_expectation(probs, PauliString::of(term).support());
    }
    return value;
}

double expval_cpu(const QProg& program, const PauliOperator& op, size_t shots, const NoiseModel& model)
{
    if (model.is_enabled())
        return expval_noisy(program, op, shots, model);
    // Evolved directly: without noise or shots, a run's preparation and
    // bookkeeping would only cost time. Refused as a run would refuse it.
    const QCircuit circuit = program.to_circuit();
    const size_t qubits = QProg(circuit).qubits_num();
    // Refused before 2^n amplitudes are allocated; 20 qubits, for example, need 2^20 × 16 bytes,
    // or 16 MiB.
    require_state_vector_memory("run", qubits, sizeof(std::complex<double>));
    check_observable_width(op, qubits);
    Amplitudes psi(size_t{1} << qubits, 0.0);
    psi[0] = 1.0;
    evolve_in_place(psi, circuit);
    return pauli_sum_expectation(psi, pauli_strings(op));
}

double expval_by_backend(const QProg& program, const PauliOperator& op, size_t shots, const NoiseModel& model,
                         const std::string& backend)
{
    // Both "GPU" and any unknown name only print a warning, and the CPU path runs in every case.
    if (backend == "GPU")
        std::cerr << "GPU not supported by software package or machine; falling back to CPU." << std::endl;
    else if (backend != "CPU")
        std::cerr << "The backend is invalid. It should be 'CPU' or 'GPU',falling back to CPU." << std::endl;
    return expval_cpu(program, op, shots, model);
}

} // namespace

void AnsatzKitResultOld::set_data(std::vector<QCircuit>&& circuits, const std::vector<size_t>& batch_sizes)
{
    // Passing m_circuits itself would otherwise move-assign the vector onto itself.
    if (&circuits != &m_circuits)
        m_circuits = std::move(circuits);
    // The shape is replaced even when the circuits are kept, and flat_idx in at and expval_at
    // relies on it matching the circuit count.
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
    // The list is filled only by the batch-wide expval calls, so an index read before one of them,
    // or after a batch shrinks, fails the bounds check.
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
    // The check runs before the clear, so a refused call leaves the previous results untouched.
    check_noisy_shots(model, shots);
    m_expvals.clear();
    // Slot k holds circuit k, so expval_at's flattened index reaches the same entry as at.
    m_expvals.resize(m_circuits.size(), 0.0);
    for (size_t k = 0; k < m_circuits.size(); ++k)
        m_expvals[k] = expval_by_backend(QProg(m_circuits[k]), op, shots, model, backend);
    return m_expvals;
}

double AnsatzKitResultOld::expval_pauli_operator(const PauliOperator& op, const std::vector<size_t>& idx, size_t shots,
                                                 NoiseModel model, size_t, std::string backend)
{
    // This single-circuit variant returns its value without writing m_expvals.
    check_noisy_shots(model, shots);
    const QCircuit& circuit = checked_at(m_circuits, m_batch_dims.flat_idx(idx));
    return expval_by_backend(QProg(circuit), op, shots, model, backend);
}

} // namespace Korvex3
