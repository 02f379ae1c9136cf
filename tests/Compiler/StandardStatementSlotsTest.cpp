/*
 * Tests the standard-language parse methods of the VelmirIR node-collector parser by calling each
 * one directly on a short text. SlotParser builds the parser over an empty base scanner, pushes a
 * scanner over the test text and scans twice, so the text's first token is current when the parse
 * method starts. KeywordScanner lets identifiers stand for standard keywords. Results are checked
 * on the returned syntax nodes, or on what outcome_of reports when a method throws. Later tests
 * check that accept reaches each statement class's own visitor operation, which kinds the gate
 * predicates accept, and how popping a scanner context restores the include site.
 */
#include "ReaderTestSupport.h"

#include "Compiler/Statement.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace Korvex3;
using namespace Korvex3::CompilerParser;
using namespace Korvex3::reader_testing;
using K = Token::Kind;

namespace standard_slots_test {

/// The VelmirIR scanner with some names read as the standard-language keywords,
/// which no VelmirIR text produces.
class KeywordScanner : public CompilerVelmirIR::VelmirIRScanner {
public:
    using VelmirIRScanner::VelmirIRScanner;
    // Takes the VelmirIR scanner's token and replaces only its kind, and only when it is an
    // identifier whose text is in the table. For example the identifier s becomes StdS, so
    // "negctrl @ pow ( 2 ) @ s r" names the gate s, while the VelmirIR keyword S keeps its own
    // kind.
    Token next() override
    {
        // As a function-local static, the table is built on the first call and shared by every
        // KeywordScanner.
        static const std::map<std::string, K> words = {
            {"version", K::StdVersion}, {"gate", K::StdGate},     {"opaque", K::StdOpaque},
            {"if", K::StdIf},           {"else", K::StdElse},     {"gphase", K::StdGPhase},
            {"inv", K::StdInv},         {"pow", K::StdPow},       {"ctrl", K::StdCtrl},
            {"negctrl", K::StdNegCtrl}, {"reset", K::StdReset},   {"measure", K::StdMeasure},
            {"barrier", K::StdBarrier}, {"s", K::StdS},         {"true", K::True},
            {"false", K::False},        {"sin", K::Sin},          {"cos", K::Cos},
            {"tan", K::Tan},            {"exp", K::Exp},          {"ln", K::Ln},
            {"sqrt", K::Sqrt},
        };
        Token token = VelmirIRScanner::next();
        // Keywords and literals are never looked up, so a VelmirIR keyword such as QGATE cannot be
        // turned into a standard keyword.
        if (token.kind == K::Identifier) {
            const auto it = words.find(token.text);
            if (it != words.end())
                token.kind = it->second;
        }
        return token;
    }
};

/// A statement parser whose top scanner context reads `text` with the keyword scanner.
struct SlotParser {
    // The base scanner reads an empty stream and is the bottom context the parser falls back to
    // when the pushed text ends. With keywords false, the plain VelmirIR scanner reads the text,
    // so a test can show how a standard parse method meets VelmirIR keywords.
    explicit SlotParser(const std::string& text, bool keywords = true)
        : helper(), tree(make_debug_call_tree("t")),
          parser(std::make_shared<CompilerVelmirIR::VelmirIRScanner>(std::make_shared<std::istringstream>(""),
                                                                     helper.kindStrings, tree),
                 helper.kindStrings, tree)
    {
        if (keywords)
            parser.pushScanner(
                std::make_shared<KeywordScanner>(std::make_shared<std::istringstream>(text), helper.kindStrings, tree));
        else
            parser.pushScanner(std::make_shared<CompilerVelmirIR::VelmirIRScanner>(
                std::make_shared<std::istringstream>(text), helper.kindStrings, tree));
        // As the ParserBase test below shows, a pushed context's first token becomes current only
        // after the second scan.
        parser.scan();
        parser.scan();
    }
    // Members are constructed in declaration order, and helper and tree come before parser. The
    // parser's constructor therefore receives kindStrings and tree already built; moving these
    // fields below parser would hand it unconstructed members.
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    std::shared_ptr<DebugCallTree> tree;
    CompilerVelmirIR::IRQProgNodeCollectorParser parser;
};

/// Records which visitor operation a statement selected.
struct RecordingVisitor : StatementVisitor {
    // Label of the last visitor operation called; it stays empty until accept runs.
    std::string seen;
    // The pointer the operation received. Comparing it with the original shows that accept hands
    // over the owning shared_ptr.
    std::shared_ptr<Statement> pointer;
    void visitGateDeclaration(std::shared_ptr<GateDeclaration> s) override { record("gate declaration", s); }
    void visitVersionDeclaration(std::shared_ptr<VersionDeclaration> s) override { record("version", s); }
    void visitGateCallStatement(std::shared_ptr<GateCallStatement> s) override { record("gate call", s); }
    void visitAssignmentStatement(std::shared_ptr<AssignmentStatement> s) override { record("assignment", s); }
    void visitBarrierStatement(std::shared_ptr<BarrierStatement> s) override { record("barrier", s); }
    void visitResetStatement(std::shared_ptr<ResetStatement> s) override { record("reset", s); }
    void visitIfStatement(std::shared_ptr<IfStatement> s) override { record("if", s); }
    // Every override funnels here, so a second accept on the same visitor overwrites both fields.
    void record(const char* what, std::shared_ptr<Statement> s)
    {
        seen = what;
        pointer = std::move(s);
    }
};

} // namespace standard_slots_test

