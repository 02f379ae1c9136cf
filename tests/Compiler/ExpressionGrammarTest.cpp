/*
 * Tests the VelmirIR expression parser from text to tree, value and error. Primed builds a parser
 * over a string and scans until a real token is current, and the helpers below turn one parsed
 * expression into a prefix-form string (shape), a floating value (getFP), or the stderr text and
 * CompilerError message of a failed parse. The cases pin precedence and associativity, how a
 * leading minus is read, the positioned error format, the nesting limit, and the scanner contexts
 * that scan, current and peekNext rely on.
 */
#include "Compiler/VelmirIRExpressionParser.h"
#include "Compiler/VelmirIRTokenHelper.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using namespace Korvex3;
using namespace Korvex3::CompilerParser;

namespace expression_grammar_test {

/// A parser primed over `text`, as the custom-gate expansion makes one.
struct Primed {
    // The helper is declared before the parser, so it is built first and helper.kindStrings exists
    // when the parser receives it; swapping the two member declarations would hand the parser an
    // unbuilt object.
    explicit Primed(const std::string& text)
        : helper(),
          parser(std::make_shared<std::istringstream>(text), helper.kindStrings,
                 make_debug_call_tree("VelmirIR Expression Parse"), true)
    {
        // A fresh parser holds None as its current token, and the first real token only becomes
        // current on the second scan (see FreshParserNeedsTwoScans). Scanning until the kind
        // changes leaves the parser where parseExpression expects to start.
        while (parser.current().kind == Token::Kind::None)
            parser.scan();
    }
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    VelmirIRExpressionParser parser;
};

/// The tree in prefix form: "(+ 1 (* 2 3))", "(u- x)", names and numbers as written.
std::string shape(const ExpressionPtr& e)
{
    if (auto b = std::dynamic_pointer_cast<BinaryExpression>(e)) {
        // Indexed by the numeric operator code, so each position must match the BinaryOperator
        // order; a code at or past the nineteen entries would read outside the array.
        static const char* ops[] = {"^", "+", "-", "*", "/", "%", "<<", ">>", "<", "<=",
                                    ">", ">=", "==", "!=", "&", "x", "|", "&&", "||"};
        return std::string("(") + ops[static_cast<int>(b->op)] + " " + shape(b->left) + " " + shape(b->right) + ")";
    }
    if (auto u = std::dynamic_pointer_cast<UnaryExpression>(e)) {
        // Same scheme for UnaryOperator. Index 3 prints "?", the code that UnsupportedCodes in
        // ExpressionTest casts directly.
        static const char* ops[] = {"~", "!", "u-", "?", "sin", "cos", "tan", "exp", "ln", "sqrt"};
        return std::string("(") + ops[static_cast<int>(u->op)] + " " + shape(u->operand) + ")";
    }
    if (auto id = std::dynamic_pointer_cast<IdentifierExpression>(e))
        return id->identifier;
    if (auto c = std::dynamic_pointer_cast<Constant>(e)) {
        // Floats go through an ostream at its default six significant digits, so the constant
        // produced for PI prints as "3.14159" in the TreeShapes case "PI/2".
        if (c->is_float) {
            std::ostringstream s;
            s << std::get<double>(c->value);
            return s.str();
        }
        // Integer constants print their stored value, so a negative literal read by the scanner,
        // as in "-2^2", shows as "-2".
        return std::to_string(std::get<int64_t>(c->value));
    }
    // Any other node type prints "?", which lets a test fail visibly instead of crashing.
    return "?";
}

std::string shape_of(const std::string& text)
{
    Primed p(text);
    // parseExpression reads one expression and leaves the rest unread, which is why "1 2" yields
    // "1".
    return shape(p.parser.parseExpression());
}

double value_of(const std::string& text)
{
    Primed p(text);
    return p.parser.parseExpression()->getFP();
}

/// The positioned error of parsing `text`: (standard error, CompilerError message).
std::pair<std::string, std::string> parse_error(const std::string& text)
{
    Primed p(text);
    ::testing::internal::CaptureStderr();
    // Left in place when the parse succeeds, so a missing error shows up as a message mismatch.
    std::string message = "<no error>";
    try {
        p.parser.parseExpression();
    } catch (const CompilerError& e) {
        message = e.message;
    }
    return {::testing::internal::GetCapturedStderr(), message};
}

} // namespace expression_grammar_test

using expression_grammar_test::parse_error;
using expression_grammar_test::Primed;
using expression_grammar_test::shape_of;
using expression_grammar_test::value_of;

