// The gates a circuit expands into must multiply to the unitary the circuit stands for,
// computed here from dense one-qubit matrices, controlled embedding and adjoints.

#include "CircuitTestUtil.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

// Every matrix here spans four qubits (16×16), so every qubit a case uses, controls included, must
// lie in 0..3.
constexpr size_t kQubits = 4;

// Fixes the qubit count for on_qubit so the expected products below stay short.
Mat on(const Eigen::Matrix2cd& u, size_t q)
{
    return on_qubit(u, q, kQubits);
}

Mat cnot(size_t c, size_t t)
{
    // The expected CNOT is built the same way the cases build controlled circuits: X on the
    // target, embedded under control c.
    return controlled(on(dense::x(), t), {c});
}

// A label for failure output, a builder for the circuit under test, and an expected unitary
// computed by matrix algebra rather than by the circuit code.
struct UnitaryCase {
    const char* what;
    std::function<QCircuit()> build;
    std::function<Mat()> expected;
};

QCircuit h0_cnot01_rx2()
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(CNOT, {0, 1}) << make_gate(RX, {2}, {0.3});
    return c;
}

Mat u_h0_cnot01_rx2()
{
    // Matrix products read right to left, so the first gate in the circuit, H on qubit 0, is the
    // rightmost factor.
    return on(dense::rx(0.3), 2) * cnot(0, 1) * on(dense::h(), 0);
}

// Dagger is modelled as the adjoint and control as controlled embedding. Because controlled(U)†
// equals controlled(U†), the two cases that apply dagger and control in opposite orders must both
// match.
const UnitaryCase kCases[] = {
    {"plain gates", h0_cnot01_rx2, u_h0_cnot01_rx2},
    {"dagger", [] { return h0_cnot01_rx2().dagger(); }, [] { return Mat(u_h0_cnot01_rx2().adjoint()); }},
    {"dagger twice", [] { return h0_cnot01_rx2().dagger().dagger(); }, u_h0_cnot01_rx2},
    {"controlled", [] { return h0_cnot01_rx2().control(3); }, [] { return controlled(u_h0_cnot01_rx2(), {3}); }},
    {"dagger of controlled",
     [] { return h0_cnot01_rx2().control(3).dagger(); },
     [] { return Mat(controlled(u_h0_cnot01_rx2(), {3}).adjoint()); }},
    {"controlled dagger",
     [] { return h0_cnot01_rx2().dagger().control(3); },
     [] { return controlled(u_h0_cnot01_rx2().adjoint(), {3}); }},
    {"two controls on a gate that already has one",
     [] {
         QCircuit c;
         c << make_controlled(RY, {1}, {0}, {0.9});
         // The gate already carries control 0, so the expected matrix has one merged control list
         // {0, 2, 3} rather than nested embeddings.
         return c.control({2, 3});
     },
     [] { return controlled(on(dense::ry(0.9), 1), {0, 2, 3}); }},
    {"control segment then append then dagger",
     [] {
         QCircuit c;
         c << make_gate(H, {0});
         // This control covers only the H already present; the RX appended next stays
         // uncontrolled, as the expected product shows.
         c.control_in_place({3});
         c << make_gate(RX, {1}, {0.4});
         return c.dagger();
     },
     [] {
         const Mat u = on(dense::rx(0.4), 1) * controlled(on(dense::h(), 0), {3});
         return Mat(u.adjoint());
     }},
    {"two control segments",
     [] {
         QCircuit c;
         c << make_gate(RX, {0}, {0.2});
         c.control_in_place({3});
         c << make_gate(RY, {1}, {1.1});
         // The second control wraps everything so far, including the RX that is already controlled
         // by 3, so RX ends with controls {3, 2} and RY with {2} only.
         c.control_in_place({2});
         return c;
     },
     [] { return Mat(controlled(on(dense::ry(1.1), 1), {2}) * controlled(on(dense::rx(0.2), 0), {3, 2})); }},
    {"dagger runs: dagger, append, dagger, append, dagger",
     [] {
         QCircuit c;
         c << make_gate(T, {0});
         c.dagger_in_place();
         c << make_gate(RX, {1}, {0.5});
         c.dagger_in_place();
         c << make_gate(H, {2});
         // Each dagger_in_place inverts the whole circuit built so far, not just the latest gate.
         c.dagger_in_place();
         return c;
     },
     [] {
         const Mat a = on(dense::t(), 0), b = on(dense::rx(0.5), 1), d = on(dense::h(), 2);
         const Mat step1 = a.adjoint();
         const Mat step2 = Mat((b * step1).adjoint());
         // Traced: step1 = T†, step2 = (RX(0.5)·T†)† = T·RX(0.5)†, and the result is (H·step2)† =
         // RX(0.5)·T†·H, since H is its own adjoint.
         return Mat((d * step2).adjoint());
     }},
    {"nested daggered and controlled circuit inside a daggered circuit",
     [] {
         QCircuit inner;
         inner << make_gate(H, {0}) << make_gate(CNOT, {0, 1}) << make_gate(T, {1});
         inner.dagger_in_place();
         inner.control_in_place({3});
         QCircuit outer;
         outer << make_gate(X, {2}) << inner << make_gate(RY, {0}, {0.7});
         // The outer dagger must combine with the nested circuit's own dagger and control rather
         // than replace them; the expected matrix takes the adjoint of the whole outer product.
         outer.dagger_in_place();
         return outer;
     },
     [] {
         const Mat inner = on(dense::t(), 1) * cnot(0, 1) * on(dense::h(), 0);
         const Mat inner_effective = controlled(inner.adjoint(), {3});
         const Mat outer = on(dense::ry(0.7), 0) * inner_effective * on(dense::x(), 2);
         return Mat(outer.adjoint());
     }},
    {"outer circuit controlled around a nested circuit",
     [] {
         QCircuit inner;
         inner << make_gate(RX, {0}, {0.25}) << make_gate(CNOT, {1, 0});
         QCircuit outer;
         outer << inner << make_gate(H, {1});
         outer.control_in_place({3});
         // T is appended after the control, so it is the only gate outside the control on qubit 3
         // before the final dagger.
         outer << make_gate(T, {2});
         return outer.dagger();
     },
     [] {
         const Mat inner = cnot(1, 0) * on(dense::rx(0.25), 0);
         const Mat outer = on(dense::t(), 2) * controlled(on(dense::h(), 1) * inner, {3});
         return Mat(outer.adjoint());
     }},
};

} // namespace

