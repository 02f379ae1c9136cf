#pragma once
/// Gates with many controls as singly controlled one-qubit gates: an
/// (n−1)-fold controlled U from controlled roots of U and staircases of
/// multi-controlled RX(π), with a gate count of 2·3^(n−2) − 1.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace Korvex3 {

/// In every construction the last qubit of the list is the target and the
/// others are controls; lists shorter than two qubits are refused with
/// std::invalid_argument. A true `dagger` gives the inverse circuit.
class LinearDepthDecomposition {
public:
    /// The gate as controlled U4 and controlled RX gates (each with one control),
    /// in time order; kinds without a construction go through the quantum Shannon
    /// decomposition. A gate on fewer than two qubits comes back unchanged.
    std::vector<QGate> decompose(const QGate& gate);

    /// U on the last qubit when all the others are 1.
    QCircuit CnU(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger);
    /// The staircase of `CnRx` over the prefixes of 2 to n−1 qubits; U is not read.
    QCircuit Qn(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger);
    /// RX(π) on the last qubit when all the others are 1; U is not read.
    QCircuit CnRx(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U);
    /// U^(1/2^(n−1−i)) on the last qubit controlled by qubit i, for i = 1 .. n−2.
    QCircuit PnU(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger);
    /// RX(π/2^(n−1−i)) on the last qubit controlled by qubit i, for i = 1 .. n−2; U is not read.
    QCircuit PnRx(const std::vector<size_t>& qubits, const Eigen::Matrix2cd& U, bool dagger);
};

/// The principal k-th root of U as a U4 gate on `target` controlled by `control`.
QGate root_matrix(size_t target, size_t control, const Eigen::Matrix2cd& U, int k);

} // namespace Korvex3
