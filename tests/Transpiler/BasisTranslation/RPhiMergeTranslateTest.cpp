/*
 * These tests cover the RPHI forms of merage_and_translation and merage_and_translation_to_json.
 * RPhiCall adds a phase compensation map to GateListCall. run lowers gates to CZ or MS with RPHI,
 * keeping Z rotations as open frames. json also returns a timed instruction text and can copy the
 * program into a second QProg. Because frames stay open, results are compared with
 * expect_equal_up_to_final_z rather than by phase distance. Cases cover frames and levels,
 * compensation, the MS rewrite of out, chunk edges, chip kinds, timing fields, and errors that
 * must leave out, written and kinds unchanged.
 */
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::testing::expect_throw_message;

namespace rphi_merge_test {

/// One call of the RPHI forms, with the chip's compensation map.
struct RPhiCall : GateListCall {
    using GateListCall::GateListCall;

    PhaseCompensation compensation;

    // Compensation is off by default and no policy is passed.
    void run(int level, const std::vector<GateType>& basis, bool compensate = false)
    {
        translation_pass().merage_and_translation(gates, out, kinds, max_qubit, count, level, basis, compensation,
                                           compensate, nullptr);
    }

    // The basis is fixed to {CZ}. From the timing test, single, two and echo are the lengths of
    // one-qubit, two-qubit and ECHO slots, and offset shifts qubit numbers in the text.
    std::string json(int level, const std::string& chip, bool compensate = false, QProg* written = nullptr,
                     const PairGroups& groups = {}, int offset = 0, int single = 10, int two = 200, int echo = 3000)
    {
        return translation_pass().merage_and_translation_to_json(gates, out, kinds, max_qubit, count, level, {CZ},
                                                          compensation, compensate, single, two, echo, offset,
                                                          groups, chip, written, nullptr);
    }
};

/// U·O† is diagonal and a product of one-qubit phases: O equals U up to Z
/// rotations applied at the end (the frames left open by virtual Z).
void expect_equal_up_to_final_z(const Eigen::MatrixXcd& u, const Eigen::MatrixXcd& o, size_t qubits)
{
    // For U and O to match up to final Z rotations, d = U·O† must first be diagonal, within 1e-8.
    const Eigen::MatrixXcd d = u * o.adjoint();
    const Eigen::Index dim = d.rows();
    double off = 0;
    for (Eigen::Index i = 0; i < dim; ++i)
        for (Eigen::Index j = 0; j < dim; ++j)
            if (i != j)
                off = std::max(off, std::abs(d(i, j)));
    EXPECT_LT(off, 1e-8);
    // Each diagonal entry must factor into per-qubit phases: d(x,x) = d0 × Π over set bits q of
    // d(2^q,2^q)/d0. For example, for x = 3 on two qubits, d(3,3) must equal d(1,1)·d(2,2)/d0.
    const std::complex<double> d0 = d(0, 0);
    for (Eigen::Index x = 0; x < dim; ++x) {
        std::complex<double> product = d0;
        for (size_t q = 0; q < qubits; ++q)
            if ((x >> q) & 1)
                product *= d(Eigen::Index{1} << q, Eigen::Index{1} << q) / d0;
        EXPECT_LT(std::abs(d(x, x) - product), 1e-8) << x;
    }
}

/// RPHI angles of the RPHI gates of a program, in order.
std::vector<double> rphi_angles(const QProg& prog)
{
    // Parameter 0 is read from each RPHI gate, and all other kinds are skipped.
    std::vector<double> out;
    for (const QGate& g : program_gates(prog))
        if (g.gate_type() == RPHI)
            out.push_back(g.parameters()[0]);
    return out;
}

size_t count_kind(const QProg& prog, GateType kind)
{
    size_t n = 0;
    for (const QGate& g : program_gates(prog))
        n += g.gate_type() == kind;
    return n;
}

} // namespace rphi_merge_test

using namespace rphi_merge_test;

