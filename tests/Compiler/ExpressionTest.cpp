/*
 * Evaluates syntax-tree nodes built directly by small factory helpers, with no parser involved,
 * through the four getters getFP, getSInt, getUInt and getBool. The cases cover arithmetic in each
 * getter, two's-complement wrapping at the int64 edges, refused float-to-integer conversions,
 * division-by-zero messages, comparisons and short-circuit logic, unsupported operator codes, and
 * the nodes that carry no numeric value. Failures surface either as runtime_error with "Statement
 * | ..." text or, for identifier nodes, as a thrown C string plus a trace on stdout, which
 * expect_char_throw checks together.
 */
#include "Compiler/Expression.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

using namespace Korvex3::CompilerParser;
using Korvex3::testing::expect_throw_message;

namespace expression_test {

ExpressionPtr integer(int64_t v, bool is_signed = true)
{
    // The trailing flags are signedness, float and bool, in the order the three helpers set them.
    return std::make_shared<Constant>(v, is_signed, false, false);
}
ExpressionPtr real(double v)
{
    return std::make_shared<Constant>(v, true, true, false);
}
ExpressionPtr boolean(bool v)
{
    return std::make_shared<Constant>(v, false, false, true);
}
ExpressionPtr bin(BinaryOperator op, ExpressionPtr l, ExpressionPtr r)
{
    return std::make_shared<BinaryExpression>(op, std::move(l), std::move(r));
}
ExpressionPtr un(UnaryOperator op, ExpressionPtr x)
{
    // UnaryExpression takes the operand first and the operator second, the reverse of
    // BinaryExpression's order.
    return std::make_shared<UnaryExpression>(std::move(x), op);
}
ExpressionPtr name(const std::string& n)
{
    return std::make_shared<IdentifierExpression>(n);
}

/// Expects a `const char*` exception with `text` and the given standard output.
template <class Fn>
void expect_char_throw(Fn fn, const std::string& text, const std::string& out)
{
    ::testing::internal::CaptureStdout();
    // Stdout is captured around the call because the identifier getters print a trace before
    // throwing; reaching the line after fn() means nothing was thrown, which is a failure.
    try {
        fn();
        ADD_FAILURE() << "no exception";
    } catch (const char* thrown) {
        EXPECT_EQ(std::string(thrown), text);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), out);
}

// Bounds used to drive the wrap-around cases.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

} // namespace expression_test

using namespace expression_test;
using B = BinaryOperator;
using U = UnaryOperator;

