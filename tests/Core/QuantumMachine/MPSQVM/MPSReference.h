#pragma once
// Dense state-vector reference for the matrix-product-state tests: a gate
// matrix applied to a full vector by direct index arithmetic (the first listed
// qubit is the most significant bit of the gate's index), seeded random
// unitaries, and a few chain checks.

#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

namespace Korvex3::testing {

using cd = std::complex<double>;
using CVec = std::vector<cd>;

/// Applies the 2^k x 2^k `u` to `qubits` of a full vector (bit q = qubit q).
inline CVec dense_apply(const CVec& v, const Eigen::MatrixXcd& u, const std::vector<size_t>& qubits)
{
    const size_t k = qubits.size();
    CVec out(v.size(), 0.0);
    for (size_t i = 0; i < v.size(); ++i) {
        size_t rest = i;
        size_t local = 0;
        for (size_t j = 0; j < k; ++j) {
            local |= ((i >> qubits[j]) & 1U) << (k - 1 - j);
            rest &= ~(size_t{1} << qubits[j]);
        }
        for (size_t l = 0; l < (size_t{1} << k); ++l) {
            size_t src = rest;
            for (size_t j = 0; j < k; ++j)
                src |= ((l >> (k - 1 - j)) & 1U) << qubits[j];
            out[i] += u(static_cast<Eigen::Index>(local), static_cast<Eigen::Index>(l)) * v[src];
        }
    }
    return out;
}

/// Identity on controls + targets with `u` acting when every control is 1.
inline Eigen::MatrixXcd controlled(const Eigen::MatrixXcd& u, size_t controls)
{
    const Eigen::Index dim = u.rows() << controls;
    Eigen::MatrixXcd e = Eigen::MatrixXcd::Identity(dim, dim);
    e.bottomRightCorner(u.rows(), u.cols()) = u;
    return e;
}

inline Eigen::MatrixXcd random_unitary(Eigen::Index dim, std::mt19937_64& rng)
{
    std::normal_distribution<double> g;
    Eigen::MatrixXcd a(dim, dim);
    for (Eigen::Index i = 0; i < a.size(); ++i)
        a.data()[i] = cd(g(rng), g(rng));
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(a);
    return qr.householderQ();
}

/// k distinct qubits of 0 .. n-1 in random order.
inline std::vector<size_t> random_qubits(size_t n, size_t k, std::mt19937_64& rng)
{
    std::vector<size_t> q(n);
    std::iota(q.begin(), q.end(), size_t{0});
    std::shuffle(q.begin(), q.end(), rng);
    q.resize(k);
    return q;
}

inline std::vector<cd> to_flat(const Eigen::MatrixXcd& m)
{
    std::vector<cd> f(static_cast<size_t>(m.size()));
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            f[static_cast<size_t>(r * m.cols() + c)] = m(r, c);
    return f;
}

inline CVec basis(size_t n, size_t index)
{
    CVec v(size_t{1} << n, 0.0);
    v[index] = 1.0;
    return v;
}

inline void expect_vectors_near(const CVec& a, const CVec& b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_LE(std::abs(a[i] - b[i]), tol) << "amplitude " << i;
}

/// qubit_location and qubit_ordering are inverse permutations of the right size.
inline ::testing::AssertionResult chain_consistent(const QStateMPS& s)
{
    const size_t n = s.qubits_num;
    if (s.qubit_ordering.size() != n || s.qubit_location.size() != n || s.site_tensors.size() != n ||
        s.lambdas.size() + 1 != n)
        return ::testing::AssertionFailure() << "chain sizes differ from " << n;
    for (size_t site = 0; site < n; ++site) {
        if (s.qubit_ordering[site] >= n || s.qubit_location[s.qubit_ordering[site]] != site)
            return ::testing::AssertionFailure() << "ordering and location disagree at site " << site;
    }
    return ::testing::AssertionSuccess();
}

} // namespace Korvex3::testing

namespace Korvex3::testing {

/// Flat row-major vector as the store's matrix type.
inline MPSMatrix to_matrix_rowmajor(const std::vector<cd>& f)
{
    const auto d = static_cast<Eigen::Index>(std::lround(std::sqrt(static_cast<double>(f.size()))));
    MPSMatrix m(d, d);
    for (Eigen::Index r = 0; r < d; ++r)
        for (Eigen::Index c = 0; c < d; ++c)
            m(r, c) = f[static_cast<size_t>(r * d + c)];
    return m;
}

} // namespace Korvex3::testing

namespace Korvex3::testing {

inline const double kH = 1.0 / std::sqrt(2.0);

inline std::vector<cd> hadamard() { return {kH, kH, kH, -kH}; }
inline std::vector<cd> pauli_x() { return {0, 1, 1, 0}; }
inline std::vector<cd> cnot() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}; }

/// |0...0> on n qubits.
inline QStateMPS zeros(size_t n)
{
    QStateMPS s;
    s.init_state(0, 0, n);
    return s;
}

} // namespace Korvex3::testing
