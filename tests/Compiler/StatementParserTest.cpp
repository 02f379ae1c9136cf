/*
 * Runs whole VelmirIR programs through Compiler and checks either the gate nodes its parser's
 * collector holds, or what compile_outcome reports on failure: the error kind, the message, and
 * the captured err and out text. parse_program also runs parseProgram on a separate parser over
 * the same text to count statements. The tests go from the program loop and register declarations,
 * through invalid statements and directive comments, to every gate form, the whole-register bound,
 * non-finite angles, and measure, reset, barrier and assignment statements.
 */
#include "ReaderTestSupport.h"

#include "Compiler/Compiler.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Korvex3;
using namespace Korvex3::reader_testing;

namespace statement_parser_test {

// Keeps the compiler alive together with the statements, so a test can inspect both.
struct Run {
    std::unique_ptr<Compiler> compiler;
    std::vector<CompilerParser::StatementPtr> statements;
};

/// A driver whose parser has not yet parsed: the statements of `parseProgram` can be counted.
Run parse_program(const std::string& text)
{
    // helper and tree are made first because the scanner and the parser take helper.kindStrings
    // and tree.
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    auto tree = make_debug_call_tree("test");
    auto scanner = std::make_shared<CompilerVelmirIR::VelmirIRScanner>(std::make_shared<std::istringstream>(text),
                                                                       helper.kindStrings, tree);
    Run run;
    auto parser = std::make_shared<CompilerVelmirIR::IRQProgNodeCollectorParser>(scanner, helper.kindStrings, tree);
    // parseProgram returns one entry per statement, so the vector's size counts statements.
    run.statements = parser->parseProgram();
    // The Compiler reads the same text with the same tree. After construction its parser's
    // collector holds the qubits, bits and nodes the tests read.
    run.compiler.reset(new Compiler(std::make_shared<std::istringstream>(text), tree));
    return run;
}

} // namespace statement_parser_test

TEST(StatementParserFrame, ProgramLoopAndDeclarations)
{
    const auto empty = statement_parser_test::parse_program("");
    // An empty text gives no statements and no nodes.
    EXPECT_TRUE(empty.statements.empty());
    EXPECT_TRUE(empty.compiler->parser->collector.get_nodes().empty());

    const auto three = statement_parser_test::parse_program("QINIT 2\nCREG 2\nH q[0]");
    EXPECT_EQ(three.statements.size(), 3u);
    // VelmirIR statements feed the collector and leave a null entry in the statement list.
    for (const auto& s : three.statements)
        EXPECT_EQ(s, nullptr);
    const auto& collector = three.compiler->parser->collector;
    EXPECT_EQ(collector.get_qubits_size(), 2u);
    EXPECT_EQ(collector.get_cbits_size(), 2u);
    // Only H makes a node; QINIT 2 and CREG 2 set the register sizes checked above.
    EXPECT_EQ(describe_nodes(three.compiler->parser->collector.get_nodes()), "H[0]");

    // A later QINIT holds for the statements after it.
    EXPECT_EQ(nodes_of("QINIT 3\nH q\nQINIT 5\nX q"), "H[0] H[1] H[2] X[0] X[1] X[2] X[3] X[4]");
    // Registers of the documented limit are accepted.
    Compiler limit(std::make_shared<std::istringstream>("QINIT 1048576 CREG 1048576"), make_debug_call_tree("t"));
    // 1 << 20 is 1048576, the largest count QINIT and CREG take.
    EXPECT_EQ(limit.parser->collector.get_qubits_size(), size_t{1} << 20);
    EXPECT_EQ(limit.parser->collector.get_cbits_size(), size_t{1} << 20);
}

