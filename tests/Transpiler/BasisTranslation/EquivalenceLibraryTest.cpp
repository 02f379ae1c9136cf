/*
 * Tests the equivalence library: the kind-set hash and equality, rule registration, rule scoring
 * against a basis, and the depth-first search that gives each source kind an ordered list of
 * translation stages. It also covers the stages themselves, the error messages, and searches over
 * the shared standard library, including from eight threads at once. Small one-gate rules over
 * four kinds let each search be traced by hand. stage_applies identifies which rule a stage runs
 * by comparing the stage's output on a probe gate with the rule's output.
 */
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/BasisTranslation/OneQubitRules.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"
#include "Transpiler/BasisTranslation/TwoQubitRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <algorithm>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::expect_throw_message;

namespace equivalence_library_test {

// Small rules over four stand-in kinds K1 = X, K2 = Y, K3 = Z, K4 = H: each
// emits the kinds in its name on the source's qubit.
std::vector<QGate> to_k1(const QGate& g) { return {gates::X(g.qubits()[0])}; }
std::vector<QGate> to_k2(const QGate& g) { return {gates::Y(g.qubits()[0])}; }
std::vector<QGate> to_k3(const QGate& g) { return {gates::Z(g.qubits()[0])}; }
std::vector<QGate> to_k4(const QGate& g) { return {gates::H(g.qubits()[0])}; }
std::vector<QGate> to_k2_k3(const QGate& g) { return {gates::Y(g.qubits()[0]), gates::Z(g.qubits()[0])}; }
std::vector<QGate> to_k4_twice(const QGate& g) { return {gates::H(g.qubits()[0]), gates::H(g.qubits()[0])}; }
std::vector<QGate> to_k1_k4(const QGate& g) { return {gates::X(g.qubits()[0]), gates::H(g.qubits()[0])}; }
// Used for a rule whose output set is empty, which deletes its source gate.
std::vector<QGate> to_nothing(const QGate&) { return {}; }
// The output acts on the source qubit and the next one, so a one-qubit source yields a two-qubit
// CNOT.
std::vector<QGate> to_cnot(const QGate& g) { return {gates::CNOT(g.qubits()[0], g.qubits()[0] + 1)}; }

constexpr GateType K1 = X;
constexpr GateType K2 = Y;
constexpr GateType K3 = Z;
constexpr GateType K4 = H;

/// K1 → {K2, K3}, K2 → {K3}, K3 → {K4}.
EquivalenceLibrary chain_library()
{
    EquivalenceLibrary lib;
    lib.add_equivalence(K1, {K2, K3}, &to_k2_k3);
    lib.add_equivalence(K2, {K3}, &to_k3);
    lib.add_equivalence(K3, {K4}, &to_k4);
    return lib;
}

/// The kinds of a gate list in order.
std::vector<GateType> kinds_of(const std::vector<QGate>& gates)
{
    std::vector<GateType> out;
    for (const QGate& g : gates)
        out.push_back(g.gate_type());
    return out;
}

} // namespace equivalence_library_test

using namespace equivalence_library_test;

TEST(EquivalenceLibrary, HasherXorsKindsAndEqualityComparesSets)
{
    // Hashing XORs the kinds, so the empty set hashes to 0.
    EXPECT_EQ(Hasher{}(GateKindSet{}), 0u);
    EXPECT_EQ(Hasher{}(GateKindSet{I, X}), static_cast<size_t>(I ^ X));
    // {1, 2} and {3} collide; equality tells them apart.
    EXPECT_EQ(Hasher{}(GateKindSet{GATE_UNDEFINED, P0}), Hasher{}(GateKindSet{P1}));
    EXPECT_FALSE(LibraryNodeEqual{}(GateKindSet{GATE_UNDEFINED, P0}, GateKindSet{P1}));
    // Equality ignores order, so {X, Y} equals {Y, X}.
    EXPECT_TRUE(LibraryNodeEqual{}(GateKindSet{X, Y}, GateKindSet{Y, X}));
    EXPECT_FALSE(LibraryNodeEqual{}(GateKindSet{X, Y}, GateKindSet{X, Z}));
}

TEST(EquivalenceLibrary, RulesKeepRegistrationOrderAndAreNotChecked)
{
    EquivalenceLibrary lib;
    // A kind with no registered rules gives a null pointer, not an empty list.
    EXPECT_EQ(lib.rules_of(K1), nullptr);
    lib.add_equivalence(K1, {K2, K3}, &to_k2_k3);
    lib.add_equivalence(K1, {K1, K4}, &to_k1_k4);
    // Registering a rule equal to an earlier one adds a third entry rather than being merged.
    lib.add_equivalence(K1, {K2, K3}, &to_k2_k3);
    const auto* rules = lib.rules_of(K1);
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->size(), 3u);
    EXPECT_TRUE(LibraryNodeEqual{}((*rules)[1].first, GateKindSet{K1, K4}));
    EXPECT_EQ(*(*rules)[1].second.target<RulePointer>(), &to_k1_k4);
}

