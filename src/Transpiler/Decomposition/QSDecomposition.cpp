#include "Transpiler/Decomposition/QSDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/CPUQVM/TeamProduct.h"
#include "Transpiler/Decomposition/NearUnitary.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Utils/UniformlyControlledGates.h"

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <iostream>
#include <stdexcept>

namespace Korvex3 {

namespace {

using Complex = std::complex<double>;

/// Unitarity of the input and of the demultiplexing factors.
constexpr double kUnitaryPrecision = 1e-6;
/// Per-entry distance of a level's matrix from the identity below which it is skipped.
constexpr double kIdentityTolerance = 1e-7;
/// |x|² of off-diagonal block entries below which a matrix counts as block diagonal.
constexpr double kBlockTolerance = 1e-16;
/// Per-entry tolerance of the reconstruction checks.
constexpr double kRebuildTolerance = 0.01;

bool is_identity(const Eigen::MatrixXcd& m)
{
    if (m.rows() != m.cols() || !m.allFinite())
        return false;
    for (Eigen::Index j = 0; j < m.cols(); ++j)
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            if (std::abs(m(i, j) - (i == j ? 1.0 : 0.0)) > kIdentityTolerance)
                return false;
    return true;
}

bool is_block_diagonal(const Eigen::MatrixXcd& m, Eigen::Index h)
{
    const Eigen::Index r = m.rows();
    for (Eigen::Index i = 0; i < h; ++i)
        for (Eigen::Index j = 0; j < h; ++j)
            if (std::norm(m(r - h + i, j)) > kBlockTolerance || std::norm(m(i, r - h + j)) > kBlockTolerance)
                return false;
    return true;
}

bool is_square_unitary(const Eigen::MatrixXcd& m)
{
    return m.rows() == m.cols() && m.isUnitary(kUnitaryPrecision);
}

/// Finite, of the same shape, and every entry within the rebuild tolerance.
bool rebuilds(const Eigen::MatrixXcd& rebuilt, const Eigen::MatrixXcd& target)
{
    if (!rebuilt.allFinite() || rebuilt.rows() != target.rows() || rebuilt.cols() != target.cols())
        return false;
    return rebuilt.size() == 0 || (rebuilt - target).cwiseAbs().maxCoeff() <= kRebuildTolerance;
}

bool exactly_hermitian(const Eigen::MatrixXcd& m)
{
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j)
            if (m(i, j) != std::conj(m(j, i)))
                return false;
    return true;
}

std::vector<size_t> without_last(const std::vector<size_t>& qubits)
{
    return {qubits.begin(), qubits.end() - 1};
}

} // namespace

QSDecomposition::QSDecomposition() : two_qubit(&TwoQubitBasisDecomposer::getInstance()) {}

QSDecomposition::QSDecomposition(DecompositionMode mode, bool keep_order, const TwoQubitBasisDecomposer& two_qubit)
    : mode(mode), keep_order(keep_order), two_qubit(&two_qubit)
{
}

QCircuit QSDecomposition::synthesize_qcircuit(const Eigen::MatrixXcd& matrix, const std::vector<size_t>& qubits,
                                              DecompositionMode mode, bool keep_order)
{
    if (mode != DecompositionMode::QSD && mode != DecompositionMode::CSD)
        throw std::runtime_error("supports qsd or csd");
    std::vector<size_t> sorted = qubits;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::runtime_error("input repeated qubits, need check");
    const auto rows = static_cast<size_t>(matrix.rows());
    // An empty matrix has no qubit count at all.
    if (rows == 0)
        throw std::runtime_error("matrix dim need 2**qnum");
    const size_t n = static_cast<size_t>(std::bit_width(rows)) - 1;
    if (qubits.size() != n)
        throw std::runtime_error("matrix dim not matching qubits size");
    if (rows != (size_t{1} << n))
        throw std::runtime_error("matrix dim need 2**qnum");
    if (!is_square_unitary(matrix))
        throw std::runtime_error("is not a unitary matrix");

    std::vector<size_t> order = qubits;
    if (!keep_order)
        std::reverse(order.begin(), order.end());
    this->mode = mode;
    this->keep_order = keep_order;
    // A 1×1 unitary is a global phase: nothing to emit.
    if (rows == 1)
        return QCircuit();
    return _decompose(matrix, order);
}

