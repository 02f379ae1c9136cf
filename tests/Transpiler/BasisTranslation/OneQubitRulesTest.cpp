/*
 * These tests cover normalize_angle and the one-qubit rewrite rules. Each rule takes a source gate
 * and returns its replacement gates. A table test compares the returned signatures with expected
 * lists, fixing both the special-angle short forms and the general five-gate forms. Other tests
 * check that short forms apply only within 1e-6 of a special angle, and that rules act on the
 * source gate's own qubit.
 */
#include "Transpiler/BasisTranslation/OneQubitRules.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Korvex3;
using namespace Korvex3::translation_testing;

namespace one_qubit_rules_test {

// One table row holds a trace label, the rule, its input gate and the signatures it must return.
// An empty list means the rule drops the gate.
struct CaseCount {
    const char* name;
    RulePointer rule;
    QGate source;
    std::vector<std::string> expected;
};

// RZ and RX on qubit 0 are rendered the same way as the rules' output, so floating-point angles
// compare as exact strings.
std::string rz(double a) { return signature(gates::RZ(0, a)); }
std::string rx(double a) { return signature(gates::RX(0, a)); }

} // namespace one_qubit_rules_test

using namespace one_qubit_rules_test;

TEST(OneQubitRules, NormalizeAngleIsFmodIntoZeroToTwoPi)
{
    // Results land in [0, 2π]. For example, −π/2 becomes 3π/2, 2π wraps to 0, and 7.0 loses one
    // full turn.
    EXPECT_DOUBLE_EQ(normalize_angle(0.5), 0.5);
    EXPECT_DOUBLE_EQ(normalize_angle(-kPi / 2), 3 * kPi / 2);
    EXPECT_EQ(normalize_angle(2 * kPi), 0.0);
    EXPECT_DOUBLE_EQ(normalize_angle(7.0), 7.0 - 6.283185307179586);
    // A tiny negative remainder lands on 2π itself.
    EXPECT_EQ(normalize_angle(-1e-17), 6.283185307179586);
    // At −1e-9 the remainder is large enough that the result falls strictly below 2π.
    EXPECT_LT(normalize_angle(-1e-9), 6.283185307179586);
}