using standard_slots_test::SlotParser;

TEST(StandardStatementSlots, Assignments)
{
    {
        // The column-1 check below shows the statement's debug info points at the first byte of
        // the target a.
        SlotParser p("a += 1 ;");
        auto s = p.parser.parseAssignmentStatement();
        EXPECT_EQ(s->op, AssignmentOperator::Add);
        EXPECT_EQ(s->target->identifier, "a");
        EXPECT_EQ(s->index, nullptr);
        EXPECT_EQ(s->value->getSInt(), 1);
        EXPECT_EQ(s->debug_info->column, 1u);
    }
    {
        // The compound operator **= maps to Power, and the bracket after the target is stored as
        // the index, here 2.
        SlotParser p("b[2] **= 3 ;");
        auto s = p.parser.parseAssignmentStatement();
        EXPECT_EQ(s->op, AssignmentOperator::Power);
        EXPECT_EQ(s->index->getUInt(), 2u);
    }
    {
        // A measure expression is accepted as the assigned value; its getUInt is checked against
        // 1, the index written in r[1].
        SlotParser p("m = measure r[1] ;");
        auto s = p.parser.parseAssignmentStatement();
        EXPECT_EQ(s->value->getUInt(), 1u);
    }
    struct Case {
        const char* text;
        std::string message;
    };
    // Each text is rejected with the exact message given: a second bracket after the target, a
    // colon where an assignment operator belongs, and a bracketed array value.
    const Case cases[] = {
        {"a[0][1] = 2 ;", "Multidimensional indexing not supported yet."},
        {"a : 2 ;", "Expected assignment operator"},
        {"a = [ 1 ] ;", "Array expressions not supported yet"},
    };
    for (const auto& c : cases) {
        SlotParser p(c.text);
        // outcome_of runs the call and reports what it threw as a kind and a message, so a
        // throwing parse does not end the test.
        const Outcome o = outcome_of([&] { p.parser.parseAssignmentStatement(); });
        EXPECT_EQ(o.kind, "CompilerError") << c.text;
        EXPECT_EQ(o.message, c.message) << c.text;
    }
}