TEST(SyntaxTreeExpression, ArithmeticInAllGetters)
{
    // getFP divides in floating point, 7/2 = 3.5, while getSInt truncates toward zero, so -7/2 =
    // -3.
    EXPECT_DOUBLE_EQ(bin(B::Divide, integer(7), integer(2))->getFP(), 3.5);
    EXPECT_EQ(bin(B::Divide, integer(7), integer(2))->getSInt(), 3);
    EXPECT_EQ(bin(B::Divide, integer(-7), integer(2))->getSInt(), -3);
    EXPECT_EQ(bin(B::Divide, integer(7), integer(2))->getUInt(), 3u);
    // getSInt converts each operand to an integer first: 0.5 truncates to 0, so 2^0 = 1.
    EXPECT_EQ(bin(B::Power, real(2), real(0.5))->getSInt(), 1);
    EXPECT_EQ(bin(B::Power, integer(2), integer(10))->getUInt(), 1024u);
    EXPECT_DOUBLE_EQ(bin(B::Remainder, integer(7), integer(3))->getFP(), 1.0);
    // The remainder takes the sign of the dividend: -7 % 3 = -1. A zero divisor returns the
    // dividend unchanged in every getter.
    EXPECT_EQ(bin(B::Remainder, integer(-7), integer(3))->getSInt(), -1);
    EXPECT_EQ(bin(B::Remainder, integer(7), integer(0))->getSInt(), 7);
    EXPECT_EQ(bin(B::Remainder, integer(7), integer(0))->getUInt(), 7u);
    EXPECT_DOUBLE_EQ(bin(B::Remainder, integer(7), integer(0))->getFP(), 7.0);
    EXPECT_EQ(bin(B::ShiftLeft, integer(1), integer(65))->getSInt(), 2); // low six bits of the count
    // getSInt shifts arithmetically, -8 >> 1 = -4, while getUInt shifts the unsigned bit pattern
    // of -8, giving 0x7FF...FC.
    EXPECT_EQ(bin(B::ShiftRight, integer(-8), integer(1))->getSInt(), -4);
    EXPECT_EQ(bin(B::ShiftRight, integer(-8), integer(1))->getUInt(), 0x7FFFFFFFFFFFFFFCu);
    EXPECT_EQ(bin(B::BitwiseAnd, integer(6), integer(3))->getSInt(), 2);
    EXPECT_EQ(bin(B::BitwiseXor, integer(6), integer(3))->getUInt(), 5u);
    EXPECT_DOUBLE_EQ(bin(B::BitwiseOr, integer(6), integer(3))->getFP(), 7.0);
    EXPECT_EQ(un(U::BitwiseNot, integer(0))->getSInt(), -1);
    EXPECT_EQ(un(U::LogicalNot, integer(0))->getUInt(), 1u);
    EXPECT_DOUBLE_EQ(un(U::Sqrt, real(2.25))->getFP(), 1.5);
    EXPECT_EQ(un(U::Sin, real(1.5))->getSInt(), 0); // sine of the integer 1, truncated
    EXPECT_DOUBLE_EQ(un(U::Exp, real(0))->getFP(), 1.0);
    EXPECT_DOUBLE_EQ(un(U::Ln, real(1))->getFP(), 0.0);
    EXPECT_DOUBLE_EQ(un(U::Cos, real(0))->getFP(), 1.0);
    EXPECT_DOUBLE_EQ(un(U::Tan, real(0))->getFP(), 0.0);
}

