/*
 * Evaluates nodes of the parsed expression tree. Every node answers four getters, for a double, a
 * bool, a signed and an unsigned 64-bit value. Each getter computes from the node's children on
 * every call, so the caller picks the type by the getter it calls. Integer arithmetic wraps modulo
 * 2^64. Conversions from double are range-checked and throw runtime_error, as does division by
 * zero. Identifiers yield a value only for pi; identifier lists never do, and both print a line
 * and throw a C string.
 */
#include "Compiler/Expression.h"

#include <fmt/format.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <stdexcept>
#include <type_traits>

namespace Korvex3::CompilerParser {

namespace {

constexpr const char* kUnsupported = "Statement | The expression is not valid or not be supported. Exit. \n";
constexpr const char* kUnknownBinary = "Statement | The expression is not valid or not be supported. Exit. ";
constexpr const char* kDivideByZero = "Statement | For a/b, b shouldn't be zero. Here, b is zero. Exit.\n";
constexpr const char* kDivideByZeroSigned = "Statement | For a/b, b shouldn't be zero. Here, b is zero. Exit.";

[[noreturn]] void throw_out_of_range_float(double value, const char* target)
{
    throw std::runtime_error(
        fmt::format("Statement | The value {} can't be converted to {} 64-bit integer. Exit.\n", value, target));
}

/// Truncation toward zero into int64; NaN and values outside the range are refused.
int64_t to_sint(double value)
{
    // 0x1p63 is 2^63; the negated test also refuses NaN, since every comparison with NaN is false.
    // −2^63 passes, 2^63 does not.
    if (!(value >= -0x1p63 && value < 0x1p63))
        throw_out_of_range_float(value, "a signed");
    return static_cast<int64_t>(value);
}

/// Truncation toward zero into uint64; NaN, values at or below −1 and at or above 2^64 are refused.
uint64_t to_uint(double value)
{
    // Values between −1 and 0 truncate to 0, so −0.5 gives 0 while −1.0 is refused.
    if (!(value > -1.0 && value < 0x1p64))
        throw_out_of_range_float(value, "an unsigned");
    return static_cast<uint64_t>(value);
}

/// Two's-complement negation, wrapping (the smallest value negates to itself).
int64_t wrap_neg(int64_t a)
{
    // Done in unsigned so no signed overflow occurs: −2^63 negates to −2^63.
    return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));
}

/// Converts the result of pow to the getter's integer type.
template <class Int>
Int from_double(double value)
{
    if constexpr (std::is_signed_v<Int>)
        return to_sint(value);
    else
        return to_uint(value);
}

/// Codes 0 to 3 and 5 to 16 on 64-bit integers. Arithmetic goes through
/// unsigned values, so it wraps modulo 2^64 without undefined behaviour; a
/// shift takes the low six bits of its count (right shifts of signed values
/// are arithmetic); remainder by 0 gives the left operand and by -1 gives 0.
template <class Int>
Int integer_binary(BinaryOperator op, Int l, Int r)
{
    using B = BinaryOperator;
    const auto ul = static_cast<uint64_t>(l);
    const auto ur = static_cast<uint64_t>(r);
    switch (op) {
    // Power goes through double pow and then the range check: 2 to the 3 gives 8, 2 to the 63 is
    // refused as signed, and integers above 2^53 lose precision on the way.
    case B::Power: return from_double<Int>(std::pow(static_cast<double>(l), static_cast<double>(r)));
    case B::Add: return static_cast<Int>(ul + ur);
    case B::Subtract: return static_cast<Int>(ul - ur);
    case B::Multiply: return static_cast<Int>(ul * ur);
    case B::Remainder:
        if (r == 0)
            return l;
        if constexpr (std::is_signed_v<Int>) {
            // Returning 0 here avoids −2^63 % −1, which overflows.
            if (r == -1)
                return 0;
        }
        return l % r;
    case B::ShiftLeft: return static_cast<Int>(ul << (ur & 63u));
    case B::ShiftRight: return l >> (ur & 63u);
    case B::Less: return l < r ? 1 : 0;
    case B::LessEqual: return l <= r ? 1 : 0;
    case B::Greater: return l > r ? 1 : 0;
    case B::GreaterEqual: return l >= r ? 1 : 0;
    case B::Equal: return l == r ? 1 : 0;
    case B::NotEqual: return l != r ? 1 : 0;
    case B::BitwiseAnd: return l & r;
    case B::BitwiseXor: return l ^ r;
    case B::BitwiseOr: return l | r;
    // Divide and the logical operators are handled by both callers before this point; any other
    // code lands here.
    default: throw std::runtime_error(kUnknownBinary);
    }
}