TEST(RPhiMergeTranslate, EmptyListOrBasisDoesNothing)
{
    RPhiCall call(std::vector<QGate>{});
    // Unlike the plain form, which throws on TOFFOLI with an empty list, this form searches
    // nothing and kinds stays as given.
    call.kinds = {TOFFOLI};
    call.run(1, {CZ, RPHI});
    EXPECT_EQ(call.kinds, (std::unordered_set<GateType>{TOFFOLI}));
    RPhiCall no_basis({gates::H(0)});
    no_basis.run(1, {});
    EXPECT_TRUE(no_basis.out.ops.empty());
    // With an empty basis, nothing is added to out and U3 does not enter kinds.
    EXPECT_EQ(no_basis.kinds.count(U3), 0u);
}

TEST(RPhiMergeTranslate, RandomCircuitsLowerToRphiAndCzUpToFinalFrames)
{
    uint32_t seed = 500;
    for (int level : {0, 1}) {
        std::vector<QGate> source = random_gates(++seed, 3, 40);
        RPhiCall call(source);
        // Controls are rewritten and kinds is rebuilt from the rewritten list. After the run, U3
        // has been added to kinds.
        for (QGate& g : call.gates)
            translation_pass().handle_control(g);
        call.kinds.clear();
        for (const QGate& g : call.gates)
            call.kinds.insert(g.gate_type());
        call.run(level, {CZ, RPHI});
        EXPECT_EQ(call.kinds.count(U3), 1u);
        for (const QGate& g : program_gates(call.out))
            EXPECT_TRUE(g.gate_type() == RPHI || g.gate_type() == CZ) << signature(g);
        expect_equal_up_to_final_z(list_unitary(source, 3), list_unitary(program_gates(call.out), 3), 3);
    }
}

TEST(RPhiMergeTranslate, ZRotationsBecomeFramesAndLevelZeroLowersEachGate)
{
    // Z rotations alone all become frames, so nothing is emitted at level 1 or at level 0.
    RPhiCall only_z({gates::RZ(0, 0.3), gates::RZ(0, 0.5), gates::RZ(1, 1.0)});
    only_z.run(1, {CZ, RPHI});
    EXPECT_TRUE(only_z.out.ops.empty());
    RPhiCall only_z_level0({gates::RZ(0, 0.3), gates::S(1)});
    only_z_level0.run(0, {CZ, RPHI});
    EXPECT_TRUE(only_z_level0.out.ops.empty());

    // RZ(0.3) then X: the X's RPHI takes the frame −0.3 (a general U3 → X1, RZ, X1 form folds the rest).
    RPhiCall frame({gates::RZ(0, 0.3), gates::X(0)});
    frame.run(0, {CZ, RPHI});
    const std::vector<QGate> out = program_gates(frame.out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].gate_type(), RPHI);
    EXPECT_NEAR(out[0].parameters()[0], kPi, 1e-12);
    expect_equal_up_to_final_z(list_unitary(frame.gates, 1), list_unitary(out, 1), 1);

    // With MS in the basis each run of Z rotations gives an RPHI of angle 0 (RX(0)).
    RPhiCall with_ms({gates::RZ(0, 0.3), gates::CZ(0, 1), gates::RZ(0, 0.5)});
    with_ms.run(1, {MS, RPHI});
    // The CZ comes out in MS form: one MS and no CZ.
    EXPECT_EQ(count_kind(with_ms.out, MS), 1u);
    EXPECT_EQ(count_kind(with_ms.out, CZ), 0u);
    EXPECT_EQ(rphi_angles(with_ms.out).front(), 0.0);
}

