/*
 * Builds random normalized states and random gate lists, and applies gates one at a time to a
 * dense state vector through each gate's expanded matrix. Tests use it to compare a fused program
 * against the gates it replaced. random_state gives a start vector, random_gate and
 * random_small_gate pick kinds and qubits through pick_qubits, run_gates chains apply_expanded
 * over a list, and expect_same_state compares two results. describe turns gates into strings for
 * exact comparison, and gates_of pulls the gate elements out of a program.
 */
#pragma once
// Random gate sequences and a plain state-vector reference for the fusion and
// block tests: every gate acts through its expanded matrix, nothing else.

#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QProg.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace Korvex3::testing {

using State = std::vector<std::complex<double>>;

// Draws the real and imaginary parts of each of the 2^n amplitudes from a standard normal, then
// divides by the square root of the summed squared magnitudes so the vector has unit norm; the
// same seed always gives the same vector.
inline State random_state(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    State s(size_t{1} << n);
    double norm = 0;
    for (auto& a : s) {
        a = {normal(rng), normal(rng)};
        norm += std::norm(a);
    }
    for (auto& a : s)
        a /= std::sqrt(norm);
    return s;
}

/// Applies the gate's expanded matrix (ascending qubits, smallest = bit 0).
inline void apply_expanded(State& state, const QGate& gate)
{
    std::vector<size_t> qubits = gate.qubits();
    std::sort(qubits.begin(), qubits.end());
    // The row count must be 2^k for the k sorted qubits, which the assertion checks; a failing
    // ASSERT in this void function returns from it with the state untouched.
    const Eigen::MatrixXcd m = gate.matrix(true);
    const size_t k = qubits.size();
    ASSERT_EQ(static_cast<size_t>(m.rows()), size_t{1} << k);
    size_t mask = 0;
    for (size_t q : qubits)
        mask |= size_t{1} << q;
    // spread places bit r of a local index on qubit qubits[r]; for qubits {1, 3}, local 0b10
    // becomes 0b1000.
    auto spread = [&](size_t local) {
        size_t out = 0;
        for (size_t r = 0; r < k; ++r)
            if (local >> r & 1)
                out |= size_t{1} << qubits[r];
        return out;
    };
    // gather is the inverse of spread: with qubits {1, 3}, full index 0b1010 gives local 0b11.
    auto gather = [&](size_t index) {
        size_t out = 0;
        for (size_t r = 0; r < k; ++r)
            if (index >> qubits[r] & 1)
                out |= size_t{1} << r;
        return out;
    };
    // A copy is needed because each new amplitude reads 2^k old entries that earlier iterations of
    // the loop may already have overwritten.
    const State old = state;
    // For index i, row is i's bits on the acting qubits and base keeps every other qubit fixed, so
    // the sum runs over the 2^k old amplitudes that share that base.
    for (size_t i = 0; i < state.size(); ++i) {
        const size_t row = gather(i);
        const size_t base = i & ~mask;
        std::complex<double> sum = 0;
        for (size_t s = 0; s < (size_t{1} << k); ++s)
            sum += m(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(s)) * old[base | spread(s)];
        state[i] = sum;
    }
}

inline State run_gates(State state, const std::vector<QGate>& gates)
{
    for (const auto& g : gates)
        apply_expanded(state, g);
    return state;
}

// Fails when the largest entrywise complex difference exceeds tol; no global phase is removed, so
// two states differing only by a phase fail.
inline void expect_same_state(const State& a, const State& b, double tol = 1e-10)
{
    ASSERT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, tol);
}

/// Gate kinds with a matrix, by number of targets.
inline const std::vector<GateType>& one_qubit_kinds()
{
    static const std::vector<GateType> kinds = {I,  X,  Y,  Z,  X1,   Y1, Z1, H,  T,
                                                S,  P,  RX, RY, RZ,   RPHI, U1, U2, U3, U4};
    return kinds;
}

inline const std::vector<GateType>& two_qubit_kinds()
{
    static const std::vector<GateType> kinds = {CNOT, CZ, CU, CP, MS, RYY, RXX, RZZ, RZX, ISWAP, SQISWAP, SWAP};
    return kinds;
}

