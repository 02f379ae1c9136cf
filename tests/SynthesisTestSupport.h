#pragma once
// Matrices built independently of the synthesisers: seeded random unitaries,
// matrices a little off unitary and their nearest unitaries, canonical two-qubit
// gates, and the dense product of a circuit's gates over an explicit qubit list.

#include "Core/QuantumCircuit/QCircuit.h"
#include "DenseMatrices.h"

#include <Eigen/Core>
#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SVD>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace Korvex3::testing {

using Complex = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;

/// A random unitary of dimension `dim` from the QR factor of a complex Gaussian matrix.
inline Eigen::MatrixXcd random_unitary(Eigen::Index dim, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Eigen::MatrixXcd z(dim, dim);
    for (Eigen::Index i = 0; i < dim; ++i)
        for (Eigen::Index j = 0; j < dim; ++j)
            z(i, j) = Complex(normal(gen), normal(gen));
    Eigen::HouseholderQR<Eigen::MatrixXcd> qr(z);
    Eigen::MatrixXcd q = qr.householderQ() * Eigen::MatrixXcd::Identity(dim, dim);
    const Eigen::MatrixXcd r = qr.matrixQR().triangularView<Eigen::Upper>();
    for (Eigen::Index j = 0; j < dim; ++j)
        q.col(j) *= r(j, j) / std::abs(r(j, j));
    return q;
}

/// `m` with the real and imaginary part of every entry rounded to `decimals` places,
/// as a matrix printed and read back.
inline Eigen::MatrixXcd rounded(const Eigen::MatrixXcd& m, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    Eigen::MatrixXcd out = m;
    for (Eigen::Index k = 0; k < m.size(); ++k)
        out(k) = Complex(std::round(m(k).real() * scale) / scale, std::round(m(k).imag() * scale) / scale);
    return out;
}

/// `m` with entry (row, col) moved by `delta`.
inline Eigen::MatrixXcd moved(Eigen::MatrixXcd m, Eigen::Index row, Eigen::Index col, Complex delta)
{
    m(row, col) += delta;
    return m;
}

/// The unitary nearest to `m`: W·V† from the singular value decomposition m = W·Σ·V†.
inline Eigen::MatrixXcd polar_factor(const Eigen::MatrixXcd& m)
{
    const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    return svd.matrixU() * svd.matrixV().adjoint();
}

/// exp(i(a·XX + b·YY + c·ZZ)); the three terms commute, and exp(iθ·P⊗P) = cos θ + i sin θ·P⊗P.
inline Eigen::MatrixXcd canonical_gate(double a, double b, double c)
{
    const Complex i(0.0, 1.0);
    Eigen::MatrixXcd out = Eigen::MatrixXcd::Identity(4, 4);
    const double angles[3] = {a, b, c};
    const char letters[3] = {'X', 'Y', 'Z'};
    for (int k = 0; k < 3; ++k) {
        const Eigen::MatrixXcd pp = kron(pauli_matrix(letters[k]), pauli_matrix(letters[k]));
        out = out * (std::cos(angles[k]) * Eigen::MatrixXcd::Identity(4, 4) + i * std::sin(angles[k]) * pp);
    }
    return out;
}

/// (l1 ⊗ r1)·Can(a, b, c)·(l2 ⊗ r2) with random one-qubit factors drawn from `seed`.
inline Eigen::MatrixXcd dressed_canonical(double a, double b, double c, uint32_t seed)
{
    const Eigen::MatrixXcd l1 = random_unitary(2, seed);
    const Eigen::MatrixXcd r1 = random_unitary(2, seed + 1000);
    const Eigen::MatrixXcd l2 = random_unitary(2, seed + 2000);
    const Eigen::MatrixXcd r2 = random_unitary(2, seed + 3000);
    return kron(l1, r1) * canonical_gate(a, b, c) * kron(l2, r2);
}

/// The operator of `gate` over `qubits` (qubits[k] is bit k), from the gate's own
/// ascending-order matrix placed bit by bit.
inline Eigen::MatrixXcd embed_gate(const QGate& gate, const std::vector<size_t>& qubits)
{
    std::vector<size_t> own = gate.qubits();
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::vector<size_t> positions;
    for (size_t q : own) {
        const auto it = std::find(qubits.begin(), qubits.end(), q);
        if (it == qubits.end())
            throw std::logic_error("gate qubit outside the list");
        positions.push_back(static_cast<size_t>(it - qubits.begin()));
    }
    const Eigen::MatrixXcd g = gate.matrix(true);
    const Eigen::Index dim = Eigen::Index{1} << qubits.size();
    const Eigen::Index sub = Eigen::Index{1} << own.size();
    Eigen::MatrixXcd full = Eigen::MatrixXcd::Zero(dim, dim);
    for (Eigen::Index col = 0; col < dim; ++col) {
        Eigen::Index s = 0;
        Eigen::Index rest = col;
        for (size_t j = 0; j < positions.size(); ++j) {
            s |= ((col >> positions[j]) & 1) << j;
            rest &= ~(Eigen::Index{1} << positions[j]);
        }
        for (Eigen::Index r = 0; r < sub; ++r) {
            Eigen::Index row = rest;
            for (size_t j = 0; j < positions.size(); ++j)
                row |= ((r >> j) & 1) << positions[j];
            full(row, col) = g(r, s);
        }
    }
    return full;
}

/// The circuit's operator over `qubits` (qubits[k] is bit k): the dense product of its gates.
inline Eigen::MatrixXcd circuit_unitary_on(const QCircuit& circuit, const std::vector<size_t>& qubits)
{
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(Eigen::Index{1} << qubits.size(), Eigen::Index{1} << qubits.size());
    for (const QGate& gate : circuit.gate_operations(false))
        u = embed_gate(gate, qubits) * u;
    return u;
}

/// Largest entry-wise distance between a and e^{iφ}·b over the best phase φ.
inline double distance_up_to_phase(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return INFINITY;
    const Complex overlap = (b.adjoint() * a).trace();
    const Complex phase = std::abs(overlap) > 0 ? overlap / std::abs(overlap) : Complex(1.0, 0.0);
    return (a - phase * b).cwiseAbs().maxCoeff();
}

/// Number of gates of `type` in the expanded circuit.
inline size_t count_gates(const QCircuit& circuit, GateType type)
{
    const auto gates = circuit.gate_operations(false);
    return static_cast<size_t>(
        std::count_if(gates.begin(), gates.end(), [type](const QGate& g) { return g.gate_type() == type; }));
}

} // namespace Korvex3::testing
