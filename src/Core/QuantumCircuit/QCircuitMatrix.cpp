/*
 * Gives a circuit's matrix as an Eigen complex matrix, built through QuantumInformation::Unitary.
 */
#include "Core/QuantumCircuit/QCircuit.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"

namespace Korvex3 {

Eigen::MatrixXcd QCircuit::matrix() const
{
    return QuantumInformation::Unitary(*this, QuantumInformation::State::SYSTEM_TYPE_1).to_eigen();
}

} // namespace Korvex3
