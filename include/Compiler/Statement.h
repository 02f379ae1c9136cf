#pragma once
/// Syntax-tree statements of the standard-language statement slots, the gate
/// modifiers and the visitor through which a statement hands itself over.
/// The VelmirIR statements build none of these.

#include "Compiler/DebugInfo.h"
#include "Compiler/Expression.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvex3::CompilerParser {

class GateDeclaration;
class VersionDeclaration;
class GateCallStatement;
class AssignmentStatement;
class BarrierStatement;
class ResetStatement;
class IfStatement;

/// Receives each statement class through its own operation, in this order.
class StatementVisitor {
public:
    virtual ~StatementVisitor() = default;
    virtual void visitGateDeclaration(std::shared_ptr<GateDeclaration> statement) = 0;
    virtual void visitVersionDeclaration(std::shared_ptr<VersionDeclaration> statement) = 0;
    virtual void visitGateCallStatement(std::shared_ptr<GateCallStatement> statement) = 0;
    virtual void visitAssignmentStatement(std::shared_ptr<AssignmentStatement> statement) = 0;
    virtual void visitBarrierStatement(std::shared_ptr<BarrierStatement> statement) = 0;
    virtual void visitResetStatement(std::shared_ptr<ResetStatement> statement) = 0;
    virtual void visitIfStatement(std::shared_ptr<IfStatement> statement) = 0;
};

class Statement {
public:
    explicit Statement(std::shared_ptr<DebugInfo> debug_info);
    virtual ~Statement() = default;
    /// Hands a shared pointer to this statement to its visitor operation;
    /// `std::bad_weak_ptr` when the statement is not owned by a shared pointer.
    virtual void accept(StatementVisitor& visitor) = 0;

    /// Position of the statement's first token.
    std::shared_ptr<DebugInfo> debug_info;
};

using StatementPtr = std::shared_ptr<Statement>;

/// Base of the statements that act on qubits.
class QuantumStatement : public Statement {
public:
    using Statement::Statement;
};

class GateModifier : public std::enable_shared_from_this<GateModifier> {
public:
    virtual ~GateModifier() = default;
};

class InvGateModifier : public GateModifier {};

class PowGateModifier : public GateModifier {
public:
    explicit PowGateModifier(ExpressionPtr exponent);
    ExpressionPtr exponent;
};

class CtrlGateModifier : public GateModifier {
public:
    CtrlGateModifier(bool flag, ExpressionPtr count);
    /// Set for the positive control keyword (kind 44), clear for the negative one (45).
    bool flag;
    /// Empty without a parenthesised count.
    ExpressionPtr count;
};

class GateDeclaration : public Statement, public std::enable_shared_from_this<GateDeclaration> {
public:
    GateDeclaration(std::shared_ptr<DebugInfo> debug_info, std::string name,
                    std::shared_ptr<IdentifierList> param_names, std::shared_ptr<IdentifierList> qubit_names,
                    std::vector<StatementPtr> body, bool opaque);
    void accept(StatementVisitor& visitor) override;

    std::string name;
    /// Angle names; an empty list (not an empty pointer) when there are none.
    std::shared_ptr<IdentifierList> param_names;
    std::shared_ptr<IdentifierList> qubit_names;
    std::vector<StatementPtr> body;
    bool opaque;
};

class VersionDeclaration : public Statement, public std::enable_shared_from_this<VersionDeclaration> {
public:
    VersionDeclaration(std::shared_ptr<DebugInfo> debug_info, double version);
    void accept(StatementVisitor& visitor) override;

    double version;
};

class GateCallStatement : public QuantumStatement, public std::enable_shared_from_this<GateCallStatement> {
public:
    GateCallStatement(std::shared_ptr<DebugInfo> debug_info, std::string name,
                      std::vector<std::shared_ptr<GateModifier>> modifiers, std::vector<ExpressionPtr> arguments,
                      std::vector<std::shared_ptr<GateOperand>> operands);
    void accept(StatementVisitor& visitor) override;

    std::string name;
    std::vector<std::shared_ptr<GateModifier>> modifiers;
    /// The parenthesised parameters.
    std::vector<ExpressionPtr> arguments;
    std::vector<std::shared_ptr<GateOperand>> operands;
};

/// Assignment operator codes: "=" 0, "+=" 1, ... "**=" 12.
enum class AssignmentOperator : int32_t {
    Assign = 0,
    Add = 1,
    Subtract = 2,
    Multiply = 3,
    Divide = 4,
    BitwiseAnd = 5,
    BitwiseOr = 6,
    BitwiseNot = 7,
    BitwiseXor = 8,
    ShiftLeft = 9,
    ShiftRight = 10,
    Remainder = 11,
    Power = 12,
};

/// An assignment; a measure statement is one with code 0 whose value wraps a `MeasureExpression`.
class AssignmentStatement : public Statement, public std::enable_shared_from_this<AssignmentStatement> {
public:
    AssignmentStatement(std::shared_ptr<DebugInfo> debug_info, AssignmentOperator op,
                        std::shared_ptr<IdentifierExpression> target, ExpressionPtr index,
                        std::shared_ptr<DeclarationExpression> value);
    void accept(StatementVisitor& visitor) override;

    AssignmentOperator op;
    std::shared_ptr<IdentifierExpression> target;
    /// Empty without brackets.
    ExpressionPtr index;
    std::shared_ptr<DeclarationExpression> value;
};

class BarrierStatement : public QuantumStatement, public std::enable_shared_from_this<BarrierStatement> {
public:
    BarrierStatement(std::shared_ptr<DebugInfo> debug_info, std::vector<std::shared_ptr<GateOperand>> operands);
    void accept(StatementVisitor& visitor) override;

    std::vector<std::shared_ptr<GateOperand>> operands;
};

class ResetStatement : public QuantumStatement, public std::enable_shared_from_this<ResetStatement> {
public:
    ResetStatement(std::shared_ptr<DebugInfo> debug_info, std::shared_ptr<GateOperand> operand);
    void accept(StatementVisitor& visitor) override;

    std::shared_ptr<GateOperand> operand;
};

class IfStatement : public Statement, public std::enable_shared_from_this<IfStatement> {
public:
    IfStatement(std::shared_ptr<DebugInfo> debug_info, ExpressionPtr condition, std::vector<StatementPtr> then_body,
                std::vector<StatementPtr> else_body);
    void accept(StatementVisitor& visitor) override;

    ExpressionPtr condition;
    /// Always empty.
    std::shared_ptr<void> reserved;
    std::vector<StatementPtr> then_body;
    /// Empty without an else part.
    std::vector<StatementPtr> else_body;
};

} // namespace Korvex3::CompilerParser
