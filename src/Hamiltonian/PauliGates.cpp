/*
 * Turns Pauli letters, terms and operators into gates and circuits. The make_*_gate helpers ask
 * the QGateImplementation singleton for a one-qubit gate with no parameters.
 * PauliWithQbit::to_qgate picks among these helpers by letter, and PauliTerm::to_qcircuit builds
 * one gate per qubit up to the term's maximum index. PauliOperator::to_qcircuits pairs each term's
 * circuit with its coefficient.
 */
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/PauliBase.h"
#include "Hamiltonian/PauliOperator.h"
#include "Hamiltonian/PauliTerm.h"

#include <stdexcept>

namespace Korvex3::HamiltonianPauli {

namespace {

QGate one_qubit_gate(GateType type, size_t qubit)
{
    return QGateImplementation::getInstance().implement(type, {qubit}, {}, {});
}

} // namespace

QGate make_i_gate(size_t qubit)
{
    return one_qubit_gate(GateType::I, qubit);
}

QGate make_x_gate(size_t qubit)
{
    return one_qubit_gate(GateType::X, qubit);
}

QGate make_y_gate(size_t qubit)
{
    return one_qubit_gate(GateType::Y, qubit);
}

QGate make_z_gate(size_t qubit)
{
    return one_qubit_gate(GateType::Z, qubit);
}

QGate PauliWithQbit::to_qgate() const
{
    // A type other than I, X, Y and Z reaches the default case and throws.
    switch (m_pauli.type()) {
    case BasePauli::I:
        return make_i_gate(m_qbit);
    case BasePauli::X:
        return make_x_gate(m_qbit);
    case BasePauli::Y:
        return make_y_gate(m_qbit);
    case BasePauli::Z:
        return make_z_gate(m_qbit);
    default:
        throw std::runtime_error("Error in PauliTerm::to_qgate");
    }
}

QCircuit PauliTerm::to_qcircuit() const
{
    QCircuit circuit;
    auto it = m_letters.begin();
    // m_letters is walked in ascending qubit order alongside q. Each qubit from 0 to
    // m_max_qbit_idx gets one gate: its stored letter, or an identity gate that fills the gap.
    for (size_t q = 0; q <= m_max_qbit_idx; ++q) {
        if (it != m_letters.end() && it->first == q)
            circuit << PauliWithQbit((it++)->second, q).to_qgate();
        else
            circuit << make_i_gate(q);
    }
    return circuit;
}

std::pair<QCircuit, std::complex<double>> PauliTerm::to_qcircuit_with_coef() const
{
    return {to_qcircuit(), m_coef};
}

} // namespace Korvex3::HamiltonianPauli

namespace Korvex3 {

std::vector<std::pair<QCircuit, std::complex<double>>> PauliOperator::to_qcircuits() const
{
    std::vector<std::pair<QCircuit, std::complex<double>>> out;
    out.reserve(m_terms.size());
    // The pairs come out in the ascending id order of m_terms.
    for (const auto& entry : m_terms)
        out.push_back(entry.second.to_qcircuit_with_coef());
    return out;
}

} // namespace Korvex3
