#pragma once
/// One noise process on one or two qubits, held as a Kraus list or as a map
/// from Pauli strings to probabilities.

#include "Core/Noise/Karus.h"
#include "Core/Noise/NoiseUtils.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

class QCircuit;

/// The form of a quantum error.
enum class NoiseOpType : int32_t {
    /// The error is its Kraus list.
    KARUS_MATRICES = 1,
    /// The error is its Pauli map; a Kraus list may ride along as a companion form.
    PAULI_OPS = 2,
};

class QuantumError {
public:
    /// A Kraus-list error; "karus matrices is empty" or "matrices param error"
    /// when the list is empty or its lengths differ.
    explicit QuantumError(const KarusMatrices& karus_matrices);
    /// A Pauli-map error: the map must be non-empty and its keys use only X, Y, Z, I.
    /// The qubit count is the length of the map's first key in iteration order.
    explicit QuantumError(const PauliMap& pauli_ops);

    /// Replaces the Kraus list; a non-empty list also sets the qubit count.
    void set_karus_matrices(const KarusMatrices& karus_matrices);

    KarusMatrices karus_matrices() const { return karus_matrices_; }
    KarusMatrices one_qubit_karus_matrices() const { return karus_matrices_; }
    /// The Kraus list tensored with itself (the error on both qubits of a pair).
    KarusMatrices two_qubit_karus_matrices() const;

    size_t qubit_num() const { return qubit_num_; }
    NoiseOpType error_type() const { return error_type_; }
    const PauliMap& pauli_ops() const { return pauli_ops_; }

    /// Two-qubit error this ⊗ other (this error on the first qubit); both
    /// operands must be one-qubit errors of one form.
    QuantumError tensor(const QuantumError& other) const;
    /// Kraus products other·this, other's operators in the outer loop.
    QuantumError expand(const QuantumError& other) const;
    /// Kraus products this·other, this error's operators in the outer loop.
    QuantumError compose(const QuantumError& other) const;

    /// The error tensored with itself; unchanged on failure.
    QuantumError& tensor_inplace();
    /// The error's Kraus list composed with itself; always a Kraus error afterwards.
    QuantumError& expand_inplace();
    /// Same as `expand_inplace`.
    QuantumError& compose_inplace();

    /// A Kraus node on `qubits` holding this error's Kraus list, whatever the form.
    Karus error_karus(const std::vector<size_t>& qubits) const;
    /// One Pauli string drawn from the map (the calling thread's engine) as X, Y
    /// and Z gates on `qubits`, letter i on qubit i; I adds nothing. A one-qubit
    /// error strikes each of several qubits independently.
    QCircuit error_circuit(const std::vector<size_t>& qubits) const;

private:
    size_t qubit_num_ = 0;
    NoiseOpType error_type_ = NoiseOpType::KARUS_MATRICES;
    KarusMatrices karus_matrices_;
    PauliMap pauli_ops_;
};

} // namespace Korvex3
