// The expression grammar of the parser base.

#include "Compiler/Parser.h"

#include <algorithm>

namespace Korvex3::CompilerParser {

namespace {

// Shared by RecursionGuard, which counts grammar recursion, and check_nesting, which measures the
// height of the built tree.
constexpr const char* kTooDeep = "Expression nesting too deep";
/// The keyword PI is this 12-digit value, not the full-precision pi (the identifier pi is).
constexpr double kKeywordPi = 3.14159265359;

} // namespace

/// Counts one open level of the grammar's recursion for as long as it lives.
class RecursionGuard {
public:
    explicit RecursionGuard(Parser& parser) : parser_(parser)
    {
        // The counter is lowered again before error throws. A constructor that throws never runs
        // its destructor, so without this the level would stay counted for good.
        if (++parser_.expression_recursion > kMaxExpressionNesting) {
            --parser_.expression_recursion;
            parser_.error(parser_.currentRef(), kTooDeep);
        }
    }
    ~RecursionGuard() { --parser_.expression_recursion; }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;

private:
    Parser& parser_;
};

// For example, "-(-x)" builds a leaf of depth 1 and then unary nodes of depths 2 and 3.
void Parser::check_nesting(size_t depth)
{
    // A leaf has depth 1, so a tree of depth d nests d - 1 operator levels.
    if (depth > kMaxExpressionNesting + 1)
        error(currentRef(), kTooDeep);
}

Parser::Built Parser::make_unary(Built operand, UnaryOperator op)
{
    const size_t depth = operand.depth + 1;
    check_nesting(depth);
    return {std::make_shared<UnaryExpression>(std::move(operand.node), op), depth};
}

// A node is one deeper than its deeper child: a left side of depth 3 and a leaf on the right give
// depth 4.
Parser::Built Parser::make_binary(BinaryOperator op, Built left, Built right)
{
    const size_t depth = std::max(left.depth, right.depth) + 1;
    check_nesting(depth);
    return {std::make_shared<BinaryExpression>(op, std::move(left.node), std::move(right.node)), depth};
}

// Lowest precedence: + and - combine whole comparisons, so "a < b + c" becomes (a < b) + c. A
// leading -, ! or ~ applies to a single term, so "-a*b" becomes -(a*b).
Parser::Built Parser::parse_expression_level()
{
    using K = Token::Kind;
    Built result;
    const K prefix = currentKind();
    if (prefix == K::Minus || prefix == K::ExclamationPoint || prefix == K::Tilde) {
        scan();
        const UnaryOperator op = prefix == K::Minus              ? UnaryOperator::Negation
                                 : prefix == K::ExclamationPoint ? UnaryOperator::LogicalNot
                                                                 : UnaryOperator::BitwiseNot;
        result = make_unary(parse_term_level(), op);
    } else {
        result = parse_comparison_level();
    }
    // Left-associative: "a - b - c" becomes (a - b) - c.
    while (currentKind() == K::Plus || currentKind() == K::Minus) {
        const BinaryOperator op = currentKind() == K::Plus ? BinaryOperator::Add : BinaryOperator::Subtract;
        scan();
        Built right = parse_comparison_level();
        result = make_binary(op, std::move(result), std::move(right));
    }
    return result;
}

// Comparisons chain from left to right over terms: "a < b < c" becomes (a < b) < c.
Parser::Built Parser::parse_comparison_level()
{
    using K = Token::Kind;
    Built result = parse_term_level();
    while (true) {
        BinaryOperator op;
        switch (currentKind()) {
        case K::DoubleEquals: op = BinaryOperator::Equal; break;
        case K::NotEquals: op = BinaryOperator::NotEqual; break;
        case K::LessThan: op = BinaryOperator::Less; break;
        case K::LessThanEquals: op = BinaryOperator::LessEqual; break;
        case K::GreaterThan: op = BinaryOperator::Greater; break;
        case K::GreaterThanEquals: op = BinaryOperator::GreaterEqual; break;
        default: return result;
        }
        scan();
        Built right = parse_term_level();
        result = make_binary(op, std::move(result), std::move(right));
    }
}

// * and / bind tighter than comparisons and combine left to right: "a / b * c" becomes (a / b) *
// c.
Parser::Built Parser::parse_term_level()
{
    using K = Token::Kind;
    Built result = parse_factor_level();
    while (currentKind() == K::Asterisk || currentKind() == K::Slash) {
        const BinaryOperator op = currentKind() == K::Asterisk ? BinaryOperator::Multiply : BinaryOperator::Divide;
        scan();
        Built right = parse_factor_level();
        result = make_binary(op, std::move(result), std::move(right));
    }
    return result;
}

// ^ is also folded left to right: "2^3^2" becomes (2^3)^2.
Parser::Built Parser::parse_factor_level()
{
    Built result = parse_primary_level();
    while (currentKind() == Token::Kind::Caret) {
        scan();
        Built right = parse_primary_level();
        result = make_binary(BinaryOperator::Power, std::move(result), std::move(right));
    }
    return result;
}

Parser::Built Parser::parse_primary_level()
{
    using K = Token::Kind;
    // token refers into the window that scan overwrites, so every case reads what it needs from it
    // before calling scan.
    const Token& token = currentRef();
    switch (token.kind) {
    case K::True:
    case K::False: {
        const bool value = token.kind == K::True;
        scan();
        return {std::make_shared<Constant>(value, false, false, true), 1};
    }
    case K::LParen: {
        RecursionGuard guard(*this);
        scan();
        Built inner = parse_expression_level();
        expect(K::RParen);
        return inner;
    }
    // A minus here applies to one primary and recurses, so "--x" nests two negations; the guard
    // bounds that recursion.
    case K::Minus: {
        RecursionGuard guard(*this);
        scan();
        return make_unary(parse_primary_level(), UnaryOperator::Negation);
    }
    case K::Identifier: {
        auto node = std::make_shared<IdentifierExpression>(token.text);
        scan();
        return {std::move(node), 1};
    }
    case K::IntegerLiteral: {
        auto node = std::make_shared<Constant>(token.intValue, token.isNegative, false, false);
        scan();
        return {std::move(node), 1};
    }
    case K::FloatLiteral: {
        auto node = std::make_shared<Constant>(token.floatValue, true, true, false);
        scan();
        return {std::move(node), 1};
    }
    case K::Sin:
    case K::Cos:
    case K::Tan:
    case K::Exp:
    case K::Ln:
    case K::Sqrt: {
        RecursionGuard guard(*this);
        // The operator comes from the kind's number less a fixed offset, so the six function kinds
        // and their UnaryOperator values must keep the same relative order.
        const auto op = static_cast<UnaryOperator>(kind_number(token.kind) - 114);
        scan();
        expect(K::LParen);
        Built argument = parse_expression_level();
        expect(K::RParen);
        return make_unary(std::move(argument), op);
    }
    case K::PI:
        scan();
        return {std::make_shared<Constant>(kKeywordPi, true, true, false), 1};
    default:
        error(token, "Expected expression, got " + describeToken(token, kindStrings()) + ".");
    }
}

// The public entry points drop the depth that the Built results carry.
ExpressionPtr Parser::parseExpression()
{
    return parse_expression_level().node;
}

ExpressionPtr Parser::comparison()
{
    return parse_comparison_level().node;
}

ExpressionPtr Parser::term()
{
    return parse_term_level().node;
}

ExpressionPtr Parser::factor()
{
    return parse_factor_level().node;
}

ExpressionPtr Parser::exponentiation()
{
    return parse_primary_level().node;
}

} // namespace Korvex3::CompilerParser