TEST(EquivalenceLibrary, ScoreCountsBasisOutputsEntanglersMost)
{
    const std::vector<EquivalenceRule> rules = {
        {{K2, K3}, &to_k2_k3}, {{CNOT, K2}, &to_cnot}, {{K4}, &to_k4}, {{CZ, CP, K4}, &to_cnot}};
    // In this example each basis output scores 1, and CNOT and CZ score 100. {CNOT, K2} and {CZ,
    // CP, K4} get 100 + 1 = 101 (CP is not in the basis), while {K2, K3} and {K4} get 1.
    const RankedRules ranked = calculate_score(rules, {K2, K4, CNOT, CZ});
    std::vector<uint64_t> scores;
    for (const auto& [score, rule] : ranked)
        scores.push_back(score);
    EXPECT_EQ(scores, (std::vector<uint64_t>{101, 101, 1, 1}));
    // Equal scores keep registration order.
    auto it = ranked.begin();
    EXPECT_TRUE(LibraryNodeEqual{}(it->second.first, GateKindSet{CNOT, K2}));
    EXPECT_TRUE(LibraryNodeEqual{}((++it)->second.first, GateKindSet{CZ, CP, K4}));
    EXPECT_TRUE(LibraryNodeEqual{}((++it)->second.first, GateKindSet{K2, K3}));
}

TEST(EquivalenceLibrary, EmptySourcesGiveAnEmptyPlanAndBasisKindsGetNoEntry)
{
    const EquivalenceLibrary lib = chain_library();
    // Empty sources give an empty plan without any rule being consulted.
    EXPECT_TRUE(lib.basic_search({}, {K4}).empty());
    const TranslationPlan plan = lib.basic_search({K4, K3}, {K4});
    // A source kind already in the basis gets no plan entry, while K3 gets the single stage K3 →
    // K4.
    EXPECT_EQ(plan.count(K4), 0u);
    ASSERT_EQ(plan.count(K3), 1u);
    EXPECT_EQ(plan.at(K3).size(), 1u);
}

TEST(EquivalenceLibrary, ChainPlanKeepsTheLastOfRepeatedSteps)
{
    // Steps K1, K2, K3, K3 or K1, K3, K2, K3 (set order); both reduce to K1, K2, K3.
    const EquivalenceLibrary lib = chain_library();
    const TranslationPlan plan = lib.basic_search({K1}, {K4});
    const auto stages = stages_of(plan, K1);
    ASSERT_EQ(stages.size(), 3u);
    const QGate k1 = gates::X(2);
    EXPECT_TRUE(stage_applies(stages[0], &to_k2_k3, k1));
    EXPECT_TRUE(stage_applies(stages[1], &to_k3, gates::Y(2)));
    EXPECT_TRUE(stage_applies(stages[2], &to_k4, gates::Z(2)));
    // Tracing X(2): the first stage gives Y, Z, the second turns Y into Z, and the third turns
    // both Z into H, leaving K4, K4.
    EXPECT_EQ(kinds_of(apply_stages(stages, {k1})), (std::vector<GateType>{K4, K4}));
}

TEST(EquivalenceLibrary, StagePassesOtherKindsInPlaceAndExpandsItsOwn)
{
    // The stage expands only gates of kind K3, in place, and leaves the other gates where they
    // were.
    const TranslationStage stage = make_translation_stage(K3, &to_k4_twice);
    const std::vector<QGate> out = stage({gates::X(0), gates::Z(1), gates::Y(2), gates::Z(3)});
    EXPECT_EQ(signatures(out), (std::vector<std::string>{"X(0)", "H(1)", "H(1)", "Y(2)", "H(3)", "H(3)"}));
    // A stage built from an empty RuleFunction throws std::bad_function_call when it runs.
    EXPECT_THROW(make_translation_stage(K3, RuleFunction{})({gates::Z(0)}), std::bad_function_call);
}

TEST(EquivalenceLibrary, HigherScoreWinsEvenWhenRegisteredLater)
{
    EquivalenceLibrary lib;
    lib.add_equivalence(K1, {K4}, &to_k4);
    lib.add_equivalence(K1, {CNOT}, &to_cnot);
    // The CNOT rule scores 100 against the K4 rule's 1, so it is the only stage despite being
    // registered second.
    const auto stages = stages_of(lib.basic_search({K1}, {K4, CNOT}), K1);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_TRUE(stage_applies(stages[0], &to_cnot, gates::X(0)));
}

