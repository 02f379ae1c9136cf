/*
 * Compiles small programs that define QGATE...ENDQGATE custom gates and call them, then checks the
 * expanded node list as text (nodes_of) or a captured outcome (compile_outcome, outcome_of) with
 * its kind, message, printed out and err text. The cases cover how arguments are bound, how angle
 * expressions are substituted and evaluated, the trace printed for nested expansion, and which
 * definition or call errors are raised and with what wording. They also cover bounds on cycles,
 * nesting depth and total expansion size, and non-finite angles reported at a source position. One
 * test drives a CustomGate object directly to pin down substitute_params, bind_qubits, bind_params
 * and clear.
 */
#include "ReaderTestSupport.h"

#include "Compiler/CustomGate.h"
#include "Compiler/IRQProgNodeCollectorParser.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::reader_testing;

namespace custom_gate_test {

// A two-qubit gate written one statement per line; calling it with qubits x,y expands to H[x]
// CNOT[x,y]. Several tests prepend it to their program text.
const std::string kBell = "QGATE Bell a,b\nH a\nCNOT a,b\nENDQGATE\n";

// Prefix of every error raised while a definition body is parsed; the cases append the specific
// message to it.
std::string operations_place()
{
    return "IRQProgNodeCollectorParser | parse_custom_gate_operations | ";
}

} // namespace custom_gate_test

using custom_gate_test::kBell;

TEST(CustomGates, DefinitionAndCall)
{
    // outcome_of captures what runs inside the lambda, so printed output can be checked after the
    // node list has been compared.
    const Outcome o = outcome_of([] { EXPECT_EQ(nodes_of("QINIT 2\n" + kBell + "Bell q[0],q[1]"), "H[0] CNOT[0,1]"); });
    EXPECT_EQ(o.out, ""); // a call at statement level prints nothing
    // A bare register name stands for all its qubits in order, so with QINIT 2 "Bell q" binds a=0
    // and b=1.
    EXPECT_EQ(nodes_of("QINIT 2\n" + kBell + "Bell q"), "H[0] CNOT[0,1]");
    // Each call binds its own qubits: the first call maps a=2, b=0, giving H[2] CNOT[2,0], and the
    // second then uses a=0, b=1.
    EXPECT_EQ(nodes_of("QINIT 3\n" + kBell + "Bell q[2],q[0] Bell q[0],q[1]"), "H[2] CNOT[2,0] H[0] CNOT[0,1]");
    // Angle parameters, with the call's expressions evaluated.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE rot a,(t) RX a,(t*2) RZ a,(-t) ENDQGATE rot q[0],(PI/4 + 0.25)"),
              "RX(" + number_text((3.14159265359 / 4 + 0.25) * 2) + ")[0] RZ(" +
                  number_text(-(3.14159265359 / 4 + 0.25)) + ")[0]");
    // Written across lines or on one; parentheses after a trailing comma.
    EXPECT_EQ(nodes_of("QINIT 2 QGATE g a, b, (x, y) U2 a,(x,y) CR a,b,(y) ENDQGATE g q[1],q[0],(1,2)"),
              "U2(1,2)[1] CP(2)[1,0]");
    // Keywords in a body keep their spelling: RPHI is made by its own maker name.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE g a RPHI a,(1,2) ENDQGATE g q[0]"), "RPHI(1,2)[0]");
    // A redefinition replaces the earlier one silently.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE g a H a ENDQGATE QGATE g a X a ENDQGATE g q[0]"), "X[0]");
    // Directive comments inside a body are skipped like ordinary comments.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE g a\n// go to 3\nH a\nENDQGATE g q[0]"), "H[0]");
}

TEST(CustomGates, NestedExpansionPrintsTheInnerGate)
{
    // Pair binds a=0, b=1 and its body calls "Bell b,a", so Bell sees a=1, b=0, which is why H and
    // CNOT act on qubit 1 first.
    const Outcome o = outcome_of([] {
        EXPECT_EQ(nodes_of("QINIT 2\n" + kBell + "QGATE Pair a,b,(t)\nBell b,a\nRX a,(t)\nENDQGATE\nPair q[0],q[1],(0.5)"),
                  "H[1] CNOT[1,0] RX(0.5)[0]");
    });
    EXPECT_EQ(o.kind, "none");
    // The trace names only the inner Bell expansion, listing each qubit parameter with its bound
    // index, here a=1 and b=0. The outer Pair call, made at statement level, prints nothing.
    EXPECT_EQ(o.out, "Custom Gate: Bell\nQbit Params: a=1\nQbit Params: b=0\n\nGate Operations: \n\tH 1,\nGate "
                     "Operations: \n\tCNOT 1,0,\n");
}

