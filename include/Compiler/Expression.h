#pragma once
/// Syntax-tree expressions of the IR reader. A tree is evaluated only when a
/// getter is called on its root, and again at every call: `getFP` for angles,
/// `getUInt` for qubit and bit indices, `getSInt` and `getBool`.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Korvex3::CompilerParser {

class Expression {
public:
    virtual ~Expression() = default;
    /// A short description of the node.
    virtual std::string name() const = 0;
    virtual double getFP() const = 0;
    virtual bool getBool() const = 0;
    virtual int64_t getSInt() const = 0;
    virtual uint64_t getUInt() const = 0;
};

using ExpressionPtr = std::shared_ptr<Expression>;

/// Unary operator codes; 3 and codes outside the list are refused by every getter.
enum class UnaryOperator : int32_t {
    BitwiseNot = 0,
    LogicalNot = 1,
    Negation = 2,
    Sin = 4,
    Cos = 5,
    Tan = 6,
    Exp = 7,
    Ln = 8,
    Sqrt = 9,
};

/// Binary operator codes.
enum class BinaryOperator : int32_t {
    Power = 0,
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
    Remainder = 5,
    ShiftLeft = 6,
    ShiftRight = 7,
    Less = 8,
    LessEqual = 9,
    Greater = 10,
    GreaterEqual = 11,
    Equal = 12,
    NotEqual = 13,
    BitwiseAnd = 14,
    BitwiseXor = 15,
    BitwiseOr = 16,
    LogicalAnd = 17,
    LogicalOr = 18,
};

/// Integer arithmetic wraps modulo 2^64; a float converted to an integer must
/// lie in the integer's range (NaN never does) or the getter throws
/// `std::runtime_error`; the function codes work on the operand's double.
class UnaryExpression : public Expression {
public:
    UnaryExpression(ExpressionPtr operand, UnaryOperator op);
    std::string name() const override;
    double getFP() const override;
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;

    ExpressionPtr operand;
    UnaryOperator op;
};

/// Left before right, except division (right first). Division by zero
/// throws; remainder by zero gives the left operand; remainder by −1 gives 0
/// and the smallest integer divided by −1 wraps to itself.
class BinaryExpression : public Expression {
public:
    BinaryExpression(BinaryOperator op, ExpressionPtr left, ExpressionPtr right);
    std::string name() const override;
    double getFP() const override;
    /// Only ==, !=, && and || (on truth values); others throw.
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;

    BinaryOperator op;
    ExpressionPtr left;
    ExpressionPtr right;
};

/// A literal: integer, double or bool, with flags saying which. A bool asked
/// for a number throws `std::bad_variant_access`.
class Constant : public Expression {
public:
    Constant(std::variant<int64_t, double, bool> value, bool is_signed, bool is_float, bool is_bool);
    std::string name() const override;
    double getFP() const override;
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;
    /// The value as a double, read as signed or unsigned by the flags.
    virtual double getDouble() const;

    std::variant<int64_t, double, bool> value;
    bool is_signed;
    bool is_float;
    bool is_bool;
};

/// A name. Only "pi" and "PI" have a value (π, through `getFP`); every other
/// read writes two lines to standard output and throws a `const char*`.
class IdentifierExpression : public Expression {
public:
    explicit IdentifierExpression(std::string identifier);
    std::string name() const override;
    double getFP() const override;
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;

    std::string identifier;
};

/// Names in text order; has no value (every getter writes a line to standard
/// output and throws a `const char*`).
class IdentifierList : public Expression {
public:
    explicit IdentifierList(std::vector<std::shared_ptr<IdentifierExpression>> identifiers);
    std::string name() const override;
    double getFP() const override;
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;

    std::vector<std::shared_ptr<IdentifierExpression>> identifiers;
};

/// A qubit operand of a standard-language statement: a name with an optional index.
struct GateOperand {
    std::string name;
    /// Empty when written without brackets.
    ExpressionPtr index;
};

/// The measurement of one operand; its numbers are those of the operand's
/// index (an operand without index throws `std::runtime_error`), its truth value false.
class MeasureExpression : public Expression {
public:
    explicit MeasureExpression(std::shared_ptr<GateOperand> operand);
    std::string name() const override;
    double getFP() const override;
    bool getBool() const override;
    int64_t getSInt() const override;
    uint64_t getUInt() const override;

    std::shared_ptr<GateOperand> operand;

private:
    const Expression& index() const;
};

/// The right-hand side of an assignment; its getters are those of `expression`.
class DeclarationExpression {
public:
    explicit DeclarationExpression(ExpressionPtr expression);
    virtual double getFP() const;
    virtual bool getBool() const;
    virtual int64_t getSInt() const;
    virtual uint64_t getUInt() const;
    virtual ~DeclarationExpression() = default;

    ExpressionPtr expression;
};

} // namespace Korvex3::CompilerParser
