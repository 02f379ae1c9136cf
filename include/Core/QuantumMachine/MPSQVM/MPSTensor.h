#pragma once
/// One site (or a contracted run of neighbouring sites) of the
/// matrix-product-state backend, in Vidal form: one matrix per value of the
/// physical index, rows over the left bond and columns over the right bond.

#include "Core/EigenLayout.h"

#include <Eigen/Core>

#include <complex>
#include <vector>

namespace Korvex3 {

/// Dense complex matrix stored row-major, as the backend's matrices are.
using MPSMatrix = Eigen::Matrix<std::complex<double>, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
/// Bond values (Schmidt values) of one bond, non-increasing.
using MPSBondValues = Eigen::VectorXd;

/// True for the neutral bond value [1.0], which every operation treats as
/// "change nothing".
bool is_neutral_bond(const MPSBondValues& lambda);

/// Matrices of one site (two entries, qubit value 0 then 1) or of k contracted
/// sites (2^k entries; the leftmost site is the most significant bit of the
/// entry index). All entries share the shape of entry 0; the operations below
/// refuse a tensor whose entries differ in shape, with `std::runtime_error`
/// "<op>: entry <i> of <tensor> is r x c, entry 0 is r0 x c0".
class MPS_Tensor {
public:
    MPS_Tensor() = default;
    explicit MPS_Tensor(std::vector<MPSMatrix> matrices) : data(std::move(matrices)) {}

    std::vector<MPSMatrix> data;

    /// Scales columns (`right`) or rows (otherwise) of every entry by the bond
    /// values, multiplying or dividing. The neutral bond, an empty tensor or an
    /// entry 0 without rows or columns leave the tensor alone. Throws
    /// std::runtime_error, the tensor unchanged, when lambda holds fewer values
    /// than the scaled dimension.
    void handle_gamma_by_lambda(const MPSBondValues& lambda, bool right, bool multiply);

    /// left·diag(lambda)·right for every pair of entries: entry i*|right| + j is
    /// left_i·diag(lambda)·right_j. Throws std::runtime_error when the columns of
    /// left do not meet the rows of right or lambda is too short for them.
    static MPS_Tensor contract(const MPS_Tensor& left, const MPSBondValues& lambda, const MPS_Tensor& right);

    /// result = sum_i left_i·right_i (nothing conjugated). Throws
    /// std::runtime_error "left_columns != right_rows" or "left_size != right_size"
    /// (and, before them, for a tensor without entries) without touching `result`.
    static void contract_2_dimensions(const MPS_Tensor& left, const MPS_Tensor& right, MPSMatrix& result);

    /// Splits a two-site tensor (entries indexed 2*s_left + s_right) by a thin
    /// SVD, keeping singular values strictly above 1e-9. On failure (nothing kept,
    /// non-finite input or output) reports and throws "svd  error" and leaves
    /// the outputs as they were; a theta of other than four entries is refused
    /// with std::runtime_error before that.
    static void decompose(MPS_Tensor& theta, MPS_Tensor& left, MPSBondValues& lambda, MPS_Tensor& right);
};

} // namespace Korvex3