TEST(CustomGates, AnglesKeepFullPrecisionAndSubstituteWholeNames)
{
    // 0.1234567 written in a body is not cut to 6 digits.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE g a RZ a,(0.1234567) ENDQGATE g q[0]"), "RZ(0.123457)[0]");
    {
        // A Compiler is built directly on the program text so the collector's first node can be
        // read back as a QGate.
        Compiler compiler(std::make_shared<std::istringstream>("QINIT 1 QGATE g a RZ a,(0.1234567) ENDQGATE g q[0]"),
                          make_debug_call_tree("t"));
        const auto& gate = std::get<QGate>(compiler.parser->collector.get_nodes().at(0));
        EXPECT_EQ(gate.parameters().at(0), 0.1234567);
    }
    struct Case {
        const char* body_angle;
        const char* call_angles;
        double value;
    };
    // Each body angle is evaluated after t and theta are replaced by the call's values. For
    // example, "2-t" with t=-0.5 becomes 2-(-0.5)=2.5. "t^2" with t=-3 gives 9 because the value
    // is parenthesised, while "-t^2" with t=3 gives -9.
    const Case cases[] = {
        {"2-t", "(0.5, 1)", 1.5},          // the value is inserted in parentheses
        {"2-t", "(-0.5, 1)", 2.5},
        {"theta*2", "(0.25, 3)", 6.0},     // "t" does not spoil "theta"
        {"t^2", "(-3, 1)", 9.0},
        {"-t^2", "(3, 1)", -9.0},
        {"t + theta", "(1e-20, 1)", 1.0 + 1e-20},
        {"PI + t", "(1, 0)", 3.14159265359 + 1},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("QINIT 1 QGATE g a,(t,theta) RZ a,(") + c.body_angle +
                                 ") ENDQGATE g q[0]," + c.call_angles;
        Compiler compiler(std::make_shared<std::istringstream>(text), make_debug_call_tree("t"));
        const auto& gate = std::get<QGate>(compiler.parser->collector.get_nodes().at(0));
        // The body angle and call angles are streamed on failure, so a failing case names its own
        // inputs.
        EXPECT_DOUBLE_EQ(gate.parameters().at(0), c.value) << c.body_angle << " " << c.call_angles;
    }
    // The angle text must be one whole expression: "1 -1" is kept as "1-1", the 1 and the literal -1.
    const Outcome o = compile_outcome("QINIT 1 QGATE g a,(t) RZ a,(1 -1) ENDQGATE g q[0],(1)");
    EXPECT_EQ(o.kind, "CompilerError");
    EXPECT_EQ(o.message, expected("EOF", "Integer_Literal", 62, 116));
}

TEST(CustomGates, SubstituteParams)
{
    CompilerVelmirIR::CustomGate gate;
    // The names and values are set by hand, with no definition parsed, to test substitution alone.
    gate.angle_names = {"t", "theta", "e"};
    gate.angle_table = {{"t", 0.5}, {"theta", -2.0}, {"e", 1e-20}};
    // Only whole names are replaced, and each is replaced by its value in parentheses.
    EXPECT_EQ(gate.substitute_params("2-t"), "2-(0.5)");
    EXPECT_EQ(gate.substitute_params("theta*t"), "(-2)*(0.5)");
    // Values are written with 17 significant digits so they read back exactly. The "e" inside the
    // literal 1e5 belongs to a number, so it is left alone.
    EXPECT_EQ(gate.substitute_params("e+1e5"), "(9.9999999999999995e-21)+1e5");
    // t2 is a different name from t, so nothing in it is replaced.
    EXPECT_EQ(gate.substitute_params("PI/t2"), "PI/t2");
    // Text inside single quotes is not substituted; the bare t after it is.
    EXPECT_EQ(gate.substitute_params("'t' t"), "'t' (0.5)");
    EXPECT_EQ(gate.substitute_params(""), "");
    // Substitution reads the table at the time it runs, so changing an entry changes the next
    // result.
    gate.angle_table["t"] = 0.1;
    EXPECT_EQ(gate.substitute_params("t"), "(0.10000000000000001)");

    gate.qubit_names = {"a", "b"};
    // Indices are paired with qubit_names in order: a gets 4, b gets 7.
    gate.bind_qubits({4, 7});
    EXPECT_EQ(gate.qubit_table.at("a"), 4u);
    EXPECT_EQ(gate.qubit_table.at("b"), 7u);
    // Values are paired with angle_names in order, so theta, the second name, gets 2.0.
    gate.bind_params({1.0, 2.0, 3.0});
    EXPECT_EQ(gate.angle_table.at("theta"), 2.0);
    gate.clear();
    EXPECT_TRUE(gate.name.empty() && gate.angle_table.empty() && gate.qubit_names.empty());
    // Pins the size of the built-in name list used to refuse clashing gate names.
    EXPECT_EQ(CompilerVelmirIR::CustomGate::built_in_names().size(), 129u);
}

