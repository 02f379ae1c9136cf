/*
 * Builds gate objects. A single shared instance checks that no qubit is both a target and a
 * control, constructs the QGate, and passes any failure to the error reporter with its location.
 * QOracle wraps a given matrix on given qubits. The functions in gates build the named kinds
 * straight through the QGate constructor, skipping the overlap check, since none of them passes
 * controls. Two-qubit kinds such as CNOT carry both qubits as targets.
 */
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <sstream>
#include <stdexcept>

namespace Korvex3 {

QGateImplementation& QGateImplementation::getInstance()
{
    // A function-local static is created once, on the first call, and C++ makes that creation
    // thread-safe, so every caller shares this one object.
    static QGateImplementation instance;
    return instance;
}

QGate QGateImplementation::implement(const GateType& type, const std::vector<size_t>& targets,
                                     const std::vector<size_t>& controls, const std::vector<double>& params) const
{
    // Every failure, the constructor's included, is reported once, here.
    try {
        // Every target is compared with every control; for targets {1, 2} and controls {2} the
        // pair (2, 2) throws with qubit 2 in the message.
        if (!targets.empty() && !controls.empty()) {
            for (size_t t : targets)
                for (size_t c : controls)
                    if (t == c) {
                        std::ostringstream message;
                        message << "You have set same control and target qubit " << t;
                        throw std::runtime_error(message.str());
                    }
        }
        return QGate(type, targets, controls, params);
    } catch (const std::exception& e) {
        std::ostringstream message;
        message << e.what();
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, "implement", message.str());
    }
}

QGate QOracle(const std::vector<size_t>& qubits, const Eigen::MatrixXcd& matrix)
{
    return QGate(matrix, qubits);
}

namespace gates {

namespace {

// The gate `implement` makes for a named kind without controls; its checks
// cannot fail here, so the lists are handed over without copies.
QGate make(GateType type, std::vector<size_t> targets, std::vector<double> params = {})
{
    return QGate(type, std::move(targets), std::move(params));
}

} // namespace

QGate I(size_t qubit) { return make(GateType::I, {qubit}); }
QGate X(size_t qubit) { return make(GateType::X, {qubit}); }
QGate Y(size_t qubit) { return make(GateType::Y, {qubit}); }
QGate Z(size_t qubit) { return make(GateType::Z, {qubit}); }
QGate X1(size_t qubit) { return make(GateType::X1, {qubit}); }
QGate H(size_t qubit) { return make(GateType::H, {qubit}); }
QGate T(size_t qubit) { return make(GateType::T, {qubit}); }
QGate S(size_t qubit) { return make(GateType::S, {qubit}); }
QGate P(size_t qubit, double angle) { return make(GateType::P, {qubit}, {angle}); }
QGate RX(size_t qubit, double angle) { return make(GateType::RX, {qubit}, {angle}); }
QGate RY(size_t qubit, double angle) { return make(GateType::RY, {qubit}, {angle}); }
QGate RZ(size_t qubit, double angle) { return make(GateType::RZ, {qubit}, {angle}); }
QGate RPHI(size_t qubit, double theta, double phi) { return make(GateType::RPHI, {qubit}, {theta, phi}); }
QGate U1(size_t qubit, double angle) { return make(GateType::U1, {qubit}, {angle}); }

QGate U3(size_t qubit, double theta, double phi, double lambda)
{
    return make(GateType::U3, {qubit}, {theta, phi, lambda});
}

QGate U4(double alpha, double beta, double gamma, double delta)
{
    // This overload takes no qubit, so the gate is placed on qubit 0.
    return make(GateType::U4, {0}, {alpha, beta, gamma, delta});
}

QGate U4(size_t qubit, double alpha, double beta, double gamma, double delta)
{
    return make(GateType::U4, {qubit}, {alpha, beta, gamma, delta});
}

// Control and target both go into the target list, control first; the control list stays empty.
QGate CNOT(size_t control, size_t target) { return make(GateType::CNOT, {control, target}); }
QGate CZ(size_t qubit0, size_t qubit1) { return make(GateType::CZ, {qubit0, qubit1}); }
QGate SWAP(size_t qubit0, size_t qubit1) { return make(GateType::SWAP, {qubit0, qubit1}); }
// The caller's list is copied into make's by-value parameter and then moved into the gate.
QGate BARRIER(const std::vector<size_t>& qubits) { return make(GateType::BARRIER, qubits); }

} // namespace gates

} // namespace Korvex3
