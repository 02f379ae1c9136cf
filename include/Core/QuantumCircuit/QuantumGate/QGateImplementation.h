#pragma once
/// The one place where gates are made: the gate maker, the ORACLE maker and
/// the builders of the common gates.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <vector>

namespace Korvex3 {

/// Stateless gate maker; reached through `getInstance()`.
class QGateImplementation {
public:
    static QGateImplementation& getInstance();

    /// A gate of `type` with `targets` (in the gate's own order) and
    /// `controls`. A target that is also a control fails with "You have set
    /// same control and target qubit <q>". Every failure, that one and the
    /// name lookup of a kind without a name included, is reported under
    /// "implement" and rethrown as `std::runtime_error` with the same text.
    QGate implement(const GateType& type, const std::vector<size_t>& targets, const std::vector<size_t>& controls,
                    const std::vector<double>& params) const;

    QGateImplementation(const QGateImplementation&) = delete;
    QGateImplementation& operator=(const QGateImplementation&) = delete;

private:
    constexpr QGateImplementation() = default;
};

/// The ORACLE gate of `matrix` on `qubits`; the size test of the ORACLE
/// constructor applies. Which qubit is which bit of the matrix index depends on
/// the count: on two qubits the first listed is the least significant bit; on
/// three or more the matrix is read in ascending qubit order whatever the
/// listing (smallest qubit = bit 0), so QOracle({2, 1, 0}, U) acts as
/// QOracle({0, 1, 2}, U).
QGate QOracle(const std::vector<size_t>& qubits, const Eigen::MatrixXcd& matrix);

/// Builders of the common gates, each made by `implement` with no controls.
/// They live apart from `GateType`, whose members share their names.
namespace gates {

QGate I(size_t qubit);
QGate X(size_t qubit);
QGate Y(size_t qubit);
QGate Z(size_t qubit);
QGate X1(size_t qubit);
QGate H(size_t qubit);
QGate T(size_t qubit);
QGate S(size_t qubit);
QGate P(size_t qubit, double angle);
QGate RX(size_t qubit, double angle);
QGate RY(size_t qubit, double angle);
QGate RZ(size_t qubit, double angle);
/// Parameters θ, φ.
QGate RPHI(size_t qubit, double theta, double phi);
QGate U1(size_t qubit, double angle);
/// Parameters θ, φ, λ.
QGate U3(size_t qubit, double theta, double phi, double lambda);
/// e^{iα}·RZ(β)·RY(γ)·RZ(δ) on qubit 0 (for callers that take only its matrix).
QGate U4(double alpha, double beta, double gamma, double delta);
/// e^{iα}·RZ(β)·RY(γ)·RZ(δ) on `qubit`.
QGate U4(size_t qubit, double alpha, double beta, double gamma, double delta);
/// Targets (control, target).
QGate CNOT(size_t control, size_t target);
QGate CZ(size_t qubit0, size_t qubit1);
QGate SWAP(size_t qubit0, size_t qubit1);
/// A barrier over `qubits` in the given order (an empty list is valid).
QGate BARRIER(const std::vector<size_t>& qubits);

} // namespace gates

} // namespace Korvex3