TEST(CustomGates, DefinitionErrors)
{
    const std::string place = custom_gate_test::operations_place();
    struct Case {
        std::string text;
        std::string kind;
        std::string message;
    };
    // The lowercase "h" and "CCX" are refused by the built-in name check. "H" instead fails
    // earlier as a parse error, where an Identifier was expected. A gate cannot call itself or a
    // gate defined later, because neither is known while its body is parsed. A body with no
    // ENDQGATE runs out of text, so the reported gate name is empty.
    const Case cases[] = {
        {"QGATE h a H a ENDQGATE", "runtime_error",
         "IRQProgNodeCollectorParser | parse_custom_gate_definition | h (i.e. Custom gate) conflict with built-in gates "
         "supported by VelmirIR.\n"},
        {"QGATE CCX a H a ENDQGATE", "runtime_error",
         "IRQProgNodeCollectorParser | parse_custom_gate_definition | CCX (i.e. Custom gate) conflict with built-in "
         "gates supported by VelmirIR.\n"},
        {"QGATE H a H a ENDQGATE", "CompilerError", expected("Identifier", "H", 113, 137)},
        {"QGATE g a RX a ENDQGATE", "runtime_error", place + "RX expects 1 gate parameter(s), but got 0.\n"},
        {"QGATE g a,b CNOT a,a ENDQGATE", "runtime_error", place + "CNOT qubit parameters should be different.\n"},
        {"QGATE g a CNOT a ENDQGATE", "runtime_error", place + "CNOT expects 2 qubit parameter(s), but got 1.\n"},
        {"QGATE g a ECHO a,(1,2) ENDQGATE", "runtime_error", place + "ECHO expects 0 gate parameter(s), but got 2.\n"},
        {"QGATE g a NOT a ENDQGATE", "runtime_error",
         place + "NOT is not a built-in gate or an existed QGATE supported by VelmirIR.\n"},
        {"QGATE g a g a ENDQGATE", "runtime_error",
         place + "g is not a built-in gate or an existed QGATE supported by VelmirIR.\n"},
        {"QGATE g a later a ENDQGATE QGATE later a H a ENDQGATE", "runtime_error",
         place + "later is not a built-in gate or an existed QGATE supported by VelmirIR.\n"},
        {"QGATE g a H a", "runtime_error", place + " is not a built-in gate or an existed QGATE supported by VelmirIR.\n"},
        {kBell + "QGATE g a Bell a ENDQGATE", "runtime_error",
         place + "Qubit parameter count of Bell (i.e. Custom gate) mismatch.\n"},
        {kBell + "QGATE g a,b Bell a,b,(1) ENDQGATE", "runtime_error",
         place + "Gate parameter count of Bell (i.e. Custom gate) mismatch.\n"},
        {"QGATE g a H q[0] ENDQGATE", "CompilerError", expected("Identifier", "q", 113, 131)},
        // A qubit name that is no parameter of the gate.
        {"QGATE g a H b ENDQGATE", "runtime_error", place + "b is not a qubit parameter of g.\n"},
        {"QGATE g a,(t) RX t,(t) ENDQGATE", "runtime_error", place + "t is not a qubit parameter of g.\n"},
        // End of text inside an angle list.
        {"QGATE g a RX a,(1", "CompilerError", expected(")", "EOF", 59, 62)},
        {"QGATE g a RX a,(1 ENDQGATE", "CompilerError", expected(")", "EOF", 59, 62)},
    };
    // Each case compiles on its own and must match both the error kind and the exact message.
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, c.kind) << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
}

