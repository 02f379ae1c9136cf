#pragma once
// Independent dense reference for the kernel tests: full register operators
// built from Kronecker products of 2x2 factors, gate matrices written out
// from their definitions, and seeded random states and unitaries.

#include "DenseMatrices.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace Korvex3::testing {

using cd = std::complex<double>;
using Flat = std::vector<cd>;

inline Eigen::MatrixXcd unit2(int r, int c)
{
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Zero(2, 2);
    u(r, c) = 1.0;
    return u;
}

/// Flat row-major matrix as an Eigen matrix.
inline Eigen::MatrixXcd to_matrix(const Flat& f)
{
    const auto d = static_cast<Eigen::Index>(std::lround(std::sqrt(static_cast<double>(f.size()))));
    Eigen::MatrixXcd m(d, d);
    for (Eigen::Index r = 0; r < d; ++r)
        for (Eigen::Index c = 0; c < d; ++c)
            m(r, c) = f[static_cast<size_t>(r * d + c)];
    return m;
}

inline Flat to_flat(const Eigen::MatrixXcd& m)
{
    Flat f;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            f.push_back(m(r, c));
    return f;
}

/// Operator on n qubits that applies `m` to `local` (local[j] is bit j of m's
/// index) where every control is 1, and the identity elsewhere. It is built in
/// a relabelled register whose low bits are the local qubits, then the
/// controls, then the rest, as I + I_rest (x) |1><1|^(x)c (x) (m - I), and
/// carried to the real qubit labels by the permutation of basis states.
inline Eigen::MatrixXcd expand(const Eigen::MatrixXcd& m, const std::vector<size_t>& local,
                               const std::vector<size_t>& controls, size_t n)
{
    std::vector<size_t> order = local;
    order.insert(order.end(), controls.begin(), controls.end());
    for (size_t q = 0; q < n; ++q)
        if (std::find(order.begin(), order.end(), q) == order.end())
            order.push_back(q);

    const Eigen::Index d = m.rows();
    Eigen::MatrixXcd core = m - Eigen::MatrixXcd::Identity(d, d);
    for (size_t j = 0; j < controls.size(); ++j)
        core = kron(unit2(1, 1), core);
    const Eigen::Index rest = Eigen::Index{1} << (n - local.size() - controls.size());
    const Eigen::Index dim = Eigen::Index{1} << n;
    const Eigen::MatrixXcd relabelled =
        Eigen::MatrixXcd::Identity(dim, dim) + kron(Eigen::MatrixXcd::Identity(rest, rest), core);

    // Relabelled basis state v is the state whose qubit order[j] is bit j of v.
    std::vector<Eigen::Index> label(static_cast<size_t>(dim));
    for (Eigen::Index v = 0; v < dim; ++v) {
        Eigen::Index p = 0;
        for (size_t j = 0; j < n; ++j)
            p |= ((v >> j) & 1) << order[j];
        label[static_cast<size_t>(v)] = p;
    }
    Eigen::MatrixXcd full(dim, dim);
    for (Eigen::Index r = 0; r < dim; ++r)
        for (Eigen::Index c = 0; c < dim; ++c)
            full(label[static_cast<size_t>(r)], label[static_cast<size_t>(c)]) = relabelled(r, c);
    return full;
}

inline Eigen::VectorXcd random_state(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    Eigen::VectorXcd v(Eigen::Index{1} << n);
    for (Eigen::Index i = 0; i < v.size(); ++i)
        v(i) = cd(g(rng), g(rng));
    return v / v.norm();
}

inline Eigen::MatrixXcd random_unitary(Eigen::Index d, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    Eigen::MatrixXcd a(d, d);
    for (Eigen::Index i = 0; i < d; ++i)
        for (Eigen::Index j = 0; j < d; ++j)
            a(i, j) = cd(g(rng), g(rng));
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(a);
    return qr.householderQ() * Eigen::MatrixXcd::Identity(d, d);
}

inline std::vector<cd> to_std(const Eigen::VectorXcd& v)
{
    return std::vector<cd>(v.data(), v.data() + v.size());
}

/// Largest entry-wise distance between a store's amplitudes and a reference.
template <class Vec>
double max_distance(const Vec& amplitudes, const Eigen::VectorXcd& expected)
{
    double worst = 0.0;
    for (Eigen::Index i = 0; i < expected.size(); ++i) {
        const auto& a = amplitudes[static_cast<size_t>(i)];
        worst = std::max(worst, std::abs(cd(a.real(), a.imag()) - expected(i)));
    }
    return worst;
}

// ---- gate matrices from their definitions ------------------------------------

inline const cd kI(0.0, 1.0);

inline Flat rx(double t) { return {std::cos(t / 2), -kI * std::sin(t / 2), -kI * std::sin(t / 2), std::cos(t / 2)}; }
inline Flat ry(double t) { return {std::cos(t / 2), -std::sin(t / 2), std::sin(t / 2), std::cos(t / 2)}; }
inline Flat rz(double t) { return {std::exp(-kI * t / 2.0), 0.0, 0.0, std::exp(kI * t / 2.0)}; }
inline Flat phase(double t) { return {1.0, 0.0, 0.0, std::exp(kI * t)}; }
inline Flat u3(double t, double p, double l)
{
    return {std::cos(t / 2), -std::exp(kI * l) * std::sin(t / 2), std::exp(kI * p) * std::sin(t / 2),
            std::exp(kI * (p + l)) * std::cos(t / 2)};
}

/// exp(-i t/2 A (x) B) for Paulis with A on the high and B on the low local bit.
inline Flat two_pauli_rotation(const Eigen::MatrixXcd& high, const Eigen::MatrixXcd& low, double t)
{
    const Eigen::MatrixXcd p = kron(high, low);
    return to_flat(std::cos(t / 2) * Eigen::MatrixXcd::Identity(4, 4) - kI * std::sin(t / 2) * p);
}

} // namespace Korvex3::testing