TEST(StandardStatementSlots, MeasureResetBarrier)
{
    // The VelmirIR keywords q and c are not identifiers: other names stand for them.
    SlotParser named("measure r[0] -> m[1] ;");
    auto s = named.parser.parseMeasureStatement();
    EXPECT_EQ(s->op, AssignmentOperator::Assign);
    EXPECT_EQ(s->target->identifier, "m");
    EXPECT_EQ(s->index->getUInt(), 1u);
    // The measured register and its index are kept in a MeasureExpression under the value, not on
    // the statement itself.
    auto value = std::dynamic_pointer_cast<MeasureExpression>(s->value->expression);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->operand->name, "r");
    EXPECT_EQ(value->operand->index->getUInt(), 0u);

    SlotParser reset("reset r[3] ;");
    EXPECT_EQ(reset.parser.parseResetStatement()->operand->name, "r");

    SlotParser none("barrier ;");
    EXPECT_TRUE(none.parser.parseBarrierStatement()->operands.empty());
    // A comma right before the semicolon adds no empty operand, so one operand remains.
    SlotParser trailing("barrier r[0] , ;");
    EXPECT_EQ(trailing.parser.parseBarrierStatement()->operands.size(), 1u);
    SlotParser two("barrier r[0], t ;");
    auto barrier = two.parser.parseBarrierStatement();
    ASSERT_EQ(barrier->operands.size(), 2u);
    // An operand written without brackets, here t, has a null index.
    EXPECT_EQ(barrier->operands[1]->index, nullptr);
}

TEST(StandardStatementSlots, GateCalls)
{
    {
        // gphase takes only an angle list, and an empty operand list is accepted for it, unlike "h
        // ;" below.
        SlotParser p("gphase ( 0.5 ) ;");
        auto call = p.parser.parseGateCallStatement();
        EXPECT_EQ(call->name, "gphase");
        EXPECT_TRUE(call->operands.empty());
        ASSERT_EQ(call->arguments.size(), 1u);
        EXPECT_DOUBLE_EQ(call->arguments[0]->getFP(), 0.5);
    }
    {
        // Modifiers are joined by @ and kept in written order: inv first, then ctrl with count 2
        // and flag true.
        SlotParser p("inv @ ctrl ( 2 ) @ h r[0], r[1] ;");
        auto call = p.parser.parseGateCallStatement();
        EXPECT_EQ(call->name, "h");
        ASSERT_EQ(call->modifiers.size(), 2u);
        EXPECT_TRUE(std::dynamic_pointer_cast<InvGateModifier>(call->modifiers[0]));
        auto control = std::dynamic_pointer_cast<CtrlGateModifier>(call->modifiers[1]);
        ASSERT_TRUE(control);
        EXPECT_TRUE(control->flag);
        EXPECT_EQ(control->count->getSInt(), 2);
        EXPECT_TRUE(call->arguments.empty());
        EXPECT_EQ(call->operands.size(), 2u);
    }
    {
        // negctrl sets the flag false, and without a parenthesised count the count is null.
        SlotParser p("negctrl @ pow ( 2 ) @ s r ;");
        auto call = p.parser.parseGateCallStatement();
        EXPECT_EQ(call->name, "s");
        auto control = std::dynamic_pointer_cast<CtrlGateModifier>(call->modifiers[0]);
        EXPECT_FALSE(control->flag);
        EXPECT_EQ(control->count, nullptr);
        EXPECT_EQ(std::dynamic_pointer_cast<PowGateModifier>(call->modifiers[1])->exponent->getSInt(), 2);
    }
    {
        // Empty parentheses give zero arguments, and the trailing comma in the next case adds
        // none.
        SlotParser p("h ( ) r ;");
        EXPECT_TRUE(p.parser.parseGateCallStatement()->arguments.empty());
    }
    {
        SlotParser p("rx ( 1 , ) r ;");
        EXPECT_EQ(p.parser.parseGateCallStatement()->arguments.size(), 1u);
    }
    struct Case {
        const char* text;
        std::string message;
    };
    // A gate name followed directly by the semicolon has no operands, and a bracket right after
    // the name is refused as a designator.
    const Case cases[] = {
        {"h ;", "Expected gate operands"},
        {"h [ 0 ] r ;", "Designator not yet supported for gate call statements"},
    };
    for (const auto& c : cases) {
        SlotParser p(c.text);
        const Outcome o = outcome_of([&] { p.parser.parseGateCallStatement(); });
        EXPECT_EQ(o.message, c.message) << c.text;
    }
    // h is not a modifier keyword, so parseGateModifier throws while h is current.
    SlotParser bad_modifier("h");
    EXPECT_EQ(outcome_of([&] { bad_modifier.parser.parseGateModifier(); }).message, "Expected gate modifier");
}

