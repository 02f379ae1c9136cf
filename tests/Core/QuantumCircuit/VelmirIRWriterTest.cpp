/*
 * Checks the text the VelmirIR writer produces for single gates, measurements, circuits and
 * programs, down to the exact bytes. Gate and measurement lines come from `ir_str`, which raises
 * `max_qubit` and `max_cbit` to the largest index it writes. Whole texts come from `velmirir`,
 * which puts `QINIT` and `CREG` headers, each one above the largest index written, before the
 * statements. `QIF` and `QWHILE` programs wrap their bodies in block keywords, and plain programs
 * nested inside them are written inline. The final tests read text back through `QProg(text,
 * false)` and expect the same text out.
 */
#include "CircuitTestUtil.h"

#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Korvex3;
using namespace Korvex3::testing;
using Korvex3::testing::expect_throw_message;

// Each case's expected `max_qubit` is the largest index on the line, controls included: "several
// controls" has target 0 and controls 5 and 2, so it expects 5.
TEST(VelmirIRWriter, GateLines)
{
    struct Case {
        const char* what;
        QGate gate;
        unsigned precision;
        std::string text;
        size_t max_qubit;
    };
    // Precision is the number of digits after the point: 2.6 at precision 0 prints as 3, and pi/2
    // at precision 8 prints as 1.57079633.
    const Case cases[] = {
        {"plain one-qubit gate", make_gate(H, {3}), 8, "H q[3]\n", 3},
        {"two targets", make_gate(CNOT, {2, 0}), 8, "CNOT q[2],q[0]\n", 2},
        {"parameters in fixed point", make_gate(U3, {1}, {M_PI / 2, 0.0, -1.25}), 8,
         "U3 q[1],(1.57079633,0.00000000,-1.25000000)\n", 1},
        {"precision 0 writes whole numbers", make_gate(RZ, {0}, {2.6}), 0, "RZ q[0],(3)\n", 0},
        {"CP is written CR", make_gate(CP, {0, 1}, {0.5}), 2, "CR q[0],q[1],(0.50)\n", 1},
        {"RPHI is written RPhi", make_gate(RPHI, {4}, {0.1, 0.2}), 1, "RPhi q[4],(0.1,0.2)\n", 4},
        {"controls and dagger wrap the line",
         make_controlled(RX, {1}, {0}, {M_PI / 2}).dagger(), 8,
         "CONTROL q[0]\nDAGGER\nRX q[1],(1.57079633)\nENDDAGGER\nENDCONTROL\n", 1},
        {"several controls in stored order", make_controlled(X, {0}, {5, 2}), 8,
         "CONTROL q[5],q[2]\nX q[0]\nENDCONTROL\n", 5},
    };
    for (const auto& c : cases) {
        // Reset for each case, so the expectation is that line's own largest index.
        size_t max_qubit = 0;
        EXPECT_EQ(c.gate.ir_str(max_qubit, c.precision), c.text) << c.what;
        EXPECT_EQ(max_qubit, c.max_qubit) << c.what;
    }
}

// The counters start above every index written, so this only passes if `ir_str` raises them and
// never lowers them: H on q[1] leaves 9, and c[3] leaves 7.
TEST(VelmirIRWriter, CountersAreNeverLowered)
{
    size_t max_qubit = 9;
    size_t max_cbit = 7;
    make_gate(H, {1}).ir_str(max_qubit, 8);
    QMeasure(2, CBit(3)).ir_str(max_qubit, max_cbit);
    EXPECT_EQ(max_qubit, 9u);
    EXPECT_EQ(max_cbit, 7u);
}

TEST(VelmirIRWriter, MeasurementUsesTheClassicalBitIndex)
{
    size_t max_qubit = 0, max_cbit = 0;
    // `CBit(9, 2)` is written as c[2] and raises the counter to 2, so the second argument is the
    // index that counts.
    EXPECT_EQ(QMeasure(4, CBit(9, 2)).ir_str(max_qubit, max_cbit), "MEASURE q[4],c[2]\n");
    EXPECT_EQ(max_qubit, 4u);
    EXPECT_EQ(max_cbit, 2u);
}

TEST(VelmirIRWriter, DaggeredCircuit)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(X, {1});
    c.dagger_in_place();
    // `dagger_in_place` reverses the gate order and puts each gate in its own DAGGER block, so X
    // q[1] comes first. CREG 1 appears even though nothing is measured.
    EXPECT_EQ(c.velmirir(8), "QINIT 2\nCREG 1\nDAGGER\nX q[1]\nENDDAGGER\nDAGGER\nH q[0]\nENDDAGGER\n");
}