TEST(EquivalenceLibrary, RuleWhoseOutputsIncludeItsSourceIsFollowedOnce)
{
    // K1 → {K1, K4} ranks first and is followed; inside its branch it is skipped
    // for K1 (its output set is on the path), so K1 leaves by K1 → {K2}.
    EquivalenceLibrary lib;
    lib.add_equivalence(K1, {K1, K4}, &to_k1_k4);
    lib.add_equivalence(K1, {K2}, &to_k2);
    lib.add_equivalence(K2, {K4}, &to_k4);
    const auto stages = stages_of(lib.basic_search({K1}, {K4}), K1);
    ASSERT_EQ(stages.size(), 3u);
    EXPECT_TRUE(stage_applies(stages[0], &to_k1_k4, gates::X(0)));
    EXPECT_TRUE(stage_applies(stages[1], &to_k2, gates::X(0)));
    EXPECT_TRUE(stage_applies(stages[2], &to_k4, gates::Y(0)));
    // Tracing X(0): the first stage gives X, H, the second turns X into Y, and the third turns Y
    // into H, leaving H, H.
    EXPECT_EQ(kinds_of(apply_stages(stages, {gates::X(0)})), (std::vector<GateType>{K4, K4}));
}

TEST(EquivalenceLibrary, FailedBranchIsCutBackAndTheNextRuleTried)
{
    // K1 → {K2} ranks first (registered first), but K2's only way leads back to
    // {K1}, which is on the path; none of that branch's steps may stay.
    EquivalenceLibrary lib;
    lib.add_equivalence(K1, {K2}, &to_k2);
    lib.add_equivalence(K2, {K1}, &to_k1);
    lib.add_equivalence(K1, {K3}, &to_k3);
    lib.add_equivalence(K3, {K4}, &to_k4);
    // Only the second branch survives: K1 → K3, then K3 → K4.
    const auto stages = stages_of(lib.basic_search({K1}, {K4}), K1);
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_TRUE(stage_applies(stages[0], &to_k3, gates::X(0)));
    EXPECT_TRUE(stage_applies(stages[1], &to_k4, gates::Z(0)));
}

TEST(EquivalenceLibrary, RuleWithEmptyOutputsCompletesABranchEvenWithAnEmptyBasis)
{
    EquivalenceLibrary lib;
    lib.add_equivalence(K1, {}, &to_nothing);
    // An empty output set counts as reached even when the basis is empty, and the one stage
    // deletes the gate.
    const auto stages = stages_of(lib.basic_search({K1}, {}), K1);
    ASSERT_EQ(stages.size(), 1u);
    EXPECT_TRUE(apply_stages(stages, {gates::X(0)}).empty());
}

TEST(EquivalenceLibrary, FailureMessages)
{
    const EquivalenceLibrary lib = chain_library();
    // A kind without rules outside the basis, met at depth: the distinct basis kinds are counted.
    expect_throw_message<std::runtime_error>(
        [&] { lib.basic_search({K1}, {CNOT, CNOT, RZ}); },
        "EquivalenceLibrary: gate cannot be converted to target basic gates. gate=H, target_gates_size=2.");
    // No path: the basis length as passed.
    EquivalenceLibrary cyclic;
    cyclic.add_equivalence(K1, {K2}, &to_k2);
    cyclic.add_equivalence(K2, {K2}, &to_k2);
    // Every path from K1 ends in K2 → K2, so no path exists. The count 3 is the length of {K4, K4,
    // K4} as passed.
    expect_throw_message<std::runtime_error>(
        [&] { cyclic.basic_search({K1}, {K4, K4, K4}); },
        "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=X, target_gates_size=3.");
    // Unnamed kinds fail in the name lookup first.
    expect_throw_message<std::out_of_range>([&] { lib.basic_search({CONTROLLED_H}, {K4}); },
                                            "map::at:  key not found");
}

// The standard table's searches.