TEST(RPhiMergeTranslate, CompensationFollowsTheMapUnlessMsIsInTheBasis)
{
    RPhiCall missing({gates::CZ(0, 1), gates::X(0)});
    missing.out << gates::RPHI(4, 0.1, 0.2);
    // Compensation is on but the map has no pair (0,1), so the call throws and the RPHI already in
    // out is kept.
    expect_throw_message<std::runtime_error>([&] { missing.run(0, {CZ, RPHI}, true); },
                                             "invaild compensate qubit pair 0, 1");
    EXPECT_EQ(program_signatures(missing.out), (std::vector<std::string>{"RPHI(4)[0.1,0.2]"}));

    RPhiCall compensated({gates::CZ(1, 0), gates::X(0), gates::X(1)});
    // The entry for (0,1) also serves CZ(1,0). Its first value, 0.1, goes to qubit 0 and its
    // second, 0.2, to qubit 1.
    compensated.compensation = {{{0, 1}, {0.1, 0.2}}};
    compensated.run(0, {CZ, RPHI}, true);
    const std::vector<QGate> out = program_gates(compensated.out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(signature(out[0]), "CZ(1,0)");
    // X lowers to RPHI(π) whose azimuth carries the frame; the compensation shifts both frames.
    RPhiCall plain({gates::CZ(1, 0), gates::X(0), gates::X(1)});
    plain.run(0, {CZ, RPHI}, false);
    const std::vector<QGate> reference = program_gates(plain.out);
    // Parameter 1 is the azimuth. Each X's azimuth is its uncompensated value minus its qubit's
    // shift.
    EXPECT_NEAR(out[1].parameters()[1], reference[1].parameters()[1] - 0.1, 1e-12);
    EXPECT_NEAR(out[2].parameters()[1], reference[2].parameters()[1] - 0.2, 1e-12);

    RPhiCall ms({gates::CZ(0, 1)});
    ms.run(0, {MS, RPHI}, true);
    EXPECT_EQ(count_kind(ms.out, MS), 1u);
    // With MS in the basis, compensation is on with an empty map and nothing is raised. out holds
    // 7 elements, one of them MS.
    EXPECT_EQ(ms.out.ops.size(), 7u);
}

TEST(RPhiMergeTranslate, MsRewriteCoversEarlierElementsAndKeepsTheProgram)
{
    RPhiCall call({gates::H(0), gates::CZ(0, 1)});
    // Elements already in out are rewritten too: the earlier CZ(2,3) becomes MS(2,3), the
    // measurement moves to index 7, and MS(4,5) follows it.
    call.out << gates::CZ(2, 3) << QMeasure(2, CBit(1)) << QGate(MS, {4, 5}, {});
    const std::string name = call.out.name;
    call.run(1, {MS, RPHI});
    const auto texts = program_signatures(call.out);
    ASSERT_GE(texts.size(), 9u);
    EXPECT_EQ(texts[2], "MS(2,3)");
    EXPECT_EQ(texts[7], "M(2->1)");
    EXPECT_EQ(texts[8], "MS(4,5)");
    EXPECT_EQ(call.out.name, name);
    // The rewrite keeps out's name and its PLAIN_PROG kind.
    EXPECT_EQ(call.out.kind, PLAIN_PROG);

    RPhiCall foreign({gates::CZ(0, 1)});
    foreign.out << gates::H(7);
    // An H already in out is outside the set the MS rewrite accepts. The error lists that set, and
    // out and kinds stay unchanged.
    expect_throw_message<std::runtime_error>(
        [&] { foreign.run(1, {MS, RPHI}); },
        "BasicTranslationPass: unsupported gate H in the program. supported gates=[RPHI,CZ,MS,BARRIER,ECHO,IDLE].");
    EXPECT_EQ(program_signatures(foreign.out), (std::vector<std::string>{"H(7)"}));
    EXPECT_EQ(foreign.kinds.count(U3), 0u);

    RPhiCall nested({gates::CZ(0, 1)});
    QCircuit circuit;
    circuit << gates::H(0);
    nested.out << circuit;
    expect_throw_message<std::runtime_error>(
        [&] { nested.run(1, {MS, RPHI}); },
        "BasicTranslationPass: unsupported operation node. supported nodes=[QGate,QMeasure].");
    EXPECT_EQ(nested.out.ops.size(), 1u);
}

TEST(RPhiMergeTranslate, ChunksOnlyShowWhereRunsCrossTheirEdges)
{
    std::vector<QGate> list;
    // 2001 CNOTs cycle over (0,1), (1,2) and (2,0). Every other one is daggered, and each is
    // followed by T on its control qubit.
    for (size_t i = 0; i < 2001; ++i) {
        QGate cnot = gates::CNOT(i % 3, (i + 1) % 3);
        cnot.set_dagger(i % 2 == 0);
        list.push_back(cnot);
        list.push_back(gates::T(i % 3));
    }
    // The same list with a two-qubit count of 0 runs in one piece.
    const auto both_modes = [&list](int level) {
        RPhiCall chunked(list);
        RPhiCall direct(list);
        direct.count = 0;
        chunked.run(level, {CZ, RPHI});
        direct.run(level, {CZ, RPHI});
        return std::make_pair(chunked.out, direct.out);
    };
    const auto [chunked, direct] = both_modes(0);
    // Level 0 lowers gate by gate, so chunking changes nothing. At level 1, runs split at chunk
    // edges change the text but not the unitary, up to final Z.
    EXPECT_EQ(program_signatures(chunked), program_signatures(direct));
    const auto [merged_chunked, merged_direct] = both_modes(1);
    EXPECT_NE(program_signatures(merged_chunked), program_signatures(merged_direct));
    expect_equal_up_to_final_z(list_unitary(program_gates(merged_chunked), 3),
                               list_unitary(program_gates(merged_direct), 3), 3);
}

TEST(ChipInstructionTranslation, EmptyInputsReturnNothing)
{
    RPhiCall call(std::vector<QGate>{});
    QProg written;
    written << gates::X(0);
    // An empty list returns an empty text and leaves written and kinds unchanged.
    EXPECT_EQ(call.json(1, "superconducting", false, &written), "");
    EXPECT_EQ(program_signatures(written), (std::vector<std::string>{"X(0)"}));
    EXPECT_TRUE(call.kinds.empty());
}

TEST(ChipInstructionTranslation, ChipKindSelectsLoweringAndMsForm)
{
    const QGate u3 = gates::U3(0, 1.0, 0.2, 0.3);
    // Only "superconducting" lowers U3(1.0, …) to two RPHI of π/2. "other", "Ion" and the empty
    // string each give one RPHI of angle 1.0.
    for (const auto& [kind, angles] : std::vector<std::pair<std::string, std::vector<double>>>{
             {"superconducting", {kPi / 2, kPi / 2}}, {"other", {1.0}}, {"Ion", {1.0}}, {"", {1.0}}}) {
        RPhiCall call({u3});
        QProg written;
        call.json(0, kind, false, &written);
        EXPECT_EQ(rphi_angles(written).size(), angles.size()) << kind;
        for (size_t k = 0; k < angles.size() && k < rphi_angles(written).size(); ++k)
            EXPECT_NEAR(rphi_angles(written)[k], angles[k], 1e-12) << kind;
    }

    // "ion": no compensation (an empty map raises nothing), the written program in MS form.
    RPhiCall ion({gates::CZ(0, 1), gates::CZ(1, 2)});
    QProg written;
    written << gates::X(9);
    const std::string text = ion.json(1, "ion", true, &written);
    EXPECT_EQ(count_kind(written, MS), 2u);
    EXPECT_EQ(written.ops.size(), 14u);
    // out keeps both CZ, and only written takes the MS form.
    EXPECT_EQ(count_kind(ion.out, CZ), 2u);
    EXPECT_NE(text.find("\"MS\""), std::string::npos);

    // Any other kind, compensate true and an empty map: the missing pair is an error.
    for (const std::string kind : {"ion ", "Ion", "superconducting"}) {
        RPhiCall other({gates::CZ(0, 1)});
        expect_throw_message<std::runtime_error>([&] { other.json(1, kind, true); },
                                                 "invaild compensate qubit pair 0, 1");
        EXPECT_TRUE(other.out.ops.empty());
    }
}

TEST(ChipInstructionTranslation, BackendFieldsOffsetAndGroups)
{
    RPhiCall call({gates::X(0), gates::CZ(0, 1), QGate(ECHO, {0}, {0.0})});
    QProg written;
    const std::string text = call.json(0, "superconducting", false, &written, {}, 5, 10, 200, 3000);
    // RPHI at 0 (10 long), CZ at 10 (200 long), ECHO at 210 (3000 long): total 3210.
    EXPECT_NE(text.find("{\"CZ\":[5,6,10]}"), std::string::npos) << text;
    EXPECT_NE(text.find(",210]}"), std::string::npos) << text;
    EXPECT_NE(text.find("3210]}]"), std::string::npos) << text;
    EXPECT_EQ(program_signatures(written), program_signatures(call.out));
    // out.duration records the same total, 3210.
    EXPECT_EQ(call.out.duration, 3210u);

    // Two CZ on disjoint pairs share a layer unless their groups differ and the map turns grouping on.
    RPhiCall ungrouped({gates::CZ(0, 1), gates::CZ(2, 3)});
    const std::string together = ungrouped.json(0, "superconducting");
    // Without groups, both disjoint CZs start at 0. With groups 0 and 1, the second waits for the
    // first's 200-long slot.
    EXPECT_NE(together.find("{\"CZ\":[2,3,0]}"), std::string::npos) << together;
    RPhiCall grouped({gates::CZ(0, 1), gates::CZ(2, 3)});
    const std::string apart = grouped.json(0, "superconducting", false, nullptr, {{{0, 1}, 0}, {{2, 3}, 1}});
    EXPECT_NE(apart.find("{\"CZ\":[2,3,200]}"), std::string::npos) << apart;
}

TEST(ChipInstructionTranslation, WriterFailureLeavesEverythingAsItWas)
{
    RPhiCall call({gates::CZ(0, 1)});
    call.out << gates::H(3);
    QProg written;
    written << gates::X(0);
    // The H already in out makes the writer throw, and both out and written keep their earlier
    // contents.
    EXPECT_THROW(call.json(0, "superconducting", false, &written), std::runtime_error);
    EXPECT_EQ(program_signatures(call.out), (std::vector<std::string>{"H(3)"}));
    EXPECT_EQ(program_signatures(written), (std::vector<std::string>{"X(0)"}));
}

TEST(ChipInstructionTranslation, DaggeredCnotLowersTheSameInBothModes)
{
    std::vector<QGate> list;
    for (size_t i = 0; i < 2001; ++i) {
        QGate cnot = gates::CNOT(0, 1);
        cnot.set_dagger(true);
        list.push_back(cnot);
    }
    RPhiCall chunked(list);
    RPhiCall direct(list);
    // 2001 daggered CNOTs give identical text and programs whether chunked or run in one piece.
    direct.count = 0;
    QProg a, b;
    const std::string ta = chunked.json(0, "other", false, &a);
    const std::string tb = direct.json(0, "other", false, &b);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(program_signatures(a), program_signatures(b));
}

TEST(RPhiMergeTranslate, QubitBeyondTheMaxQubitIsRefusedFirst)
{
    RPhiCall call({gates::X(0), gates::CZ(0, 3)});
    call.max_qubit = 2;
    const auto kinds = call.kinds;
    // Both forms refuse qubit 3 against max qubit 2 before kinds, out or written change.
    expect_throw_message<std::out_of_range>([&] { call.run(1, {CZ, RPHI}); },
                                            "BasicTranslationPass: qubit 3 exceeds the max qubit 2.");
    EXPECT_EQ(call.kinds, kinds);
    EXPECT_TRUE(call.out.ops.empty());
    QProg written;
    EXPECT_THROW(call.json(1, "superconducting", false, &written), std::out_of_range);
    EXPECT_TRUE(written.ops.empty());
}
