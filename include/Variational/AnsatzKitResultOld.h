#pragma once
/// Concrete circuits generated from a batch of parameter arrays, addressed by
/// batch multi-index, and their expectation values: exact from the final
/// state without noise, sampled per Pauli term with a noise model.

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Variational/Parameter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

class Hamiltonian;
class PauliOperator;

class AnsatzKitResultOld {
public:
    /// Takes the circuits and the batch shape (not compared with the count).
    void set_data(std::vector<QCircuit>&& circuits, const std::vector<size_t>& batch_sizes);
    void set_dim_info(const std::vector<size_t>& batch_sizes);

    std::vector<QCircuit>& circuits() { return m_circuits; }
    const std::vector<QCircuit>& circuits() const { return m_circuits; }
    const NdArrayBase& batch_dims() const { return m_batch_dims; }
    /// Circuit at a batch multi-index; "vector" past the circuits.
    QCircuit& at(const std::vector<size_t>& idx);
    /// Stored value at a batch multi-index; "vector" before any computation.
    double expval_at(const std::vector<size_t>& idx) const;

    /// One value per circuit, stored and returned. Only the real part of each
    /// coefficient counts; `used_threads` starts no thread; a backend other
    /// than "CPU" is reported on standard error and computed on the CPU.
    std::vector<double>& expval_hamiltonian(const Hamiltonian& hamiltonian, size_t shots, NoiseModel model,
                                            size_t used_threads, std::string backend);
    /// The value of the circuit at `idx`; nothing is stored.
    double expval_hamiltonian(const Hamiltonian& hamiltonian, const std::vector<size_t>& idx, size_t shots,
                              NoiseModel model, size_t used_threads, std::string backend);
    std::vector<double>& expval_pauli_operator(const PauliOperator& op, size_t shots, NoiseModel model,
                                               size_t used_threads, std::string backend);
    double expval_pauli_operator(const PauliOperator& op, const std::vector<size_t>& idx, size_t shots,
                                 NoiseModel model, size_t used_threads, std::string backend);

    std::vector<QCircuit> m_circuits;
    std::vector<double> m_expvals;
    NdArrayBase m_batch_dims;
};

} // namespace Korvex3
