#pragma once
/// The one-qubit gate that the synthesisers emit for a 2×2 unitary.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Core>

#include <cstddef>

namespace Korvex3 {

/// The uncontrolled U4 gate on `qubit` whose matrix is the 2×2 unitary `m`
/// (angles α = arg(det m)/2, β, γ, δ from `u4_angles`).
QGate U4_from_matrix(size_t qubit, const Eigen::Matrix2cd& m);

} // namespace Korvex3