TEST(StandardSearch, IntoCnotAndU3)
{
    const EquivalenceLibrary& lib = EquivalenceLibrary::get_std_library();
    const std::vector<GateType> basis = {CNOT, U3, BARRIER, Measure};
    const TranslationPlan plan = lib.basic_search({X, H, CZ, CONTROLLED_RZ, CONTROLLED_Z1, U3}, basis);
    // U3 is in the basis and so gets no entry.
    EXPECT_EQ(plan.count(U3), 0u);

    const auto x = stages_of(plan, X);
    ASSERT_EQ(x.size(), 1u);
    EXPECT_TRUE(stage_applies(x[0], &translate_x_to_u3, gates::X(0)));

    // H: RZ/X1 first, then the RZ → U1 → U3 and X1 → RX → U3 pairs, each pair in order.
    const auto h = stages_of(plan, H);
    ASSERT_EQ(h.size(), 5u);
    EXPECT_TRUE(stage_applies(h[0], &translate_h_to_RZ_X1, gates::H(0)));
    const QGate rz = gates::RZ(0, 0.3), u1 = gates::U1(0, 0.3), x1 = gates::X1(0), rx = gates::RX(0, 0.3);
    // The RZ and X1 pairs may come in either order, so the test probes h[1] to learn which pair
    // comes first.
    const bool rz_pair_first = stage_applies(h[1], &translate_rz_to_u1, rz);
    const size_t a = rz_pair_first ? 1 : 3;
    const size_t b = rz_pair_first ? 3 : 1;
    EXPECT_TRUE(stage_applies(h[a], &translate_rz_to_u1, rz));
    EXPECT_TRUE(stage_applies(h[a + 1], &translate_u1_to_u3, u1));
    EXPECT_TRUE(stage_applies(h[b], &translate_x1_to_rx, x1));
    EXPECT_TRUE(stage_applies(h[b + 1], &translate_rx_to_u3, rx));

    const auto cz = stages_of(plan, CZ);
    ASSERT_EQ(cz.size(), 6u);
    EXPECT_TRUE(stage_applies(cz[0], &translate_cz_to_cx_h, gates::CZ(0, 1)));
    EXPECT_TRUE(stage_applies(cz[1], &translate_h_to_RZ_X1, gates::H(0)));

    for (GateType controlled : {CONTROLLED_RZ, CONTROLLED_Z1}) {
        const auto stages = stages_of(plan, controlled);
        ASSERT_EQ(stages.size(), 3u);
        EXPECT_TRUE(stage_applies(stages[0], &translate_crz_to_cx_rz, probe_gate(controlled, {0.4}).source));
        EXPECT_TRUE(stage_applies(stages[1], &translate_rz_to_u1, rz));
        EXPECT_TRUE(stage_applies(stages[2], &translate_u1_to_u3, u1));
    }

    // TOFFOLI has no rules; the count 4 is the four distinct kinds of the basis.
    expect_throw_message<std::runtime_error>(
        [&] { lib.basic_search({TOFFOLI}, basis); },
        "EquivalenceLibrary: gate cannot be converted to target basic gates. gate=TOFFOLI, target_gates_size=4.");
}

TEST(StandardSearch, IntoCzAndRphi)
{
    const EquivalenceLibrary& lib = EquivalenceLibrary::get_std_library();
    const TranslationPlan plan = lib.basic_search({U3, CNOT}, {CZ, RPHI, BARRIER, Measure});
    // The RPHI/RZ rule ranks first but its RZ leads back into {U3}.
    const auto u3 = stages_of(plan, U3);
    ASSERT_EQ(u3.size(), 1u);
    EXPECT_TRUE(stage_applies(u3[0], &translate_u3_to_rphi, gates::U3(0, 0.1, 0.2, 0.3)));

    const auto cnot = stages_of(plan, CNOT);
    ASSERT_EQ(cnot.size(), 6u);
    EXPECT_TRUE(stage_applies(cnot[0], &translate_cx_to_cz_rz_x1, gates::CNOT(0, 1)));
    EXPECT_TRUE(stage_applies(cnot[5], &translate_u3_to_rphi, gates::U3(0, 0.1, 0.2, 0.3)));
    // Running the six CNOT stages on CNOT(2,0) must leave only CZ and RPHI gates.
    for (const QGate& g : apply_stages(cnot, {gates::CNOT(2, 0)}))
        EXPECT_TRUE(g.gate_type() == CZ || g.gate_type() == RPHI) << g.name();
}

TEST(StandardSearch, WithoutATwoQubitKindTwoQubitSourcesFail)
{
    const EquivalenceLibrary& lib = EquivalenceLibrary::get_std_library();
    const std::vector<GateType> basis = {U3, BARRIER, Measure};
    // Without a two-qubit kind in the basis, CNOT has no path, and the message gives the three
    // kinds as passed.
    expect_throw_message<std::runtime_error>(
        [&] { lib.basic_search({CNOT}, basis); },
        "EquivalenceLibrary: cannot convert source gate to target basic gates. source_gate=CNOT, target_gates_size=3.");
    expect_throw_message<std::out_of_range>([&] { lib.basic_search({CONTROLLED_H}, basis); },
                                            "map::at:  key not found");
    // With an empty basis every source fails.
    EXPECT_THROW(lib.basic_search({X}, {}), std::runtime_error);
}

TEST(StandardSearch, ManyThreadsSearchTheSharedLibraryAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<size_t> sizes(8, 0);
    for (size_t t = 0; t < sizes.size(); ++t)
        threads.emplace_back([&sizes, t] {
            const TranslationPlan plan =
                EquivalenceLibrary::get_std_library().basic_search({H, CNOT, SWAP, RXX}, {CZ, RPHI});
            sizes[t] = plan.size();
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4u), 8);
}
