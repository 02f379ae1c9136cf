/*
 * Checks how block statements are parsed: QIF, QELSEIF, QELSE, QWHILE, DAGGER and CONTROL. It uses
 * nodes_of for the description of the collected nodes and compile_outcome for the error kind,
 * message and standard-error text. In the expected strings, a trailing + marks a gate produced
 * under DAGGER, numbers after | are controls, and braces hold a block body.
 */
#include "ReaderTestSupport.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::reader_testing;

TEST(BlockStatements, ConditionalsAndLoops)
{
    struct Case {
        const char* text;
        std::string nodes;
    };
    // Several cases pin down particular rules. A bare `c` in a condition list is dropped, so
    // c[0],c,c[2] gives [0,2], and a bare `c` alone gives []. A bare `q` applies the gate to every
    // allocated qubit. QINIT, CREG and assignments inside a block add no nodes. DAGGER lists its
    // gates in reverse order. A `//` comment runs to the end of the line.
    const Case cases[] = {
        {"QINIT 1 CREG 1 X q[0] QIF c[0] H q[0] QENDIF", "X[0] QIF[0]{H[0]}"},
        {"QINIT 2 CREG 4 QIF c[1],c[0] H q[0] QELSEIF c[2] X q[0] QELSEIF c[3] Y q[0] QELSE Z q[0] QENDIF",
         "QIF[1,0]{H[0]} ELSEIF[2]{X[0]} ELSEIF[3]{Y[0]} ELSE{Z[0]}"},
        {"QINIT 1 CREG 3 QIF c[0],c,c[2] H q[0] QENDIF", "QIF[0,2]{H[0]}"},
        {"QINIT 1 CREG 1 QIF c H q[0] QENDIF", "QIF[]{H[0]}"},
        {"QIF c[0] QENDIF", "QIF[0]{}"},
        {"QWHILE c[0] QENDWHILE", "QWHILE[0]{}"},
        {"QINIT 3 CREG 1 QIF c[0] H q QENDIF", "QIF[0]{H[0] H[1] H[2]}"},
        {"QINIT 2 CREG 2 H q[0] QIF c[0] QINIT 2 CREG 2 c[1] = 1 X q[1] QENDIF", "H[0] QIF[0]{X[1]}"},
        {"QINIT 2 CREG 2 QWHILE c[1] MEASURE q, c QENDWHILE", "QWHILE[1]{M0->0 M1->1}"},
        {"QINIT 2 CREG 2 QIF c[0] QWHILE c[1] QIF c[0] H q[1] QENDIF X q[0] QENDWHILE QENDIF",
         "QIF[0]{QWHILE[1]{QIF[0]{H[1]} X[0]}}"},
        {"QINIT 2 CREG 1 QIF c[0] DAGGER S q[0] T q[1] ENDDAGGER QENDIF", "QIF[0]{{T[1]+ S[0]+}}"},
        {"QINIT 2 CREG 1 QWHILE c[0] QGATE g a H a ENDQGATE g q[1] QENDWHILE", "QWHILE[0]{H[1]}"},
        {"QINIT 2 CREG 1 QIF c[0] // go to 3\n H q[0] QELSE // hi 2\n X q[0] QENDIF", "QIF[0]{H[0]} ELSE{X[0]}"},
    };
    // Streaming the source text into the failure message identifies which case failed.
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(c.text), c.nodes) << c.text;
}

