/*
 * Builds QProg from IR text, or from a file when the second constructor argument is true, and
 * checks what the reader produces. Programs are compared by the text velmirir(8) writes and by the
 * final state a CPUQVM run reaches under a fixed random seed. The texts cover a program holding
 * every gate kind, branches, loops and circuit blocks, the Toffoli form, empty and malformed
 * texts, files, node lists and the deepest nesting the reader accepts. temporary_file puts texts
 * on disk for the file reader.
 */
#include "CircuitTestUtil.h"

#include "Compiler/CompilerError.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/ThreadRandom.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace qprog_from_text_test {

// Appends the gates in order into a fresh program, used as a branch or loop body.
QProg body_of(std::initializer_list<QGate> gates)
{
    QProg body;
    for (const QGate& g : gates)
        body << g;
    return body;
}

/// A program with every gate kind that the writer and the reader both name,
/// daggered and controlled circuits, measurements, a QIF with QELSEIF and
/// QELSE and a QWHILE. Every measurement outcome is certain, so the final
/// state does not depend on random draws.
QProg every_kind_program()
{
    QProg p;
    // Single-qubit kinds.
    p << make_gate(I, {0}) << make_gate(X, {0}) << make_gate(Y, {1}) << make_gate(Z, {2}) << make_gate(X1, {0})
      << make_gate(Y1, {1}) << make_gate(Z1, {2}) << make_gate(H, {3}) << make_gate(T, {0}) << make_gate(S, {1})
      << make_gate(P, {2}, {0.5}) << make_gate(RX, {0}, {0.25}) << make_gate(RY, {1}, {-1.25})
      << make_gate(RZ, {2}, {0.75}) << make_gate(RPHI, {3}, {0.5, -0.25}) << make_gate(U1, {0}, {1.5})
      << make_gate(U2, {1}, {0.5, 0.125}) << make_gate(U3, {2}, {0.5, 0.25, -0.75})
      << make_gate(U4, {3}, {0.5, 0.25, 0.125, -0.5});
    // Two-qubit kinds.
    p << make_gate(CNOT, {0, 1}) << make_gate(CZ, {1, 2}) << make_gate(CU, {2, 3}, {0.5, 0.25, 0.125, 0.0625})
      << make_gate(CP, {3, 0}, {0.375}) << make_gate(RYY, {0, 2}, {0.5}) << make_gate(RXX, {1, 3}, {0.25})
      << make_gate(RZZ, {2, 0}, {0.625}) << make_gate(RZX, {3, 1}, {0.875}) << make_gate(ISWAP, {0, 3})
      << make_gate(SQISWAP, {1, 2}) << make_gate(SWAP, {2, 3});
    // Kinds that only schedule.
    p << make_gate(BARRIER, {0, 1, 2, 3}) << make_gate(ECHO, {1}, {0.0}) << make_gate(IDLE, {2}, {3.0});
    // Circuits: daggered, controlled, and both.
    QCircuit daggered;
    daggered << make_gate(S, {0}) << make_gate(RX, {1}, {0.5}) << make_gate(CNOT, {1, 2});
    daggered.dagger_in_place();
    QCircuit controlled;
    controlled << make_gate(H, {3}) << make_gate(RY, {2}, {0.25});
    controlled.control_in_place({0});
    QCircuit both;
    both << make_gate(T, {1}) << make_gate(U3, {2}, {0.5, 0.25, 0.125});
    both.dagger_in_place();
    both.control_in_place({0, 3});
    p << daggered << controlled << both;
    // Certain outcomes: c0 = 1, c1 = 0 (qubit 4 is |0>), c2 = 1.
    p << make_gate(X, {4}) << QMeasure(4, CBit(0)) << QMeasure(5, CBit(1));
    p << make_gate(X, {6}) << QMeasure(6, CBit(2));
    QProg qif = QProg::create_qif_prog();
    // The branches are added in QIF, QELSEIF, QELSE order, and finished_branch closes the QIF
    // before it is appended.
    qif.add_condition_branch(CBitConditionExpression({1}), body_of({make_gate(X, {0})}));
    qif.add_condition_branch(CBitConditionExpression({0, 2}), body_of({make_gate(H, {1}), make_gate(S, {1})}));
    qif.add_condition_branch(CBitConditionExpression(), body_of({make_gate(Z, {2})}));
    qif.finished_branch();
    p << qif;
    // The loop runs once: its body flips qubit 6 back and measures it into c2.
    QProg body = body_of({make_gate(X, {6}), make_gate(RZ, {3}, {0.5})});
    body << QMeasure(6, CBit(2));
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({2}));
    loop << body;
    p << loop;
    return p;
}