TEST(VelmirIRWriter, ControlledCircuitInAProgramWritesTheSameStatements)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(RY, {1}, {0.5});
    c.control_in_place({2});
    // `control_in_place` gives each gate its own CONTROL block, and precision 3 prints 0.5 as
    // 0.500.
    const std::string statements = "CONTROL q[2]\nH q[0]\nENDCONTROL\nCONTROL q[2]\nRY q[1],(0.500)\nENDCONTROL\n";
    EXPECT_EQ(c.velmirir(3), "QINIT 3\nCREG 1\n" + statements);
    QProg prog;
    prog << c;
    // Wrapping the circuit in a program leaves both the statements and the headers unchanged.
    EXPECT_EQ(prog.velmirir(3), "QINIT 3\nCREG 1\n" + statements);
}

TEST(VelmirIRWriter, ProgramHeaders)
{
    // An empty program still declares one qubit and one classical bit.
    EXPECT_EQ(QProg().velmirir(8), "QINIT 1\nCREG 1\n");
    QProg prog;
    prog << make_gate(H, {3}) << QMeasure(3, CBit(2));
    // H q[3] gives QINIT 4, and c[2] gives CREG 3.
    EXPECT_EQ(prog.velmirir(8), "QINIT 4\nCREG 3\nH q[3]\nMEASURE q[3],c[2]\n");
    // The register size plays no part: only written indices count.
    QProg sized(6);
    sized << make_gate(X, {1});
    // Built with 6 qubits, but only X q[1] is written, so the header is QINIT 2.
    EXPECT_EQ(sized.velmirir(8), "QINIT 2\nCREG 1\nX q[1]\n");
}

TEST(VelmirIRWriter, KarusNodeBecomesACommentWithAWarning)
{
    QProg prog;
    // The node is placed between two gates to show that writing goes on after it, and X q[1] still
    // raises QINIT to 2.
    prog << make_gate(H, {0}) << Karus({0}, {{1, 0, 0, 1}}) << make_gate(X, {1});
    ::testing::internal::CaptureStderr();
    const std::string text = prog.velmirir(8);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "QINIT 2\nCREG 1\nH q[0]\n// Karus\nX q[1]\n");
    // The warning text is compared byte for byte, exactly as the writer prints it.
    EXPECT_EQ(err, "Warrning: \n\t<Code Pos> QProg\n\t<Note> The QProg Node is Karus, it will not be show\n");
}

TEST(VelmirIRWriter, QifProgram)
{
    QProg body0, body1;
    body0 << make_gate(X, {0});
    body1 << make_gate(H, {1}) << QMeasure(1, CBit(4));
    // The second branch has an empty condition, so it is written as QELSE. Its measurement into
    // c[4] raises CREG to 5, so bodies nested in a branch count toward the headers.
    QProg qif = QProg::create_qif_prog();
    // The indices {1, 0} are printed in ascending order as c[0],c[1].
    qif.add_condition_branch(CBitConditionExpression({1, 0}), body0);
    qif.add_condition_branch(CBitConditionExpression(), body1);
    qif.finished_branch();
    QProg prog;
    prog << make_gate(H, {0}) << QMeasure(0, CBit(0)) << qif;
    EXPECT_EQ(prog.velmirir(8), "QINIT 2\nCREG 5\nH q[0]\nMEASURE q[0],c[0]\n"
                                "QIF c[0],c[1]\nX q[0]\nQELSE\nH q[1]\nMEASURE q[1],c[4]\nQENDIF\n");
}

// The conditions name c[3], c[5] and c[7], yet `max_cbit` stays 0, so only indices inside bodies
// are counted.
TEST(VelmirIRWriter, QelseifBranchAndConditionsDoNotRaiseTheClassicalCount)
{
    QProg a, b;
    a << make_gate(X, {0});
    b << make_gate(Y, {0});
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({3}), a);
    // A second branch with a non-empty condition becomes QELSEIF, and its indices {7, 5} are
    // printed ascending.
    qif.add_condition_branch(CBitConditionExpression({7, 5}), b);
    size_t max_qubit = 0, max_cbit = 0;
    // No `finished_branch` call is made here, and QENDIF is still written.
    EXPECT_EQ(qif.ir_str(max_qubit, max_cbit, 8), "QIF c[3]\nX q[0]\nQELSEIF c[5],c[7]\nY q[0]\nQENDIF\n");
    EXPECT_EQ(max_cbit, 0u);
}

TEST(VelmirIRWriter, QwhileProgram)
{
    QProg body;
    body << make_gate(H, {2}) << QMeasure(2, CBit(1));
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({1}));
    size_t max_qubit = 0, max_cbit = 0;
    EXPECT_EQ(loop.ir_str(max_qubit, max_cbit, 8), "") << "a loop without a body writes nothing";
    loop << body;
    QProg prog;
    prog << loop;
    // CREG 2 comes from the measurement into c[1] in the body, not from the loop condition.
    EXPECT_EQ(prog.velmirir(8), "QINIT 3\nCREG 2\nQWHILE c[1]\nH q[2]\nMEASURE q[2],c[1]\nQENDWHILE\n");
}