double apply_function(UnaryOperator op, double x)
{
    switch (op) {
    case UnaryOperator::Sin: return std::sin(x);
    case UnaryOperator::Cos: return std::cos(x);
    case UnaryOperator::Tan: return std::tan(x);
    case UnaryOperator::Exp: return std::exp(x);
    // Natural logarithm.
    case UnaryOperator::Ln: return std::log(x);
    case UnaryOperator::Sqrt: return std::sqrt(x);
    default: throw std::runtime_error(kUnsupported);
    }
}

// Accepts codes 4 to 9; apply_function throws for any of them it does not name.
bool is_function(UnaryOperator op)
{
    const auto code = static_cast<int32_t>(op);
    return code >= 4 && code <= 9;
}

/// Writes the getter's position line (after "current identifier:" for a name) and throws its text.
[[noreturn]] void fail_identifier(const std::string& identifier, const char* getter, const char* thrown)
{
    std::cout << "current identifier:" << identifier << "\n";
    std::cout << "Error: <Pos>:Statement >IdentifierExpression > " << getter << "\n";
    // The thrown value is a C string, not a std::exception, so only a handler for const char* or
    // catch (...) sees it.
    throw thrown;
}

[[noreturn]] void fail_identifier_list(const char* getter, const char* thrown)
{
    std::cout << "Error: <Pos>:Statement >IdentifierList > " << getter << "\n";
    throw thrown;
}

} // namespace

// ---- UnaryExpression ----

UnaryExpression::UnaryExpression(ExpressionPtr operand_, UnaryOperator op_) : operand(std::move(operand_)), op(op_) {}

std::string UnaryExpression::name() const
{
    return "UnaryExpr";
}

double UnaryExpression::getFP() const
{
    switch (op) {
    // Bitwise not works on the signed value: ~5 is −6, returned as −6.0.
    case UnaryOperator::BitwiseNot: return static_cast<double>(~operand->getSInt());
    case UnaryOperator::LogicalNot: return operand->getBool() ? 0.0 : 1.0;
    // 0.0 − x rather than −x: for x = 0.0 the result is +0.0.
    case UnaryOperator::Negation: return 0.0 - operand->getFP();
    default:
        if (is_function(op))
            return apply_function(op, operand->getFP());
        throw std::runtime_error(kUnsupported);
    }
}

bool UnaryExpression::getBool() const
{
    if (op == UnaryOperator::LogicalNot)
        return !operand->getBool();
    // Other operators test their double value, so NaN counts as true.
    return getFP() != 0.0;
}

int64_t UnaryExpression::getSInt() const
{
    switch (op) {
    case UnaryOperator::BitwiseNot: return ~operand->getSInt();
    case UnaryOperator::LogicalNot: return operand->getBool() ? 0 : 1;
    case UnaryOperator::Negation: return wrap_neg(operand->getSInt());
    default:
        if (is_function(op))
            return to_sint(apply_function(op, static_cast<double>(operand->getSInt())));
        throw std::runtime_error(kUnsupported);
    }
}

uint64_t UnaryExpression::getUInt() const
{
    switch (op) {
    case UnaryOperator::BitwiseNot: return ~operand->getUInt();
    case UnaryOperator::LogicalNot: return operand->getBool() ? 0 : 1;
    // Wraps modulo 2^64: negating 1 gives 2^64 − 1.
    case UnaryOperator::Negation: return uint64_t{0} - operand->getUInt();
    default:
        if (is_function(op))
            return to_uint(apply_function(op, static_cast<double>(operand->getUInt())));
        throw std::runtime_error(kUnsupported);
    }
}

// ---- BinaryExpression ----

BinaryExpression::BinaryExpression(BinaryOperator op_, ExpressionPtr left_, ExpressionPtr right_)
    : op(op_), left(std::move(left_)), right(std::move(right_))
{
}

std::string BinaryExpression::name() const
{
    return "BinaryExpr";
}

