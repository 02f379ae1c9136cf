/*
 * Checks that the two-qubit rules keep the source's qubit order, emit the expected gate sequences
 * and counts, and take fixed angles from the gate kind when the gate carries none.
 */
#include "Transpiler/BasisTranslation/TwoQubitRules.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;

TEST(TwoQubitRules, FollowTheSourceQubitOrder)
{
    // CNOT(3,1) gives seven gates: the six single-qubit gates all act on target 1, and the CZ at
    // index 3 keeps the order (3,1).
    const auto cx = translate_cx_to_cz_rz_x1(gates::CNOT(3, 1));
    ASSERT_EQ(cx.size(), 7u);
    for (size_t k : {0u, 1u, 2u, 4u, 5u, 6u})
        EXPECT_EQ(cx[k].qubits(), (std::vector<size_t>{1}));
    EXPECT_EQ(signature(cx[3]), "CZ(3,1)");
    // SWAP becomes three CNOTs whose direction alternates.
    EXPECT_EQ(signatures(translate_swap_to_cx(gates::SWAP(2, 5))),
              (std::vector<std::string>{"CNOT(2,5)", "CNOT(5,2)", "CNOT(2,5)"}));
    EXPECT_EQ(signatures(translate_cx_to_cz_h(gates::CNOT(3, 1))),
              (std::vector<std::string>{"H(1)", "CZ(3,1)", "H(1)"}));
    EXPECT_EQ(signatures(translate_iswap_to_cx_s_h(QGate(ISWAP, {4, 2}, {}))),
              (std::vector<std::string>{"S(4)", "S(2)", "H(4)", "CNOT(4,2)", "CNOT(2,4)", "H(2)"}));
}

TEST(TwoQubitRules, KindDispatchingRulesTakeTheirFixedAngles)
{
    // CONTROLLED_T carries no angle; the rule uses its fixed phase and splits it into ±pi/8 pieces
    // around the two CNOTs.
    const auto ct = translate_cp_to_cx_p(probe_gate(CONTROLLED_T, {}, 0, 1).source);
    EXPECT_EQ(signatures(ct), (std::vector<std::string>{signature(gates::P(0, kPi / 8)), "CNOT(0,1)",
                                                         signature(gates::P(1, -kPi / 8)), "CNOT(0,1)",
                                                         signature(gates::P(1, kPi / 8))}));
    // CONTROLLED_X1 must expand exactly like a controlled RX of pi/2.
    EXPECT_EQ(signatures(translate_crx_to_cx_u1_u3(probe_gate(CONTROLLED_X1, {}, 0, 1).source)),
              signatures(translate_crx_to_cx_u1_u3(probe_gate(CONTROLLED_RX, {kPi / 2}, 0, 1).source)));
    for (GateType kind : {CONTROLLED_RZ, CONTROLLED_Z1}) {
        const auto out = translate_crz_to_cx_rz(probe_gate(kind, {0.7}, 0, 1).source);
        ASSERT_EQ(out.size(), 4u);
        for (const QGate& g : out)
            EXPECT_TRUE(g.gate_type() == CNOT || g.gate_type() == RZ);
    }
}

TEST(TwoQubitRules, Cu2GoesThroughCu3AndCu4KeepsItsSevenGates)
{
    // CU2 with (phi, lambda) expands exactly like CU3 with theta pi/2 and the same phi and lambda.
    EXPECT_EQ(signatures(translate_cu2_to_cx_u1_u3(probe_gate(CONTROLLED_U2, {0.3, -1.2}, 5, 2).source)),
              signatures(translate_cu3_to_cx_u1_u3(probe_gate(CONTROLLED_U3, {kPi / 2, 0.3, -1.2}, 5, 2).source)));
    // Even zero-angle P gates are kept, so the rule always emits seven gates.
    const auto cu = translate_cu4_to_cx_p_u3(QGate(CU, {0, 1}, {0.0, 0.0, 0.5, 0.0}));
    ASSERT_EQ(cu.size(), 7u);
    EXPECT_EQ(signature(cu[0]), signature(gates::P(0, 0.0)));
    EXPECT_EQ(signature(cu[1]), signature(gates::P(0, 0.0)));
    EXPECT_EQ(signature(cu[2]), signature(gates::P(1, 0.0)));
}

TEST(TwoQubitRules, SqiswapUsesTheChosenZAngles)
{
    const auto out = translate_sqiswap_to_cz_rz_x1(QGate(SQISWAP, {0, 1}, {}));
    ASSERT_EQ(out.size(), 20u);
    // Entries 9 and 10 hold the chosen Z angles, 7pi/4 on qubit 0 and -3pi/4 on qubit 1.
    EXPECT_EQ(signature(out[9]), signature(gates::RZ(0, 7 * kPi / 4)));
    EXPECT_EQ(signature(out[10]), signature(gates::RZ(1, -3 * kPi / 4)));
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(gates_unitary(out, {0, 1}),
                                                     QGate(SQISWAP, {0, 1}, {}).matrix(true)),
              1e-12);
}