QCircuit QSDecomposition::_decompose(const Eigen::MatrixXcd& target, const std::vector<size_t>& qubits)
{
    // Every level works on a unitary: the factors of the level above are off
    // by their solvers' rounding, which would otherwise grow level by level
    // until a 4×4 block is refused.
    const Eigen::MatrixXcd matrix = project_near_unitary(target);
    // A plain circuit, so that only the qubits the gates touch are registered.
    QCircuit result;
    const Eigen::Index r = matrix.rows();
    if (r <= 1 || is_identity(matrix))
        return result;
    if (r == 4) {
        result << two_qubit->decompose(matrix, qubits);
        return result;
    }
    if (r == 2) {
        result << U4_from_matrix(qubits[0], matrix);
        return result;
    }
    const Eigen::Index h = r / 2;
    if (is_block_diagonal(matrix, h))
        return _demultiplex({matrix.topLeftCorner(h, h), matrix.bottomRightCorner(h, h)}, qubits);

    Eigen::MatrixXcd l1, l2, r1, r2;
    std::vector<double> thetas;
    _cosine_sine_decomposition(matrix, l1, l2, thetas, r1, r2);
    std::vector<double> angles;
    angles.reserve(thetas.size());
    for (double t : thetas)
        angles.push_back(2 * t);
    // Time order: the right factors act first.
    result << _demultiplex({r1, r2}, qubits);
    result << ucry_decomposition(without_last(qubits), qubits.back(), std::move(angles));
    result << _demultiplex({l1, l2}, qubits);
    return result;
}

QCircuit QSDecomposition::_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks, const std::vector<size_t>& qubits)
{
    switch (mode) {
    case DecompositionMode::QSD:
        return _qs_demultiplex(blocks, qubits);
    case DecompositionMode::CSD:
        if (!blocks.empty() && blocks.front().rows() == 2)
            return uc_decomposition(std::vector<size_t>(qubits.begin() + 1, qubits.end()), qubits.front(), blocks,
                                    false);
        return _cs_demultiplex(blocks, qubits);
    }
    KORVEX_REPORT_THROW("QSDecomposition DecompositionMode error.");
}

void QSDecomposition::_cosine_sine_decomposition(const Eigen::MatrixXcd& U, Eigen::MatrixXcd& L1,
                                                 Eigen::MatrixXcd& L2, std::vector<double>& thetas,
                                                 Eigen::MatrixXcd& R1, Eigen::MatrixXcd& R2)
{
    const Eigen::Index h = U.rows() / 2;
    const Eigen::MatrixXcd a00 = U.topLeftCorner(h, h);
    const Eigen::MatrixXcd a01 = U.topRightCorner(h, h);
    const Eigen::MatrixXcd a10 = U.bottomLeftCorner(h, h);
    const Eigen::MatrixXcd a11 = U.bottomRightCorner(h, h);

    // A00 = L1·Cos·R1 with the cosines ascending.
    Eigen::JacobiSVD<Eigen::MatrixXcd> svd(a00, Eigen::ComputeFullU | Eigen::ComputeFullV);
    L1 = svd.matrixU().rowwise().reverse();
    const Eigen::VectorXd cosines = svd.singularValues().reverse();
    R1 = svd.matrixV().rowwise().reverse().adjoint();

    // A10·R1† = L2·Sin: its columns are orthogonal, so the triangular factor is diagonal.
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(kernels::team_product(a10, R1.adjoint()));
    L2 = qr.householderQ() * Eigen::MatrixXcd::Identity(h, h);
    Eigen::MatrixXcd t = qr.matrixQR().triangularView<Eigen::Upper>();
    if ((t.imag().array().abs() > 1e-12).any()) {
        for (Eigen::Index j = 0; j < h; ++j) {
            const Complex z = t(j, j);
            const double modulus = std::abs(z);
            if (modulus > 1e-11) {
                t(j, j) = modulus;
                L2.col(j) *= z / modulus;
            }
        }
    }
    Eigen::MatrixXd sines = t.real();
    for (Eigen::Index i = 0; i < h; ++i) {
        if (sines(i, i) < 0) {
            sines(i, i) = -sines(i, i);
            L2.col(i) = -L2.col(i);
        }
    }

    // Each row of R2 from the better conditioned of its two equations.
    R2.resize(h, h);
    const Eigen::MatrixXcd from_a01 = kernels::team_product(L1.adjoint(), a01);
    const Eigen::MatrixXcd from_a11 = kernels::team_product(L2.adjoint(), a11);
    for (Eigen::Index i = 0; i < h; ++i) {
        if (sines(i, i) > cosines(i))
            R2.row(i) = -from_a01.row(i) / sines(i, i);
        else
            R2.row(i) = from_a11.row(i) / cosines(i);
    }
    // Solved row by row, R2 is unitary only up to the rounding of the division.
    R2 = project_near_unitary(R2);
    for (Eigen::Index i = 0; i < h; ++i)
        thetas.push_back(std::atan2(sines(i, i), cosines(i)));

    const Eigen::MatrixXcd cos_m = cosines.cast<Complex>().asDiagonal();
    const Eigen::MatrixXcd sin_m = sines.cast<Complex>();
    Eigen::MatrixXcd rebuilt(2 * h, 2 * h);
    using kernels::team_product;
    rebuilt << team_product(team_product(L1, cos_m), R1), -team_product(team_product(L1, sin_m), R2),
        team_product(team_product(L2, sin_m), R1), team_product(team_product(L2, cos_m), R2);
    if (!rebuilds(rebuilt, U))
        KORVEX_REPORT_THROW("csd fail!");
}