TEST(ExpressionGrammar, TreeShapes)
{
    struct Case {
        std::string text;
        std::string shape;
    };
    // Comparisons bind tighter than + here: "a + b < d" groups b < d. ^ groups to the left,
    // (2^3)^2. A minus at the very start negates the whole following product or power ("-x^2",
    // "-a*b"), while a minus after an operator binds only the next atom ("3 * -x^2").
    const Case cases[] = {
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"a + b < d", "(+ a (< b d))"},
        {"a < b + d", "(+ (< a b) d)"},
        {"a < b < d", "(< (< a b) d)"},
        {"2^3^2", "(^ (^ 2 3) 2)"},
        {"-x^2", "(u- (^ x 2))"},
        {"3 * -x^2", "(* 3 (^ (u- x) 2))"},
        {"-2^2", "(^ -2 2)"},
        {"-a*b", "(u- (* a b))"},
        {"!a + b", "(+ (! a) b)"},
        {"~a", "(~ a)"},
        {"PI/2", "(/ 3.14159 2)"},
        {"((x))", "x"},
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"8 / 4 / 2", "(/ (/ 8 4) 2)"},
        {"a-1", "a"}, // the scanner reads -1 as a literal, which is left unread
        {"1 2", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape_of(c.text), c.shape) << c.text;
}

TEST(ExpressionGrammar, PrefixStopsBeforeAComparison)
{
    // A leading minus covers operands only up to a comparison; parsing stops with the '<' token
    // still current.
    Primed p("-a < b");
    EXPECT_EQ(expression_grammar_test::shape(p.parser.parseExpression()), "(u- a)");
    EXPECT_EQ(p.parser.current().kind, Token::Kind::LessThan);
}