TEST(VelmirIRWriter, QifWithoutBranchDataIsRefused)
{
    QProg prog;
    // The kind is set directly, with no branches added, so writing the program must throw.
    prog.kind = QIF_PROG;
    size_t q = 0, c = 0;
    expect_throw_message<std::runtime_error>([&] { prog.ir_str(q, c, 8); },
                                             "The prog is not branch qprog. Shouldn't use branch_exps()");
}

TEST(VelmirIRWriter, ConditionText)
{
    // Indices are sorted and duplicates are kept, an empty prefix gives bare numbers, and an empty
    // expression gives an empty string.
    EXPECT_EQ(CBitConditionExpression({2, 0, 2}).to_string("c"), "c[0],c[2],c[2]");
    EXPECT_EQ(CBitConditionExpression({2, 0}).to_string(""), "0,2");
    EXPECT_EQ(CBitConditionExpression().to_string("c"), "");
}

TEST(VelmirIRWriter, DeeplyNestedBlocksAreWrittenAsRead)
{
    // As deep as the reader allows: QIF and QWHILE alternating, a gate in each.
    std::string text = "QINIT 2\nCREG 1\n";
    const size_t depth = 1000;
    // Even depths open a QIF with H q[0], and odd depths open a QWHILE with X q[1].
    for (size_t i = 0; i < depth; ++i)
        text += i % 2 == 0 ? "QIF c[0]\nH q[0]\n" : "QWHILE c[1]\nX q[1]\n";
    // `i-- > 0` runs from depth-1 down to 0, so each closer matches the innermost block still
    // open: QELSE, Y and QENDIF for an even depth, QENDWHILE for an odd one.
    for (size_t i = depth; i-- > 0;)
        text += i % 2 == 0 ? "QELSE\nY q[1]\nQENDIF\n" : "QENDWHILE\n";
    const std::string written = QProg(text, false).velmirir(8);
    // Compared whole, reported by position: the texts are 27 kB.
    const auto differ = std::mismatch(written.begin(), written.end(), text.begin(), text.end()).first;
    EXPECT_TRUE(written == text) << "the texts first differ at byte " << differ - written.begin();
}

TEST(VelmirIRWriter, PlainProgramsInsideBlocksAreInlined)
{
    QProg inner_plain;
    inner_plain << make_gate(T, {1});
    QProg loop_body;
    // A plain program placed inside the loop body shows up only as its T line, with no markers of
    // its own.
    loop_body << make_gate(S, {0}) << inner_plain;
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({2}));
    loop << loop_body;
    QProg wrapper; // a plain program holding the loop
    wrapper << loop << make_gate(Z, {2});
    QCircuit circuit;
    circuit << make_gate(X, {0});
    circuit.dagger_in_place();
    QProg branch;
    branch << circuit << wrapper;
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({1}), branch);
    qif.finished_branch();
    QProg prog;
    prog << qif;
    // QINIT 3 comes from Z q[2], and CREG 1 stays because c[1] and c[2] appear only in conditions.
    EXPECT_EQ(prog.velmirir(8), "QINIT 3\nCREG 1\nQIF c[1]\nDAGGER\nX q[0]\nENDDAGGER\nQWHILE c[2]\nS q[0]\nT "
                                "q[1]\nQENDWHILE\nZ q[2]\nQENDIF\n");
}

TEST(VelmirIRWriter, BarrierOverNoQubitIsNotWritten)
{
    size_t max_qubit = 0;
    // A barrier over no qubit writes nothing, with or without a control, and leaves `max_qubit` at
    // 0.
    EXPECT_EQ(make_gate(BARRIER, {}).ir_str(max_qubit, 8), "");
    EXPECT_EQ(make_controlled(BARRIER, {}, {3}).ir_str(max_qubit, 8), "");
    EXPECT_EQ(max_qubit, 0u);
    // A barrier over qubits keeps the order in which they were given.
    EXPECT_EQ(make_gate(BARRIER, {2, 0}).ir_str(max_qubit, 8), "BARRIER q[2],q[0]\n");

    // A bare q before QINIT stands for no qubit; after it, for every declared qubit.
    const QProg read("BARRIER q\nQINIT 2\nCREG 1\nH q[0]\nBARRIER q\n", false);
    // Three nodes are read, yet the written text below has no line for the barrier read before
    // QINIT.
    ASSERT_EQ(read.ops.size(), 3u);
    const std::string text = "QINIT 2\nCREG 1\nH q[0]\nBARRIER q[0],q[1]\n";
    EXPECT_EQ(read.velmirir(8), text);
    // The written text reads back and writes out again unchanged.
    EXPECT_EQ(QProg(text, false).velmirir(8), text);
}
