#pragma once
/// The unitary matrix of a gate or circuit, built by simulating every basis
/// state (qubit q is bit q of the index) or algebraically over an explicit
/// qubit order (the first listed qubit is the most significant bit).

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Hamiltonian/QuantumInformation/Matrix.h"

#include <Eigen/Core>

#include <complex>
#include <cstdint>
#include <vector>

namespace Korvex3::QuantumInformation {

/// A quantum object that can be written as a matrix.
class State {
public:
    /// Passed along by the constructors; the value 1 is the one in use.
    enum SystemType : int32_t { SYSTEM_TYPE_0 = 0, SYSTEM_TYPE_1 = 1 };

    virtual void refresh() = 0;
    virtual Matrix<std::complex<double>> get_matrix() = 0;
    virtual Matrix<std::complex<double>> get_empty_matrix() = 0;
    virtual int get_kind() = 0;

protected:
    ~State() = default;
};

class Unitary : public SquareMatrix<std::complex<double>>, public State {
public:
    using ComplexMatrix = Matrix<std::complex<double>>;

    /// Simulated form: dimension 2^(largest qubit + 1) (1 without qubits),
    /// entry (i, j) = <i|U|j>, columns computed on up to one task per hardware
    /// thread, written straight into the dense result. A result that cannot fit
    /// in memory is refused before anything is simulated (`std::length_error`
    /// with the bytes it needs).
    Unitary(const QCircuit& circuit, SystemType type);
    /// Algebraic form of `gate` over the order (controls and dagger included).
    Unitary(std::vector<uint64_t> all_qbits_with_order, const QGate& gate, SystemType type);
    /// Algebraic form of `circuit` over the order (dagger runs and controls included).
    Unitary(std::vector<uint64_t> all_qbits_with_order, const QCircuit& circuit, SystemType type);

    void refresh() override {}
    ComplexMatrix get_matrix() override { return ComplexMatrix(*this); }
    ComplexMatrix get_empty_matrix() override { return ComplexMatrix(0, 0, kGeneralKind); }
    int get_kind() override { return kUnitaryKind; }

    /// The gate's full operator over the order; every gate qubit must be listed.
    ComplexMatrix from_gate(std::vector<uint64_t>& all_qbits_with_order, const QGate& gate, SystemType type);
    /// The product of the circuit's gates over the order, later gates on the left;
    /// the identity for a circuit without gates.
    ComplexMatrix from_circuit(std::vector<uint64_t>& all_qbits_with_order, const QCircuit& circuit, SystemType type);
    /// The base matrix of the gate's kind in its own qubit order, without controls or dagger.
    ComplexMatrix matrix_from_gate(const QGate& gate);
    /// 8 x 8: identity on 0..5, basis states 6 and 7 swapped.
    ComplexMatrix toffoli_matrix();
    /// Largest control or target qubit of the stored gates, nested circuits included; 0 without gates.
    uint64_t get_circuit_max_qbit_idx(const QCircuit& circuit);

    /// Dense copy, row total x column total.
    Eigen::MatrixXcd to_eigen() const&;
    /// The same from a unitary about to go: a simulated result is moved out
    /// instead of copied (unless a copy still shares it), leaving this one empty.
    Eigen::MatrixXcd to_eigen() &&;
};

} // namespace Korvex3::QuantumInformation