std::vector<std::complex<double>> final_state(const QProg& program)
{
    // Reseeding before each run makes any random draws repeat, so two programs can be compared
    // amplitude by amplitude.
    simulator_random_engine().seed(7);
    CPUQVM<double> machine;
    machine.run(program, 1, NoiseModel());
    return machine.result().final_state;
}

/// A fresh file under the test temporary directory holding `text`.
std::string temporary_file(const std::string& stem, const std::string& text)
{
    const std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / (stem + "_" + std::to_string(::getpid()) + ".ir");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path.string();
}

} // namespace qprog_from_text_test

using qprog_from_text_test::every_kind_program;
using qprog_from_text_test::final_state;

TEST(QProgFromText, RoundTripOfEveryKindBranchesAndLoops)
{
    const QProg original = every_kind_program();
    const std::string text = original.velmirir(8);
    const QProg read(text, false);
    // Reading the written text and writing it again must reproduce it exactly; only the program
    // name differs.
    EXPECT_EQ(read.velmirir(8), text);
    EXPECT_TRUE(read.has_control_flow);
    EXPECT_NE(read.name, original.name);

    const auto expected = final_state(original);
    const auto actual = final_state(read);
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(std::abs(actual[i] - expected[i]), 0.0, 1e-12) << i;
}

TEST(QProgFromText, ToffoliReadsAsDoublyControlledX)
{
    QProg p;
    p << make_gate(H, {0}) << make_gate(H, {1}) << make_gate(TOFFOLI, {0, 1, 2});
    const QProg read(p.velmirir(8), false);
    const auto gates = read.gate_operations(false);
    ASSERT_EQ(gates.size(), 3u);
    // The three-qubit gate comes back as X with controls 0 and 1 on target 2.
    EXPECT_EQ(describe(gates[2]), "X[0,1,|2,]");
    // The text is stable from the first reading on, and the state is that of the original.
    EXPECT_EQ(QProg(read.velmirir(8), false).velmirir(8), read.velmirir(8));
    const auto expected = final_state(p);
    const auto actual = final_state(read);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(std::abs(actual[i] - expected[i]), 0.0, 1e-12) << i;
}

TEST(QProgFromText, ElementsOfAReadProgram)
{
    const QProg p("QINIT 2\nCREG 2\nQIF c[0]\nH q[0]\nQENDIF\nDAGGER S q[1] ENDDAGGER\nMEASURE q[1],c[1]", false);
    // The QIF block becomes a nested QProg, the DAGGER block a QCircuit, and the measurement its
    // own element; the outer kind stays PLAIN_PROG though it is marked as control flow.
    ASSERT_EQ(p.ops.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<QProg>(p.ops[0]));
    EXPECT_EQ(std::get<QProg>(p.ops[0]).kind, QIF_PROG);
    EXPECT_TRUE(p.has_control_flow);
    EXPECT_TRUE(std::holds_alternative<QCircuit>(p.ops[1]));
    EXPECT_TRUE(std::holds_alternative<QMeasure>(p.ops[2]));
    EXPECT_EQ(p.kind, PLAIN_PROG);
}

TEST(QProgFromText, EmptyProgramsAndErrors)
{
    const std::string empty = "Constructed a empty QProg object.\n";
    // Declarations alone, a comment alone, or a gate definition that is never used all count as
    // empty.
    for (const char* text : {"", "QINIT 3\nCREG 2\n", "// nothing\n", "QINIT 1 QGATE g a H a ENDQGATE"})
        expect_throw_message<std::runtime_error>([&] { QProg p(text, false); }, empty);
    expect_throw_message<std::runtime_error>([] { QProg p("H q[0]", false); }, "too little qubits is allocated");
    ::testing::internal::CaptureStderr();
    // stderr is captured so the parser's messages stay out of the test output; they are discarded.
    // A malformed text throws CompilerError, and RESET throws a const char*.
    EXPECT_THROW(QProg("QINIT 1 H q[", false), CompilerParser::CompilerError);
    EXPECT_THROW(QProg("QINIT 1 RESET q[0]", false), const char*);
    ::testing::internal::GetCapturedStderr();
}