TEST(CustomGates, CallErrors)
{
    const std::string call = "IRQProgNodeCollectorParser | parse_custom_gate_call_statement | ";
    const std::string nesting = "IRQProgNodeCollectorParser | parse_custom_gate_call_nesting | ";
    struct Case {
        std::string text;
        std::string kind;
        std::string message;
    };
    // "Bell q" under QINIT 3 passes three qubits to two parameters. An empty angle list fails in
    // the expression parser. An unknown name in an angle is thrown as a const char* by the
    // evaluator. q[3] is out of range with one qubit allocated. The cycle cases show that names in
    // a body are resolved when the call expands: redefining a makes b's call reach the new a,
    // which calls b again.
    const Case cases[] = {
        {"QINIT 3 QGATE g a,b,d H a ENDQGATE g q[0],q[1]", "runtime_error",
         call + "Qubit parameter count of g (i.e. Custom gate) mismatch.\n"},
        {"QINIT 1 QGATE g a,(t) RX a,(t) ENDQGATE g q[0]", "runtime_error",
         call + "Gate parameter count of g (i.e. Custom gate) mismatch.\n"},
        {"QINIT 1 QGATE g a,(t) RX a,(t) ENDQGATE g q[0],(1,2)", "runtime_error",
         call + "Gate parameter count of g (i.e. Custom gate) mismatch.\n"},
        {"QINIT 3 " + kBell + "Bell q", "runtime_error",
         call + "Qubit parameter count of Bell (i.e. Custom gate) mismatch.\n"},
        {"QINIT 1 QGATE g a RX a,() ENDQGATE g q[0]", "CompilerError", "Expected expression, got EOF."},
        {"QINIT 1 QGATE g a RX a,(x) ENDQGATE g q[0]", "const char*", "Error: <Pos>:IdentifierExpression getFP"},
        {"QINIT 1 QGATE g a H a ENDQGATE g q[3]", "runtime_error", "too little qubits is allocated"},
        // Mutual recursion through a redefinition.
        {"QINIT 1 QGATE a x H x ENDQGATE QGATE b x a x ENDQGATE QGATE a x b x ENDQGATE a q[0]", "runtime_error",
         nesting + "Custom gate cycle: a -> b -> a.\n"},
        {"QINIT 1 QGATE a x H x ENDQGATE QGATE a x a x ENDQGATE a q[0]", "runtime_error",
         nesting + "Custom gate cycle: a -> a.\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, c.kind) << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
}

TEST(CustomGates, ExpansionDepthIsBounded)
{
    // g0 applies H and each gi calls gi-1, so calling the last gate nests one level per gate.
    auto chain = [](int gates) {
        std::string text = "QINIT 1 QGATE g0 a H a ENDQGATE\n";
        for (int i = 1; i < gates; ++i)
            text += "QGATE g" + std::to_string(i) + " a g" + std::to_string(i - 1) + " a ENDQGATE\n";
        return text + "g" + std::to_string(gates - 1) + " q[0]";
    };
    // 1000 nested levels are accepted and 1001 are refused, which fixes the exact depth bound.
    const Outcome deepest = compile_outcome(chain(1000));
    EXPECT_EQ(deepest.kind, "none");
    const Outcome too_deep = compile_outcome(chain(1001));
    EXPECT_EQ(too_deep.kind, "runtime_error");
    EXPECT_EQ(too_deep.message,
              "IRQProgNodeCollectorParser | parse_custom_gate_call_nesting | Custom gate nesting too deep.\n");
}

TEST(CustomGates, ACallRepeatingAQubitIsRefusedAsTheStatementFormIs)
{
    // These messages are the ones the direct statement forms raise for a repeated qubit; the calls
    // below must raise the same text.
    const std::string pair = "qbit idxs of double gate should be different. Here, there are same.Exit.";
    const std::string plain_pair = "parse_double_gate_without_parameter: " + pair;
    const std::string triple = "qbit idxs of triple gate should be different. Here, there are same.";
    struct Case {
        const char* body_line; // over the gate's qubits a, b and d
        const char* statement; // the same gate written directly, one qubit twice
        std::string message;
    };
    const Case cases[] = {
        // Two qubits, no angle.
        {"CNOT a,b", "CNOT q[1],q[1]", plain_pair},
        {"CZ b,a", "CZ q[1],q[1]", plain_pair},
        {"SWAP a,b", "SWAP q[1],q[1]", plain_pair},
        {"ISWAP a,b", "ISWAP q[1],q[1]", plain_pair},
        {"SQISWAP a,b", "SQISWAP q[1],q[1]", plain_pair},
        // Two qubits with angles.
        {"CR a,b,(0.5)", "CR q[1],q[1],(0.5)", pair},
        {"CRX a,b,(0.5)", "CRX q[1],q[1],(0.5)", pair},
        {"RZZ a,b,(0.5)", "RZZ q[1],q[1],(0.5)", pair},
        {"CU a,b,(1,2,3,4)", "CU q[1],q[1],(1,2,3,4)", pair},
        // Three qubits.
        {"TOFFOLI a,d,b", "TOFFOLI q[1],q[2],q[1]", triple},
    };
    for (const auto& c : cases) {
        const Outcome direct = compile_outcome(std::string("QINIT 3\n") + c.statement);
        EXPECT_EQ(direct.kind, "runtime_error") << c.statement;
        EXPECT_EQ(direct.message, c.message) << c.statement;
        // H a comes before the tested line, so a failing line fails after work has begun; the
        // check on H[1] below shows a valid call does expand.
        const std::string definition = std::string("QINIT 3\nQGATE g a,b,d\nH a\n") + c.body_line + "\nENDQGATE\n";
        const Outcome called = compile_outcome(definition + "g q[1],q[1],q[2]");
        EXPECT_EQ(called.kind, direct.kind) << c.body_line;
        EXPECT_EQ(called.message, direct.message) << c.body_line;
        // Through a gate whose body passes one qubit twice.
        const Outcome nested = compile_outcome(definition + "QGATE outer x,y\ng x,x,y\nENDQGATE\nouter q[1],q[2]");
        EXPECT_EQ(nested.kind, direct.kind) << c.body_line;
        EXPECT_EQ(nested.message, direct.message) << c.body_line;
        EXPECT_EQ(nodes_of(definition + "g q[1],q[0],q[2]").substr(0, 4), "H[1]") << c.body_line;
    }
    // Bell repeats the qubit in its CNOT, so the two-qubit no-angle message is expected.
    const Outcome bell = compile_outcome("QINIT 2\n" + kBell + "Bell q[1],q[1]");
    EXPECT_EQ(bell.kind, "runtime_error");
    EXPECT_EQ(bell.message, plain_pair);
    // A qubit given twice to one-qubit gates only is no fault.
    EXPECT_EQ(nodes_of("QINIT 2 QGATE g a,b H a X b ENDQGATE g q[1],q[1]"), "H[1] X[1]");
    EXPECT_EQ(nodes_of("QINIT 2\n" + kBell + "Bell q[1],q[0]"), "H[1] CNOT[1,0]");
}

TEST(CustomGates, NonFiniteAnglesAreRefusedWithAPosition)
{
    struct Case {
        std::string text;
        std::string message;
        std::string err;
    };
    const std::string inf = "Angle is not a finite number: inf.";
    const Case cases[] = {
        // An argument of the call: at the argument.
        {"QINIT 1\nQGATE g a,(t)\nRX a,(t)\nENDQGATE\ng q[0],(1e308*10)", inf,
         "Error at line 5, column 9: " + inf + "\n"},
        {"QINIT 1 QGATE g a,(s,t) RX a,(t) ENDQGATE\ng q[0],(0.5, -(1e308*10))", "Angle is not a finite number: -inf.",
         "Error at line 2, column 14: Angle is not a finite number: -inf.\n"},
        // A body line's angle, found while the call expands: at the call.
        {"QINIT 1\nQGATE g a\nRX a,(1e308*10)\nENDQGATE\n  g q[0]",
         "Angle of RX in custom gate g is not a finite number: inf.",
         "Error at line 5, column 3: Angle of RX in custom gate g is not a finite number: inf.\n"},
        {"QINIT 1\nQGATE g a,(t)\nU3 a,(t,t*1e308*10-t*1e308*10,0)\nENDQGATE\ng q[0],(1)",
         "Angle of U3 in custom gate g is not a finite number: nan.",
         "Error at line 5, column 1: Angle of U3 in custom gate g is not a finite number: nan.\n"},
        // The angle a body line passes to another custom gate.
        {"QINIT 1\nQGATE g a,(t)\nRX a,(t)\nENDQGATE\nQGATE outer a\ng a,(1e308*10)\nENDQGATE\nouter q[0]",
         "Angle of g in custom gate outer is not a finite number: inf.",
         "Error at line 8, column 1: Angle of g in custom gate outer is not a finite number: inf.\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = compile_outcome(c.text);
        EXPECT_EQ(o.kind, "CompilerError") << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
        EXPECT_EQ(o.err, c.err) << c.text;
    }
    // The largest finite angles still read.
    EXPECT_EQ(nodes_of("QINIT 1 QGATE g a,(t) RX a,(t*2) ENDQGATE g q[0],(1e307*8)"), "RX(1.6e+308)[0]");
}

TEST(CustomGates, ExpansionSizeIsBoundedBeforeAnyWork)
{
    // Each level calls the one below twice: level k expands to 2^(k+1) - 2 lines.
    auto doubling = [](int levels, const std::string& first_body) {
        // f0 holds first_body, and each fk calls fk-1 twice.
        std::string text = "QGATE f0 a\n" + first_body + "ENDQGATE\n";
        for (int k = 1; k <= levels; ++k) {
            const std::string below = "f" + std::to_string(k - 1) + " a\n";
            text += "QGATE f" + std::to_string(k) + " a\n" + below + below + "ENDQGATE\n";
        }
        return text;
    };
    const std::string too_large = "Custom gate expansion too large: more than " +
                                  std::to_string(CompilerVelmirIR::kMaxCustomGateExpansion) + " gates and nested calls";
    for (const std::string first_body : {"H a\n", ""}) {
        // 40 levels of about 1 kB would make 2^40 gates; nothing is expanded, nothing printed.
        const Outcome o = compile_outcome("QINIT 1\n" + doubling(40, first_body) + "H q[0]\n  f40 q[0]");
        EXPECT_EQ(o.kind, "CompilerError") << first_body;
        EXPECT_EQ(o.message, too_large);
        const int call_line = 4 * 40 + (first_body.empty() ? 5 : 6);
        EXPECT_EQ(o.err, "Error at line " + std::to_string(call_line) + ", column 3: " + too_large + "\n");
        EXPECT_EQ(o.out, "");
    }
    outcome_of([&] {
        // f3 with an H body expands to 2^3 = 8 H gates.
        EXPECT_EQ(nodes_of("QINIT 1\n" + doubling(3, "H a\n") + "f3 q[0]"), "H[0] H[0] H[0] H[0] H[0] H[0] H[0] H[0]");
    });

    // At the limit exactly: "exact" passes the bound and fails on its first gate, whose qubit is not declared;
    // one line more is refused before that gate.
    static_assert((CompilerVelmirIR::kMaxCustomGateExpansion & (CompilerVelmirIR::kMaxCustomGateExpansion - 1)) == 0);
    int levels = 0;
    // Stops at the smallest levels with 2^(levels+1) >= the limit. Since the limit is a power of
    // two, that is equality, and f_levels expands to limit-2 lines. For a limit of 16, levels is 3
    // and f3 expands to 14 lines.
    while ((size_t{2} << levels) < CompilerVelmirIR::kMaxCustomGateExpansion)
        ++levels;
    const std::string chain = "QINIT 1\n" + doubling(levels, "") + "QGATE one a\nH a\nENDQGATE\n";
    const std::string last = "f" + std::to_string(levels) + " a\n";
    // exact's H line and its call line plus the limit-2 lines below total exactly the limit; over
    // adds one more H and exceeds it.
    const std::string exact = chain + "QGATE exact a\nH a\n" + last + "ENDQGATE\n";
    const std::string over = chain + "QGATE over a\nH a\nH a\n" + last + "ENDQGATE\n";
    // q[4] does not exist under QINIT 1, so this error shows the size bound was passed.
    EXPECT_EQ(compile_outcome(exact + "exact q[4]").message, "too little qubits is allocated");
    EXPECT_EQ(compile_outcome(over + "over q[4]").message, too_large);
    // The bound holds for the whole program: one line spent before leaves no room for "exact".
    EXPECT_EQ(compile_outcome(exact + "one q[0]\nexact q[4]").message, too_large);
}
