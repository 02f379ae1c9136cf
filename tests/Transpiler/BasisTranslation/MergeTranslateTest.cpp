/*
 * These tests cover BasicTranslationPass's plain merge-and-translate step on gate lists. MergeCall
 * makes one merage_and_translation call over the fields it inherits from GateListCall: the gate
 * list, output program, kind set, max qubit and two-qubit count. Each test then checks what was
 * appended to out and how kinds changed. The cases are an empty basis or list, runs of one-qubit
 * gates merging into U4 before the next two-qubit gate or fence, exact level-zero and oracle
 * translation, chunking by list size and thread budget, and errors that must leave out and kinds
 * unchanged.
 */
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::testing::expect_throw_message;

namespace merge_translate_test {

/// One call of the plain merge and translate.
struct MergeCall : GateListCall {
    using GateListCall::GateListCall;

    // By default there is no policy, an empty fidelity profile and degree 1.0. The oracle test
    // shows that passing nullopt at level 1 with a noisy CZ lets the result drift from the exact
    // matrix.
    void run(int level, const std::vector<GateType>& basis, const ParallelExecutionPolicy* policy = nullptr,
             const BackendFidelityProfile& profile = {}, std::optional<double> degree = 1.0)
    {
        translation_pass().merage_and_translation(gates, out, kinds, max_qubit, count, level, basis, policy, profile,
                                            degree);
    }
};

// Only the thread count is set, and every other policy field keeps its default.
ParallelExecutionPolicy policy_of(size_t threads)
{
    ParallelExecutionPolicy p;
    p.threads = threads;
    return p;
}

/// Gates with the given controlled source gates rewritten as the transpiler does first.
std::vector<QGate> handled(std::vector<QGate> gates)
{
    // handle_control rewrites each gate in place. Tests translate the rewritten list but compare
    // against the untouched one.
    for (QGate& g : gates)
        translation_pass().handle_control(g);
    return gates;
}

} // namespace merge_translate_test

using namespace merge_translate_test;

TEST(MergeTranslate, EmptyBasisCopiesTheGates)
{
    // The Measure parameter 2.0 shows up as classical bit 2 in the signature "M(1->2)".
    MergeCall call({gates::H(0), QGate(Measure, {1}, {2.0}), gates::CNOT(0, 1)});
    const auto kinds = call.kinds;
    // The X already in out must stay first, which shows the step appends to out rather than
    // replacing it.
    call.out << gates::X(4);
    call.run(1, {});
    EXPECT_EQ(program_signatures(call.out), (std::vector<std::string>{"X(4)", "H(0)", "M(1->2)", "CNOT(0,1)"}));
    // With an empty basis, kinds is not touched.
    EXPECT_EQ(call.kinds, kinds);
}

TEST(MergeTranslate, EmptyListStillSearches)
{
    MergeCall call(std::vector<QGate>{});
    // With no gates, the basis search still runs over kinds. TOFFOLI cannot reach CNOT and U3, so
    // the call throws. H can reach them, and U4 is added to kinds.
    call.kinds = {TOFFOLI};
    EXPECT_THROW(call.run(1, {CNOT, U3}), std::runtime_error);
    call.kinds = {H};
    call.run(1, {CNOT, U3});
    EXPECT_TRUE(call.out.ops.empty());
    EXPECT_EQ(call.kinds.count(U4), 1u);
}

TEST(MergeTranslate, RunsMergeIntoOneGateBeforeTheNextTwoQubitGate)
{
    // H·H is the identity, so the run on qubit 0 emits nothing and only the CZ is left.
    MergeCall identity({gates::H(0), gates::H(0), gates::CZ(1, 2)});
    identity.run(1, {CZ, U4});
    EXPECT_EQ(program_signatures(identity.out), (std::vector<std::string>{"CZ(1,2)"}));

    // H then X on qubit 0 close into one U4 when the CZ arrives. T on qubit 1 stays open until the
    // end and is emitted last, on its own qubit.
    MergeCall run({gates::H(0), gates::X(0), gates::CZ(0, 1), gates::T(1)});
    run.run(1, {CZ, U4});
    const std::vector<QGate> out = program_gates(run.out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].gate_type(), U4);
    // Matrix products apply right to left, so the later X sits on the left of H.
    const Eigen::MatrixXcd xh = gates::X(0).matrix(true) * gates::H(0).matrix(true);
    EXPECT_LT(distance_up_to_phase(out[0].matrix(true), xh), 1e-12);
    EXPECT_EQ(signature(out[1]), "CZ(0,1)");
    EXPECT_LT(distance_up_to_phase(out[2].matrix(true), gates::T(1).matrix(true)), 1e-12);
    EXPECT_EQ(out[2].qubits(), (std::vector<size_t>{1}));
}

