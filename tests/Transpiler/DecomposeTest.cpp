/*
 * Tests decompose in its program, circuit and matrix forms, with the pass makers replaced by
 * recording passes. Each test can then read which passes ran, with which settings, and what the
 * translator received. Basis names are checked before anything else. The program form refuses
 * control flow and Kraus nodes before any pass runs, and the circuit form optimises at level 2.
 * The matrix form checks the matrix's shape, qubit count and unitarity, then synthesises on the
 * qubits given.
 */
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/TestPasses.h"

#include "Transpiler/Decompose.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;
using Names = std::vector<std::string>;

namespace decompose_test {

/// Unrolling and optimisation record their runs; translation passes gates through.
struct DecomposeMakers {
    // Registers an INIT pass that edits nothing and an OPTIMIZATION pass that appends H. It then
    // clears the logs so each test reads only its own pass runs and translator calls.
    DecomposeMakers()
    {
        makers.pass(PassRole::INIT, &make_recording_pass<RecordingPass::Edit::NONE>)
            .pass(PassRole::OPTIMIZATION, &make_recording_pass<RecordingPass::Edit::APPEND_H>);
        clear_logs();
    }
    ScopedMakers makers;
};

} // namespace decompose_test

using namespace decompose_test;

TEST(Decompose, BasisNamesAreCheckedFirst)
{
    DecomposeMakers makers;
    const Eigen::MatrixXcd not_square = Eigen::MatrixXcd::Zero(4, 2);
    // The matrix is not square, yet the message names 'foo', so the basis check runs before the
    // matrix checks.
    expect_throw_message<std::runtime_error>([&] { decompose(not_square, {}, {"CZ", "RX", "foo"}); },
                                             "Transpiler: unsupported basic gate 'foo'. basic_gates=[CZ,RX,foo], size=3.");
    Names twenty(20, "CZ");
    twenty[17] = "cz";
    // Only the first 16 names are printed before "...". "cz" sits at index 17, so it is reported
    // by name without appearing in the printed list.
    expect_throw_message<std::runtime_error>(
        [&] { decompose(QCircuit(), twenty); },
        "Transpiler: unsupported basic gate 'cz'. basic_gates=[CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,CZ,...], "
        "size=20.");
    QProg qif = QProg::create_qif_prog();
    expect_throw_message<std::runtime_error>([&] { decompose(qif, {"cz"}); },
                                             "Transpiler: unsupported basic gate 'cz'. basic_gates=[cz], size=1.");
    // None of the refused calls reached a pass.
    EXPECT_TRUE(pass_runs().empty());

    // "RPhi" and "RPHI" name the same kind.
    QProg prog;
    prog << gate(H, {0});
    decompose(prog, {"RPhi", "RPHI", "CZ"});
    ASSERT_EQ(pass_runs().size(), 1u);
    // The duplicate RPHI is passed on as given rather than merged.
    EXPECT_EQ(pass_runs()[0].basis, (std::vector<GateType>{RPHI, RPHI, CZ}));
}

TEST(Decompose, ProgramFormUnrollsTranslatesAndKeepsMeasurements)
{
    DecomposeMakers makers;
    QProg prog;
    QCircuit circuit;
    circuit << gate(CNOT, {0, 1});
    prog << gate(H, {0}) << circuit << QMeasure(1, CBit(2));
    const QProg out = decompose(prog, {"CZ", "U3"});
    // Only one pass ran, so no H was appended, and the gates reach the output unchanged. The
    // measurement from qubit 1 into bit 2 keeps its place.
    EXPECT_EQ(program_texts(out), (std::vector<std::string>{"H(0)", "CNOT(0,1)", "M(1->2)"}));
    ASSERT_EQ(pass_runs().size(), 1u);
    const PassRun& run = pass_runs()[0];
    EXPECT_EQ(run.pass, "default");
    EXPECT_EQ(run.level, 1);
    EXPECT_EQ(run.routing_method, "decay");
    EXPECT_TRUE(run.edges.empty());
    // A single run at level 1, with routing method "decay", no coupling edges and 4 threads: the
    // settings this form hands the pass.
    EXPECT_EQ(run.threads, 4u);
}

TEST(Decompose, ProgramFormRefusesControlFlowAndKrausNodes)
{
    DecomposeMakers makers;
    const KarusMatrices identity{{1, 0, 0, 1}};
    QProg with_kraus;
    with_kraus << gate(H, {0}) << Karus({0}, identity);
    QProg nested_kraus;
    QProg inner;
    inner << Karus({1}, identity);
    nested_kraus << inner;
    QProg body;
    body << gate(X, {0});
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), body);
    QProg holding_qif;
    holding_qif << gate(H, {0}) << qif;
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    loop << body;
    // Each program holds a Kraus node, directly or inside a nested program, or a branch or loop,
    // at the top level or nested. All of them are refused with the same message.
    for (const QProg* p : {&with_kraus, &nested_kraus, &qif, &holding_qif, &loop})
        expect_throw_message<std::runtime_error>([&] { decompose(*p, {"CZ"}); },
                                                 "decompose: control-flow and Kraus nodes are not supported");
    // The refusal comes before unrolling, so no pass ran.
    EXPECT_TRUE(pass_runs().empty());
}