TEST(QCircuitUnitary, ExpandedGatesMultiplyToTheCircuitUnitary)
{
    for (const auto& c : kCases) {
        const QCircuit circuit = c.build();
        // Expands each case into a flat gate list and multiplies those gates into one 16×16
        // matrix, with a tolerance of 1e-12.
        const Mat got = unitary_of_gates(circuit.gate_operations(false), kQubits);
        const Mat want = c.expected();
        EXPECT_TRUE(got.isApprox(want, 1e-12)) << c.what << "\ngot:\n" << got << "\nwant:\n" << want;
        // A check that does not depend on the expected matrix: the product of the expanded gates
        // must itself be unitary.
        EXPECT_TRUE((got * got.adjoint()).isIdentity(1e-12)) << c.what;
    }
}

TEST(QCircuitUnitary, ProgramExpansionAgreesWithTheCircuit)
{
    for (const auto& c : kCases) {
        const QCircuit circuit = c.build();
        QProg prog;
        prog << circuit;
        // Wrapping the circuit in a QProg must not change its gate expansion.
        EXPECT_EQ(describe(prog.gate_operations(false)), describe(circuit.gate_operations(false))) << c.what;
        std::vector<QGate> from_operations;
        for (const auto& op : prog.operations())
            from_operations.push_back(std::get<QGate>(op));
        EXPECT_EQ(describe(from_operations), describe(circuit.gate_operations(false))) << c.what;
    }
}

// The effective operation list (nested circuits kept whole, as the layering reads it)
// expands to the same gates as gate_operations.
TEST(QCircuitUnitary, EffectiveOperationsAgreeWithGateOperations)
{
    for (const auto& c : kCases) {
        const QCircuit circuit = c.build();
        std::vector<QGate> expanded;
        for (const auto& op : circuit.effective_operations()) {
            // Gates are taken as they are; each nested circuit is expanded by its own
            // gate_operations and spliced in at its place, so order is kept.
            if (const QGate* g = std::get_if<QGate>(&op)) {
                expanded.push_back(*g);
            } else {
                auto nested = std::get<QCircuit>(op).gate_operations(false);
                expanded.insert(expanded.end(), nested.begin(), nested.end());
            }
        }
        EXPECT_EQ(describe(expanded), describe(circuit.gate_operations(false))) << c.what;
    }
}