/// Distinct random qubits below n.
inline std::vector<size_t> pick_qubits(std::mt19937_64& rng, size_t n, size_t count)
{
    std::vector<size_t> all(n);
    for (size_t q = 0; q < n; ++q)
        all[q] = q;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(count);
    return all;
}

/// A random gate on one or two qubits in all: one- and two-target kinds, and
/// one-target kinds with one control; daggered at random.
inline QGate random_small_gate(std::mt19937_64& rng, size_t n)
{
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> params = {angle(rng), angle(rng), angle(rng), angle(rng)};
    // Shape 0 gives a one-target kind, 1 a two-target kind, 2 a one-target kind on qs[0] with
    // qs[1] added; with n below 2 every shape falls back to one qubit.
    const int shape = static_cast<int>(rng() % 3);
    QGate gate;
    if (shape == 0 || n < 2) {
        const auto& kinds = one_qubit_kinds();
        gate = QGate(kinds[rng() % kinds.size()], pick_qubits(rng, n, 1), params);
    } else if (shape == 1) {
        const auto& kinds = two_qubit_kinds();
        gate = QGate(kinds[rng() % kinds.size()], pick_qubits(rng, n, 2), params);
    } else {
        const auto& kinds = one_qubit_kinds();
        auto qs = pick_qubits(rng, n, 2);
        gate = QGate(kinds[rng() % kinds.size()], {qs[0]}, {qs[1]}, params);
    }
    if (rng() % 3 == 0)
        gate.set_dagger(true);
    return gate;
}

/// As `random_small_gate`, sometimes wider: TOFFOLI, two-target kinds with a
/// control, one-target kinds with two controls.
inline QGate random_gate(std::mt19937_64& rng, size_t n)
{
    // The wider branch runs only with at least three qubits, and then on about one draw in five.
    if (n < 3 || rng() % 5 != 0)
        return random_small_gate(rng, n);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> params = {angle(rng), angle(rng), angle(rng), angle(rng)};
    auto qs = pick_qubits(rng, n, 3);
    QGate gate;
    switch (rng() % 3) {
    case 0:
        gate = create_gate("TOFFOLI", qs, {});
        break;
    case 1: {
        const auto& kinds = two_qubit_kinds();
        gate = QGate(kinds[rng() % kinds.size()], {qs[0], qs[1]}, {qs[2]}, params);
        break;
    }
    default: {
        const auto& kinds = one_qubit_kinds();
        gate = QGate(kinds[rng() % kinds.size()], {qs[0]}, {qs[1], qs[2]}, params);
    }
    }
    if (rng() % 3 == 0)
        gate.set_dagger(true);
    return gate;
}

/// Kind, controls, targets, parameters and dagger flag of a gate, for comparisons.
inline std::string describe(const QGate& gate)
{
    // Controls, targets and parameters are each comma-terminated between '|' separators and a
    // trailing '+' marks a dagger; std::to_string prints six decimals, so parameters differing
    // beyond that give equal strings.
    std::string s = std::to_string(static_cast<int>(gate.gate_type())) + "[";
    for (size_t c : gate.control_qubits())
        s += std::to_string(c) + ",";
    s += "|";
    for (size_t t : gate.target_qubits())
        s += std::to_string(t) + ",";
    s += "|";
    for (double p : gate.parameters())
        s += std::to_string(p) + ",";
    s += gate.is_dagger() ? "]+" : "]";
    return s;
}

inline std::vector<std::string> describe(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const auto& g : gates)
        out.push_back(describe(g));
    return out;
}

/// The gate elements of a program, which must hold nothing else.
inline std::vector<QGate> gates_of(const QProg& prog)
{
    std::vector<QGate> out;
    // Alternative 0 of the element variant holds a QGate; any other element records a non-fatal
    // failure and is skipped, so the result can be shorter than prog.ops.
    for (const auto& op : prog.ops) {
        const QGate* g = std::get_if<0>(&op);
        EXPECT_NE(g, nullptr) << "program element is not a gate";
        if (g != nullptr)
            out.push_back(*g);
    }
    return out;
}

} // namespace Korvex3::testing
