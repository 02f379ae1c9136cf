#pragma once
/// The unitary of a block of gates on one qubit pair and its split into two
/// one-qubit factors. Block unitaries put the pair's smaller qubit q0 on the least
/// significant bit of a row or column index (index = 2·bit(q1) + bit(q0)); a
/// product A ⊗ B puts A on q1 and B on q0.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

namespace Korvex3 {

/// Whether `u` is one one-qubit matrix tensored with another: its realigned
/// matrix has exactly one singular value above 1e-6.
bool is_tensor_product(const Eigen::Matrix4cd& u);

/// Writes `a` (on q1) and `b` (on q0, determinant 1 when its source block is
/// invertible) with u = a ⊗ b, for a `u` that passes `is_tensor_product`. Each
/// entry of `a` takes the sign whose block residual is smaller.
void decomposeTensorProduct(const Eigen::Matrix4cd& u, Eigen::Matrix2cd& a, Eigen::Matrix2cd& b);

/// `decomposeTensorProduct` checked: true, with the factors written, only when
/// ‖a ⊗ b − u‖ ≤ 1e-9·‖u‖ (Frobenius); a nearly separable `u` may pass the rank
/// test and still not split.
bool split_tensor_product(const Eigen::Matrix4cd& u, Eigen::Matrix2cd& a, Eigen::Matrix2cd& b);

/// a ⊗ b in the block convention (a on the high bit).
Eigen::Matrix4cd tensor(const Eigen::Matrix2cd& a, const Eigen::Matrix2cd& b);

/// True when `m` is a phase times the identity: |1 − |tr m| / 2| < 1e-12.
bool is_identity_up_to_phase(const Eigen::Matrix2cd& m);

/// The product of `gates` (first applied first) on the pair q0 < q1: a one-qubit
/// gate contributes its `matrix(true)` on its qubit, any other its 4×4
/// `matrix(true)`. A gate on another qubit throws `std::runtime_error`
/// "unitary_synthesis error".
Eigen::Matrix4cd block_unitary(const std::vector<QGate>& gates, size_t q0, size_t q1);

/// Replaces every block `blocks[j]` whose `replacements[j]` holds gates by them, placed
/// where the block's last two-qubit gate stood, the block's nodes removed; then
/// rebuilds the links and renumbers the ids. Nothing is done (and false returned)
/// when no replacement is given.
bool replace_blocks(DAGQCircuit& dag, const std::vector<Block2q>& blocks,
                    const std::vector<std::optional<std::vector<QGate>>>& replacements);

} // namespace Korvex3