double BinaryExpression::getFP() const
{
    using B = BinaryOperator;
    auto as_double = [](bool b) { return b ? 1.0 : 0.0; };
    switch (op) {
    case B::Divide: {
        // The divisor is evaluated first and checked before the dividend; 0/0 throws too.
        const double r = right->getFP();
        if (r == 0.0)
            throw std::runtime_error(kDivideByZero);
        return left->getFP() / r;
    }
    case B::Remainder:
    case B::ShiftLeft:
    case B::ShiftRight:
    case B::BitwiseAnd:
    case B::BitwiseXor:
    case B::BitwiseOr:
        // These need integers, so both sides go through getSInt and are truncated: 7.5 % 2 gives
        // 1.0.
        return static_cast<double>(getSInt());
    case B::LogicalAnd: {
        // Short-circuits on the truncated left value, so 0.5 && 1 gives 0.0 and the right side is
        // not evaluated.
        if (left->getSInt() == 0)
            return 0.0;
        return as_double(right->getSInt() != 0);
    }
    case B::LogicalOr: {
        if (left->getSInt() != 0)
            return 1.0;
        return as_double(right->getSInt() != 0);
    }
    default:
        break;
    }
    const int32_t code = static_cast<int32_t>(op);
    // Codes outside 0 to 13 are refused before either operand is evaluated.
    if (code < 0 || code > 13)
        throw std::runtime_error(kUnknownBinary);
    const double l = left->getFP();
    const double r = right->getFP();
    switch (op) {
    case B::Power: return std::pow(l, r);
    case B::Add: return l + r;
    case B::Subtract: return l - r;
    case B::Multiply: return l * r;
    case B::Less: return as_double(l < r);
    case B::LessEqual: return as_double(l <= r);
    case B::Greater: return as_double(l > r);
    case B::GreaterEqual: return as_double(l >= r);
    case B::Equal: return as_double(l == r);
    case B::NotEqual: return as_double(l != r);
    default: throw std::runtime_error(kUnknownBinary);
    }
}

// Only equality and the logical operators have a truth value here; any other operator throws.
bool BinaryExpression::getBool() const
{
    switch (op) {
    case BinaryOperator::Equal: {
        // Compares truth values, not numbers: 2 == 3 is true here, as both are nonzero.
        const bool l = left->getBool();
        return l == right->getBool();
    }
    case BinaryOperator::NotEqual: {
        const bool l = left->getBool();
        return l != right->getBool();
    }
    case BinaryOperator::LogicalAnd: return left->getBool() && right->getBool();
    case BinaryOperator::LogicalOr: return left->getBool() || right->getBool();
    default: throw std::runtime_error(kUnsupported);
    }
}

int64_t BinaryExpression::getSInt() const
{
    using B = BinaryOperator;
    switch (op) {
    case B::Divide: {
        // Divisor first, as in getFP.
        const int64_t r = right->getSInt();
        if (r == 0)
            throw std::runtime_error(kDivideByZeroSigned);
        const int64_t l = left->getSInt();
        // The smallest value divided by -1 wraps to itself.
        return r == -1 ? wrap_neg(l) : l / r;
    }
    // Truth here comes from getBool, so a float left side of 0.5 counts as true.
    case B::LogicalAnd: {
        if (!left->getBool())
            return 0;
        return right->getBool() ? 1 : 0;
    }
    case B::LogicalOr: {
        if (left->getBool())
            return 1;
        return right->getBool() ? 1 : 0;
    }
    default:
        break;
    }
    const int64_t l = left->getSInt();
    return integer_binary<int64_t>(op, l, right->getSInt());
}

uint64_t BinaryExpression::getUInt() const
{
    using B = BinaryOperator;
    switch (op) {
    case B::Divide: {
        const uint64_t r = right->getUInt();
        if (r == 0)
            throw std::runtime_error(kDivideByZero);
        return left->getUInt() / r;
    }
    case B::LogicalAnd:
    case B::LogicalOr:
        // Logical operators have no unsigned value.
        throw std::runtime_error(kUnsupported);
    default:
        break;
    }
    const uint64_t l = left->getUInt();
    return integer_binary<uint64_t>(op, l, right->getUInt());
}

// ---- Constant ----

Constant::Constant(std::variant<int64_t, double, bool> value_, bool is_signed_, bool is_float_, bool is_bool_)
    : value(value_), is_signed(is_signed_), is_float(is_float_), is_bool(is_bool_)
{
}

std::string Constant::name() const
{
    return "Constant";
}

