/*
 * Tests the rules that rewrite gates into RPHI, MS, CZ, U3 and U4 forms. Output is checked two
 * ways: against the source matrix (up to global phase, unless exact equality is required) and
 * against exact signature strings for the fixed decompositions. The last two tests cover
 * decompose_to_RPhi, which shares a per-qubit frame-phase vector with its caller. RZ only updates
 * that vector and returns a placeholder, later rotations on the qubit take the accumulated phase
 * as their phi, and a throwing call must leave the vector as it was.
 */
#include "Transpiler/BasisTranslation/RPhiRules.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/BasisTranslation/OneQubitRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::random_unitary;

namespace rphi_rules_test {

// Expected signature of an RPHI on qubit q with angles t and f, so shape tests compare strings
// rather than matrices.
std::string rphi(size_t q, double t, double f) { return signature(gates::RPHI(q, t, f)); }

// MS takes no angles here, so the gate is fixed by its two qubits and their order.
QGate ms(size_t q0, size_t q1) { return QGate(MS, {q0, q1}, {}); }

} // namespace rphi_rules_test

using namespace rphi_rules_test;

TEST(RPhiRules, U3FromMatrixReproducesAnyUnitary)
{
    // Twenty seeds give twenty different random 2x2 unitaries; the comparison ignores global
    // phase.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Eigen::Matrix2cd m = random_unitary(2, seed);
        const QGate g = u3_gate_from_matrix(4, m);
        EXPECT_EQ(g.gate_type(), U3);
        EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{4}));
        EXPECT_LT(distance_up_to_phase(g.matrix(true), m), 1e-12);
    }
    // Diagonal and anti-diagonal matrices (zero entries) still come back exactly.
    for (const QGate& source : {gates::RZ(0, 0.7), gates::X(0), gates::Y(0), QGate(I, {0}, {})}) {
        const Eigen::Matrix2cd m = source.matrix(true);
        // The source name is streamed so a failure shows which of the four fixed gates lost its
        // entries.
        EXPECT_LT(distance_up_to_phase(u3_gate_from_matrix(0, m).matrix(true), m), 1e-12) << source.name();
    }
}

TEST(RPhiRules, ShapesOfTheRphiRules)
{
    // X1 on qubit 2 becomes a single RPHI of pi/2 about phi 0.
    EXPECT_EQ(signatures(translate_x1_to_rphi(gates::X1(2))), (std::vector<std::string>{rphi(2, kPi / 2, 0.0)}));
    // The plain U3 rule gives three gates even for theta 0, while the RZ-assisted rule's count
    // depends on theta.
    EXPECT_EQ(translate_u3_to_rphi(gates::U3(0, 0.0, 0.2, 0.3)).size(), 3u);
    // In the checks that follow, theta 2pi and 1e-7 collapse to one gate and -pi/2 gives three.
    // Both 2e-6 and -1e-7 give five, so a tiny negative theta is not folded into the one-gate
    // case.
    EXPECT_EQ(translate_u3_to_rphi_rz(gates::U3(0, 2 * kPi, 0.2, 0.3)).size(), 1u);
    EXPECT_EQ(translate_u3_to_rphi_rz(gates::U3(0, -kPi / 2, 0.2, 0.3)).size(), 3u);
    EXPECT_EQ(translate_u3_to_rphi_rz(gates::U3(0, 1e-7, 0.2, 0.3)).size(), 1u);
    EXPECT_EQ(translate_u3_to_rphi_rz(gates::U3(0, 2e-6, 0.2, 0.3)).size(), 5u);
    EXPECT_EQ(translate_u3_to_rphi_rz(gates::U3(0, -1e-7, 0.2, 0.3)).size(), 5u);

    // CZ(1,0) gives seven gates: pi/2 rotations about phi pi/2 on both qubits, the MS on the
    // source order (1,0), then two layers of -pi/2 rotations about phi 0 and phi pi/2.
    const auto cz_ms = translate_cz_to_ms_rphi(gates::CZ(1, 0));
    EXPECT_EQ(signatures(cz_ms),
              (std::vector<std::string>{rphi(1, kPi / 2, kPi / 2), rphi(0, kPi / 2, kPi / 2), "MS(1,0)",
                                        rphi(1, -kPi / 2, 0.0), rphi(0, -kPi / 2, 0.0), rphi(1, -kPi / 2, kPi / 2),
                                        rphi(0, -kPi / 2, kPi / 2)}));
    // The U3 variant dresses the MS with one U3 per qubit on each side: five gates in all.
    EXPECT_EQ(signatures(translate_cz_to_ms_u3(gates::CZ(0, 1))),
              (std::vector<std::string>{signature(gates::U3(0, -kPi / 2, kPi, kPi / 4)),
                                        signature(gates::U3(1, -kPi / 2, 0.0, 3 * kPi / 4)), "MS(0,1)",
                                        signature(gates::U3(0, -kPi / 2, -3 * kPi / 4, 0.0)),
                                        signature(gates::U3(1, -kPi / 2, 3 * kPi / 4, kPi))}));
    // The signature checks cover one qubit order per rule, so both orders are also checked against
    // the CZ matrix.
    for (const QGate& cz : {gates::CZ(0, 1), gates::CZ(1, 0)}) {
        EXPECT_LT(distance_up_to_phase(gates_unitary(translate_cz_to_ms_u3(cz), {0, 1}), cz.matrix(true)), 1e-12);
        EXPECT_LT(distance_up_to_phase(gates_unitary(translate_cz_to_ms_rphi(cz), {0, 1}), cz.matrix(true)), 1e-12);
    }
    // The reverse rule, MS back to CZ and U3, is checked with the qubits out of ascending order.
    EXPECT_LT(distance_up_to_phase(gates_unitary(translate_ms_to_cz_u3(ms(1, 0)), {0, 1}), ms(1, 0).matrix(true)),
              1e-12);
}