TEST(ExpressionGrammar, ConstantsAndValues)
{
    struct Case {
        std::string text;
        double value;
    };
    // Traced values: "1 < 2 + 1" is (1 < 2) + 1 = 1 + 1 = 2; "2 ^ 3 ^ 2" is (2^3)^2 = 64; "7 / 2"
    // divides in floating point. "PI" and "pi" evaluate to different constants.
    const Case cases[] = {
        {"1 + 2 * 3", 7.0},
        {"1 < 2 + 1", 2.0},
        {"2 ^ 3 ^ 2", 64.0},
        {"2 ^ 0.5", 1.4142135623730951},
        {"PI", 3.14159265359},
        {"pi", 3.141592653589793},
        {"7 / 2", 3.5},
        {"- 0", 0.0},
        {"1 - 0.5", 0.5},
        {"(1 + 2) * 3", 9.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(value_of(c.text), c.value) << c.text;
    // Negating zero must give +0, not -0.
    EXPECT_FALSE(std::signbit(value_of("- 0")));

    // A literal "-3" arrives as one signed Constant holding -3, not as a negation node; an
    // unsigned literal like "3" has is_signed false.
    Primed negative("-3");
    auto constant = std::dynamic_pointer_cast<Constant>(negative.parser.parseExpression());
    ASSERT_TRUE(constant);
    EXPECT_TRUE(constant->is_signed);
    EXPECT_EQ(std::get<int64_t>(constant->value), -3);
    Primed positive("3");
    EXPECT_FALSE(std::dynamic_pointer_cast<Constant>(positive.parser.parseExpression())->is_signed);
}

TEST(ExpressionGrammar, PositionedErrors)
{
    struct Case {
        std::string text;
        std::string stderr_text;
        std::string message;
    };
    // Columns point at the offending token. In "\n  x +" the second line has two spaces, x at
    // column 3, + at column 5, so EOF sits at column 6. "a + !b" shows that ! is refused after a
    // binary operator even though "!a + b" parses.
    const Case cases[] = {
        {"", "Error at line 1, column 1: Expected expression, got EOF.\n", "Expected expression, got EOF."},
        {"(1", "Error at line 1, column 3: Expected ')', got 'EOF'.\nExpected(int) '59', got(int) '62'.\n",
         "Expected ')', got 'EOF'.\nExpected(int) '59', got(int) '62'."},
        {"a + !b", "Error at line 1, column 5: Expected expression, got !.\n", "Expected expression, got !."},
        {")", "Error at line 1, column 1: Expected expression, got ).\n", "Expected expression, got )."},
        {"\n  x +", "Error at line 2, column 6: Expected expression, got EOF.\n", "Expected expression, got EOF."},
    };
    for (const auto& c : cases) {
        const auto [err, message] = parse_error(c.text);
        EXPECT_EQ(err, c.stderr_text) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(ExpressionGrammar, NestingIsBounded)
{
    // 1000 nested parentheses are the deepest accepted; 1001 are refused.
    const std::string deepest = std::string(1000, '(') + "1" + std::string(1000, ')');
    EXPECT_DOUBLE_EQ(value_of(deepest), 1.0);
    const std::string too_deep = std::string(1001, '(') + "1" + std::string(1001, ')');
    EXPECT_EQ(parse_error(too_deep).second, "Expression nesting too deep");

    std::string minus_chain = "1";
    // 1001 prefix minus signs behind "2 * " hit the same limit, so prefix chains count toward the
    // depth.
    for (int i = 0; i < 1001; ++i)
        minus_chain = "- " + minus_chain;
    EXPECT_EQ(parse_error("2 * " + minus_chain).second, "Expression nesting too deep");

    // Long left-associative chains build deep trees that evaluation would recurse through.
    std::string sum = "1";
    // A left-associative sum of 1001 ones (1000 additions) is still accepted; one more addition is
    // refused.
    for (int i = 0; i < 1000; ++i)
        sum += " + 1";
    EXPECT_DOUBLE_EQ(value_of(sum), 1001.0);
    EXPECT_EQ(parse_error(sum + " + 1").second, "Expression nesting too deep");

    // After a refusal the parser can be used again: the depth count was released.
    Primed p(too_deep + " 5");
    ::testing::internal::CaptureStderr();
    // Stderr is captured only to keep the reported error out of the test output.
    EXPECT_THROW(p.parser.parseExpression(), CompilerError);
    ::testing::internal::GetCapturedStderr();
}

TEST(ExpressionParser, FreshParserNeedsTwoScans)
{
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    VelmirIRExpressionParser parser(std::make_shared<std::istringstream>("1"), helper.kindStrings,
                                    make_debug_call_tree("x"), true);
    // After one scan the first token sits in the lookahead (peekNext) while current is still None;
    // the second scan moves it into current.
    EXPECT_EQ(parser.current().kind, Token::Kind::None);
    parser.scan();
    EXPECT_EQ(parser.current().kind, Token::Kind::None);
    EXPECT_EQ(parser.peekNext().kind, Token::Kind::IntegerLiteral);
    parser.scan();
    EXPECT_EQ(parser.current().kind, Token::Kind::IntegerLiteral);
    // Its statement slots read nothing.
    EXPECT_TRUE(parser.parseProgram().empty());
    EXPECT_EQ(parser.parseStatement(), nullptr);
    EXPECT_EQ(parser.current().kind, Token::Kind::IntegerLiteral);
}

TEST(ExpressionParser, ScanWithoutContextAndPositions)
{
    // Exposes the protected scanner context list so it can be emptied; the inherited constructors
    // keep the base signature.
    struct Bare : VelmirIRExpressionParser {
        using VelmirIRExpressionParser::VelmirIRExpressionParser;
        void drop_contexts() { contexts.clear(); }
    };
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    Bare parser(std::make_shared<std::istringstream>("\n\n    x"), helper.kindStrings, make_debug_call_tree("x"),
                true);
    parser.scan();
    parser.scan();
    const auto info = parser.makeDebugInfo(parser.current());
    EXPECT_EQ(info->line, 3u);
    EXPECT_EQ(info->column, 5u);
    EXPECT_EQ(info->source_name, "<input>");
    EXPECT_EQ(info->include_site, nullptr);

    parser.drop_contexts();
    // With no scanner context left, scan, current and peekNext each throw runtime_error instead of
    // reading.
    Korvex3::testing::expect_throw_message<std::runtime_error>([&] { parser.scan(); }, "No scanner available");
    Korvex3::testing::expect_throw_message<std::runtime_error>([&] { parser.current(); }, "No scanner available");
    Korvex3::testing::expect_throw_message<std::runtime_error>([&] { parser.peekNext(); }, "No scanner available");
}

TEST(ExpressionParser, ExpectWithContextText)
{
    Primed p("x");
    ::testing::internal::CaptureStderr();
    try {
        // The context text is appended after the base message, and the debug info comes from the
        // current token, here x at 1:1.
        p.parser.expect(Token::Kind::LParen, "after if keyword.");
        ADD_FAILURE() << "no error";
    } catch (const CompilerError& e) {
        EXPECT_EQ(e.message, "Expected '(', got 'Identifier'. after if keyword.\nExpected(int) '58', got(int) '113'.");
        EXPECT_EQ(e.debug_info->line, 1u);
        EXPECT_EQ(e.debug_info->column, 1u);
        // The text travels in the message field; what() stays the plain std::exception text.
        EXPECT_STREQ(e.what(), std::exception().what());
    }
    ::testing::internal::GetCapturedStderr();
    // On a match, expect returns the token and advances; after the only token, current is Eof.
    EXPECT_EQ(p.parser.expect(Token::Kind::Identifier).text, "x");
    EXPECT_EQ(p.parser.current().kind, Token::Kind::Eof);
}
