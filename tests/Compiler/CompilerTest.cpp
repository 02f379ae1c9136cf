/*
 * Checks the Compiler's setup: a single debug call tree and a single token kind table are shared
 * by the compiler, scanner, parser and node collector. It also checks that gates defined in one
 * compile are unknown in the next, and it pins the error kind each kind of bad input yields.
 */
#include "ReaderTestSupport.h"

#include "Compiler/Compiler.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::reader_testing;

TEST(CompileDriver, OneCallTreeServesTheWholeRun)
{
    // A fresh tree has index_stack {-1}, no names and current_index -1, whatever name it is given,
    // even an empty one.
    auto tree = make_debug_call_tree("Korvex3::Compiler::construct qprog from ir");
    EXPECT_EQ(tree->index_stack, std::deque<int>{-1});
    EXPECT_TRUE(tree->names.empty());
    EXPECT_EQ(tree->current_index, -1);
    EXPECT_EQ(make_debug_call_tree("")->index_stack, std::deque<int>{-1});

    Compiler compiler(std::make_shared<std::istringstream>("QINIT 1 H q[0]"), tree);
    EXPECT_EQ(compiler.debug_tree, tree);
    EXPECT_EQ(compiler.scanner->debugCallTree, tree);
    EXPECT_EQ(compiler.scanner->debug_tree, tree);
    EXPECT_EQ(compiler.parser->parser_debug_tree, tree);
    EXPECT_EQ(compiler.parser->collector.debug_tree, tree);
    // The display table is shared by the helper, the scanner and the parser.
    EXPECT_EQ(compiler.scanner->kindStrings, compiler.token_helper->kindStrings);
    EXPECT_EQ(compiler.parser->kind_strings, compiler.token_helper->kindStrings);
    EXPECT_EQ(describe_nodes(compiler.parser->collector.get_nodes()), "H[0]");
}

TEST(CompileDriver, CompilesAreIndependent)
{
    // The gate `g` is defined only in this compile, so the next compile refuses a call to it as an
    // invalid statement.
    EXPECT_EQ(nodes_of("QINIT 2 QGATE g a H a ENDQGATE g q[1]"), "H[1]");
    const Outcome second = compile_outcome("QINIT 2 g q[1]");
    EXPECT_EQ(second.kind, "runtime_error");
    EXPECT_EQ(second.message, invalid_statement("Identifier (g)"));
}

TEST(CompileDriver, ErrorsLeaveTheConstructorUnchanged)
{
    // Each kind string names the type that compile_outcome reports as thrown, for example a plain
    // C string for RESET.
    EXPECT_EQ(compile_outcome("H q[0]").message, "too little qubits is allocated");
    EXPECT_EQ(compile_outcome("QINIT 1 RESET q[0]").kind, "const char*");
    EXPECT_EQ(compile_outcome("QINIT 1 H q[0").kind, "CompilerError");
    EXPECT_EQ(compile_outcome("QINIT 1 RX q[0],(1e999)").message, "stod");
}
