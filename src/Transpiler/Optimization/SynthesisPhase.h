#pragma once
// The global phase a synthesis leaves, read off one column: a sequence that is
// e^{iα}·U turns into a wrong relative phase once controls are put on it.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace Korvex3 {

/// α with (product of `gates`)·e_c = e^{iα}·`target`·e_c, the product taken over
/// the ascending `qubits` (entry k is bit k) and c = `column`; every gate must act
/// within `qubits`.
double synthesis_phase(const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const Eigen::MatrixXcd& target, Eigen::Index column);

} // namespace Korvex3