TEST(StandardStatementSlots, Declarations)
{
    {
        // Without parentheses after the name the parameter list is still present but empty, so
        // reading param_names needs no null check; the braces hold two quantum statements.
        SlotParser p("gate g r, t { h r ; reset t ; }");
        auto g = p.parser.parseGateDefinition();
        EXPECT_EQ(g->name, "g");
        ASSERT_TRUE(g->param_names);
        EXPECT_TRUE(g->param_names->identifiers.empty());
        EXPECT_EQ(g->qubit_names->identifiers.size(), 2u);
        EXPECT_EQ(g->body.size(), 2u);
        EXPECT_FALSE(g->opaque);
    }
    {
        SlotParser p("gate g ( x , y ) r { }");
        auto g = p.parser.parseGateDefinition();
        EXPECT_EQ(g->param_names->identifiers.size(), 2u);
        EXPECT_TRUE(g->body.empty());
    }
    {
        // An opaque definition ends at the semicolon, with no body, opaque set and one parameter.
        SlotParser p("opaque o ( x ) r , t ;");
        auto g = p.parser.parseOpaqueGateDefinition();
        EXPECT_TRUE(g->opaque);
        EXPECT_TRUE(g->body.empty());
        EXPECT_EQ(g->param_names->identifiers.size(), 1u);
    }
    {
        // The version number is read as a double, 3.5.
        SlotParser p("version 3.5 ;");
        EXPECT_DOUBLE_EQ(p.parser.parseVersionDeclaration()->version, 3.5);
    }
    // A body token that starts no quantum statement would make no progress.
    SlotParser stuck("gate g r { 1 }");
    const Outcome o = outcome_of([&] { stuck.parser.parseGateDefinition(); });
    EXPECT_EQ(o.kind, "CompilerError");
    // The message names the offending token's kind and, in parentheses, its text.
    EXPECT_EQ(o.message, "Expected quantum statement, got Integer_Literal (1).");
    // On VelmirIR text the first expectation names a kind without display text.
    SlotParser velmirir("QGATE g a", false);
    const Outcome v = outcome_of([&] { velmirir.parser.parseGateDefinition(); });
    EXPECT_EQ(v.out, "int(Kind::FloatLiteral):117\n");
    EXPECT_EQ(v.message,
              "Error: CompilerParser::Token::kindToString | The kind is without string. The kind's enum val is 7");
    // Neither method consumes a token when the current one starts nothing it knows. Both return
    // null, and the integer literal stays current.
    SlotParser nothing("1 2");
    EXPECT_EQ(nothing.parser.parseDeclaration(true), nullptr);
    EXPECT_EQ(nothing.parser.parseQuantumStatement(), nullptr);
    EXPECT_EQ(nothing.parser.current().kind, K::IntegerLiteral);
}

