/*
 * Tensor operations for the matrix-product-state chain. An MPS_Tensor is a list of equally shaped
 * complex matrices, one per physical index value, and a bond is a vector of real weights between
 * two sites. handle_gamma_by_lambda scales rows or columns by a bond. contract joins two tensors
 * across a bond, and decompose splits a four-entry two-site tensor back into two tensors and a new
 * bond by a truncated singular value decomposition. Shape mismatches throw before any arithmetic
 * is done.
 */
#include "Core/QuantumMachine/MPSQVM/MPSTensor.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <Eigen/SVD>
#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Korvex3 {

namespace {

// Singular values at or below this are dropped when decompose sets the new bond size. An exact
// zero, such as the second value of a product state, therefore never becomes a bond index.
constexpr double kSingularCut = 1e-9;

bool all_finite(const Eigen::MatrixXcd& m)
{
    for (Eigen::Index i = 0; i < m.size(); ++i) {
        const auto& x = m.data()[i];
        if (!std::isfinite(x.real()) || !std::isfinite(x.imag()))
            return false;
    }
    return true;
}

/// Every entry of a tensor has the shape of entry 0, which the operations take
/// their row and column counts from.
void require_one_shape(const char* function, const char* name, const MPS_Tensor& t)
{
    for (size_t i = 1; i < t.data.size(); ++i)
        if (t.data[i].rows() != t.data[0].rows() || t.data[i].cols() != t.data[0].cols())
            throw std::runtime_error(fmt::format("{}: entry {} of {} is {} x {}, entry 0 is {} x {}", function, i, name,
                                                 t.data[i].rows(), t.data[i].cols(), t.data[0].rows(),
                                                 t.data[0].cols()));
}

} // namespace

// A bond of the single value 1.0 stands in at the ends of a chain. Scaling by it changes nothing,
// so the operations skip it rather than require one value per row or column.
bool is_neutral_bond(const MPSBondValues& lambda)
{
    return lambda.size() == 1 && lambda[0] == 1.0;
}

void MPS_Tensor::handle_gamma_by_lambda(const MPSBondValues& lambda, bool right, bool multiply)
{
    // A neutral bond or an empty tensor leaves nothing to scale. Otherwise the bond needs a value
    // for each column (right true) or row (right false), and extra values are ignored.
    if (is_neutral_bond(lambda) || data.empty() || data[0].rows() == 0 || data[0].cols() == 0)
        return;
    require_one_shape("handle_gamma_by_lambda", "the tensor", *this);
    const Eigen::Index rows = data[0].rows();
    const Eigen::Index cols = data[0].cols();
    const Eigen::Index scaled = right ? cols : rows;
    if (lambda.size() < scaled)
        throw std::runtime_error(fmt::format("handle_gamma_by_lambda: {} bond values for {} {}", lambda.size(), scaled,
                                             right ? "columns" : "rows"));
    for (auto& m : data) {
        if (right) {
            for (Eigen::Index c = 0; c < cols; ++c)
                m.col(c) = multiply ? (m.col(c) * lambda[c]).eval() : (m.col(c) / lambda[c]).eval();
        } else {
            for (Eigen::Index r = 0; r < rows; ++r)
                m.row(r) = multiply ? (m.row(r) * lambda[r]).eval() : (m.row(r) / lambda[r]).eval();
        }
    }
}

MPS_Tensor MPS_Tensor::contract(const MPS_Tensor& left, const MPSBondValues& lambda, const MPS_Tensor& right)
{
    require_one_shape("contract", "the left tensor", left);
    require_one_shape("contract", "the right tensor", right);
    if (!left.data.empty() && !right.data.empty() && left.data[0].cols() != right.data[0].rows())
        throw std::runtime_error(fmt::format("contract: the left tensor has {} columns, the right tensor {} rows",
                                             left.data[0].cols(), right.data[0].rows()));
    // The bond is multiplied into the columns of a copy of the left tensor. Then each left entry
    // is multiplied by each right entry, left index outer, so two-entry tensors give entry 2*i+j
    // for left i and right j, the layout decompose reads.
    MPS_Tensor scaled = left;
    scaled.handle_gamma_by_lambda(lambda, true, true);
    MPS_Tensor result;
    result.data.reserve(scaled.data.size() * right.data.size());
    for (const auto& l : scaled.data)
        for (const auto& r : right.data)
            result.data.emplace_back(l * r);
    return result;
}

