/*
 * Checks the multi-controlled gate constructions by simulating each returned sequence against the
 * single controlled gate it stands for. It also pins exact gate lists, counts, angles and error
 * messages for small cases. A table of Construction rows pairs a reference builder with a sequence
 * builder, and the first test runs every row for each control count from the row's minimum up to
 * six. Later tests fix the Toffoli and three-control networks gate by gate, and check that
 * daggered inputs give the reversed, daggered sequence. They also check that phase angles keep
 * halving past thirty-two controls.
 */
#include "Transpiler/Optimization/MultiControlledDecomposition.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"

#include "OptimizationTestSupport.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/TranspilerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::random_unitary;
using Korvex3::transpiler_testing::gate_text;

namespace multi_controlled_test {

constexpr double kPi = 3.14159265358979323846;
// Controls are taken from the front of this list, so they come out unsorted and never include the
// target 3. The spares avoid both.
const std::vector<size_t> kControlPool = {6, 1, 4, 0, 7, 2};
constexpr size_t kTarget = 3;
const std::vector<size_t> kSparePool = {5, 8, 9, 10};

// Returns the first n entries of the pool, so n must not exceed six, the pool size. For n = 3 this
// is {6, 1, 4}.
std::vector<size_t> controls(size_t n)
{
    return {kControlPool.begin(), kControlPool.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<QGate> gates_of(const QCircuit& c)
{
    // Used where a builder returns a QCircuit rather than a gate vector, so every row can be
    // compared as a gate vector.
    return c.gate_operations(false);
}

QGate random_u4(size_t q, uint32_t seed)
{
    // Builds a U4 gate on qubit q from a random 2x2 unitary chosen by the seed, so each test works
    // with a fixed gate.
    return U4_from_matrix(q, random_unitary(2, seed));
}

/// One construction: what it stands for (a gate whose `matrix(true)` is the
/// reference) and the sequence it returns, for n controls.
struct Construction {
    std::string name;
    // Smallest control count the row is checked with; the row then runs from here up to six
    // controls.
    size_t min_controls;
    // Gives the single controlled gate whose matrix the sequence must reproduce.
    std::function<QGate(const std::vector<size_t>&)> reference;
    // Produces the decomposition under test for the given controls.
    std::function<std::vector<QGate>(const std::vector<size_t>&)> build;
};

} // namespace multi_controlled_test

using namespace multi_controlled_test;

TEST(MultiControlledDecomposition, EveryConstructionIsTheControlledGateExactlyForOneToSixControls)
{
    const double lambda = 0.7312;
    const QGate u = random_u4(kTarget, 11);
    const std::vector<Construction> table = {
        {"unroll_controlled_x", 1, [](auto& c) { return gates::X(kTarget).control(c); },
         [](auto& c) { return unroll_controlled_x(gates::X(kTarget), c, kTarget); }},
        {"unroll_controlled_x daggered", 1, [](auto& c) { return gates::X(kTarget).control(c); },
         [](auto& c) { return unroll_controlled_x(gates::X(kTarget).dagger(), c, kTarget); }},
        {"phase", 1, [&](auto& c) { return gates::P(kTarget, lambda).control(c); },
         [&](auto& c) { return decompose_multi_controlled_phase(gates::P(kTarget, lambda), c, kTarget); }},
        {"phase daggered", 1, [&](auto& c) { return gates::P(kTarget, lambda).dagger().control(c); },
         [&](auto& c) { return decompose_multi_controlled_phase(gates::P(kTarget, lambda).dagger(), c, kTarget); }},
        {"rotation RX", 2, [&](auto& c) { return gates::RX(kTarget, lambda).control(c); },
         [&](auto& c) {
             // The rotation builders take the control count apart from the control list; passing
             // the list's own size keeps the two in agreement.
             return decompose_multi_controlled_su2(gates::RX(kTarget, lambda), int(c.size()), c, kTarget);
         }},
        {"rotation RY", 2, [&](auto& c) { return gates::RY(kTarget, -2.1).control(c); },
         [&](auto& c) { return decompose_multi_controlled_su2(gates::RY(kTarget, -2.1), int(c.size()), c, kTarget); }},
        {"rotation RZ", 1, [&](auto& c) { return gates::RZ(kTarget, 1.3).control(c); },
         [&](auto& c) {
             // With one control the su2 builder returns the given gate as it is, so passing the
             // already-controlled RZ lets this row start at one control. RX and RY pass the bare
             // rotation and so start at two.
             return decompose_multi_controlled_su2(gates::RZ(kTarget, 1.3).control(c), int(c.size()), c, kTarget);
         }},
        {"general U4", 1, [&](auto& c) { return u.control(c); },
         [&](auto& c) { return decompose_multi_controlled_u(u, c, kTarget); }},
        {"general U4 daggered", 1, [&](auto& c) { return u.dagger().control(c); },
         [&](auto& c) { return decompose_multi_controlled_u(u.dagger(), c, kTarget); }},
        {"general H (det -1)", 1, [](auto& c) { return gates::H(kTarget).control(c); },
         [](auto& c) { return decompose_multi_controlled_u(gates::H(kTarget), c, kTarget); }},
        {"multi-controlled X with spares", 1, [](auto& c) { return gates::X(kTarget).control(c); },
         [](auto& c) {
             const std::vector<size_t> spares(
                 kSparePool.begin(), kSparePool.begin() + static_cast<std::ptrdiff_t>(c.size() > 2 ? c.size() - 2 : 0));
             // This builder returns a QCircuit, hence the flattening.
             return gates_of(decompose_multi_controlled_x(int(c.size()), c, spares, kTarget));
         }},
    };
    for (const Construction& row : table) {
        for (size_t n = row.min_controls; n <= 6; ++n) {
            const std::vector<size_t> c = controls(n);
            const std::vector<QGate> out = row.build(c);
            const QGate reference = row.reference(c);
            // The spares (if any) are in the list, so the product also shows they come back unchanged.
            std::vector<size_t> space = qubits_of(out);
            for (size_t q : reference.qubits())
                space.push_back(q);
            std::sort(space.begin(), space.end());
            space.erase(std::unique(space.begin(), space.end()), space.end());
            // Every basis state up to four qubits; beyond, eight random states (enough to
            // tell two operators apart, and far cheaper on wide registers).
            const Eigen::MatrixXcd start = space.size() <= 4
                                               ? Eigen::MatrixXcd::Identity(Eigen::Index{1} << space.size(),
                                                                            Eigen::Index{1} << space.size())
                                               : random_states(space.size(), 8, 7);
            // Both sides start from the same states and plain max_distance is used, so agreement
            // within 1e-9 includes the global phase.
            EXPECT_LT(max_distance(apply_sequence(out, space, start), apply_sequence({reference}, space, start)), 1e-9)
                << row.name << " with " << n << " controls";
            // Every gate of the output must act on at most two qubits.
            for (const QGate& g : out)
                EXPECT_LE(g.qubits_num(), 2U) << row.name;
        }
    }
}

TEST(MultiControlledDecomposition, ThreeControlNetworkIsTheListedThirtyOneGates)
{
    // The three controls {0, 1, 2} and the target 3 are passed as one list with the target last,
    // as the H(3) at both ends and the CNOT(0,3) near the end show.
    const std::vector<QGate> out = gates_of(decompose_multi_controlled_u1({0, 1, 2, 3}));
    ASSERT_EQ(out.size(), 31U);
    EXPECT_EQ(gate_text(out.front()), "H(3)");
    EXPECT_EQ(gate_text(out.back()), "H(3)");
    EXPECT_EQ(gate_text(out[5]), "CNOT(0,1)");
    // The rotation angles alternate in sign: the second gate carries the positive value and the
    // seventh the negative one.
    EXPECT_DOUBLE_EQ(out[1].parameters()[0], 0.39269908169872414);
    EXPECT_DOUBLE_EQ(out[6].parameters()[0], -0.39269908169872414);
    EXPECT_EQ(gate_text(out[29]), "CNOT(0,3)");
    // Besides the fixed pattern, the product of all 31 gates must equal X on qubit 3 controlled by
    // qubits 0, 1 and 2.
    EXPECT_LT(max_distance(product_on(out, {0, 1, 2, 3}), product_on({gates::X(3).control({0, 1, 2})}, {0, 1, 2, 3})),
              1e-12);
}

TEST(MultiControlledDecomposition, ToffoliNetworkGateOrder)
{
    const std::vector<std::string> expected = {"H(2)",      "CNOT(1,2)", "T(2)+",     "CNOT(0,2)", "T(2)",
                                               "CNOT(1,2)", "T(2)+",     "CNOT(0,2)", "T(1)",      "T(2)",
                                               "H(2)",      "CNOT(0,1)", "T(0)",      "T(1)+",     "CNOT(0,1)"};
    // toffoli_network and the two-control case of unroll_controlled_x must give the same fifteen
    // gates in the same order.
    EXPECT_EQ(gate_texts(toffoli_network(0, 1, 2)), expected);
    EXPECT_EQ(gate_texts(unroll_controlled_x(gates::X(2), {0, 1}, 2)), expected);
}

TEST(MultiControlledDecomposition, GateCountsOfTheXConstructions)
{
    // Three controls unroll to 31 gates, the same count as the U1 network; four controls grow to
    // 112.
    EXPECT_EQ(unroll_controlled_x(gates::X(4), {0, 1, 2}, 4).size(), 31U);
    const std::vector<QGate> four = unroll_controlled_x(gates::X(4), {0, 1, 2, 3}, 4);
    EXPECT_EQ(four.size(), 112U);
    EXPECT_EQ(gate_text(four.front()), "H(4)");
    EXPECT_EQ(gate_text(four.back()), "H(4)");
    // With spares the count drops: four controls with two spares give 68 gates, and six controls
    // with four spares give 108.
    EXPECT_EQ(decompose_multi_controlled_x(4, {0, 1, 2, 3}, {5, 6}, 4).gate_operations(false).size(), 68U);
    EXPECT_EQ(decompose_multi_controlled_x(6, {0, 1, 2, 3, 7, 8}, {5, 6, 9, 10}, 4).gate_operations(false).size(),
              108U);
    // One control is a single CNOT from that control to the target; zero controls give an empty
    // circuit.
    const std::vector<QGate> one = gates_of(decompose_multi_controlled_x(1, {0}, {}, 4));
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(gate_text(one[0]), "CNOT(0,4)");
    EXPECT_TRUE(gates_of(decompose_multi_controlled_x(0, {}, {}, 4)).empty());
}

TEST(MultiControlledDecomposition, MismatchedCountIsRefused)
{
    // A count that differs from the control list, or a negative count, is refused with the same
    // runtime_error message.
    expect_throw_message<std::runtime_error>(
        [] {
            decompose_multi_controlled_x(3, {0, 1}, {}, 4);
        },
        "Decompose error!!!!!!!!");
    expect_throw_message<std::runtime_error>([] { decompose_multi_controlled_x(-1, {}, {}, 4); },
                                             "Decompose error!!!!!!!!");
    // Four controls need two spares; with only one, the spare lookup goes past the list and throws
    // std::out_of_range.
    EXPECT_THROW(decompose_multi_controlled_x(4, {0, 1, 2, 3}, {5}, 4), std::out_of_range);
}

TEST(MultiControlledDecomposition, RotationWithOneControlIsTheGivenGate)
{
    const QGate given = gates::RY(2, 0.4).control(std::vector<size_t>{0}).dagger();
    // With one control the given gate comes back unchanged, keeping its control, its dagger flag
    // and its angle 0.4.
    const std::vector<QGate> out = decompose_multi_controlled_su2(given, 1, {0}, 2);
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(gate_text(out[0]), "RY(0,2)+");
    EXPECT_DOUBLE_EQ(out[0].parameters()[0], 0.4);
}

TEST(MultiControlledDecomposition, RotationWithTwoControlsIsTheListedSequence)
{
    // Two controls on RZ(0.8) give four rotations by -0.2, a quarter of the angle, interleaved
    // with CNOTs from alternating controls, one of them daggered.
    const std::vector<QGate> out = decompose_multi_controlled_su2(gates::RZ(2, 0.8), 2, {0, 1}, 2);
    const std::vector<std::string> expected = {"CNOT(0,2)", "RZ(2)", "CNOT(1,2)+", "RZ(2)+",
                                               "CNOT(0,2)", "RZ(2)", "CNOT(1,2)",  "RZ(2)+"};
    EXPECT_EQ(gate_texts(out), expected);
    for (size_t k : {1, 3, 5, 7})
        EXPECT_DOUBLE_EQ(out[k].parameters()[0], -0.2);
    // RX adds the basis change around it.
    const std::vector<QGate> rx = decompose_multi_controlled_su2(gates::RX(2, 0.8), 2, {0, 1}, 2);
    // RX gives the same eight gates wrapped in an H on each side, ten in all.
    ASSERT_EQ(rx.size(), 10U);
    EXPECT_EQ(gate_text(rx.front()), "H(2)");
    EXPECT_EQ(gate_text(rx.back()), "H(2)");
}

TEST(MultiControlledDecomposition, PhaseCascade)
{
    // One control gives a controlled RZ on the target by the full angle 0.6, then a phase of half
    // that, 0.3, on the control.
    const std::vector<QGate> one = decompose_multi_controlled_phase(gates::P(2, 0.6), {0}, 2);
    ASSERT_EQ(one.size(), 2U);
    EXPECT_EQ(gate_text(one[0]), "RZ(0,2)");
    EXPECT_DOUBLE_EQ(one[0].parameters()[0], 0.6);
    EXPECT_EQ(gate_text(one[1]), "P(0)");
    EXPECT_DOUBLE_EQ(one[1].parameters()[0], 0.3);

    // With no controls the phase gate itself comes back.
    const std::vector<QGate> none = decompose_multi_controlled_phase(gates::P(2, 0.6), {}, 2);
    ASSERT_EQ(none.size(), 1U);
    EXPECT_EQ(gate_text(none[0]), "P(2)");

    // Three controls: rotation construction on the target, then on c2 with (c0, c1), RZ on c1 by c0, P on c0.
    const std::vector<QGate> three = decompose_multi_controlled_phase(gates::P(9, 0.8), {4, 5, 6}, 9);
    // With three controls and angle 0.8 the angles halve per level: RZ on c1 controlled by c0 gets
    // 0.8 / 4 = 0.2, and the final phase on c0 gets 0.8 / 8 = 0.1.
    EXPECT_EQ(gate_text(three.back()), "P(4)");
    EXPECT_DOUBLE_EQ(three.back().parameters()[0], 0.1);
    EXPECT_EQ(gate_text(three[three.size() - 2]), "RZ(4,5)");
    EXPECT_DOUBLE_EQ(three[three.size() - 2].parameters()[0], 0.2);
}

TEST(MultiControlledDecomposition, PhaseAnglesStayFiniteBeyondThirtyTwoControls)
{
    // 2^i as a 32-bit integer would overflow from i = 31 on; the angles must keep halving.
    std::vector<size_t> c;
    for (size_t q = 0; q < 34; ++q)
        c.push_back(q);
    // With 34 controls and angle 1.0, the last phase is 2^-34 and the RZ before it is 2^-33; ldexp
    // gives these exactly.
    const std::vector<QGate> out = decompose_multi_controlled_phase(gates::P(40, 1.0), c, 40);
    EXPECT_EQ(gate_text(out.back()), "P(0)");
    EXPECT_DOUBLE_EQ(out.back().parameters()[0], std::ldexp(1.0, -34));
    EXPECT_EQ(gate_text(out[out.size() - 2]), "RZ(0,1)");
    EXPECT_DOUBLE_EQ(out[out.size() - 2].parameters()[0], std::ldexp(1.0, -33));
    for (const QGate& g : out)
        for (double p : g.parameters())
            EXPECT_TRUE(std::isfinite(p));
}

TEST(MultiControlledDecomposition, GeneralGateOfIdentityIsEmptyAndDaggerReverses)
{
    // An identity target needs no gates at all, whatever the controls are.
    EXPECT_TRUE(decompose_multi_controlled_u(gates::I(3), {0, 1}, 3).empty());
    const QGate u = random_u4(3, 5);
    const std::vector<QGate> plain = decompose_multi_controlled_u(u, {0, 1}, 3);
    const std::vector<QGate> inverse = decompose_multi_controlled_u(u.dagger(), {0, 1}, 3);
    ASSERT_EQ(plain.size(), inverse.size());
    for (size_t k = 0; k < plain.size(); ++k) {
        // Daggering the input must give the plain sequence reversed, with each gate daggered.
        // Every angle stays the same, so the inverse is carried by the dagger flag, not by negated
        // parameters.
        EXPECT_EQ(gate_text(inverse[k]), gate_text(plain[plain.size() - 1 - k].dagger()));
        EXPECT_EQ(inverse[k].parameters(), plain[plain.size() - 1 - k].parameters());
    }
}

TEST(MultiControlledDecomposition, DaggeredXReversesTheNetwork)
{
    const std::vector<QGate> plain = unroll_controlled_x(gates::X(2), {0, 1}, 2);
    const std::vector<QGate> flipped = unroll_controlled_x(gates::X(2).dagger(), {0, 1}, 2);
    ASSERT_EQ(plain.size(), flipped.size());
    for (size_t k = 0; k < plain.size(); ++k)
        EXPECT_EQ(gate_text(flipped[k]), gate_text(plain[plain.size() - 1 - k].dagger()));
    // X is its own inverse, so the reversed network must have the same matrix as the plain one.
    EXPECT_LT(max_distance(product_on(flipped, {0, 1, 2}), product_on(plain, {0, 1, 2})), 1e-12);
}
