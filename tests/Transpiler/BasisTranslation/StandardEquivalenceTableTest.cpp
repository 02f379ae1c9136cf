/*
 * Checks the standard equivalence table in three ways. First, which rules each gate kind has and
 * in what order. Second, that every rule reproduces its source's unitary over many angle sets and
 * both dagger flags, emitting only the output kinds it declares. Third, that filling a fresh
 * library gives the same search results as the shared one. all_kinds walks every gate kind, and
 * angle_sets feeds random angles plus special values to each rule.
 */
#include "Transpiler/BasisTranslation/StandardEquivalenceTable.h"

#include "BasisTranslationTestSupport.h"
#include "Transpiler/BasisTranslation/OneQubitRules.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"
#include "Transpiler/BasisTranslation/TwoQubitRules.h"

#include <gtest/gtest.h>

#include <random>

using namespace Korvex3;
using namespace Korvex3::translation_testing;

namespace standard_table_test {

/// Every kind that may have rules.
std::vector<GateType> all_kinds()
{
    // Casting each integer from GATE_NOP to IDLE assumes the gate kinds are contiguous in that
    // range.
    std::vector<GateType> out;
    for (int k = GATE_NOP; k <= IDLE; ++k)
        out.push_back(static_cast<GateType>(k));
    return out;
}

/// Angle lists for a kind with `count` angles: seeded random ones and the
/// special values (each in first place, the rest random).
std::vector<std::vector<double>> angle_sets(size_t count, uint32_t seed)
{
    // Seeded so a failing angle set can be reproduced.
    std::mt19937 gen(seed);
    // The range (-7, 7) goes past ±2pi, so wrap-around is exercised.
    std::uniform_real_distribution<double> any(-7.0, 7.0);
    const auto random_list = [&] {
        std::vector<double> a(count);
        for (double& x : a)
            x = any(gen);
        return a;
    };
    std::vector<std::vector<double>> sets;
    for (int k = 0; k < 6; ++k)
        sets.push_back(random_list());
    // Kinds with no angles get one empty list, so they are probed once per dagger flag.
    if (count == 0)
        return {std::vector<double>{}};
    const double specials[] = {0.0, kPi / 2, kPi, 3 * kPi / 2, 2 * kPi, -kPi / 2, 4 * kPi, -1e-9, 5 * kPi / 2};
    // Each special gives two lists: one with the special only in first place and one with every
    // angle set to it. For count 3 that makes 6 + 9·2 = 24 lists.
    for (double s : specials) {
        std::vector<double> a = random_list();
        a[0] = s;
        sets.push_back(a);
        sets.push_back(std::vector<double>(count, s));
    }
    return sets;
}

} // namespace standard_table_test

using namespace standard_table_test;

TEST(StandardEquivalenceTable, HoldsSixtyFiveRulesInTheFixedOrderPerKind)
{
    const EquivalenceLibrary& lib = EquivalenceLibrary::get_std_library();
    // Taking the address with RulePointer as the target type selects the overload of
    // translate_oracle_to_cz_u4 that matches it.
    const RulePointer exact_oracle = &translate_oracle_to_cz_u4;
    // CONTROLLED_T and CONTROLLED_S share the CP rule, and several controlled rotations share one
    // rule with their fixed-angle kinds.
    const std::map<GateType, std::vector<RulePointer>> order = {
        {U3,
         {&translate_u3_to_rx_rz, &translate_u3_to_rz_x1_strict, &translate_u3_to_u4, &translate_u3_to_rphi_rz,
          &translate_u3_to_rphi}},
        {H, {&translate_h_to_RZ_X1, &translate_h_to_u2, &translate_h_to_rx_ry}},
        {X, {&translate_x_to_x1, &translate_x_to_u3, &translate_x_to_rx}},
        {Y, {&translate_y_to_x1_rz, &translate_y_to_u3, &translate_y_to_ry}},
        {Z, {&translate_z_to_rz, &translate_z_to_u1}},
        {T, {&translate_t_to_RZ, &translate_t_to_u1}},
        {S, {&translate_s_to_RZ, &translate_s_to_u1}},
        {P, {&translate_p_to_RZ, &translate_p_to_u1}},
        {RX, {&translate_rx_to_rz_x1, &translate_rx_to_u3}},
        {RY, {&translate_ry_to_rz_x1, &translate_ry_to_u3}},
        {CZ, {&translate_cz_to_cx_h, &translate_cz_to_ms_u3, &translate_cz_to_ms_rphi}},
        {CNOT, {&translate_cx_to_cz_rz_x1, &translate_cx_to_cp_u3}},
        {I, {&translate_i_to_u1}},
        {X1, {&translate_x1_to_rx}},
        {Y1, {&translate_y1_to_rz_x1}},
        {Z1, {&translate_z1_to_rz}},
        {RZ, {&translate_rz_to_u1}},
        {RPHI, {&translate_rphi_to_u3}},
        {U1, {&translate_u1_to_u3}},
        {U2, {&translate_u2_to_u3}},
        {U4, {&translate_u4_to_u3}},
        {CONTROLLED_H, {&translate_ch_to_cx_h_p}},
        {CONTROLLED_U1, {&translate_cu1_to_cx_u1}},
        {CONTROLLED_U2, {&translate_cu2_to_cx_u1_u3}},
        {CONTROLLED_U3, {&translate_cu3_to_cx_u1_u3}},
        {CU, {&translate_cu4_to_cx_p_u3}},
        {CP, {&translate_cp_to_cx_p}},
        {CONTROLLED_T, {&translate_cp_to_cx_p}},
        {CONTROLLED_S, {&translate_cp_to_cx_p}},
        {CONTROLLED_Y, {&translate_cy_to_cx_p}},
        {CONTROLLED_RX, {&translate_crx_to_cx_u1_u3}},
        {CONTROLLED_X1, {&translate_crx_to_cx_u1_u3}},
        {CONTROLLED_RY, {&translate_cry_to_cx_ry}},
        {CONTROLLED_Y1, {&translate_cry_to_cx_ry}},
        {CONTROLLED_RZ, {&translate_crz_to_cx_rz}},
        {CONTROLLED_Z1, {&translate_crz_to_cx_rz}},
        {CONTROLLED_RPHI, {&translate_crphi_to_oracle}},
        {RXX, {&translate_rxx_to_cx_rz_h}},
        {RYY, {&translate_ryy_to_cx_rx_rz}},
        {RZX, {&translate_rzx_to_cx_rz_h}},
        {RZZ, {&translate_rzz_to_cx_rz}},
        {MS, {&translate_ms_to_cz_u3}},
        {ISWAP, {&translate_iswap_to_cx_s_h}},
        {SQISWAP, {&translate_sqiswap_to_cz_rz_x1}},
        {SWAP, {&translate_swap_to_cx}},
        {ORACLE, {exact_oracle}},
    };
    size_t total = 0;
    for (GateType kind : all_kinds()) {
        SCOPED_TRACE(static_cast<int>(kind));
        const auto* rules = lib.rules_of(kind);
        const auto expected = order.find(kind);
        // A kind missing from the expected map must have no rule list at all, not an empty one.
        if (expected == order.end()) {
            EXPECT_EQ(rules, nullptr);
            continue;
        }
        ASSERT_NE(rules, nullptr);
        ASSERT_EQ(rules->size(), expected->second.size());
        for (size_t k = 0; k < rules->size(); ++k) {
            // std::function::target returns null unless the stored callable is a plain function
            // pointer of exactly this type, so each rule must be stored as such a pointer.
            const RulePointer* stored = (*rules)[k].second.target<RulePointer>();
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(*stored, expected->second[k]) << "rule " << k;
        }
        total += rules->size();
    }
    // Twelve kinds with several rules contribute 31, and the 34 single-rule kinds bring the total
    // to 65.
    EXPECT_EQ(total, 65u);
}

