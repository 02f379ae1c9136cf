#pragma once
// Shorthands and independent dense matrices for the circuit tests.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QProg.h"
#include "DenseMatrices.h"
#include "TestHelpers.h"

#include <Eigen/Dense>

#include <complex>
#include <string>
#include <vector>

namespace Korvex3::testing {

inline QGate make_gate(GateType type, std::vector<size_t> qubits, std::vector<double> params = {})
{
    return QGate(type, std::move(qubits), params);
}

inline QGate make_controlled(GateType type, std::vector<size_t> qubits, std::vector<size_t> controls,
                             std::vector<double> params = {})
{
    return QGate(type, std::move(qubits), std::move(controls), params);
}

/// Compact description of a gate for comparisons: "name[c..|t..]" plus "+" when daggered.
inline std::string describe(const QGate& gate)
{
    std::string s = gate.name() + "[";
    for (size_t c : gate.control_qubits())
        s += std::to_string(c) + ",";
    s += "|";
    for (size_t t : gate.target_qubits())
        s += std::to_string(t) + ",";
    s += "]";
    if (gate.is_dagger())
        s += "+";
    return s;
}

inline std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const auto& g : gates)
        out.push_back(describe(g));
    return out;
}

using Mat = Eigen::MatrixXcd;

/// A one-qubit matrix acting on `target` of an n-qubit register (qubit q is bit q).
inline Mat on_qubit(const Eigen::Matrix2cd& u, size_t target, size_t n)
{
    const size_t dim = size_t{1} << n;
    Mat full = Mat::Zero(dim, dim);
    const size_t bit = size_t{1} << target;
    for (size_t col = 0; col < dim; ++col) {
        const size_t c = (col & bit) ? 1 : 0;
        for (size_t r = 0; r < 2; ++r) {
            const size_t row = r ? (col | bit) : (col & ~bit);
            full(row, col) += u(r, c);
        }
    }
    return full;
}

/// I - P + P·U, with P the projector onto "every control bit is 1"; U must leave the
/// control qubits alone.
inline Mat controlled(const Mat& u, const std::vector<size_t>& controls)
{
    const auto dim = u.rows();
    Mat p = Mat::Zero(dim, dim);
    for (Eigen::Index i = 0; i < dim; ++i) {
        bool all = true;
        for (size_t c : controls)
            all = all && ((static_cast<size_t>(i) >> c) & 1);
        if (all)
            p(i, i) = 1.0;
    }
    return Mat::Identity(dim, dim) - p + p * u;
}

/// Places a gate's expanded matrix (ascending qubit order) into an n-qubit register.
inline Mat embed(const Mat& m, std::vector<size_t> qubits, size_t n)
{
    std::sort(qubits.begin(), qubits.end());
    return embed_in_order(m, qubits, n);
}

/// Product of the expanded matrices of `gates`, applied in list order.
inline Mat unitary_of_gates(const std::vector<QGate>& gates, size_t n)
{
    Mat u = Mat::Identity(size_t{1} << n, size_t{1} << n);
    for (const auto& g : gates)
        u = embed(g.matrix(true), g.qubits(), n) * u;
    return u;
}

namespace dense {
inline Eigen::Matrix2cd h()
{
    const double s = 1.0 / std::sqrt(2.0);
    Eigen::Matrix2cd m;
    m << s, s, s, -s;
    return m;
}
inline Eigen::Matrix2cd x()
{
    Eigen::Matrix2cd m;
    m << 0, 1, 1, 0;
    return m;
}
inline Eigen::Matrix2cd t()
{
    Eigen::Matrix2cd m;
    m << 1, 0, 0, std::polar(1.0, M_PI / 4);
    return m;
}
inline Eigen::Matrix2cd rx(double theta)
{
    const std::complex<double> c = std::cos(theta / 2), s(0, -std::sin(theta / 2));
    Eigen::Matrix2cd m;
    m << c, s, s, c;
    return m;
}
inline Eigen::Matrix2cd ry(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << c, -s, s, c;
    return m;
}
} // namespace dense

} // namespace Korvex3::testing