double Constant::getFP() const
{
    if (is_float)
        return std::get<double>(value);
    return static_cast<double>(std::get<int64_t>(value));
}

bool Constant::getBool() const
{
    // is_bool is checked first, ahead of the float and integer readings.
    if (is_bool)
        return std::get<bool>(value);
    if (is_float)
        return std::get<double>(value) != 0.0;
    return std::get<int64_t>(value) != 0;
}

int64_t Constant::getSInt() const
{
    if (is_float)
        return to_sint(std::get<double>(value));
    return std::get<int64_t>(value);
}

uint64_t Constant::getUInt() const
{
    if (is_float)
        return to_uint(std::get<double>(value));
    // Negative integers wrap: −1 gives 2^64 − 1.
    return static_cast<uint64_t>(std::get<int64_t>(value));
}

double Constant::getDouble() const
{
    if (is_float)
        return getFP();
    // Unsigned constants go through getUInt, so a stored −1 not marked signed becomes about
    // 1.8e19.
    if (is_signed)
        return static_cast<double>(getSInt());
    return static_cast<double>(getUInt());
}

// ---- IdentifierExpression ----

IdentifierExpression::IdentifierExpression(std::string identifier_) : identifier(std::move(identifier_)) {}

std::string IdentifierExpression::name() const
{
    return "IdentifierExpr (" + identifier + ")";
}

double IdentifierExpression::getFP() const
{
    // Only pi and PI have a value; every other name prints and throws.
    if (identifier == "pi" || identifier == "PI")
        return std::numbers::pi;
    fail_identifier(identifier, "getFP", "Error: <Pos>:IdentifierExpression getFP");
}

bool IdentifierExpression::getBool() const
{
    fail_identifier(identifier, "getBool", "Error: <Pos>:IdentifierExpression getBool");
}

int64_t IdentifierExpression::getSInt() const
{
    fail_identifier(identifier, "getSInt", "Error: <Pos>:IdentifierExpression getSInt");
}

uint64_t IdentifierExpression::getUInt() const
{
    fail_identifier(identifier, "getUInt", "Error: <Pos>:IdentifierExpression getUInt");
}

// ---- IdentifierList ----

IdentifierList::IdentifierList(std::vector<std::shared_ptr<IdentifierExpression>> identifiers_)
    : identifiers(std::move(identifiers_))
{
}

std::string IdentifierList::name() const
{
    return "IdentifierList";
}

double IdentifierList::getFP() const
{
    fail_identifier_list("getFP", "Error: <Pos>:IdentifierList getFP");
}

bool IdentifierList::getBool() const
{
    fail_identifier_list("getBool", "Error: <Pos>:IdentifierList getBool");
}

int64_t IdentifierList::getSInt() const
{
    fail_identifier_list("getSInt", "Error: <Pos>:IdentifierList getSInt");
}

uint64_t IdentifierList::getUInt() const
{
    fail_identifier_list("getUInt", "Error: <Pos>:IdentifierList getUInt");
}

// ---- MeasureExpression ----

MeasureExpression::MeasureExpression(std::shared_ptr<GateOperand> operand_) : operand(std::move(operand_)) {}

std::string MeasureExpression::name() const
{
    // Returns the operand's name rather than a node label like the other nodes.
    return operand->name;
}

const Expression& MeasureExpression::index() const
{
    // An operand without an index throws runtime_error naming it.
    if (!operand->index)
        throw std::runtime_error("Statement | The measured operand " + operand->name + " has no index. Exit.\n");
    return *operand->index;
}

double MeasureExpression::getFP() const
{
    return index().getFP();
}

bool MeasureExpression::getBool() const
{
    // Always false, whatever the operand.
    return false;
}

int64_t MeasureExpression::getSInt() const
{
    return index().getSInt();
}

uint64_t MeasureExpression::getUInt() const
{
    return index().getUInt();
}

// ---- DeclarationExpression ----

DeclarationExpression::DeclarationExpression(ExpressionPtr expression_) : expression(std::move(expression_)) {}

// Each getter forwards to the wrapped expression unchanged.
double DeclarationExpression::getFP() const
{
    return expression->getFP();
}

bool DeclarationExpression::getBool() const
{
    return expression->getBool();
}

int64_t DeclarationExpression::getSInt() const
{
    return expression->getSInt();
}

uint64_t DeclarationExpression::getUInt() const
{
    return expression->getUInt();
}

} // namespace Korvex3::CompilerParser