TEST(BlockStatements, DaggerAndControl)
{
    struct Case {
        const char* text;
        std::string nodes;
    };
    // Control lists are sorted and have duplicates removed, so q[2], q[0], q[2] gives |0,2. A bare
    // number names a qubit, so `CONTROL 2, q[0]` gives the same result.
    const Case cases[] = {
        {"QINIT 2 DAGGER { H q[0] S q[1] }", "{S[1]+ H[0]+}"},
        {"QINIT 2 DAGGER H q[0] S q[1] ENDDAGGER", "{S[1]+ H[0]+}"},
        {"DAGGER ENDDAGGER", "{}"},
        {"DAGGER { }", "{}"},
        {"QINIT 3 CONTROL q[2], q[0], q[2] X q[1] ENDCONTROL", "{X[1|0,2]}"},
        {"QINIT 3 CONTROL 2, q[0] { X q[1] }", "{X[1|0,2]}"},
        {"QINIT 3 CONTROL q[0] DAGGER S q[1] ENDDAGGER ENDCONTROL", "{S[1|0]+}"},
        {"QINIT 2 DAGGER QGATE g a S a ENDQGATE g q[0] ENDDAGGER", "{S[0]+}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nodes_of(c.text), c.nodes) << c.text;
}

TEST(BlockStatements, Errors)
{
    // This shared message is expected whenever a measurement or a control-flow block appears
    // inside DAGGER or CONTROL.
    const std::string block_note =
        "Error: \n\t<Code Pos> QProgNodeCollector\n\t<Note>Now shouldn't add QMeasure to QCircuit.\n";
    struct Case {
        const char* text;
        std::string kind;
        std::string message;
    };
    // An unclosed DAGGER without braces is a runtime_error, while a missing `}`, ENDCONTROL,
    // QENDWHILE or QENDIF is a CompilerError built by expected(wanted, found, ...).
    const Case cases[] = {
        {"QINIT 1 CONTROL q[0] H q[0] ENDCONTROL", "runtime_error", "You have set an illegal control qubit 0."},
        {"QINIT 1 CREG 1 DAGGER MEASURE q[0],c[0] ENDDAGGER", "runtime_error", block_note},
        {"QINIT 2 CREG 1 CONTROL q[1] QIF c[0] H q[0] QENDIF ENDCONTROL", "runtime_error", block_note},
        {"QINIT 1 CREG 1 DAGGER QWHILE c[0] QENDWHILE ENDDAGGER", "runtime_error", block_note},
        {"QINIT 1 DAGGER H q[0]", "runtime_error", "Error: IRQProgNodeCollectorParser::parse_dagger_statement."},
        {"QINIT 1 DAGGER { H q[0]", "CompilerError", expected("}", "EOF", 57, 62)},
        {"QINIT 2 CONTROL q[1] H q[0]", "CompilerError", expected("ENDCONTROL", "EOF", 178, 62)},
        {"QINIT 1 CREG 1 QWHILE c[0] H q[0]", "CompilerError", expected("QENDWHILE", "EOF", 184, 62)},
        {"QINIT 1 CREG 1 QIF c[0] H q[0]", "CompilerError", expected("QENDIF", "EOF", 182, 62)},
        {"QIF q[0] QENDIF", "CompilerError", expected("c", "q", 132, 131)},
        {"CREG 2 QIF c[0], c[1 QENDIF", "CompilerError", expected("]", "QENDIF", 55, 182)},
        {"CONTROL q QENDIF", "CompilerError", expected("[", "QENDIF", 54, 182)},
        {"QINIT 1 CREG 1 QIF c, H q[0] QENDIF", "runtime_error", invalid_statement(",")},
        // Closing keywords that close no open block are refused, not looped on.
        {"QINIT 1 DAGGER H q[0] QENDIF", "runtime_error", "Error: Now, don't supprot:QENDIF Exit.\n"},
        {"QINIT 1 DAGGER { H q[0] ENDDAGGER }", "runtime_error", "Error: Now, don't supprot:ENDDAGGER Exit.\n"},
        {"QINIT 1 CONTROL q[0] }", "runtime_error", "Error: Now, don't supprot:} Exit.\n"},
        {"QINIT 1 CREG 1 QWHILE c[0] ENDQGATE", "runtime_error", "Error: Now, don't supprot:ENDQGATE Exit.\n"},
        {"QINIT 1 CREG 2 QIF c[0] QELSE QELSEIF c[1] QENDIF", "runtime_error",
         "Error: Now, don't supprot:QELSEIF Exit.\n"},
        {"QINIT 1 CREG 1 QIF c[0] QELSE QELSE QENDIF", "runtime_error", "Error: Now, don't supprot:QELSE Exit.\n"},
        {"QINIT 1 CREG 1 QWHILE c[0] QELSE QENDWHILE", "runtime_error", "Error: Now, don't supprot:QELSE Exit.\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, c.kind) << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
    // The expectation failures are positioned on standard error; the block messages are not.
    EXPECT_EQ(compile_outcome("QINIT 1 DAGGER H q[0]").err, "");
    // The source is 33 characters long, so column 34 is the position just past its end, where EOF
    // is found.
    EXPECT_EQ(compile_outcome("QINIT 1 CREG 1 QWHILE c[0] H q[0]").err,
              "Error at line 1, column 34: " + expected("QENDWHILE", "EOF", 184, 62) + "\n");
}

TEST(BlockStatements, NestingIsBounded)
{
    auto nested = [](int depth) {
        std::string text = "QINIT 1 CREG 1\n";
        for (int i = 0; i < depth; ++i)
            text += "QWHILE c[0]\n";
        text += "H q[0]\n";
        for (int i = 0; i < depth; ++i)
            text += "QENDWHILE\n";
        return text;
    };
    EXPECT_EQ(compile_outcome(nested(1000)).kind, "none");
    const Outcome too_deep = compile_outcome(nested(1001));
    EXPECT_EQ(too_deep.kind, "CompilerError");
    EXPECT_EQ(too_deep.message, "Statement nesting too deep");
    EXPECT_EQ(too_deep.err, "Error at line 1002, column 1: Statement nesting too deep\n");

    // The same limit applies to DAGGERs on a single line with no bodies.
    std::string daggers = "QINIT 1 ";
    for (int i = 0; i < 1001; ++i)
        daggers += "DAGGER ";
    EXPECT_EQ(compile_outcome(daggers).message, "Statement nesting too deep");
}

// Builds the scanner and parser by hand and calls scan twice before the attempt. After a
// successful parse, the lambda throws the collected nodes as a runtime_error, so outcome_of
// reports them in the message. Closing keywords and EOF make try_parse_block_statement throw.
// Plain `H q[0]` returns true and collects no nodes.
TEST(BlockStatements, TryParseBlockStatement)
{
    auto run = [](const std::string& text) {
        return outcome_of([&] {
            CompilerVelmirIR::VelmirIRTokenHelper helper;
            auto tree = make_debug_call_tree("t");
            auto scanner = std::make_shared<CompilerVelmirIR::VelmirIRScanner>(
                std::make_shared<std::istringstream>(text), helper.kindStrings, tree);
            CompilerVelmirIR::IRQProgNodeCollectorParser parser(scanner, helper.kindStrings, tree);
            parser.scan();
            parser.scan();
            EXPECT_TRUE(parser.try_parse_block_statement());
            throw std::runtime_error("parsed: " + describe_nodes(parser.collector.get_nodes()));
        });
    };
    EXPECT_EQ(run("QENDWHILE").message, "Error: Now, don't supprot:QENDWHILE Exit.\n");
    EXPECT_EQ(run("}").message, "Error: Now, don't supprot:} Exit.\n");
    EXPECT_EQ(run("").message, "Error: Now, don't supprot:EOF Exit.\n");
    EXPECT_EQ(run("DAGGER ENDDAGGER").message, "parsed: {}");
    EXPECT_EQ(run("H q[0]").message, "parsed: ");
}
