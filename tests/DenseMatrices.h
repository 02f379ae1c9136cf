#pragma once
// Small dense matrices shared by the test programs, written out from their
// definitions so that the library is checked against something it did not build.

#include <Eigen/Core>

#include <complex>
#include <cstddef>
#include <vector>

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

/// `m` (its bit k = qubit `qubits[k]`) placed into an `n`-qubit register,
/// the identity on the qubits it does not name; qubit q is bit q of the index.
inline Eigen::MatrixXcd embed_in_order(const Eigen::MatrixXcd& m, const std::vector<size_t>& qubits, size_t n)
{
    const size_t dim = size_t{1} << n;
    size_t mask = 0;
    for (size_t q : qubits)
        mask |= size_t{1} << q;
    const auto sub = [&qubits](size_t index) {
        size_t s = 0;
        for (size_t k = 0; k < qubits.size(); ++k)
            s |= ((index >> qubits[k]) & 1) << k;
        return s;
    };
    Eigen::MatrixXcd full = Eigen::MatrixXcd::Zero(dim, dim);
    for (size_t r = 0; r < dim; ++r)
        for (size_t c = 0; c < dim; ++c)
            if ((r & ~mask) == (c & ~mask))
                full(r, c) = m(sub(r), sub(c));
    return full;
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