QCircuit QSDecomposition::_qs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                                          const std::vector<size_t>& qubits)
{
    if (blocks.size() != 2)
        throw std::runtime_error("um_vec size != 2 ");
    const Eigen::MatrixXcd& u0 = blocks[0];
    const Eigen::MatrixXcd& u1 = blocks[1];

    // U0·U1† = V·D²·V†, so that U0 = V·D·W and U1 = V·D†·W with W = D·V†·U1.
    const Eigen::MatrixXcd m = kernels::team_product(u0, u1.adjoint());
    Eigen::MatrixXcd v;
    Eigen::VectorXcd d;
    if (exactly_hermitian(m)) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(m, Eigen::ComputeEigenvectors);
        v = solver.eigenvectors();
        d = solver.eigenvalues().cast<Complex>().cwiseSqrt();
    } else {
        Eigen::ComplexEigenSolver<Eigen::MatrixXcd> solver(m, true);
        v = solver.eigenvectors();
        d = solver.eigenvalues().cwiseSqrt();
    }
    if (!is_square_unitary(v)) {
        std::cout << "need closest unitary\n";
        Eigen::BDCSVD<Eigen::MatrixXcd> svd(v, Eigen::ComputeThinU | Eigen::ComputeThinV);
        v = svd.matrixU() * svd.matrixV().adjoint();
    } else {
        // Close eigenvalues leave the eigenvectors slightly skew; W is built on
        // the unitary V so that V·D†·W stays U1.
        v = project_near_unitary(v);
    }
    const Eigen::MatrixXcd w = kernels::team_product(Eigen::MatrixXcd(d.asDiagonal() * v.adjoint()), u1);
    if (!is_square_unitary(v) || !is_square_unitary(w) ||
        !rebuilds(kernels::team_product(Eigen::MatrixXcd(v * d.asDiagonal()), w), u0) ||
        !rebuilds(kernels::team_product(Eigen::MatrixXcd(v * d.conjugate().asDiagonal()), w), u1))
        KORVEX_REPORT_THROW("Demultiplexing of unitary not correct!");

    // RZ(−2·arg d) = diag(d, d̄) on the select qubit.
    std::vector<double> angles;
    angles.reserve(static_cast<size_t>(d.size()));
    for (Eigen::Index k = 0; k < d.size(); ++k)
        angles.push_back(-2 * std::arg(d(k)));
    const std::vector<size_t> rest = without_last(qubits);
    QCircuit result;
    result << _decompose(w, rest);
    result << ucrz_decomposition(rest, qubits.back(), std::move(angles));
    result << _decompose(v, rest);
    return result;
}

QCircuit QSDecomposition::_cs_demultiplex(const std::vector<Eigen::MatrixXcd>& blocks,
                                          const std::vector<size_t>& qubits)
{
    std::vector<Eigen::MatrixXcd> right;
    std::vector<Eigen::MatrixXcd> left;
    std::vector<double> angles;
    for (const Eigen::MatrixXcd& block : blocks) {
        Eigen::MatrixXcd l1, l2, r1, r2;
        std::vector<double> thetas;
        _cosine_sine_decomposition(block, l1, l2, thetas, r1, r2);
        right.push_back(std::move(r1));
        right.push_back(std::move(r2));
        for (double t : thetas)
            angles.push_back(2 * t);
        left.push_back(std::move(l1));
        left.push_back(std::move(l2));
    }
    QCircuit result;
    result << _demultiplex(right, qubits);
    // The rotation acts on the most significant qubit of the blocks, which becomes
    // the least significant select qubit of the next level.
    const size_t select_bits = static_cast<size_t>(std::bit_width(right.size())) - 1;
    const size_t rotated = qubits[qubits.size() - select_bits];
    std::vector<size_t> controls = qubits;
    controls.erase(std::find(controls.begin(), controls.end(), rotated));
    result << ucry_decomposition(std::move(controls), rotated, std::move(angles));
    result << _demultiplex(left, qubits);
    return result;
}

} // namespace Korvex3
