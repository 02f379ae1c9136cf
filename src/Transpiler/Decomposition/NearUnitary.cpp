#include "Transpiler/Decomposition/NearUnitary.h"

#include "Core/QuantumMachine/CPUQVM/TeamProduct.h"

namespace Korvex3 {

namespace {

/// Deviation up to which a target counts as unitary, as the synthesisers' input checks.
constexpr double kNearTolerance = 1e-6;
/// Deviation below which a matrix is left as it is: rounding of a unitary's own products.
constexpr double kRoundingTolerance = 1e-13;
/// Each step takes the deviation δ to about 3δ²/4: from 1e-6, three steps reach rounding.
constexpr int kMaxSteps = 4;

/// a·b: on the team for the matrices of the Shannon recursion, in place for 4 × 4 ones.
template <class Matrix, class Lhs, class Rhs>
Matrix times(const Lhs& a, const Rhs& b)
{
    if constexpr (Matrix::RowsAtCompileTime == Eigen::Dynamic)
        return kernels::team_product(a, b);
    else
        return a * b;
}

/// m†·m − I.
template <class Matrix>
Matrix gram_defect(const Matrix& m)
{
    Matrix e = times<Matrix>(m.adjoint(), m);
    e.diagonal().array() -= 1.0;
    return e;
}

template <class Matrix>
Matrix project(const Matrix& m)
{
    if (m.rows() != m.cols() || m.size() == 0 || !m.allFinite())
        return m;
    Matrix defect = gram_defect(m);
    double deviation = defect.cwiseAbs().maxCoeff();
    if (deviation <= kRoundingTolerance || deviation > kNearTolerance)
        return m;
    // Newton–Schulz steps x ← x·(3I − x†x)/2 keep the singular vectors and send
    // every singular value σ to σ(3 − σ²)/2, quadratically to 1: the limit is the
    // polar factor W·V†, reached with matrix products alone, far cheaper than an
    // SVD on the large blocks of the Shannon recursion.
    Matrix x = m;
    for (int step = 0; step < kMaxSteps; ++step) {
        const Matrix correction = times<Matrix>(x, defect);
        x -= 0.5 * correction;
        // The step after the one that went below 1e-13 reaches rounding.
        if (deviation <= kRoundingTolerance)
            break;
        defect = gram_defect(x);
        deviation = defect.cwiseAbs().maxCoeff();
    }
    return x;
}

} // namespace

Eigen::MatrixXcd project_near_unitary(const Eigen::MatrixXcd& m)
{
    return project(m);
}

Eigen::Matrix4cd project_near_unitary(const Eigen::Matrix4cd& m)
{
    return project(m);
}

} // namespace Korvex3
