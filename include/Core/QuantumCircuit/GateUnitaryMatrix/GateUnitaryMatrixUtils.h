#pragma once
/// Gate matrices in ascending qubit order and embedded under controls.

#include "Core/EigenLayout.h"

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

class QGate;

/// Embedding of matrices under control qubits.
class GateUnitaryMatrixUtils {
public:
    /// Identity on indices 0, 1 and `u` on 2, 3: the most significant bit controls.
    static Eigen::Matrix4cd get_controlled_unitary(const Eigen::Matrix2cd& u);
    /// The least significant bit controls; `u` acts on the most significant bit.
    static Eigen::Matrix4cd get_inverse_controlled_unitary(const Eigen::Matrix2cd& u);
    /// The matrix over controls ∪ targets in ascending qubit order (smallest
    /// qubit = bit 0): `u` (size 2^targets, targets in ascending order) where
    /// every control bit is 1, identity elsewhere. A non-square `u`, a size
    /// other than 2^targets, or a qubit both control and target is reported
    /// and thrown as `std::runtime_error`.
    static Eigen::MatrixXcd get_multi_controlled_unitary(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                                         const std::vector<size_t>& targets);
};

/// Every string obtained from `pattern` by giving each '0' position the values
/// '0' and '1', in ascending order of their base-2 values.
std::vector<std::string> generateBinarySeries(const std::string& pattern);

/// Recursive worker of `generateBinarySeries`: fills positions[depth..] of
/// `pattern` both ways and appends the finished strings to `out`.
void generateCombinations(const std::string& pattern, const std::vector<int>& positions, int depth,
                          std::vector<std::string>& out);

/// Fixed index permutations of two- and three-qubit indices (11 rows of 4).
class SingletonPermutation {
public:
    static const SingletonPermutation& get_instance();

    /// Row `index` (0 to 10); row 0 exchanges the two bits of a two-qubit index.
    const std::array<int, 4>& row(size_t index) const { return m_rows.at(index); }

    SingletonPermutation(const SingletonPermutation&) = delete;
    SingletonPermutation& operator=(const SingletonPermutation&) = delete;

private:
    SingletonPermutation();
    std::array<std::array<int, 4>, 11> m_rows;
};

/// The matrix of `gate`'s kind over its targets in ascending qubit order,
/// from `params`. A CNOT or CU is controlled by its first listed qubit, an
/// RZX has its Z side on the first, a two-qubit ORACLE's stored matrix has its
/// first qubit as bit 0, and a TOFFOLI flips its third listed qubit when the
/// first two are 1. Kind 14, below 2 or above 39 and too few parameters or
/// targets are reported and thrown as `std::runtime_error`.
Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> params);

} // namespace Korvex3