TEST(StandardStatementSlots, IfStatementsAndBlocks)
{
    {
        // The then branch is a brace block of two statements, and the else branch is one statement
        // without braces. The describe_nodes check shows that the gates of both branches reach the
        // collector while parsing.
        SlotParser p("if ( 1 ) { QINIT 1 H q[0] } else X q[0]");
        auto s = p.parser.parseIfStatement();
        EXPECT_EQ(s->condition->getSInt(), 1);
        EXPECT_EQ(s->then_body.size(), 2u);
        EXPECT_EQ(s->else_body.size(), 1u);
        EXPECT_EQ(s->reserved, nullptr);
        EXPECT_EQ(describe_nodes(p.parser.collector.get_nodes()), "H[0] X[0]");
    }
    {
        // Without else, the else body is empty.
        SlotParser p("if ( 1 ) QINIT 1");
        EXPECT_TRUE(p.parser.parseIfStatement()->else_body.empty());
    }
    // These messages give the expected and found kinds by name and by number, plus the place in
    // the if statement where the token was expected.
    SlotParser missing("if 1");
    EXPECT_EQ(outcome_of([&] { missing.parser.parseIfStatement(); }).message,
              "Expected '(', got 'Integer_Literal'. after if keyword.\nExpected(int) '58', got(int) '116'.");
    SlotParser unclosed("if ( 1 ;");
    EXPECT_EQ(outcome_of([&] { unclosed.parser.parseIfStatement(); }).message,
              "Expected ')', got ';'. after if condition.\nExpected(int) '59', got(int) '61'.");
    // A VelmirIR closing keyword inside a brace block is refused with the collector's message
    // naming QENDIF.
    SlotParser stray("{ QENDIF }");
    EXPECT_EQ(outcome_of([&] { stray.parser.parseBlockOrStatement(); }).message,
              "Error: Now, don't supprot:QENDIF Exit.\n");
    // parseTypeDesignator returns the expression between the brackets.
    SlotParser designator("[ 3 ]");
    EXPECT_EQ(designator.parser.parseTypeDesignator()->getSInt(), 3);
    // Names are separated by commas, so three names give three identifiers.
    SlotParser list("a , b , d");
    EXPECT_EQ(list.parser.parseIdentifierList()->identifiers.size(), 3u);
}

TEST(StandardStatementSlots, IncludeConsumesOneMoreToken)
{
    SlotParser p("include 'x.inc' + H", false);
    // After the include keyword and the file string, parseInclude consumes one more token whatever
    // it is, here +, so H ends up current.
    p.parser.parseInclude();
    EXPECT_EQ(p.parser.current().kind, K::H);
}

TEST(SyntaxTreeStatements, AcceptSelectsTheOperationOfTheClass)
{
    auto info = std::make_shared<DebugInfo>();
    // One empty list serves as both the parameter and the qubit names of the gate declaration
    // below.
    auto empty_list = std::make_shared<IdentifierList>(std::vector<std::shared_ptr<IdentifierExpression>>{});
    auto operand = std::make_shared<GateOperand>(GateOperand{"r", nullptr});
    const std::vector<std::pair<StatementPtr, std::string>> cases = {
        {std::make_shared<GateDeclaration>(info, "g", empty_list, empty_list, std::vector<StatementPtr>{}, false),
         "gate declaration"},
        {std::make_shared<VersionDeclaration>(info, 3.0), "version"},
        {std::make_shared<GateCallStatement>(info, "h", std::vector<std::shared_ptr<GateModifier>>{},
                                             std::vector<ExpressionPtr>{}, std::vector<std::shared_ptr<GateOperand>>{}),
         "gate call"},
        {std::make_shared<AssignmentStatement>(info, AssignmentOperator::Assign,
                                               std::make_shared<IdentifierExpression>("a"), nullptr, nullptr),
         "assignment"},
        {std::make_shared<BarrierStatement>(info, std::vector<std::shared_ptr<GateOperand>>{}), "barrier"},
        {std::make_shared<ResetStatement>(info, operand), "reset"},
        {std::make_shared<IfStatement>(info, nullptr, std::vector<StatementPtr>{}, std::vector<StatementPtr>{}), "if"},
    };
    // Each statement is owned by a shared_ptr, which accept needs in order to hand itself to the
    // visitor.
    for (const auto& [statement, name] : cases) {
        standard_slots_test::RecordingVisitor visitor;
        statement->accept(visitor);
        EXPECT_EQ(visitor.seen, name);
        EXPECT_EQ(visitor.pointer, statement);
    }
    // A statement built on the stack has no owning shared_ptr, so accept throws std::bad_weak_ptr.
    VersionDeclaration unowned(info, 1.0);
    standard_slots_test::RecordingVisitor visitor;
    EXPECT_THROW(unowned.accept(visitor), std::bad_weak_ptr);
}