TEST(OneQubitRules, SpecialAnglesChooseTheirShortForms)
{
    // Rows cover angles within 1e-6 of 0, π/2 and 2π taking short forms, and exact special angles.
    // They also show a rule returning nothing for a source type it does not handle, as with the U3
    // rules on RX.
    const CaseCount cases[] = {
        {"RX(0) vanishes", &translate_rx_to_rz_x1, gates::RX(0, 0.0), {}},
        {"RX(2π) vanishes", &translate_rx_to_rz_x1, gates::RX(0, 2 * kPi), {}},
        {"RX(1e-7) vanishes", &translate_rx_to_rz_x1, gates::RX(0, 1e-7), {}},
        {"RY(4π) vanishes", &translate_ry_to_rz_x1, gates::RY(0, 4 * kPi), {}},
        {"RX(π/2 + 5e-7) is one X1", &translate_rx_to_rz_x1, gates::RX(0, kPi / 2 + 5e-7), {"X1(0)"}},
        {"RX(π) is two X1", &translate_rx_to_rz_x1, gates::RX(0, kPi), {"X1(0)", "X1(0)"}},
        {"RX(-π/2)", &translate_rx_to_rz_x1, gates::RX(0, -kPi / 2), {rz(-kPi), "X1(0)", rz(-kPi)}},
        {"RX(-1e-9) takes the general form",
         &translate_rx_to_rz_x1,
         gates::RX(0, -1e-9),
         {rz(kPi / 2), "X1(0)", rz(normalize_angle(-1e-9) + kPi), "X1(0)", rz(7.853981633974483)}},
        {"RY general ends with X1",
         &translate_ry_to_rz_x1,
         gates::RY(0, 1.0),
         {rz(-kPi), "X1(0)", rz(kPi - 1.0), "X1(0)"}},
        {"U3(0, 3π/2, 3π/2) is RZ(3π)",
         &translate_u3_to_x1_rz,
         gates::U3(0, 0.0, 3 * kPi / 2, 3 * kPi / 2),
         {rz(3 * kPi)}},
        {"U3(2π, φ, λ) is one RZ", &translate_u3_to_x1_rz, gates::U3(0, 2 * kPi, 0.25, 0.5), {rz(0.75)}},
        {"U3(3π/2) keeps RX(π/2)",
         &translate_u3_to_x1_rz,
         gates::U3(0, 3 * kPi / 2, 0.25, 0.5),
         {rz(0.5 + kPi / 2), rx(kPi / 2), rz(0.25 - kPi / 2)}},
        {"strict U3(3π/2) takes the general form",
         &translate_u3_to_rz_x1_strict,
         gates::U3(0, 3 * kPi / 2, 0.25, 0.5),
         {rz(0.5), "X1(0)", rz(3 * kPi / 2 + kPi), "X1(0)", rz(0.25 + kPi)}},
        {"strict U3(π) uses two X1",
         &translate_u3_to_rz_x1_strict,
         gates::U3(0, kPi, 0.25, 0.5),
         {rz(0.5), "X1(0)", "X1(0)", rz(0.25 + kPi)}},
        {"U3(-1e-9) takes the general form",
         &translate_u3_to_x1_rz,
         gates::U3(0, -1e-9, 0.25, 0.5),
         {rz(0.5), "X1(0)", rz(normalize_angle(-1e-9) + kPi), "X1(0)", rz(0.25 + kPi)}},
        {"strict U3(-1e-9) takes the general form",
         &translate_u3_to_rz_x1_strict,
         gates::U3(0, -1e-9, 0.25, 0.5),
         {rz(0.5), "X1(0)", rz(normalize_angle(-1e-9) + kPi), "X1(0)", rz(0.25 + kPi)}},
        {"U3 rule on an RX source is empty", &translate_u3_to_x1_rz, gates::RX(0, 1.0), {}},
        {"strict U3 rule on an RX source is empty", &translate_u3_to_rz_x1_strict, gates::RX(0, 1.0), {}},
        {"U3(0, 0, 0) to RX/RZ keeps three gates",
         &translate_u3_to_rx_rz,
         gates::U3(0, 0.0, 0.0, 0.0),
         {rz(-kPi / 2), rx(0.0), rz(kPi / 2)}},
        {"Z is RZ(-π)", &translate_z_to_rz, gates::Z(0), {rz(-kPi)}},
        {"I is U1(0)", &translate_i_to_u1, gates::I(0), {signature(gates::U1(0, 0.0))}},
        {"U4 to X1/RZ goes through U3(γ, β, δ)",
         &translate_u4_to_x1_rz,
         gates::U4(0, 0.9, 0.25, kPi, 0.5),
         {rz(0.5), rx(kPi), rz(0.25 + kPi)}},
    };
    for (const CaseCount& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE tags any failure with the row's name.
        EXPECT_EQ(signatures(c.rule(c.source)), c.expected);
    }
}

TEST(OneQubitRules, NearSpecialAnglesAreWithinTheCaseTolerance)
{
    // The short forms stand for angles within 1e-6 of the special value: exact
    // up to that distance, not beyond.
    const QGate near_zero = gates::U3(0, 1e-7, 0.3, 0.4);
    // 1e-7 is within 1e-6 of zero, so U3 gives a single RZ, matching the source unitary within
    // 1e-6.
    const auto out = translate_u3_to_x1_rz(near_zero);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(gates_unitary(out, {0}), near_zero.matrix(true)), 1e-6);
    // 2e-6 is outside the tolerance, so the general five-gate form is used.
    EXPECT_EQ(translate_u3_to_x1_rz(gates::U3(0, 2e-6, 0.3, 0.4)).size(), 5u);
}

TEST(OneQubitRules, RulesActOnTheFirstQubitAndCaseRulesOnTheFirstTarget)
{
    // H on qubit 4 gives RZ(π/2), X1, RZ(π/2), all on qubit 4. U3 with θ = 0 on qubit 6 collapses
    // to RZ(φ + λ) = RZ(0.3).
    EXPECT_EQ(signatures(translate_h_to_RZ_X1(gates::H(4))),
              (std::vector<std::string>{signature(gates::RZ(4, kPi / 2)), "X1(4)", signature(gates::RZ(4, kPi / 2))}));
    EXPECT_EQ(signatures(translate_u3_to_x1_rz(gates::U3(6, 0.0, 0.1, 0.2))),
              (std::vector<std::string>{signature(gates::RZ(6, 0.1 + 0.2))}));
}