TEST(RPhiRules, CrphiBecomesOneOracleOnTheAscendingPair)
{
    // Both control/target orders must yield the same ascending qubit list for the oracle.
    for (const auto& [c, t] : {std::pair<size_t, size_t>{1, 3}, {3, 1}}) {
        const Probe probe = probe_gate(CONTROLLED_RPHI, {0.8, -0.4}, c, t);
        const auto out = translate_crphi_to_oracle(probe.source);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].gate_type(), ORACLE);
        EXPECT_EQ(out[0].target_qubits(), (std::vector<size_t>{1, 3}));
        // Entry-wise difference, not distance up to phase: the oracle must keep the reference's
        // global phase as well.
        EXPECT_LT((out[0].matrix(true) - probe.reference.matrix(true)).cwiseAbs().maxCoeff(), 1e-14);
    }
}

TEST(RPhiRules, OracleSynthesisExactAndWeighted)
{
    // A random 4x4 unitary on qubits listed out of order as {2, 0}.
    const QGate oracle(random_unitary(4, 31), {2, 0});
    const auto exact = translate_oracle_to_cz_u4(oracle);
    EXPECT_LT(distance_up_to_phase(gates_unitary(exact, {0, 2}), oracle.matrix(true)), 1e-9);
    size_t cz = 0;
    for (const QGate& g : exact) {
        EXPECT_TRUE(g.gate_type() == CZ || g.gate_type() == U4) << g.name();
        cz += g.gate_type() == CZ;
    }
    // A random two-qubit unitary takes the full three CZ in the exact synthesis.
    EXPECT_EQ(cz, 3u);

    BackendFidelityProfile noisy;
    // An error of 0.4 for CZ on the oracle's pair makes each CZ costly in the weighted synthesis.
    noisy.gate_errors[{CZ, {2, 0}}] = 0.4;
    // Degree 1.0 ignores the profile; no degree and no error is exact too.
    EXPECT_EQ(signatures(translate_oracle_to_cz_u4(oracle, noisy, 1.0)), signatures(exact));
    EXPECT_EQ(signatures(translate_oracle_to_cz_u4(oracle, BackendFidelityProfile{}, std::nullopt)),
              signatures(exact));
    // A poor CZ makes fewer CZ worth their approximation.
    const QGate near_product(
        Korvex3::testing::dressed_canonical(0.02, 0.01, 0.0, 5), {2, 0});
    // With a near-product target and a poor CZ, the weighted synthesis must use at most one CZ.
    size_t weighted_cz = 0;
    for (const QGate& g : translate_oracle_to_cz_u4(near_product, noisy, std::nullopt))
        weighted_cz += g.gate_type() == CZ;
    EXPECT_LT(weighted_cz, 2u);

    // A one-qubit and a three-qubit oracle are rejected with the same message by both overloads.
    for (const QGate& wrong : {QGate(random_unitary(2, 3), {0}), QGate(random_unitary(8, 4), {0, 1, 2})}) {
        expect_throw_message<std::runtime_error>([&] { translate_oracle_to_cz_u4(wrong); },
                                                 "translate_oracle_to_cz_u4 only supports a two-qubit oracle");
        expect_throw_message<std::runtime_error>(
            [&] { translate_oracle_to_cz_u4(wrong, noisy, std::nullopt); },
            "translate_oracle_to_cz_u4 only supports a two-qubit oracle");
    }
    // A NaN degree is rejected with a different exception type from the size check.
    EXPECT_THROW(translate_oracle_to_cz_u4(oracle, noisy, std::numeric_limits<double>::quiet_NaN()),
                 std::invalid_argument);
}