TEST(MergeTranslate, IdentityRunBeforeAFenceKeepsItsPhase)
{
    // RX(2π) = −I: nothing is emitted at the barrier and the run stays open, so the
    // later X comes out as the U4 of −X.
    MergeCall call({gates::RX(0, 2 * kPi), gates::BARRIER({0}), gates::X(0)});
    call.run(1, {CZ, U4});
    const std::vector<QGate> out = program_gates(call.out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(signature(out[0]), "BARRIER(0)");
    // U4 carries its global phase: compare the matrices themselves.
    const Eigen::MatrixXcd x = gates::X(0).matrix(true);
    // The sum with X is zero only if the output is exactly −X, phase included.
    EXPECT_LT((out[1].matrix(true) + x).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(MergeTranslate, LevelZeroTranslatesGateByGateAndOraclesExactly)
{
    // A daggered SWAP at level 0 with only CNOT gives three CNOTs, each keeping the dagger flag.
    QGate swap = gates::SWAP(0, 1);
    swap.set_dagger(true);
    MergeCall daggered({swap});
    daggered.run(0, {CNOT});
    EXPECT_EQ(program_signatures(daggered.out),
              (std::vector<std::string>{"CNOT(0,1)+", "CNOT(1,0)+", "CNOT(0,1)+"}));
    // A daggered gate that needs no rewriting keeps its flag (it is not inverted twice).
    QGate u3 = gates::U3(2, 0.1, 0.2, 0.3);
    u3.set_dagger(true);
    QGate cnot = gates::CNOT(0, 2);
    cnot.set_dagger(true);
    MergeCall in_basis({u3, cnot});
    in_basis.run(0, {CNOT, U3});
    EXPECT_EQ(program_signatures(in_basis.out), (std::vector<std::string>{"U3(2)[0.1,0.2,0.3]+", "CNOT(0,2)+"}));

    const QGate oracle(Korvex3::testing::random_unitary(4, 17), {0, 1});
    BackendFidelityProfile noisy;
    // CZ on (0,1) carries error 0.9 and the degree is 0.3. Even so, levels 0 and −1 must still
    // give the oracle within 1e-8.
    noisy.gate_errors[{CZ, {0, 1}}] = 0.9;
    for (int level : {0, -1}) {
        MergeCall call({oracle});
        call.run(level, {CZ, U4}, nullptr, noisy, 0.3);
        EXPECT_LT(distance_up_to_phase(list_unitary(program_gates(call.out), 2), oracle.matrix(true)), 1e-8)
            << level;
    }
    MergeCall approximate({oracle});
    // At level 1 with no degree, the same noisy profile gives a result more than 1e-3 from the
    // oracle.
    approximate.run(1, {CZ, U4}, nullptr, noisy, std::nullopt);
    EXPECT_GT(distance_up_to_phase(list_unitary(program_gates(approximate.out), 2), oracle.matrix(true)), 1e-3);
}

TEST(MergeTranslate, RandomCircuitsKeepTheirUnitaryAtEveryLevel)
{
    // Seeds start at 301 and rise once per case. The reference list is rebuilt from that same seed
    // without the control rewrite.
    uint32_t seed = 300;
    for (const std::vector<GateType>& basis : target_bases()) {
        for (int level : {0, 1, 2}) {
            MergeCall call(handled(random_gates(++seed, 4, 50)));
            const std::vector<QGate> source = call.gates;
            call.run(level, basis);
            const std::vector<QGate> out = program_gates(call.out);
            for (const QGate& g : out)
                EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << signature(g);
            // The sources carry retagged controlled kinds; compare with their original gates.
            MergeCall reference(random_gates(seed, 4, 50));
            EXPECT_LT(distance_up_to_phase(list_unitary(out, 4), list_unitary(reference.gates, 4)), 1e-8)
                << "level " << level << " basis size " << basis.size();
        }
    }
}

TEST(MergeTranslate, ChunkingThresholdsAndThreads)
{
    auto& budget = TranspilerThreadBudget::instance();
    // The budget capacity is 8 for this test, and the peak counter is reset before each case.
    const auto capacity = budget.scoped_capacity_for_testing(8);
    // 20001 one-qubit gates: 20 chunks of 1001 (the last 982), each closing its own run.
    std::vector<QGate> ts(20001, gates::T(0));
    MergeCall chunked(ts);
    budget.reset_peak_for_testing();
    chunked.run(1, {CZ, U4});
    EXPECT_EQ(chunked.out.ops.size(), 20u);
    // No policy is given, and the peak is 4 workers even though the capacity is 8.
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 4u);
    const Eigen::MatrixXcd t = gates::T(0).matrix(true);
    Eigen::MatrixXcd t982 = Eigen::MatrixXcd::Identity(2, 2);
    // Applying T 982 times builds the last chunk's merged gate, which is then compared up to
    // phase.
    for (int k = 0; k < 982; ++k)
        t982 = t * t982;
    EXPECT_LT(distance_up_to_phase(program_gates(chunked.out).back().matrix(true), t982), 1e-9);

    // 20000 gates with 2000 two-qubit gates stay in one piece: one merged run per stretch.
    std::vector<QGate> mixed;
    for (size_t i = 0; i < 20000; ++i)
        mixed.push_back(i % 10 == 9 ? gates::CZ(0, 1) : gates::T(0));
    MergeCall direct(mixed);
    budget.reset_peak_for_testing();
    const ParallelExecutionPolicy eight = policy_of(8);
    direct.run(1, {CZ, U4}, &eight);
    // A peak of 0 means no worker ran: the list is handled in one piece even with an eight-thread
    // policy.
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 0u);
    EXPECT_EQ(direct.out.ops.size(), 4000u);

    // One more two-qubit gate: chunked on the policy's eight threads; the runs
    // here never cross a chunk boundary... except where a chunk edge splits one.
    mixed.push_back(gates::CZ(0, 1));
    MergeCall more(mixed);
    budget.reset_peak_for_testing();
    more.run(1, {CZ, U4}, &eight);
    // With 2001 two-qubit gates, one more than before, the list is chunked and the peak reaches
    // the policy's 8 workers.
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 8u);
    // Only qubits 0 and 1 are used, so the unitary is compared on two qubits.
    EXPECT_LT(distance_up_to_phase(list_unitary(program_gates(more.out), 2), list_unitary(mixed, 2)), 1e-8);

    // Inside a worker of another region the chunks run serially.
    budget.reset_peak_for_testing();
    std::vector<std::string> nested;
    // One task runs inside budgeted_parallel_for. Its output must match the top-level chunked run
    // signature for signature.
    budgeted_parallel_for(1, 1, [&](size_t) {
        MergeCall inner(ts);
        inner.run(1, {CZ, U4}, &eight);
        nested = program_signatures(inner.out);
    });
    EXPECT_EQ(budget.peak_active_workers_for_testing(), 0u);
    EXPECT_EQ(nested, program_signatures(chunked.out));
}