TEST(ExpressionGrammar, KindsNoVelmirIRTextProduces)
{
    struct Case {
        const char* text;
        double value;
    };
    // sqrt(2.25) * 2 gives 1.5 * 2 = 3, so the function call binds tighter than the
    // multiplication.
    const Case cases[] = {
        {"sin(0)", 0.0}, {"cos(0)", 1.0}, {"tan(0)", 0.0}, {"exp(0)", 1.0}, {"ln(1)", 0.0}, {"sqrt(2.25) * 2", 3.0},
    };
    for (const auto& c : cases) {
        SlotParser p(c.text);
        EXPECT_DOUBLE_EQ(p.parser.parseExpression()->getFP(), c.value) << c.text;
    }
    SlotParser function("sqrt(4)");
    // A function call becomes a UnaryExpression whose op names the function.
    auto node = std::dynamic_pointer_cast<UnaryExpression>(function.parser.parseExpression());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->op, UnaryOperator::Sqrt);
    // Comparing two booleans yields a boolean, false here.
    SlotParser truth("true == false");
    EXPECT_FALSE(truth.parser.parseExpression()->getBool());
    SlotParser constant("true");
    auto flag = std::dynamic_pointer_cast<Constant>(constant.parser.parseExpression());
    ASSERT_TRUE(flag);
    // true is a Constant flagged as boolean and not signed.
    EXPECT_TRUE(flag->is_bool);
    EXPECT_FALSE(flag->is_signed);
    // A function name must be followed by a parenthesis; expected builds the same message format
    // the if tests spell out.
    SlotParser missing("sin 1");
    EXPECT_EQ(outcome_of([&] { missing.parser.parseExpression(); }).message, expected("(", "Integer_Literal", 58, 116));
}

