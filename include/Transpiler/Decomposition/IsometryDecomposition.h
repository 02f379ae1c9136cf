#pragma once
/// Circuits whose unitary has a given isometry (2^n rows, 2^m orthonormal
/// columns, m ≤ n) as its first 2^m columns, up to a global phase: column by
/// column with multiplexors, or by completing the isometry to a unitary and
/// running the quantum Shannon decomposition.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvex3 {

/// 0: column by column; 1: completion to a unitary (Knill); other values are refused.
enum class IsoScheme : int32_t { CCD = 0, KNILL = 1 };

/// Row bit b of the isometry belongs to qubits[b] (the first qubit is the least
/// significant bit), in both schemes and for any list of distinct qubits.
class IsometryDecomposition {
public:
    /// The circuit on `qubits`. The report line and std::runtime_error "\"type
    /// error!\"" for an unknown scheme; std::invalid_argument for sizes that are not
    /// powers of two, more columns than rows, a qubit count other than log2(rows),
    /// repeated qubits or columns that are not orthonormal at 1e-6. The column-by-column
    /// scheme stops with "not correspond  ctrl qubits size" where a step needs a
    /// gate with two or more controls (four or more columns on three or more qubits).
    QCircuit decompose(const Eigen::MatrixXcd& isometry, const std::vector<size_t>& qubits, IsoScheme scheme);

    /// M completed with an orthonormal basis of the complement of its columns.
    static Eigen::MatrixXcd _extend_to_unitary(const Eigen::MatrixXcd& M, size_t rows, size_t cols);
    /// The Shannon decomposition of the completed unitary.
    QCircuit _knill(const Eigen::MatrixXcd& M, const std::vector<size_t>& qubits, size_t rows, size_t cols);
    /// The 2×2 unitary that rotates the column v = (x, y) onto ‖v‖·e_a; the
    /// identity when ‖v‖ < 1e-6.
    static Eigen::MatrixXcd _unitary(const Eigen::MatrixXcd& v, int a);
    /// The unitary of the controlled step of column k at bit s.
    static Eigen::MatrixXcd _mc_unitary(const Eigen::MatrixXcd& iso, size_t k, size_t s);
    /// U on list[target] controlled by the listed positions whose bit is "1" in `bits`.
    QCircuit _mc_gate(const Eigen::MatrixXcd& U, const std::vector<size_t>& list, const std::vector<size_t>& labels,
                      const size_t& target, const std::string& bits);
    /// iso ← W·iso, W the unitary of `circuit` over `list` (list[0] most significant).
    void _update_isometry(const QCircuit& circuit, const std::vector<size_t>& list, Eigen::MatrixXcd& iso);
    /// The 2^(n−s−1) matrices of the multiplexor that clears bit s of column k.
    std::vector<Eigen::MatrixXcd> _uc_unitaries(const Eigen::MatrixXcd& iso, size_t n, size_t k, size_t s);
    /// Maps column k onto basis state k up to a phase, updating `iso`.
    QCircuit _decompose_column(const std::vector<size_t>& list, size_t n, size_t k, Eigen::MatrixXcd& iso);
    /// The column-by-column scheme on n qubits and 2^m columns.
    QCircuit _ccd(const Eigen::MatrixXcd& M, const std::vector<size_t>& qubits, size_t n, size_t m);
};

/// `IsometryDecomposition().decompose(isometry, qubits, scheme)`.
QCircuit isometry_decomposition(const Eigen::MatrixXcd& isometry, const std::vector<size_t>& qubits,
                                IsoScheme scheme);

} // namespace Korvex3