TEST(RPhiRules, DecomposeToRphiCarriesFramePhases)
{
    // One frame phase per qubit 0..5, all starting at zero.
    std::vector<double> phases(6, 0.0);
    const PhaseCompensation none;
    // RZ(4, 0.3) emits only a placeholder identity on qubit 0 and shifts phases[4] from 0 to -0.3.
    const QGate placeholder = decompose_to_RPhi(gates::RZ(4, 0.3), phases, none, false);
    EXPECT_EQ(signature(placeholder), "I(0)");
    EXPECT_DOUBLE_EQ(phases[4], -0.3);
    // Every later rotation on qubit 4 takes phi = phases[4] = -0.3, and the RZ has already been
    // absorbed.
    EXPECT_EQ(signature(decompose_to_RPhi(gates::X(4), phases, none, false)), rphi(4, kPi, -0.3));
    EXPECT_EQ(signature(decompose_to_RPhi(gates::X1(4), phases, none, false)), rphi(4, kPi / 2, -0.3));
    EXPECT_EQ(signature(decompose_to_RPhi(gates::RX(4, 0.9), phases, none, false)), rphi(4, 0.9, -0.3));
    // Qubit 1 was never touched, so its phi stays 0.
    EXPECT_EQ(signature(decompose_to_RPhi(gates::RX(1, 0.9), phases, none, false)), rphi(1, 0.9, 0.0));

    // The map is keyed by the pair (2,5) with values (0.1, 0.2).
    const PhaseCompensation map = {{{2, 5}, {0.1, 0.2}}};
    // CZ(5,2) finds the ascending pair (2,5) and lowers phases[2] by 0.1 and phases[5] by 0.2; the
    // CZ itself passes through unchanged.
    const QGate cz = decompose_to_RPhi(gates::CZ(5, 2), phases, map, true);
    EXPECT_EQ(signature(cz), "CZ(5,2)");
    EXPECT_DOUBLE_EQ(phases[2], -0.1);
    EXPECT_DOUBLE_EQ(phases[5], -0.2);
    // Without compensation the map is not consulted.
    EXPECT_EQ(signature(decompose_to_RPhi(gates::CZ(0, 1), phases, none, false)), "CZ(0,1)");
}

TEST(RPhiRules, DecomposeToRphiFailuresLeaveThePhasesAlone)
{
    // Only three qubits, so index 3 and qubit 7 fall outside the phase vector.
    std::vector<double> phases = {0.5, 0.25, 0.0};
    const std::vector<double> before = phases;
    expect_throw_message<std::runtime_error>(
        [&] { decompose_to_RPhi(gates::CZ(2, 1), phases, {}, true); }, "invaild compensate qubit pair 2, 1");
    expect_throw_message<std::runtime_error>([&] { decompose_to_RPhi(gates::H(0), phases, {}, false); },
                                             "decompose_to_RPhi: Not case H");
    // A controlled RX has no entry in the name lookup, which fails with std::out_of_range.
    QGate unnamed = probe_gate(CONTROLLED_RX, {0.2}, 0, 1).source;
    expect_throw_message<std::out_of_range>([&] { decompose_to_RPhi(unnamed, phases, {}, false); },
                                            "map::at:  key not found");
    // RZ on qubit 3 indexes past the three-element vector and throws.
    EXPECT_THROW(decompose_to_RPhi(gates::RZ(3, 0.1), phases, {}, false), std::out_of_range);
    // Even with a map entry for (0,7), qubit 7 is out of range for the vector.
    EXPECT_THROW(decompose_to_RPhi(gates::CZ(0, 7), phases, {{{0, 7}, {0.1, 0.1}}}, true), std::out_of_range);
    // The test requires that none of the failing calls changed any phase.
    EXPECT_EQ(phases, before);
}
