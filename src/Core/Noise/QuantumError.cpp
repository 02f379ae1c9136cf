/*
 * Models a noise channel either as a map from Pauli strings to probabilities or as a list of karus
 * matrices, with Pauli errors optionally also carrying a companion matrix list. The constructors
 * fix the qubit count and the form. The tensor, expand and compose methods build new errors from
 * one or two existing ones. error_karus wraps the matrices for given qubits, and error_circuit
 * samples a Pauli string and turns it into X, Y and Z gates.
 */
#include "Core/Noise/QuantumError.h"

#include "Core/Noise/RandomEngine.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "PauliDraw.h"

#include <random>
#include <stdexcept>
#include <string>

namespace Korvex3 {

// The qubit count comes from the matrices through NoiseUtils, so the matrices decide it rather
// than the caller.
QuantumError::QuantumError(const KarusMatrices& karus_matrices)
    : qubit_num_(NoiseUtils::get_karus_error_qubit_num(karus_matrices)),
      error_type_(NoiseOpType::KARUS_MATRICES),
      karus_matrices_(karus_matrices)
{
}

QuantumError::QuantumError(const PauliMap& pauli_ops)
{
    if (pauli_ops.empty())
        throw std::runtime_error("quantum error ops is empty.");
    for (const auto& [key, probability] : pauli_ops) {
        for (char letter : key) {
            if (letter != 'X' && letter != 'Y' && letter != 'Z' && letter != 'I')
                report_and_throw(__FILE__, __LINE__, "QuantumError", "quantum error ops in [X, Y, Z, I]");
        }
    }
    // The qubit count is the length of the first key, so "XI" gives 2.
    qubit_num_ = pauli_ops.begin()->first.size();
    error_type_ = NoiseOpType::PAULI_OPS;
    pauli_ops_ = pauli_ops;
}

void QuantumError::set_karus_matrices(const KarusMatrices& karus_matrices)
{
    // An empty list keeps the current qubit count, so a Pauli error keeps its width when its
    // companion matrices are cleared.
    const size_t qubits = karus_matrices.empty() ? qubit_num_ : NoiseUtils::get_karus_error_qubit_num(karus_matrices);
    karus_matrices_ = karus_matrices;
    qubit_num_ = qubits;
}

KarusMatrices QuantumError::two_qubit_karus_matrices() const
{
    return NoiseUtils::get_tensor_matrices(karus_matrices_, karus_matrices_);
}

QuantumError QuantumError::tensor(const QuantumError& other) const
{
    // Both sides must act on one qubit and use the same form; otherwise a runtime_error is thrown.
    if (qubit_num_ != 1 || other.qubit_num_ != 1)
        throw std::runtime_error("tensor qubit num error");
    if (error_type_ != other.error_type_)
        throw std::runtime_error("tensor error_type error");

    switch (error_type_) {
    case NoiseOpType::KARUS_MATRICES:
        return QuantumError(NoiseUtils::get_tensor_matrices(karus_matrices_, other.karus_matrices_));
    case NoiseOpType::PAULI_OPS: {
        // The result is a Pauli-map error, so its qubit count is the length of the tensored keys,
        // for example "X"⊗"Z" gives 2.
        QuantumError result(NoiseUtils::tensor_map(pauli_ops_, other.pauli_ops_));
        // The companion form only exists when both sides carry one.
        if (!karus_matrices_.empty() && !other.karus_matrices_.empty())
            result.set_karus_matrices(NoiseUtils::get_tensor_matrices(karus_matrices_, other.karus_matrices_));
        return result;
    }
    }
    // This is reached only when error_type_ holds neither known form.
    report_and_throw(__FILE__, __LINE__, "tensor", "NoiseOpType error.");
}

QuantumError& QuantumError::tensor_inplace()
{
    switch (error_type_) {
    case NoiseOpType::KARUS_MATRICES:
        *this = QuantumError(NoiseUtils::get_tensor_matrices(karus_matrices_, karus_matrices_));
        return *this;
    case NoiseOpType::PAULI_OPS: {
        // The result is built in full before it replaces *this, because the tensor reads this
        // object's own maps.
        QuantumError result(NoiseUtils::tensor_map(pauli_ops_, pauli_ops_));
        if (!karus_matrices_.empty())
            result.set_karus_matrices(NoiseUtils::get_tensor_matrices(karus_matrices_, karus_matrices_));
        *this = std::move(result);
        return *this;
    }
    }
    report_and_throw(__FILE__, __LINE__, "tensor_inplace", "NoiseOpType error.");
}

QuantumError QuantumError::expand(const QuantumError& other) const
{
    if (qubit_num_ != 1 || other.qubit_num_ != 1)
        throw std::runtime_error("expand qubit num error");
    // The arguments are passed in the reverse of compose's order, with other's matrices first.
    return QuantumError(NoiseUtils::get_compose_karus_matrices(other.karus_matrices_, karus_matrices_));
}

QuantumError QuantumError::compose(const QuantumError& other) const
{
    if (qubit_num_ != other.qubit_num_)
        throw std::runtime_error("compose qubit num error");
    // compose needs equal qubit counts but, unlike expand, accepts more than one qubit.
    return QuantumError(NoiseUtils::get_compose_karus_matrices(karus_matrices_, other.karus_matrices_));
}

QuantumError& QuantumError::expand_inplace()
{
    *this = QuantumError(NoiseUtils::get_compose_karus_matrices(karus_matrices_, karus_matrices_));
    return *this;
}

QuantumError& QuantumError::compose_inplace()
{
    // compose_inplace and expand_inplace both compose the matrices with themselves.
    return expand_inplace();
}

Karus QuantumError::error_karus(const std::vector<size_t>& qubits) const
{
    return Karus(qubits, karus_matrices_);
}

QCircuit QuantumError::error_circuit(const std::vector<size_t>& qubits) const
{
    // Pauli errors have their own engine per thread, apart from the simulators'.
    thread_local std::mt19937_64 engine = [] {
        // The engine is seeded once per thread from the system clock, on that thread's first call.
        std::mt19937_64 seeded;
        init_random_engine19937(seeded);
        return seeded;
    }();

    const std::string letters = NoiseDetail::draw_pauli_string(*this, qubits.size(), engine);
    QCircuit circuit;
    const auto& maker = QGateImplementation::getInstance();
    // Letter i acts on qubits[i]. 'I' and any other letter add no gate, so an all-identity draw
    // yields an empty circuit.
    for (size_t i = 0; i < letters.size(); ++i) {
        switch (letters[i]) {
        case 'X':
            circuit << maker.implement(X, {qubits[i]}, {}, {});
            break;
        case 'Y':
            circuit << maker.implement(Y, {qubits[i]}, {}, {});
            break;
        case 'Z':
            circuit << maker.implement(Z, {qubits[i]}, {}, {});
            break;
        default:
            break;
        }
    }
    return circuit;
}

} // namespace Korvex3
