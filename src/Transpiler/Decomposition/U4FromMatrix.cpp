/*
 * Builds a U4 gate on one qubit from the four angles u4_angles finds for the 2×2 matrix, passed in
 * the order they are returned.
 */
#include "Transpiler/Decomposition/U4FromMatrix.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

namespace Korvex3 {

QGate U4_from_matrix(size_t qubit, const Eigen::Matrix2cd& m)
{
    const std::array<double, 4> a = u4_angles(m);
    return gates::U4(qubit, a[0], a[1], a[2], a[3]);
}

} // namespace Korvex3