TEST(StatementParserFrame, InvalidStatements)
{
    struct Case {
        const char* text;
        std::string described;
    };
    // described is how the refused token appears in the message: its keyword or punctuation,
    // "Identifier (foo)" for a name, and None for #.
    const Case cases[] = {
        {"velmirir", "velmirir"},
        {"QINIT 1\n, H q[0]", ","},
        {"QINIT 1\n]", "]"},
        {"foo q[0]", "Identifier (foo)"},
        {"NOT q[0]", "NOT"},
        {"include \"lib\" ; QINIT 2", "QINIT"},
        {"QINIT 1 #", "None"},
        // Closing keywords with no open block.
        {"}", "}"},
        {"ENDQGATE", "ENDQGATE"},
        {"ENDDAGGER", "ENDDAGGER"},
        {"ENDCONTROL", "ENDCONTROL"},
        {"QELSEIF", "QELSEIF"},
        {"QELSE", "QELSE"},
        {"QENDIF", "QENDIF"},
        {"QINIT 1 H q[0] QENDWHILE", "QENDWHILE"},
    };
    // The refusal is thrown as runtime_error and also written to err, so the err check only looks
    // for the message inside it.
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, "runtime_error") << c.text;
        EXPECT_EQ(o.message, invalid_statement(c.described)) << c.text;
        EXPECT_NE(o.err.find(invalid_statement(c.described)), std::string::npos) << c.text;
    }
    // After an include a CREG declaration or a gate statement is accepted.
    EXPECT_EQ(compile_outcome("include \"lib\" ; CREG 2").kind, "none");
    // The statement after the include is still collected, as the H[0] node shows.
    EXPECT_EQ(nodes_of("QINIT 1 include 'lib' ; H q[0]"), "H[0]");
}

TEST(StatementParserFrame, DeclarationErrorsArePositioned)
{
    // QINIT needs an integer literal, and 2.5 scans as a float literal.
    const Outcome float_count = compile_outcome("QINIT 2.5");
    EXPECT_EQ(float_count.kind, "CompilerError");
    EXPECT_EQ(float_count.message, expected("Integer_Literal", "FloatLiteral", 116, 117));
    // Column 7 is the first byte of 2.5: QINIT fills columns 1 to 5 and the space is column 6.
    EXPECT_EQ(float_count.err, "Error at line 1, column 7: " + float_count.message + "\n");

    struct Case {
        const char* text;
        std::string message;
        std::string position;
    };
    // Both sides of the 0 to 1048576 range are checked. The position is the count's first byte,
    // the minus sign for a negative count, as in column 6 of "CREG -3". The hex literal is
    // reported in decimal.
    const Case cases[] = {
        {"QINIT -1\nH q", "QINIT takes 0 to 1048576 qubits, got -1.", "line 1, column 7"},
        {"QINIT 1048577", "QINIT takes 0 to 1048576 qubits, got 1048577.", "line 1, column 7"},
        {"QINIT 2\nCREG -3", "CREG takes 0 to 1048576 classical bits, got -3.", "line 2, column 6"},
        {"CREG 0x7FFFFFFFFFFFFFFF", "CREG takes 0 to 1048576 classical bits, got 9223372036854775807.",
         "line 1, column 6"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, "CompilerError") << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
        EXPECT_EQ(o.err, "Error at " + c.position + ": " + c.message + "\n") << c.text;
    }
}

TEST(StatementParserFrame, DirectiveCommentsBetweenStatementsAreSkipped)
{
    // Directive comments on their own lines between statements, and one trailing X q[1], add no
    // nodes.
    EXPECT_EQ(nodes_of("// i 0 1\nQINIT 2\n// go to 3\nH q[0]\n// o 1\nX q[1] // hi 2"), "H[0] X[1]");
    // Inside a statement a directive token still cannot be described.
    const Outcome o = compile_outcome("QINIT 2\nH // i 1\nq[0]");
    EXPECT_EQ(o.kind, "runtime_error");
    EXPECT_EQ(o.out, "int(Kind::FloatLiteral):117\n");
    EXPECT_EQ(o.message,
              "Error: CompilerParser::Token::kindToString | The kind is without string. The kind's enum val is 124");
}

