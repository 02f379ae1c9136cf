#include "Core/QuantumCircuit/QGateImplementation.h"
#include "Hamiltonian/PauliBase.h"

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

} // namespace Korvex3::HamiltonianPauli
