#pragma once
// Matrix checks and reference matrices for the gate-matrix tests, built
// from their physical definitions independently of the library.

#include "DenseMatrices.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

namespace Korvex3::testing {

using cd = std::complex<double>;

inline Eigen::Matrix2cd pauli_i() { return Eigen::Matrix2cd::Identity(); }

inline Eigen::Matrix2cd pauli_x()
{
    Eigen::Matrix2cd m;
    m << 0, 1, 1, 0;
    return m;
}

inline Eigen::Matrix2cd pauli_y()
{
    Eigen::Matrix2cd m;
    m << 0, cd(0, -1), cd(0, 1), 0;
    return m;
}

inline Eigen::Matrix2cd pauli_z()
{
    Eigen::Matrix2cd m;
    m << 1, 0, 0, -1;
    return m;
}

inline Eigen::Matrix2cd hadamard() { return (pauli_x() + pauli_z()) / std::sqrt(2.0); }

/// |1⟩⟨1|
inline Eigen::Matrix2cd projector_one()
{
    Eigen::Matrix2cd m = Eigen::Matrix2cd::Zero();
    m(1, 1) = 1;
    return m;
}

/// exp(−iθ/2·P) for a Pauli matrix P (P² = I).
inline Eigen::MatrixXcd pauli_rotation(const Eigen::MatrixXcd& pauli, double theta)
{
    const auto n = pauli.rows();
    return std::cos(theta / 2) * Eigen::MatrixXcd::Identity(n, n) - cd(0, 1) * std::sin(theta / 2) * pauli;
}

/// ⊗ over `qubits` in ascending order (the smallest qubit is the least
/// significant bit) of the operator given for each qubit, identity elsewhere.
inline Eigen::MatrixXcd on_qubits(std::vector<size_t> qubits, const std::map<size_t, Eigen::Matrix2cd>& ops)
{
    std::sort(qubits.begin(), qubits.end());
    Eigen::MatrixXcd out = Eigen::MatrixXcd::Identity(1, 1);
    for (auto it = qubits.rbegin(); it != qubits.rend(); ++it) {
        const auto found = ops.find(*it);
        out = kron(out, found == ops.end() ? Eigen::MatrixXcd(pauli_i()) : Eigen::MatrixXcd(found->second));
    }
    return out;
}

/// The one-qubit `u` on `target` where every control is 1, identity elsewhere:
/// 1 − P + P·U with P the projector on all controls being 1.
inline Eigen::MatrixXcd controlled_reference(const Eigen::Matrix2cd& u, size_t target, const std::vector<size_t>& controls)
{
    std::vector<size_t> all = controls;
    all.push_back(target);
    std::map<size_t, Eigen::Matrix2cd> projector, applied;
    for (size_t c : controls) {
        projector[c] = projector_one();
        applied[c] = projector_one();
    }
    applied[target] = u;
    return on_qubits(all, {}) - on_qubits(all, projector) + on_qubits(all, applied);
}

/// The two-qubit SWAP, built from its definition.
inline Eigen::Matrix4cd swap_reference()
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = m(1, 2) = m(2, 1) = m(3, 3) = 1;
    return m;
}

/// A Haar-ish random 2×2 unitary from a fixed engine.
inline Eigen::Matrix2cd random_unitary2(std::mt19937_64& engine)
{
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    const double a = angle(engine), b = angle(engine), c = angle(engine), d = angle(engine);
    const Eigen::Matrix2cd rz_b = Eigen::Matrix2cd(pauli_rotation(pauli_z(), b));
    const Eigen::Matrix2cd ry_c = Eigen::Matrix2cd(pauli_rotation(pauli_y(), c));
    const Eigen::Matrix2cd rz_d = Eigen::Matrix2cd(pauli_rotation(pauli_z(), d));
    return std::exp(cd(0, a)) * rz_b * ry_c * rz_d;
}

inline ::testing::AssertionResult is_near(const Eigen::MatrixXcd& actual, const Eigen::MatrixXcd& expected,
                                          double tolerance = 1e-12)
{
    if (actual.rows() != expected.rows() || actual.cols() != expected.cols())
        return ::testing::AssertionFailure() << "size " << actual.rows() << "x" << actual.cols() << " instead of "
                                             << expected.rows() << "x" << expected.cols();
    const double diff = (actual - expected).cwiseAbs().maxCoeff();
    if (diff > tolerance)
        return ::testing::AssertionFailure() << "max difference " << diff << "\nactual:\n"
                                             << actual << "\nexpected:\n"
                                             << expected;
    return ::testing::AssertionSuccess();
}

/// Every entry equal to the last bit (real and imaginary parts alike).
inline ::testing::AssertionResult is_bit_equal(const Eigen::MatrixXcd& actual, const Eigen::MatrixXcd& expected)
{
    if (actual.rows() != expected.rows() || actual.cols() != expected.cols())
        return ::testing::AssertionFailure() << "size " << actual.rows() << "x" << actual.cols() << " instead of "
                                             << expected.rows() << "x" << expected.cols();
    for (Eigen::Index r = 0; r < actual.rows(); ++r)
        for (Eigen::Index c = 0; c < actual.cols(); ++c)
            if (actual(r, c).real() != expected(r, c).real() || actual(r, c).imag() != expected(r, c).imag())
                return ::testing::AssertionFailure()
                       << "entry (" << r << ", " << c << ") is " << actual(r, c) << " instead of " << expected(r, c);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult is_unitary(const Eigen::MatrixXcd& m, double tolerance = 1e-12)
{
    if (m.rows() != m.cols())
        return ::testing::AssertionFailure() << "not square";
    return is_near(m * m.adjoint(), Eigen::MatrixXcd::Identity(m.rows(), m.rows()), tolerance);
}

} // namespace Korvex3::testing