TEST(GateStatements, OperandForms)
{
    struct Case {
        const char* text;
        std::string nodes;
    };
    // H q[0], q applies H to index 0 and then to every qubit. ECHO without an angle gets 0. RPhi
    // and RPHI give the same node. An index may be an expression, so q[1+1] is 2. (1 - 0.5) needs
    // its spaces: the Errors test shows that in 1-0.5 the -0.5 is read as a float literal.
    const Case cases[] = {
        {"QINIT 3 H q", "H[0] H[1] H[2]"},
        {"QINIT 3 H q[0], q", "H[0] H[0] H[1] H[2]"},
        {"QINIT 3 H q[2], q[0]", "H[2] H[0]"},
        {"QINIT 2 RX q, 0.5", "RX(0.5)[0] RX(0.5)[1]"},
        {"QINIT 2 RX q, (0.5)", "RX(0.5)[0] RX(0.5)[1]"},
        {"QINIT 2 RX q[1], 0.5", "RX(0.5)[1]"},
        {"QINIT 2 RX q[1], (0.5)", "RX(0.5)[1]"},
        {"QINIT 2 RX q[-1], 0.5", "RX(0.5)[0] RX(0.5)[1]"},
        {"QINIT 2 RX q[0],(1 - 0.5)", "RX(0.5)[0]"},
        {"QINIT 2 U2 q,(1,2)", "U2(1,2)[0] U2(1,2)[1]"},
        {"QINIT 4 H q[1+1]", "H[2]"},
        {"QINIT 2 RPHI q[0],(0.1,0.2) RPhi q[0],(0.1,0.2)", "RPHI(0.1,0.2)[0] RPHI(0.1,0.2)[0]"},
        {"H q", ""}, // a bare q before QINIT adds nothing
        {"QINIT 2 ECHO q[0], q[1], (2.5)", "ECHO(2.5)[0] ECHO(2.5)[1]"},
        {"QINIT 2 ECHO q", "ECHO(0)[0] ECHO(0)[1]"},
        {"QINIT 3 ECHO q[2], q", "ECHO(0)[2] ECHO(0)[0] ECHO(0)[1] ECHO(0)[2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(c.text), c.nodes) << c.text;
}

TEST(GateStatements, AnAllOnesIndexIsOneQubitOutsideTheAngleForms)
{
    // q[-1] is the index 2^64 - 1: only the forms with angles read it as every qubit
    // (see OperandForms); elsewhere it names one qubit, which the collector refuses.
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"a gate without angles", "QINIT 2 H q[-1]"},
        {"a later operand of a gate without angles", "QINIT 2 H q[0], q[-1]"},
        {"an ECHO operand", "QINIT 2 ECHO q[-1]"},
        {"a custom gate operand", "QINIT 2 QGATE g a H a ENDQGATE g q[-1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, "runtime_error");
        // All four refusals come from the collector's add_qgate with the same message.
        EXPECT_EQ(o.message, "BuildQProg | QProgNodeCollector | add_qgate | failed to create qgatevector");
    }
}

TEST(GateStatements, WholeRegisterOperandsAreBoundedPerProgram)
{
    // A bare q (and the q and c of MEASURE q c) stands for the whole register: a
    // few bytes of text per operand would otherwise ask for 2^20 nodes each. Four
    // barriers over a full register reach the bound exactly; the operand that
    // would pass it is refused where it stands, before it expands.
    const std::string full = "QINIT 1048576\nCREG 1048576\n";
    // Four barriers over 1048576 qubits count 4 * 1048576 = 4194304, exactly the bound named in
    // the message.
    const std::string four_barriers = full + "BARRIER q\nBARRIER q\nBARRIER q\nBARRIER q\n";
    const std::string refused = "Whole-register operands too large: more than 4194304 qubits and bits in one program";
    struct Case {
        const char* name;
        std::string text;
        std::string position; ///< where the refusal points; empty when the program is read
    };
    // Positions point at the operand that would pass the bound. In "MEASURE q, c" after three
    // barriers, q reaches the bound and c at column 12 passes it. In "ECHO q, q, q, q, q" the
    // fifth q, at column 18, is refused before any gate is made.
    const Case cases[] = {
        {"four barriers over the whole register, then indexed operands", four_barriers + "H q[0]\nX q[1], q[2]", ""},
        {"a bare q past the bound", four_barriers + "H q", "line 7, column 3"},
        {"a bare q after an indexed one", four_barriers + "H q[0], q", "line 7, column 9"},
        {"a bare q of a gate with an angle", four_barriers + "RX q, 0.5", "line 7, column 4"},
        {"a bare q of a gate with angles", four_barriers + "U3 q, (0.5, 0.25, 0.125)", "line 7, column 4"},
        {"q and c of a measurement count both", full + "BARRIER q\nBARRIER q\nBARRIER q\nMEASURE q, c",
         "line 6, column 12"},
        {"operands of one statement add up before any gate is made", full + "ECHO q, q, q, q, q", "line 3, column 18"},
        {"a fifth barrier", four_barriers + "BARRIER q", "line 7, column 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = compile_outcome(c.text);
        // An empty position means the program must compile without error.
        if (c.position.empty()) {
            EXPECT_EQ(o.kind, "none");
            continue;
        }
        EXPECT_EQ(o.kind, "CompilerError");
        EXPECT_EQ(o.message, refused);
        EXPECT_EQ(o.err, "Error at " + c.position + ": " + refused + "\n");
    }
    // Small registers are counted the same way, well inside the bound.
    EXPECT_EQ(nodes_of("QINIT 2\nCREG 2\nH q\nMEASURE q, c"), "H[0] H[1] M0->0 M1->1");
}

TEST(GateStatements, EveryKeywordForm)
{
    struct Case {
        const char* statement;
        std::string node;
    };
    // Some keywords map to other nodes. By the TOFFOLI case, the target comes before the bar and
    // the controls after it, so CRX q[0],q[1] is RX on 1 controlled by 0. CR becomes CP, and IDLE
    // written with 2.9 shows 2.
    const Case cases[] = {
        {"H q[0]", "H[0]"},
        {"X q[0]", "X[0]"},
        {"T q[0]", "T[0]"},
        {"S q[0]", "S[0]"},
        {"Y q[0]", "Y[0]"},
        {"Z q[0]", "Z[0]"},
        {"X1 q[0]", "X1[0]"},
        {"Y1 q[0]", "Y1[0]"},
        {"Z1 q[0]", "Z1[0]"},
        {"I q[0]", "I[0]"},
        {"P q[0],(0.5)", "P(0.5)[0]"},
        {"RX q[0],(0.5)", "RX(0.5)[0]"},
        {"RY q[0],0.5", "RY(0.5)[0]"},
        {"RZ q[0],(0.5)", "RZ(0.5)[0]"},
        {"U1 q[0],(0.5)", "U1(0.5)[0]"},
        {"IDLE q[0],(2.9)", "IDLE(2)[0]"},
        {"U2 q[0],(1,2)", "U2(1,2)[0]"},
        {"U3 q[0],(1,2,3)", "U3(1,2,3)[0]"},
        {"U4 q[0],(1,2,3,4)", "U4(1,2,3,4)[0]"},
        {"CNOT q[0],q[1]", "CNOT[0,1]"},
        {"CZ q[1],q[0]", "CZ[1,0]"},
        {"ISWAP q[0],q[1]", "ISWAP[0,1]"},
        {"SQISWAP q[0],q[1]", "SQISWAP[0,1]"},
        {"SWAP q[0],q[1]", "SWAP[0,1]"},
        {"CRX q[0],q[1],(0.5)", "RX(0.5)[1|0]"},
        {"CRY q[0],q[1],(0.5)", "RY(0.5)[1|0]"},
        {"CRZ q[0],q[1],(0.5)", "RZ(0.5)[1|0]"},
        {"CR q[0],q[1],(0.5)", "CP(0.5)[0,1]"},
        {"CP q[0],q[1],(0.5)", "CP(0.5)[0,1]"},
        {"RXX q[0],q[1],(0.5)", "RXX(0.5)[0,1]"},
        {"RYY q[0],q[1],(0.5)", "RYY(0.5)[0,1]"},
        {"RZZ q[0],q[1],(0.5)", "RZZ(0.5)[0,1]"},
        {"RZX q[0],q[1],(0.5)", "RZX(0.5)[0,1]"},
        {"CU q[0],q[1],(1,2,3,4)", "CU(1,2,3,4)[0,1]"},
        {"TOFFOLI q[0],q[1],q[2]", "X[2|0,1]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(std::string("QINIT 3\n") + c.statement), c.node) << c.statement;
    // ISWAPTHETA parses, but the collector has no gate for it.
    const Outcome theta = compile_outcome("QINIT 2 ISWAPTHETA q[0],q[1],(0.5)");
    EXPECT_EQ(theta.message, "BuildQProg | QProgNodeCollector | add_qgate |ISWAPTHETA is not supported by QGate. exit.\n");
}

TEST(GateStatements, Errors)
{
    struct Case {
        const char* text;
        std::string kind;
        std::string message;
    };
    // Cases covered: a bare q cannot be followed by another operand of H; U3 angles need
    // parentheses; identical qubits in two- and three-qubit gates are refused; an unknown
    // identifier throws a const char*; an index too large for a double fails in the conversion
    // with message stod.
    const Case cases[] = {
        {"QINIT 2 H q, q[1]", "runtime_error", invalid_statement(",")},
        {"QINIT 2 RX q[0],(1-0.5)", "CompilerError", expected(")", "FloatLiteral", 59, 117)},
        {"QINIT 2 U3 q[0],1,2,3", "CompilerError", expected("(", "Integer_Literal", 58, 116)},
        {"QINIT 2 CNOT q[1],q[1]", "runtime_error",
         "parse_double_gate_without_parameter: qbit idxs of double gate should be different. Here, there are "
         "same.Exit."},
        {"QINIT 2 CR q[1],q[1],(1)", "runtime_error",
         "qbit idxs of double gate should be different. Here, there are same.Exit."},
        {"QINIT 2 CU q[0],q[0],(1,2,3,4)", "runtime_error",
         "qbit idxs of double gate should be different. Here, there are same.Exit."},
        {"QINIT 2 CNOT q,q[1]", "CompilerError", expected("[", ",", 54, 64)},
        {"QINIT 3 TOFFOLI q[0],q[1],q[0]", "runtime_error",
         "qbit idxs of triple gate should be different. Here, there are same."},
        {"QINIT 2 ECHO q[0], 0.5", "CompilerError", expected("(", "FloatLiteral", 58, 117)},
        {"H q[0]", "runtime_error", "too little qubits is allocated"},
        {"QINIT 2 H q[2]", "runtime_error", "too little qubits is allocated"},
        {"QINIT 2 RX q[0],(theta)", "const char*", "Error: <Pos>:IdentifierExpression getFP"},
        {"QINIT 2 RX q[0],(1/0)", "runtime_error", "Statement | For a/b, b shouldn't be zero. Here, b is zero. Exit.\n"},
        {"QINIT 2 H q[0.5e400]", "other", "stod"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, c.kind) << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
}

TEST(GateStatements, NonFiniteAnglesAreRefusedWhereWritten)
{
    struct Case {
        const char* text;
        const char* value;
        int line;
        int column; // the first byte of the angle's expression
    };
    const Case cases[] = {
        {"QINIT 2\nRX q[0],(1e308*10)", "inf", 2, 10},
        {"QINIT 2 RX q,1e308*10", "inf", 1, 14},
        {"QINIT 2 U3 q[0],(0.5,-(1e308*10),0)", "-inf", 1, 22},
        {"QINIT 2 CR q[0],q[1],(1e308*10 - 1e308*10)", "nan", 1, 23},
        {"QINIT 2 ECHO q[0],(1e308*10)", "inf", 1, 20},
    };
    for (const auto& c : cases) {
        const std::string message = std::string("Angle is not a finite number: ") + c.value + ".";
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, "CompilerError") << c.text;
        EXPECT_EQ(o.message, message) << c.text;
        EXPECT_EQ(o.err, "Error at line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": " +
                             message + "\n")
            << c.text;
    }
    // 8e307 stays finite, so this angle is accepted.
    EXPECT_EQ(nodes_of("QINIT 1 RX q[0],(1e307*8)"), "RX(8e+307)[0]");
}

TEST(MeasureResetBarrierAssign, Statements)
{
    struct Case {
        const char* text;
        std::string nodes;
    };
    // Bare q and c pair qubit i with bit i, BARRIER q before QINIT gives an empty barrier, and
    // assignments to c make no nodes.
    const Case cases[] = {
        {"QINIT 3 CREG 3 MEASURE q, c", "M0->0 M1->1 M2->2"},
        {"QINIT 2 CREG 2 MEASURE q[5], c[1]", "M5->1"},
        {"QINIT 2 CREG 2 MEASURE q[1],c[0]", "M1->0"},
        {"BARRIER q", "BARRIER[]"},
        {"QINIT 3 BARRIER q", "BARRIER[0,1,2]"},
        {"QINIT 4 BARRIER q[1], q[3]", "BARRIER[1,3]"},
        {"QINIT 4 BARRIER q, q[2]", "BARRIER[2]"},
        {"QINIT 2 CREG 2 c[0] = 1", ""},
        {"QINIT 2 CREG 2 c[1] = 2 * (3 + 1)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(c.text), c.nodes) << c.text;

    // The measurement keeps the classical bit in both words of its handle.
    Compiler compiler(std::make_shared<std::istringstream>("QINIT 1 CREG 3 MEASURE q[0],c[2]"),
                      make_debug_call_tree("t"));
    // Nodes are held in a variant; std::get throws std::bad_variant_access if the first node is
    // not a QMeasure.
    const auto& measure = std::get<QMeasure>(compiler.parser->collector.get_nodes().at(0));
    EXPECT_EQ(measure.cbit.address, 2u);
    // Both address and cbit_index hold 2, the index written in c[2].
    EXPECT_EQ(measure.cbit.cbit_index, 2u);
}

TEST(MeasureResetBarrierAssign, Errors)
{
    struct Case {
        const char* text;
        std::string kind;
        std::string message;
    };
    const std::string reset = "Compiler | BuildQProg | QProgNodeCollector | add_reset_literal | Warrnig: The Reset "
                              "operation will be ok in future.Now, it doesn't work.Exit.\n";
    // MEASURE q, c needs equal register sizes. A bare q with an indexed c is refused at the
    // bracket. RESET throws the same const char* in every form shown, and a RESET operand must
    // start with q.
    const Case cases[] = {
        {"QINIT 3 CREG 2 MEASURE q, c", "runtime_error",
         "Error: For \"MEASURE q c\", qbits' total num should be same as cbits'. Here, they are different."},
        {"QINIT 2 CREG 2 MEASURE q[0], c[2]", "runtime_error", "add_measure_literal too little cbits is allocated"},
        {"QINIT 2 CREG 2 MEASURE q, c[0]", "runtime_error", invalid_statement("[")},
        {"QINIT 2 CREG 2 MEASURE q[0], c", "CompilerError", expected("[", "EOF", 54, 62)},
        {"QINIT 2 RESET q[0]", "const char*", reset},
        {"QINIT 2 RESET q", "const char*", reset},
        {"QINIT 2 RESET q[0], q[1]", "const char*", reset},
        {"QINIT 2 RESET q[0], 1", "CompilerError", expected("q", "Integer_Literal", 131, 116)},
        {"QINIT 2 BARRIER q[2]", "runtime_error", "too little qubits is allocated"},
        {"QINIT 2 CREG 2 c[0] 1", "CompilerError", expected("=", "Integer_Literal", 65, 116)},
        {"QINIT 2 CREG 2 c[0] = x", "const char*", "Error: <Pos>:IdentifierExpression getFP"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, c.kind) << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
    const Outcome o = compile_outcome("QINIT 2 RESET q[0]");
    // The reset message is also written unchanged to err.
    EXPECT_EQ(o.err, reset);
    const Outcome id = compile_outcome("QINIT 2 CREG 2 c[0] = x");
    // Evaluating an unknown identifier prints its name and a trace line to out before throwing.
    EXPECT_EQ(id.out, "current identifier:x\nError: <Pos>:Statement >IdentifierExpression > getFP\n");
}