TEST(StandardEquivalenceTable, EveryRuleEqualsItsSourceAndEmitsOnlyItsRegisteredKinds)
{
    const EquivalenceLibrary& lib = EquivalenceLibrary::get_std_library();
    size_t checked_rules = 0;
    for (GateType kind : all_kinds()) {
        const auto* rules = lib.rules_of(kind);
        if (rules == nullptr)
            continue;
        for (size_t r = 0; r < rules->size(); ++r) {
            const auto& [outputs, rule] = (*rules)[r];
            // The seed depends on kind and rule index and is bumped before every probe, so no two
            // probes share one.
            uint32_t seed = 100 * static_cast<uint32_t>(kind) + static_cast<uint32_t>(r);
            for (const std::vector<double>& angles : angle_sets(angle_count(kind), seed)) {
                for (bool daggered : {false, true}) {
                    // Qubits 3 and 1 are given out of ascending order so that rules must follow
                    // the source order.
                    Probe probe = probe_gate(kind, angles, 3, 1, ++seed);
                    SCOPED_TRACE(signature(probe.source) + " rule " + std::to_string(r) +
                                 (daggered ? " daggered" : ""));
                    // A rule never reads the dagger flag: the list is that of the plain gate.
                    if (daggered)
                        probe.source.set_dagger(true);
                    const std::vector<QGate> out = rule(probe.source);
                    for (const QGate& g : out) {
                        // Every emitted kind must be in the output set registered with this rule.
                        EXPECT_EQ(outputs.count(g.gate_type()), 1u) << "unregistered output " << g.name();
                        EXPECT_FALSE(g.is_dagger());
                        // Outputs are never daggered and never carry control qubits.
                        EXPECT_TRUE(g.control_qubits().empty());
                    }
                    // The reference is embedded on its qubits in ascending order: {3} or {1, 3}.
                    const std::vector<size_t> qubits =
                        probe.reference.qubits_num() == 1 ? std::vector<size_t>{3} : std::vector<size_t>{1, 3};
                    const Eigen::MatrixXcd expected = Korvex3::testing::embed_gate(probe.reference, qubits);
                    EXPECT_LT(Korvex3::testing::distance_up_to_phase(gates_unitary(out, qubits), expected), 1e-9);
                }
            }
            ++checked_rules;
        }
    }
    // Confirms that all 65 registered rules were exercised.
    EXPECT_EQ(checked_rules, 65u);
}

TEST(StandardEquivalenceTable, FillsAnyLibraryTheSameWay)
{
    EquivalenceLibrary own;
    register_standard_equivalences(own);
    // Both libraries search from the same sources to the same basis, so their plans must expand
    // each probe into identical gate lists.
    const TranslationPlan a = own.basic_search({H, CNOT, SWAP}, {CZ, RPHI});
    const TranslationPlan b = EquivalenceLibrary::get_std_library().basic_search({H, CNOT, SWAP}, {CZ, RPHI});
    for (GateType kind : {H, CNOT, SWAP}) {
        const Probe probe = probe_gate(kind, {});
        EXPECT_EQ(signatures(apply_stages(stages_of(a, kind), {probe.source})),
                  signatures(apply_stages(stages_of(b, kind), {probe.source})));
    }
    // get_std_library hands back the same object on every call.
    EXPECT_EQ(&EquivalenceLibrary::get_std_library(), &EquivalenceLibrary::get_std_library());
}
