#pragma once
// Small dense matrices shared by the test programs, written out from their
// definitions so that the library is checked against something it did not build.

#include <Eigen/Core>

#include <complex>

namespace Korvex3::testing {

/// a ⊗ b: `a` acts on the more significant bits.
inline Eigen::MatrixXcd kron(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    Eigen::MatrixXcd out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j)
            out.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return out;
}

/// The Pauli matrix of 'X', 'Y' or 'Z'; the identity for any other letter.
inline Eigen::Matrix2cd pauli_matrix(char letter)
{
    using C = std::complex<double>;
    Eigen::Matrix2cd m;
    switch (letter) {
    case 'X':
        m << C(0, 0), C(1, 0), C(1, 0), C(0, 0);
        break;
    case 'Y':
        m << C(0, 0), C(0, -1), C(0, 1), C(0, 0);
        break;
    case 'Z':
        m << C(1, 0), C(0, 0), C(0, 0), C(-1, 0);
        break;
    default:
        m = Eigen::Matrix2cd::Identity();
    }
    return m;
}

} // namespace Korvex3::testing
