/*
 * Provides the 4×4 algebra behind two-qubit block resynthesis and the graph edit that applies it.
 * block_unitary multiplies a block's gates into one matrix with q1 as the high factor.
 * is_tensor_product tests whether that matrix separates, and decomposeTensorProduct with
 * split_tensor_product recovers the factors, a on q1 and b on q0, and checks them. replace_blocks
 * removes chosen blocks from the DAG and inserts their replacement gates at one anchor node per
 * block, then rebuilds the graph.
 */
#include "Transpiler/Optimization/TwoQubitBlock.h"

#include <Eigen/LU>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <stdexcept>

namespace Korvex3 {

namespace {

// Singular values above this count toward the rank of the realigned matrix.
constexpr double kRankCut = 1e-6;
/// |u(0, 0)|² or |u(0, 1)|² above this takes b from the first block.
constexpr double kFirstBlockCut = 1e-10;
/// Relative residual a split must meet.
constexpr double kSplitTolerance = 1e-9;
// Allowed gap between |trace|/2 and 1 when treating a 2×2 matrix as identity up to phase.
constexpr double kIdentityCut = 1e-12;

// Returns block (i, j), which covers rows 2i..2i+1 and columns 2j..2j+1.
Eigen::Matrix2cd block_of(const Eigen::Matrix4cd& u, int i, int j)
{
    return u.block<2, 2>(2 * i, 2 * j);
}

} // namespace

bool is_tensor_product(const Eigen::Matrix4cd& u)
{
    // Column 2i + j holds the (i, j) 2×2 block read row by row: for u = A ⊗ B this
    // is the outer product of B's and A's entries, of rank one.
    Eigen::Matrix4cd r;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    r(2 * k + l, 2 * i + j) = u(2 * i + k, 2 * j + l);
    // Exactly one singular value above kRankCut means rank one, so a zero matrix is reported as
    // not a tensor product.
    const Eigen::JacobiSVD<Eigen::Matrix4cd> svd(r);
    const auto& values = svd.singularValues();
    const auto above = std::count_if(values.data(), values.data() + values.size(),
                                     [](double s) { return s > kRankCut; });
    return above == 1;
}

// det(a_ij·B) = a_ij²·det B, so the square root recovers each a_ij up to sign, scaled so that b
// gets determinant near 1. For X⊗I, u(0,0) and u(0,1) are both 0, so b comes from block (0,1): b =
// I/1 = I, and a = [[0,1],[1,0]].
void decomposeTensorProduct(const Eigen::Matrix4cd& u, Eigen::Matrix2cd& a, Eigen::Matrix2cd& b)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            a(i, j) = std::sqrt(block_of(u, i, j).determinant());
    if (std::norm(u(0, 0)) > kFirstBlockCut || std::norm(u(0, 1)) > kFirstBlockCut)
        b = block_of(u, 0, 0) / a(0, 0);
    else
        b = block_of(u, 0, 1) / a(0, 1);
    // The square root fixes each entry of a only up to sign; the sign that fits
    // its block better is kept (a fixed closeness test can reject both).
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const Eigen::Matrix2cd block = block_of(u, i, j);
            if ((block + a(i, j) * b).norm() < (block - a(i, j) * b).norm())
                a(i, j) = -a(i, j);
        }
}

bool split_tensor_product(const Eigen::Matrix4cd& u, Eigen::Matrix2cd& a, Eigen::Matrix2cd& b)
{
    Eigen::Matrix2cd fa;
    Eigen::Matrix2cd fb;
    decomposeTensorProduct(u, fa, fb);
    const double residual = (tensor(fa, fb) - u).norm();
    // The negated comparison also rejects a NaN residual. On failure, a and b are left as they
    // were.
    if (!(residual <= kSplitTolerance * u.norm()))
        return false;
    a = fa;
    b = fb;
    return true;
}

// Kronecker product with a as the high factor: block (i, j) is a(i, j)·b.
Eigen::Matrix4cd tensor(const Eigen::Matrix2cd& a, const Eigen::Matrix2cd& b)
{
    Eigen::Matrix4cd out;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            out.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
    return out;
}

// For a unitary 2×2 matrix, |trace| reaches 2 only when the matrix is a scalar multiple of the
// identity.
bool is_identity_up_to_phase(const Eigen::Matrix2cd& m)
{
    return std::abs(1.0 - std::abs(m.trace()) / 2.0) < kIdentityCut;
}

// Gates are applied in list order, each left-multiplied onto u. A one-qubit gate off the pair, or
// any gate not on exactly the pair, throws runtime_error.
Eigen::Matrix4cd block_unitary(const std::vector<QGate>& gates, size_t q0, size_t q1)
{
    Eigen::Matrix4cd u = Eigen::Matrix4cd::Identity();
    const Eigen::Matrix2cd id = Eigen::Matrix2cd::Identity();
    for (const QGate& gate : gates) {
        const std::vector<size_t> qubits = gate.qubits();
        Eigen::Matrix4cd g;
        if (qubits.size() == 1) {
            const Eigen::Matrix2cd m = gate.matrix(true);
            if (qubits[0] == q0)
                g = tensor(id, m);
            else if (qubits[0] == q1)
                g = tensor(m, id);
            else
                throw std::runtime_error("unitary_synthesis error");
        } else {
            // minmax accepts the pair in either order and rejects a gate listing the same qubit
            // twice.
            const bool on_pair = qubits.size() == 2 && std::minmax(qubits[0], qubits[1]) == std::minmax(q0, q1) &&
                                 qubits[0] != qubits[1];
            if (!on_pair)
                throw std::runtime_error("unitary_synthesis error");
            g = gate.matrix(true);
        }
        u = g * u;
    }
    return u;
}

// Each block's replacement goes in at its last two-qubit node in node_ids order, or its first node
// if it has none. Then every node of each replaced block is removed. Blocks with no replacement
// are skipped, and if none remain the DAG is untouched and false is returned.
bool replace_blocks(DAGQCircuit& dag, const std::vector<Block2q>& blocks,
                    const std::vector<std::optional<std::vector<QGate>>>& replacements)
{
    std::map<size_t, std::vector<QGate>> inserts;
    std::vector<size_t> removal;
    for (size_t j = 0; j < blocks.size() && j < replacements.size(); ++j) {
        if (!replacements[j])
            continue;
        const Block2q& block = blocks[j];
        size_t anchor = block.node_ids.at(0);
        for (size_t id : block.node_ids)
            if (dag.node_index.at(id)->gate.qubits_num() == 2)
                anchor = id;
        if (!replacements[j]->empty()) {
            std::vector<QGate>& list = inserts[anchor];
            list.insert(list.end(), replacements[j]->begin(), replacements[j]->end());
        }
        removal.insert(removal.end(), block.node_ids.begin(), block.node_ids.end());
    }
    if (removal.empty())
        return false;
    // Inserts are keyed by ids of block nodes, so they are done before those nodes are removed.
    dag.batch_insert(inserts);
    dag.remove_vertexs_need_build(removal);
    dag.build();
    dag.reallocate_index();
    return true;
}

} // namespace Korvex3
