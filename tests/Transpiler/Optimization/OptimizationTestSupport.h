#pragma once
// Shared by the optimisation-pass tests: the exact operator of a gate sequence
// over an explicit qubit list, computed column by column from each gate's own
// matrix, so products of hundreds of gates on eight qubits stay cheap.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilerTestSupport.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex3::optimization_testing {

using transpiler_testing::linked_graph;

/// Applies `gate.matrix(true)` to every column of `u`, whose rows are indexed over
/// `qubits` (entry k is bit k).
inline void apply_gate_columns(Eigen::MatrixXcd& u, const QGate& gate, const std::vector<size_t>& qubits)
{
    std::vector<size_t> own = gate.qubits();
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::vector<Eigen::Index> bit;
    Eigen::Index mask = 0;
    for (size_t q : own) {
        const auto it = std::find(qubits.begin(), qubits.end(), q);
        if (it == qubits.end())
            throw std::logic_error("gate qubit outside the list");
        bit.push_back(Eigen::Index{1} << (it - qubits.begin()));
        mask |= bit.back();
    }
    const Eigen::MatrixXcd m = gate.matrix(true);
    const Eigen::Index sub = m.rows();
    // Offsets of the gate's sub-basis states from a base index whose gate bits are 0.
    std::vector<Eigen::Index> offset(static_cast<size_t>(sub), 0);
    for (Eigen::Index s = 0; s < sub; ++s)
        for (size_t j = 0; j < bit.size(); ++j)
            if ((s >> j) & 1)
                offset[static_cast<size_t>(s)] |= bit[j];
    // Bases with every gate bit 0, found by inserting zero bits into a counter.
    std::vector<Eigen::Index> ascending = bit;
    std::sort(ascending.begin(), ascending.end());
    std::vector<Eigen::Index> bases;
    bases.reserve(static_cast<size_t>(u.rows() / sub));
    for (Eigen::Index k = 0; k < u.rows() / sub; ++k) {
        Eigen::Index b = k;
        for (Eigen::Index low : ascending)
            b = ((b & ~(low - 1)) << 1) | (b & (low - 1));
        bases.push_back(b);
    }
    // Products written out in real arithmetic: the tests build without the fast
    // complex multiply, and this loop is most of their run time.
    std::vector<double> mr(static_cast<size_t>(sub * sub)), mi(static_cast<size_t>(sub * sub));
    for (Eigen::Index r = 0; r < sub; ++r)
        for (Eigen::Index c = 0; c < sub; ++c) {
            mr[static_cast<size_t>(r * sub + c)] = m(r, c).real();
            mi[static_cast<size_t>(r * sub + c)] = m(r, c).imag();
        }
    std::vector<double> in_r(static_cast<size_t>(sub)), in_i(static_cast<size_t>(sub));
    for (Eigen::Index col = 0; col < u.cols(); ++col) {
        std::complex<double>* column = u.col(col).data();
        for (Eigen::Index base : bases) {
            for (Eigen::Index s = 0; s < sub; ++s) {
                const std::complex<double> v = column[base + offset[static_cast<size_t>(s)]];
                in_r[static_cast<size_t>(s)] = v.real();
                in_i[static_cast<size_t>(s)] = v.imag();
            }
            for (Eigen::Index r = 0; r < sub; ++r) {
                double re = 0.0;
                double im = 0.0;
                for (Eigen::Index s = 0; s < sub; ++s) {
                    const size_t e = static_cast<size_t>(r * sub + s);
                    re += mr[e] * in_r[static_cast<size_t>(s)] - mi[e] * in_i[static_cast<size_t>(s)];
                    im += mr[e] * in_i[static_cast<size_t>(s)] + mi[e] * in_r[static_cast<size_t>(s)];
                }
                column[base + offset[static_cast<size_t>(r)]] = std::complex<double>(re, im);
            }
        }
    }
}

/// `gates` (first applied first) applied to the columns of `states` over `qubits`.
inline Eigen::MatrixXcd apply_sequence(const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                                       Eigen::MatrixXcd states)
{
    for (const QGate& g : gates)
        apply_gate_columns(states, g, qubits);
    return states;
}

/// The product of `gates` (first applied first) over `qubits`.
inline Eigen::MatrixXcd product_on(const std::vector<QGate>& gates, const std::vector<size_t>& qubits)
{
    const Eigen::Index dim = Eigen::Index{1} << qubits.size();
    return apply_sequence(gates, qubits, Eigen::MatrixXcd::Identity(dim, dim));
}

/// `count` seeded random complex states over `qubits` as columns: a comparison of two
/// operators on them stands in for the full one on wide registers.
inline Eigen::MatrixXcd random_states(size_t qubit_count, Eigen::Index count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Eigen::MatrixXcd s(Eigen::Index{1} << qubit_count, count);
    for (Eigen::Index j = 0; j < count; ++j)
        for (Eigen::Index i = 0; i < s.rows(); ++i)
            s(i, j) = std::complex<double>(normal(gen), normal(gen));
    return s;
}

/// Sorted, duplicate-free union of the qubits of `gates`.
inline std::vector<size_t> qubits_of(const std::vector<QGate>& gates)
{
    std::vector<size_t> q;
    for (const QGate& g : gates) {
        const std::vector<size_t> own = g.qubits();
        q.insert(q.end(), own.begin(), own.end());
    }
    std::sort(q.begin(), q.end());
    q.erase(std::unique(q.begin(), q.end()), q.end());
    return q;
}

/// Largest entry of |a − b|; infinite for different shapes.
inline double max_distance(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return INFINITY;
    return a.rows() == 0 ? 0.0 : (a - b).cwiseAbs().maxCoeff();
}

/// Largest entry of |a − e^{iφ}·b| over the best phase φ.
inline double max_distance_up_to_phase(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return INFINITY;
    const std::complex<double> overlap = (b.adjoint() * a).trace();
    const std::complex<double> phase = std::abs(overlap) > 0 ? overlap / std::abs(overlap)
                                                             : std::complex<double>(1.0, 0.0);
    return (a - phase * b).cwiseAbs().maxCoeff();
}

/// `gate_text` of every gate, in order.
inline std::vector<std::string> gate_texts(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const QGate& g : gates)
        out.push_back(transpiler_testing::gate_text(g));
    return out;
}

/// Node gates of a graph in list order.
inline std::vector<QGate> graph_gates(const DAGQCircuit& dag)
{
    std::vector<QGate> out;
    for (const DAGNode& n : dag.node_list)
        out.push_back(n.gate);
    return out;
}

} // namespace Korvex3::optimization_testing