TEST(StatementParserFrame, GateKindPredicates)
{
    SlotParser p("");
    const auto& parser = p.parser;
    std::string single0, single1, single2, single3, single4, double0, double1, double4, triple, built_in, standard;
    // The loop covers the gate keyword kinds from ECHO to TOFFOLI, as the standard string shows.
    // Each string gathers the names its predicate accepts, each followed by a space, which is why
    // every expected string ends in one.
    for (int n = 136; n <= 174; ++n) {
        const auto kind = static_cast<K>(n);
        const std::string name = Token::kindToString(kind, *p.helper.kindStrings) + " ";
        single0 += parser.is_single_gate_without_parameter(kind) ? name : "";
        single1 += parser.is_single_gate_with_one_parameter(kind) ? name : "";
        single2 += parser.is_single_gate_with_two_parameter(kind) ? name : "";
        single3 += parser.is_single_gate_with_three_parameter(kind) ? name : "";
        single4 += parser.is_single_gate_with_four_parameter(kind) ? name : "";
        double0 += parser.is_double_gate_without_parameter(kind) ? name : "";
        double1 += parser.is_double_gate_with_one_parameter(kind) ? name : "";
        double4 += parser.is_double_gate_with_four_parameter(kind) ? name : "";
        triple += parser.is_triple_gate_without_parameter(kind) ? name : "";
        // This test is inverted: built_in gathers the kinds that are not built-in gates.
        built_in += parser.is_gate_built_in(kind) ? "" : name;
        standard += parser.is_StandardGateType(kind) ? name : "";
    }
    EXPECT_EQ(single0, "H X T S Y Z X1 Y1 Z1 I ");
    EXPECT_EQ(single1, "P RX RY RZ U1 IDLE ");
    EXPECT_EQ(single2, "U2 RPhi ");
    EXPECT_EQ(single3, "U3 ");
    EXPECT_EQ(single4, "U4 ");
    EXPECT_EQ(double0, "CNOT CZ ISWAP SQISWAP SWAP ");
    EXPECT_EQ(double1, "CRX CRY CRZ ISWAPTHETA CR CP RXX RYY RZZ RZX ");
    EXPECT_EQ(double4, "CU ");
    EXPECT_EQ(triple, "TOFFOLI ");
    EXPECT_EQ(built_in, "NOT "); // every other keyword from ECHO to TOFFOLI is a built-in gate
    // The standard set is not the union of the arity sets. It includes ECHO and NOT, and leaves
    // out P, IDLE, CRX, CRY, CRZ, ISWAPTHETA, RXX, RYY, RZZ and RZX.
    EXPECT_EQ(standard, "ECHO H X NOT T S Y Z X1 Y1 Z1 I U2 RPhi U3 U4 RX RY RZ U1 CNOT CZ CU ISWAP SQISWAP SWAP CR CP "
                        "TOFFOLI ");
    EXPECT_FALSE(parser.is_gate_built_in(K::DAGGER));
    SlotParser param("1 + 2 H");
    // parse_param reads the whole expression 1 + 2 and stops on H; the value it returns here is
    // the largest double.
    EXPECT_EQ(param.parser.parse_param(), std::numeric_limits<double>::max());
    EXPECT_EQ(param.parser.current().kind, K::H);
}

TEST(ParserBase, LeavingAnIncludedContextRestoresTheIncludeSite)
{
    // Exposes the protected include site and context stack so the test can set and read them.
    struct Exposed : CompilerVelmirIR::IRQProgNodeCollectorParser {
        using IRQProgNodeCollectorParser::IRQProgNodeCollectorParser;
        std::shared_ptr<DebugInfo>& site() { return include_site; }
        size_t depth() const { return contexts.size(); }
    };
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    auto tree = make_debug_call_tree("t");
    auto scanner_over = [&](const char* text) {
        return std::make_shared<CompilerVelmirIR::VelmirIRScanner>(std::make_shared<std::istringstream>(text),
                                                                   helper.kindStrings, tree);
    };
    Exposed parser(scanner_over("H"), helper.kindStrings, tree);
    parser.scan();
    parser.scan();
    // A second context over X goes on top. inner's include_site points back to outer, as for a
    // nested include.
    parser.pushScanner(scanner_over("X"));
    auto outer = std::make_shared<DebugInfo>();
    auto inner = std::make_shared<DebugInfo>();
    inner->include_site = outer;
    parser.site() = inner;
    // Scanning within a context returns false, and two scans bring X to current.
    EXPECT_FALSE(parser.scan());
    EXPECT_FALSE(parser.scan());
    EXPECT_EQ(parser.current().kind, K::X);
    // Debug info made now carries the active context's include site.
    EXPECT_EQ(parser.makeDebugInfo(parser.current())->include_site, inner);
    EXPECT_TRUE(parser.scan()); // the included text ended: back to the outer one
    // After the pop one context remains, and the site becomes the popped site's own include_site,
    // outer.
    EXPECT_EQ(parser.depth(), 1u);
    EXPECT_EQ(parser.site(), outer);
    EXPECT_EQ(parser.current().kind, K::H);
    EXPECT_FALSE(parser.scan());
    // The end of the last context yields Eof.
    EXPECT_EQ(parser.current().kind, K::Eof);
    EXPECT_FALSE(parser.scan()); // the last context stays
}