TEST(QProgFromText, FilesReadLikeTexts)
{
    const std::string text = "QINIT 2\nCREG 1\nH q[0]\nCNOT q[0],q[1]\nMEASURE q[1],c[0]\n";
    const std::string path = qprog_from_text_test::temporary_file("qprog_from_text", text);
    // true makes the constructor read the string as a path; the file must give the same program as
    // its text.
    const QProg from_file(path, true);
    const QProg from_text(text, false);
    EXPECT_EQ(from_file.velmirir(8), from_text.velmirir(8));
    EXPECT_EQ(from_file.ops.size(), 3u);
    std::filesystem::remove(path);

    // A file that cannot be opened reads as empty text.
    expect_throw_message<std::runtime_error>([&] { QProg p(path, true); }, "Constructed a empty QProg object.\n");
    // A directory path fails like a missing file and also reads as empty.
    expect_throw_message<std::runtime_error>([&] { QProg p(::testing::TempDir(), true); },
                                             "Constructed a empty QProg object.\n");
}

TEST(QProgFromText, FromQProgNodes)
{
    std::vector<QProgNode> nodes;
    nodes.emplace_back(make_gate(H, {0}));
    nodes.emplace_back(QMeasure(0, CBit(1)));
    QCircuit circuit;
    circuit << make_gate(X, {1});
    nodes.emplace_back(circuit);
    auto qwhile = std::make_shared<QWhileNode>();
    qwhile->cbits = {1};
    qwhile->body.emplace_back(make_gate(Y, {0}));
    nodes.emplace_back(qwhile);
    QProg p;
    p.from_qprog_nodes(nodes);
    // Each node becomes one element of matching kind, and the while record becomes a nested QWHILE
    // program.
    ASSERT_EQ(p.ops.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<QGate>(p.ops[0]));
    EXPECT_TRUE(std::holds_alternative<QMeasure>(p.ops[1]));
    EXPECT_TRUE(std::holds_alternative<QCircuit>(p.ops[2]));
    EXPECT_EQ(std::get<QProg>(p.ops[3]).kind, QWHILE_PROG);
    EXPECT_TRUE(p.has_control_flow);
    EXPECT_EQ(nodes.size(), 4u); // the list is only read
    EXPECT_TRUE(std::holds_alternative<QGate>(nodes[0]));

    // A node without a value stops the import; what came before it stays.
    std::vector<QProgNode> broken(2, QProgNode(make_gate(H, {0})));
    try {
        // The throwing emplace leaves broken[1] valueless; the assert below checks that this
        // happened.
        broken[1].emplace<QGate>(static_cast<GateType>(14), std::vector<size_t>{0}, std::vector<double>{});
    } catch (const std::exception&) {
    }
    ASSERT_TRUE(broken[1].valueless_by_exception());
    QProg partial;
    expect_throw_message<std::runtime_error>([&] { partial.from_qprog_nodes(broken); }, "QProg::from_qprog_nodes");
    // The gate from node 0 was already appended before node 1 was refused.
    EXPECT_EQ(partial.ops.size(), 1u);
}

TEST(QProgFromText, DeepestNestingBuildsAProgram)
{
    // 1000 nested blocks are the reader's limit; the program built from them must stand too.
    std::string text = "QINIT 2\nCREG 1\n";
    // 500 QIF/QWHILE pairs nest to 1000 blocks, which becomes a single top-level QIF element.
    for (int i = 0; i < 500; ++i)
        text += "QIF c[0]\nQWHILE c[0]\n";
    for (int i = 0; i < 500; ++i)
        text += "QENDWHILE\nQENDIF\n";
    const QProg loops(text, false);
    EXPECT_TRUE(loops.has_control_flow);
    ASSERT_EQ(loops.ops.size(), 1u);
    EXPECT_EQ(std::get<QProg>(loops.ops[0]).kind, QIF_PROG);

    std::string blocks = "QINIT 2\n";
    for (int i = 0; i < 1000; ++i)
        blocks += "DAGGER\n";
    blocks += "H q[0]\n";
    for (int i = 0; i < 1000; ++i)
        blocks += "ENDDAGGER\n";
    const QProg daggers(blocks, false);
    const auto gates = daggers.gate_operations(false);
    ASSERT_EQ(gates.size(), 1u);
    // A thousand nested daggers cancel in pairs, so the expanded H carries no dagger.
    EXPECT_FALSE(gates[0].is_dagger()); // an even number of daggers
}