TEST(Decompose, CircuitFormOptimisesAtLevelTwoAndMergesAndTranslates)
{
    DecomposeMakers makers;
    QCircuit circuit;
    circuit << gate(T, {1}) << controlled_gate(X, {2}, {0}) << gate(SWAP, {1, 3});
    const QCircuit out = decompose(circuit, {"CZ", "U3"});
    // Unlike the program form, both recorded passes run here, at level 2.
    EXPECT_EQ(pass_names_run(), (std::vector<std::string>{"default", "pre"}));
    EXPECT_EQ(pass_runs()[0].level, 2);
    ASSERT_EQ(translator_calls().size(), 1u);
    const TranslatorCall& call = translator_calls()[0];
    EXPECT_EQ(call.form, "plain");
    // The optimisation pass appended H(0); the controlled X became a CNOT.
    EXPECT_EQ(call.gates, (std::vector<std::string>{"T(1)", "CNOT(0,2)", "SWAP(1,3)", "H(0)"}));
    EXPECT_EQ(call.kinds, (std::unordered_set<GateType>{T, CNOT, SWAP, H}));
    EXPECT_EQ(call.max_qubit, 3u);
    EXPECT_EQ(call.count, 1u); // kinds above CZ: SWAP
    EXPECT_EQ(call.level, 2);
    EXPECT_EQ(call.basis, (std::vector<GateType>{CZ, U3}));
    EXPECT_NE(call.policy, nullptr);
    std::vector<std::string> texts;
    for (const QGate& g : out.gate_operations(false))
        texts.push_back(gate_text(g));
    // The circuit returned holds exactly the gate list the translator was given.
    EXPECT_EQ(texts, call.gates);
}

TEST(Decompose, MatrixFormSynthesisesOnTheQubitsAsGiven)
{
    DecomposeMakers makers;
    struct Case {
        const char* what;
        Eigen::Index dim;
        std::vector<size_t> qubits;
        std::vector<size_t> used;
    };
    const Case cases[] = {
        {"three qubits in the given order", 8, {4, 0, 2}, {4, 0, 2}},
        {"two qubits in the given order", 4, {3, 1}, {3, 1}},
        {"no qubits: 0 .. n-1", 4, {}, {0, 1}},
        {"one qubit", 2, {5}, {5}},
    };
    uint32_t seed = 17;
    for (const Case& c : cases) {
        const Eigen::MatrixXcd u = Korvex3::testing::random_unitary(c.dim, seed++);
        const QCircuit out = decompose(u, c.qubits, {"CZ", "U4"});
        // The synthesised unitary, read on the used qubits in the given order, must match u up to
        // a global phase, and no gate may touch any other qubit.
        EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(out, c.used), u), 1e-8) << c.what;
        for (const QGate& g : out.gate_operations(false))
            for (size_t q : g.qubits())
                EXPECT_NE(std::find(c.used.begin(), c.used.end(), q), c.used.end()) << c.what;
    }
    const Eigen::MatrixXcd one = Eigen::MatrixXcd::Identity(1, 1);
    // A 1x1 matrix acts on no qubits and gives an empty circuit.
    EXPECT_TRUE(decompose(one, {}, {"CZ"}).gate_operations(false).empty());
    // No unrolling or optimisation runs in this form.
    EXPECT_TRUE(pass_runs().empty());
}

TEST(Decompose, MatrixChecks)
{
    DecomposeMakers makers;
    struct Case {
        Eigen::MatrixXcd matrix;
        std::vector<size_t> qubits;
        const char* message;
    };
    Eigen::MatrixXcd not_unitary = Eigen::MatrixXcd::Identity(2, 2);
    not_unitary(0, 0) = 2.0;
    // A 1x1 matrix passes the dimension check, as 1 is 2^0, but it has 0 qubits, so giving one
    // qubit is a mismatch. Dimensions 0 and 3 are refused.
    const Case cases[] = {
        {Eigen::MatrixXcd::Zero(4, 2), {}, "decompose: matrix must be square. rows=4, cols=2."},
        {Eigen::MatrixXcd::Identity(3, 3), {}, "decompose: matrix dimension must be a positive power of 2. rows=3, cols=3."},
        {Eigen::MatrixXcd::Zero(0, 0), {}, "decompose: matrix dimension must be a positive power of 2. rows=0, cols=0."},
        {Eigen::MatrixXcd::Identity(8, 8), {5, 1}, "decompose: qubit count mismatch. qubits_size=2, matrix_qubits=3."},
        {Eigen::MatrixXcd::Identity(1, 1), {0}, "decompose: qubit count mismatch. qubits_size=1, matrix_qubits=0."},
        {not_unitary, {}, "is not a unitary matrix"},
    };
    for (const Case& c : cases)
        expect_throw_message<std::runtime_error>([&] { decompose(c.matrix, c.qubits, {"CZ"}); }, c.message);
}