TEST(MergeTranslate, FailuresLeaveTheProgramUntouched)
{
    const QGate three(Korvex3::testing::random_unitary(8, 5), {0, 1, 2});
    // A three-qubit oracle sits at index 1700 of 2500 CNOTs, so the long list fails as well as the
    // short one.
    std::vector<QGate> long_list(2500, gates::CNOT(0, 1));
    long_list[1700] = three;
    for (const std::vector<QGate>& list : {std::vector<QGate>{gates::H(0), gates::CNOT(0, 1), three}, long_list}) {
        MergeCall call(list);
        call.out << gates::X(3);
        expect_throw_message<std::runtime_error>([&] { call.run(1, {CZ, U3}); },
                                                 "translate_oracle_to_cz_u4 only supports a two-qubit oracle");
        // Both failures leave out holding only the X it had before the call.
        EXPECT_EQ(program_signatures(call.out), (std::vector<std::string>{"X(3)"}));
    }
    // A qubit beyond the stated max qubit is refused before anything changes.
    MergeCall beyond({gates::H(0), gates::CNOT(0, 4)});
    beyond.max_qubit = 3;
    const auto kinds = beyond.kinds;
    expect_throw_message<std::out_of_range>([&] { beyond.run(1, {CNOT, U3}); },
                                            "BasicTranslationPass: qubit 4 exceeds the max qubit 3.");
    // The max-qubit check runs before kinds or out change.
    EXPECT_EQ(beyond.kinds, kinds);
    EXPECT_TRUE(beyond.out.ops.empty());
    // The search reports the working basis: the caller's plus four.
    MergeCall toffoli({QGate(TOFFOLI, {0, 1, 2}, {})});
    expect_throw_message<std::runtime_error>([&] { toffoli.run(0, {CNOT, U3}); },
                                             "EquivalenceLibrary: gate cannot be converted to target basic gates. "
                                             "gate=TOFFOLI, target_gates_size=6.");
}

TEST(MergeTranslate, MeasurementsBecomeMeasurementElements)
{
    MergeCall call({gates::H(0), QGate(Measure, {0}, {3.7}), gates::H(0)});
    call.run(1, {CNOT, U3});
    const auto texts = program_signatures(call.out);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "M(0->3)");
    MergeCall bad({QGate(Measure, {0}, {-1.0})});
    EXPECT_THROW(bad.run(1, {CNOT, U3}), std::runtime_error);
    EXPECT_TRUE(bad.out.ops.empty());
}
