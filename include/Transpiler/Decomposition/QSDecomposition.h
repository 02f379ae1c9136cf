#pragma once
/// Synthesis of an n-qubit unitary by recursive cosine-sine splits, with the
/// block-diagonal factors demultiplexed either by the quantum Shannon form
/// (two half-size unitaries around a uniformly controlled RZ) or by further
/// cosine-sine splits down to uniformly controlled one-qubit gates.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"

#include <Eigen/Core>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

/// How block-diagonal factors are demultiplexed; the values are fixed.
enum class DecompositionMode : int32_t { QSD = 2, CSD = 3 };

/// One object per synthesis at a time: `synthesize_qcircuit` overwrites the
/// mode and order fields that its steps read. Qubit list entry k is bit k of
/// the matrix index (entry 0 least significant) after the optional reversal.
class QSDecomposition {
public:
    /// Mode QSD, keep_order false, the process-wide two-qubit decomposer.
    QSDecomposition();
    /// Uses `two_qubit` (not owned; must outlive the object) for 4×4 blocks.
    QSDecomposition(DecompositionMode mode, bool keep_order, const TwoQubitBasisDecomposer& two_qubit);

    /// The circuit of the unitary `matrix` on `qubits`, up to a global phase; a
    /// matrix off unitary by rounding is synthesised as its nearest unitary.
    /// With keep_order false the list is reversed first (its first qubit becomes
    /// the most significant bit). std::runtime_error for an unsupported mode,
    /// repeated qubits, a qubit count other than log2(rows), rows that are not a
    /// power of two (an empty matrix included) and a matrix that is not square
    /// and unitary at 1e-6. A 1×1 matrix gives the empty circuit. The result
    /// registers only the qubits its gates act on.
    QCircuit synthesize_qcircuit(const Eigen::MatrixXcd& matrix, const std::vector<size_t>& qubits,
                                 DecompositionMode mode, bool keep_order);

    /// Recursive step on the nearest unitary of `target`: identity, one U4, the
    /// two-qubit decomposer, a block-diagonal demultiplex or a cosine-sine split
    /// around a uniformly controlled RY.
    QCircuit _decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits);
    /// diag(blocks...) whose select qubits are the last list entries, by the current mode.
    QCircuit _demultiplex(const std::vector<Eigen::MatrixXcd>& blocks, const std::vector<size_t>& qubits);
    /// diag(U0, U1) as V·(D ⊕ D†)·W: W, a uniformly controlled RZ on the last qubit, V.
    QCircuit _qs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks, const std::vector<size_t>& qubits);
    /// Every block split by a cosine-sine decomposition, the halves demultiplexed again.
    QCircuit _cs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks, const std::vector<size_t>& qubits);
    /// U = diag(L1, L2)·[[C, −S], [S, C]]·diag(R1, R2) with C = diag(cos θ_i),
    /// S = diag(sin θ_i); the θ_i are appended to `thetas`. "csd fail!" when the
    /// factors do not rebuild U within 0.01 per entry.
    static void _cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& L1, Eigen::MatrixXcd& L2,
                                           std::vector<double>& thetas, Eigen::MatrixXcd& R1, Eigen::MatrixXcd& R2);

    DecompositionMode mode = DecompositionMode::QSD;
    bool keep_order = false;
    const TwoQubitBasisDecomposer* two_qubit = nullptr;
};

} // namespace Korvex3