TEST(SyntaxTreeExpression, IntegerEdgesWrapWithoutUndefinedBehaviour)
{
    // Signed overflow wraps: kMax + 1 gives kMin, and kMax * 2 gives -2.
    EXPECT_EQ(bin(B::Add, integer(kMax), integer(1))->getSInt(), kMin);
    EXPECT_EQ(bin(B::Subtract, integer(kMin), integer(1))->getSInt(), kMax);
    EXPECT_EQ(bin(B::Multiply, integer(kMax), integer(2))->getSInt(), -2);
    // kMin / -1 and -kMin both wrap to kMin, and kMin % -1 gives 0 instead of trapping.
    EXPECT_EQ(bin(B::Divide, integer(kMin), integer(-1))->getSInt(), kMin);
    EXPECT_EQ(bin(B::Remainder, integer(kMin), integer(-1))->getSInt(), 0);
    EXPECT_DOUBLE_EQ(bin(B::Remainder, integer(kMin), integer(-1))->getFP(), 0.0);
    EXPECT_EQ(un(U::Negation, integer(kMin))->getSInt(), kMin);
    EXPECT_EQ(bin(B::ShiftLeft, integer(-1), integer(63))->getSInt(), kMin);
    // In getUInt, -1 is the all-ones pattern, the largest uint64.
    EXPECT_EQ(un(U::Negation, integer(1))->getUInt(), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(bin(B::Subtract, integer(0), integer(1))->getUInt(), std::numeric_limits<uint64_t>::max());
}

TEST(SyntaxTreeExpression, FloatToIntegerRefusesNanAndOutOfRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and values outside the int64 range (1e19 is above about 9.22e18) are refused with the
    // printed value in the message.
    expect_throw_message<std::runtime_error>(
        [&] { real(nan)->getSInt(); },
        "Statement | The value nan can't be converted to a signed 64-bit integer. Exit.\n");
    expect_throw_message<std::runtime_error>(
        [&] { real(1e19)->getSInt(); },
        "Statement | The value 1e+19 can't be converted to a signed 64-bit integer. Exit.\n");
    expect_throw_message<std::runtime_error>(
        [&] { real(-1.0)->getUInt(); },
        "Statement | The value -1 can't be converted to an unsigned 64-bit integer. Exit.\n");
    expect_throw_message<std::runtime_error>(
        [&] { real(0x1p64)->getUInt(); },
        "Statement | The value 1.8446744073709552e+19 can't be converted to an unsigned 64-bit integer. Exit.\n");
    // 10^30 exceeds int64, so the integer getter refuses it; ln(0) is -inf and sqrt(-1) is NaN,
    // and both are refused as well.
    EXPECT_THROW(bin(B::Power, integer(10), integer(30))->getSInt(), std::runtime_error);
    EXPECT_THROW(un(U::Ln, integer(0))->getSInt(), std::runtime_error); // -inf
    EXPECT_THROW(un(U::Sqrt, integer(-1))->getSInt(), std::runtime_error); // nan
    // In range: truncation toward zero.
    EXPECT_EQ(real(2.7)->getUInt(), 2u);
    // -0.5 truncates to 0, so it is accepted even though -1 is refused.
    EXPECT_EQ(real(-0.5)->getUInt(), 0u);
    EXPECT_EQ(real(-2.7)->getSInt(), -2);
    // Exactly -2^63 is in range and becomes kMin.
    EXPECT_EQ(real(-0x1p63)->getSInt(), kMin);
    EXPECT_EQ(integer(5)->getUInt(), 5u);
}

TEST(SyntaxTreeExpression, DivisionByZeroMessages)
{
    // getFP and getUInt end this message with a newline; the getSInt message below has none.
    const std::string with_feed = "Statement | For a/b, b shouldn't be zero. Here, b is zero. Exit.\n";
    expect_throw_message<std::runtime_error>([] { bin(B::Divide, integer(1), integer(0))->getFP(); }, with_feed);
    // Negative zero counts as a zero divisor, and so does 0/0.
    expect_throw_message<std::runtime_error>([] { bin(B::Divide, integer(1), real(-0.0))->getFP(); }, with_feed);
    expect_throw_message<std::runtime_error>([] { bin(B::Divide, integer(0), integer(0))->getFP(); }, with_feed);
    expect_throw_message<std::runtime_error>([] { bin(B::Divide, integer(1), integer(0))->getUInt(); }, with_feed);
    expect_throw_message<std::runtime_error>([] { bin(B::Divide, integer(1), integer(0))->getSInt(); },
                                             "Statement | For a/b, b shouldn't be zero. Here, b is zero. Exit.");
    // The right operand is evaluated first: the left one is never read.
    ::testing::internal::CaptureStdout();
    // The identifier would print a trace on stdout if it were evaluated; empty stdout proves the
    // zero divisor was found first.
    EXPECT_THROW(bin(B::Divide, name("theta"), integer(0))->getFP(), std::runtime_error);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(SyntaxTreeExpression, ComparisonsAndTruthValues)
{
    // Comparisons yield 1.0 or 0.0 in getFP.
    EXPECT_DOUBLE_EQ(bin(B::Equal, integer(2), integer(3))->getFP(), 0.0);
    EXPECT_TRUE(bin(B::Equal, integer(2), integer(3))->getBool()); // both are true
    EXPECT_FALSE(bin(B::NotEqual, integer(2), integer(3))->getBool());
    EXPECT_DOUBLE_EQ(bin(B::Less, integer(1), integer(2))->getFP(), 1.0);
    EXPECT_EQ(bin(B::Less, integer(-1), integer(2))->getSInt(), 1);
    // getUInt compares unsigned, so -1 becomes the largest value and is not less than 2.
    EXPECT_EQ(bin(B::Less, integer(-1), integer(2))->getUInt(), 0u); // unsigned comparison
    // getBool does not support Less and throws the generic message instead.
    expect_throw_message<std::runtime_error>([] { bin(B::Less, integer(1), integer(2))->getBool(); },
                                             "Statement | The expression is not valid or not be supported. Exit. \n");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares unequal to itself, so only != is true; <= with NaN is false.
    EXPECT_DOUBLE_EQ(bin(B::Equal, real(nan), real(nan))->getFP(), 0.0);
    EXPECT_DOUBLE_EQ(bin(B::NotEqual, real(nan), real(nan))->getFP(), 1.0);
    EXPECT_DOUBLE_EQ(bin(B::LessEqual, real(nan), real(1))->getFP(), 0.0);
    EXPECT_TRUE(un(U::Sqrt, real(-1))->getBool()); // NaN is true
    EXPECT_FALSE(un(U::LogicalNot, integer(3))->getBool());
    // Logical operators skip the right operand when the left one decides.
    ::testing::internal::CaptureStdout();
    // The identifier on the right would print a trace if read; empty stdout shows that 0 && x and
    // 2 || x decide on the left alone.
    EXPECT_DOUBLE_EQ(bin(B::LogicalAnd, integer(0), name("x"))->getFP(), 0.0);
    EXPECT_DOUBLE_EQ(bin(B::LogicalOr, integer(2), name("x"))->getFP(), 1.0);
    EXPECT_EQ(bin(B::LogicalAnd, boolean(false), name("x"))->getSInt(), 0);
    EXPECT_TRUE(bin(B::LogicalOr, boolean(true), name("x"))->getBool());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // A true Or yields 1, not the operand's value 5.
    EXPECT_DOUBLE_EQ(bin(B::LogicalOr, integer(0), integer(5))->getFP(), 1.0);
    // getUInt does not support LogicalAnd.
    expect_throw_message<std::runtime_error>([] { bin(B::LogicalAnd, integer(1), integer(1))->getUInt(); },
                                             "Statement | The expression is not valid or not be supported. Exit. \n");
}

TEST(SyntaxTreeExpression, UnsupportedCodes)
{
    const std::string unsupported = "Statement | The expression is not valid or not be supported. Exit. \n";
    // Code 3 is refused by all four getters.
    auto code3 = un(static_cast<U>(3), integer(1));
    expect_throw_message<std::runtime_error>([&] { code3->getFP(); }, unsupported);
    expect_throw_message<std::runtime_error>([&] { code3->getBool(); }, unsupported);
    expect_throw_message<std::runtime_error>([&] { code3->getSInt(); }, unsupported);
    expect_throw_message<std::runtime_error>([&] { code3->getUInt(); }, unsupported);
    // Codes 10 and 19 sit just past the ten unary and nineteen binary names that shape prints in
    // ExpressionGrammarTest. The binary message has no trailing newline.
    expect_throw_message<std::runtime_error>([] { un(static_cast<U>(10), integer(1))->getFP(); }, unsupported);
    expect_throw_message<std::runtime_error>([] { bin(static_cast<B>(19), integer(1), integer(1))->getFP(); },
                                             "Statement | The expression is not valid or not be supported. Exit. ");
}

TEST(SyntaxTreeExpression, Constants)
{
    auto flag = boolean(true);
    EXPECT_TRUE(flag->getBool());
    // A bool constant holds its value as the bool alternative of the variant, so the numeric
    // getters throw bad_variant_access.
    EXPECT_THROW(flag->getFP(), std::bad_variant_access);
    EXPECT_THROW(flag->getSInt(), std::bad_variant_access);
    EXPECT_THROW(flag->getUInt(), std::bad_variant_access);
    EXPECT_EQ(flag->name(), "Constant");
    Constant unsigned_max(int64_t{-1}, false, false, false);
    // The same -1 bit pattern reads as 2^64 - 1 when unsigned and as -1 when signed.
    EXPECT_DOUBLE_EQ(unsigned_max.getDouble(), 18446744073709551615.0);
    Constant signed_minus(int64_t{-1}, true, false, false);
    EXPECT_DOUBLE_EQ(signed_minus.getDouble(), -1.0);
    EXPECT_DOUBLE_EQ(signed_minus.getFP(), -1.0);
    EXPECT_TRUE(real(0.5)->getBool());
    EXPECT_FALSE(integer(0)->getBool());
}

TEST(SyntaxTreeExpression, IdentifiersHaveNoValueExceptPi)
{
    // Only pi and PI carry a value, and only through getFP.
    EXPECT_DOUBLE_EQ(name("pi")->getFP(), 3.141592653589793);
    EXPECT_DOUBLE_EQ(name("PI")->getFP(), 3.141592653589793);
    EXPECT_EQ(name("theta")->name(), "IdentifierExpr (theta)");
    // The thrown text names the node and getter; stdout gets a line with the identifier, then the
    // error line.
    expect_char_throw([] { name("theta")->getFP(); }, "Error: <Pos>:IdentifierExpression getFP",
                      "current identifier:theta\nError: <Pos>:Statement >IdentifierExpression > getFP\n");
    // Even pi has no value outside getFP.
    expect_char_throw([] { name("pi")->getUInt(); }, "Error: <Pos>:IdentifierExpression getUInt",
                      "current identifier:pi\nError: <Pos>:Statement >IdentifierExpression > getUInt\n");
    expect_char_throw([] { name("a")->getBool(); }, "Error: <Pos>:IdentifierExpression getBool",
                      "current identifier:a\nError: <Pos>:Statement >IdentifierExpression > getBool\n");
    expect_char_throw([] { name("a")->getSInt(); }, "Error: <Pos>:IdentifierExpression getSInt",
                      "current identifier:a\nError: <Pos>:Statement >IdentifierExpression > getSInt\n");

    IdentifierList list({std::make_shared<IdentifierExpression>("a")});
    EXPECT_EQ(list.name(), "IdentifierList");
    // IdentifierList follows the same scheme, without the identifier line.
    expect_char_throw([&] { list.getFP(); }, "Error: <Pos>:IdentifierList getFP",
                      "Error: <Pos>:Statement >IdentifierList > getFP\n");
    expect_char_throw([&] { list.getBool(); }, "Error: <Pos>:IdentifierList getBool",
                      "Error: <Pos>:Statement >IdentifierList > getBool\n");
    expect_char_throw([&] { list.getSInt(); }, "Error: <Pos>:IdentifierList getSInt",
                      "Error: <Pos>:Statement >IdentifierList > getSInt\n");
    expect_char_throw([&] { list.getUInt(); }, "Error: <Pos>:IdentifierList getUInt",
                      "Error: <Pos>:Statement >IdentifierList > getUInt\n");
}

TEST(SyntaxTreeExpression, MeasureAndDeclarationExpressions)
{
    auto indexed = std::make_shared<GateOperand>(GateOperand{"q", integer(3)});
    MeasureExpression measure(indexed);
    // A measure node takes its name from the operand, and its numeric getters return the operand's
    // index; getBool gives false.
    EXPECT_EQ(measure.name(), "q");
    EXPECT_EQ(measure.getUInt(), 3u);
    EXPECT_EQ(measure.getSInt(), 3);
    EXPECT_DOUBLE_EQ(measure.getFP(), 3.0);
    EXPECT_FALSE(measure.getBool());

    MeasureExpression bare(std::make_shared<GateOperand>(GateOperand{"r", nullptr}));
    // With no index expression the numeric getters throw instead of reading.
    expect_throw_message<std::runtime_error>([&] { bare.getUInt(); },
                                             "Statement | The measured operand r has no index. Exit.\n");
    EXPECT_THROW(bare.getFP(), std::runtime_error);
    EXPECT_THROW(bare.getSInt(), std::runtime_error);

    // The declaration node passes its numeric getters through to the wrapped expression, 2 + 3 =
    // 5, but refuses getBool.
    DeclarationExpression declaration(bin(B::Add, integer(2), integer(3)));
    EXPECT_DOUBLE_EQ(declaration.getFP(), 5.0);
    EXPECT_EQ(declaration.getUInt(), 5u);
    EXPECT_EQ(declaration.getSInt(), 5);
    EXPECT_THROW(declaration.getBool(), std::runtime_error);
}