void MPS_Tensor::contract_2_dimensions(const MPS_Tensor& left, const MPS_Tensor& right, MPSMatrix& result)
{
    for (const auto& [t, name] : {std::pair{&left, "left"}, std::pair{&right, "right"}})
        if (t->data.empty())
            throw std::runtime_error(fmt::format("contract_2_dimensions: the {} tensor has no entries", name));
    if (left.data[0].cols() != right.data[0].rows())
        throw std::runtime_error("left_columns != right_rows");
    if (left.data.size() != right.data.size())
        throw std::runtime_error("left_size != right_size");
    require_one_shape("contract_2_dimensions", "the left tensor", left);
    require_one_shape("contract_2_dimensions", "the right tensor", right);
    const Eigen::Index rows = left.data[0].rows();
    const Eigen::Index cols = right.data[0].cols();
    if (result.rows() != rows || result.cols() != cols)
        result.resize(rows, cols);
    // The result is resized only on a shape change, and zeroed because the entry products are
    // added into it.
    result.setZero();
    for (size_t i = 0; i < left.data.size(); ++i)
        result.noalias() += left.data[i] * right.data[i];
}

void MPS_Tensor::decompose(MPS_Tensor& theta, MPS_Tensor& left, MPSBondValues& lambda, MPS_Tensor& right)
{
    if (theta.data.size() != 4)
        throw std::runtime_error(
            fmt::format("decompose: theta holds {} entries, a two-site tensor holds 4", theta.data.size()));
    require_one_shape("decompose", "theta", theta);
    const Eigen::Index dl = theta.data[0].rows();
    const Eigen::Index dr = theta.data[0].cols();
    // The four entries become 2x2 blocks, with rows picked by the left site's index and columns by
    // the right's, matching contract's order 2*i+j. Entry 1 (left 0, right 1) therefore goes top
    // right.
    Eigen::MatrixXcd m(2 * dl, 2 * dr);
    m.topLeftCorner(dl, dr) = theta.data[0];
    m.topRightCorner(dl, dr) = theta.data[1];
    m.bottomLeftCorner(dl, dr) = theta.data[2];
    m.bottomRightCorner(dl, dr) = theta.data[3];

    // A non-finite theta is refused by the decomposition without filling its
    // results, so it is rejected here as the same failure.
    if (!all_finite(m))
        KORVEX_REPORT_THROW("svd  error");
    Eigen::JacobiSVD<Eigen::MatrixXcd> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success)
        KORVEX_REPORT_THROW("svd  error");
    const Eigen::VectorXd& s = svd.singularValues();
    // JacobiSVD orders singular values from largest down, so counting those above the cut and
    // keeping the first chi columns keeps the largest. For a product theta with m = [[1,0],[0,0]]
    // the values are 1 and 0, giving chi = 1.
    Eigen::Index chi = 0;
    for (Eigen::Index i = 0; i < s.size(); ++i)
        if (s[i] > kSingularCut)
            ++chi;
    if (chi == 0 || s.hasNaN() || svd.matrixU().hasNaN() || svd.matrixV().hasNaN())
        KORVEX_REPORT_THROW("svd  error");

    const Eigen::MatrixXcd u = svd.matrixU().leftCols(chi);
    const Eigen::MatrixXcd w = svd.matrixV().leftCols(chi).adjoint();

    // U's top and bottom halves become the left site's two dl x chi entries, and V's adjoint is
    // split by columns into the right site's two chi x dr entries. Every check above throws before
    // any output is written.
    left.data.resize(2);
    left.data[0] = u.topRows(dl);
    left.data[1] = u.bottomRows(dl);
    lambda = s.head(chi);
    right.data.resize(2);
    right.data[0] = w.leftCols(dr);
    right.data[1] = w.rightCols(dr);
}

} // namespace Korvex3
