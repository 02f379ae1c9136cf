/*
 * Constructs the syntax-tree nodes that the statement parser builds and gives each its visitor
 * dispatch. Every accept passes the node, as a shared pointer from shared_from_this(), to the
 * visit method named for its type, so a node must already be owned by a std::shared_ptr when
 * visited, as the parser's std::make_shared calls ensure. Constructors only move their arguments
 * into fields, with the debug info kept in the Statement or QuantumStatement base.
 */
#include "Compiler/CompilerError.h"
#include "Compiler/Statement.h"

#include <utility>

namespace Korvex3::CompilerParser {

CompilerError::CompilerError(std::string message_, std::shared_ptr<DebugInfo> debug_info_)
    : message(std::move(message_)), debug_info(std::move(debug_info_))
{
}

Statement::Statement(std::shared_ptr<DebugInfo> debug_info_) : debug_info(std::move(debug_info_)) {}

PowGateModifier::PowGateModifier(ExpressionPtr exponent_) : exponent(std::move(exponent_)) {}

// flag is true for ctrl and false for negctrl as parseGateModifier builds it; count is null when
// no count was written.
CtrlGateModifier::CtrlGateModifier(bool flag_, ExpressionPtr count_) : flag(flag_), count(std::move(count_)) {}

// opaque is true for opaque declarations, whose body is then empty; param_names from
// parse_gate_signature is an empty list, not null, when the gate has no parameters.
GateDeclaration::GateDeclaration(std::shared_ptr<DebugInfo> info, std::string name_,
                                 std::shared_ptr<IdentifierList> param_names_,
                                 std::shared_ptr<IdentifierList> qubit_names_, std::vector<StatementPtr> body_,
                                 bool opaque_)
    : Statement(std::move(info)), name(std::move(name_)), param_names(std::move(param_names_)),
      qubit_names(std::move(qubit_names_)), body(std::move(body_)), opaque(opaque_)
{
}

void GateDeclaration::accept(StatementVisitor& visitor)
{
    visitor.visitGateDeclaration(shared_from_this());
}

VersionDeclaration::VersionDeclaration(std::shared_ptr<DebugInfo> info, double version_)
    : Statement(std::move(info)), version(version_)
{
}

void VersionDeclaration::accept(StatementVisitor& visitor)
{
    visitor.visitVersionDeclaration(shared_from_this());
}

GateCallStatement::GateCallStatement(std::shared_ptr<DebugInfo> info, std::string name_,
                                     std::vector<std::shared_ptr<GateModifier>> modifiers_,
                                     std::vector<ExpressionPtr> arguments_,
                                     std::vector<std::shared_ptr<GateOperand>> operands_)
    : QuantumStatement(std::move(info)), name(std::move(name_)), modifiers(std::move(modifiers_)),
      arguments(std::move(arguments_)), operands(std::move(operands_))
{
}

void GateCallStatement::accept(StatementVisitor& visitor)
{
    visitor.visitGateCallStatement(shared_from_this());
}

// index is null for an unindexed target such as "c = x;".
AssignmentStatement::AssignmentStatement(std::shared_ptr<DebugInfo> info, AssignmentOperator op_,
                                         std::shared_ptr<IdentifierExpression> target_, ExpressionPtr index_,
                                         std::shared_ptr<DeclarationExpression> value_)
    : Statement(std::move(info)), op(op_), target(std::move(target_)), index(std::move(index_)),
      value(std::move(value_))
{
}

void AssignmentStatement::accept(StatementVisitor& visitor)
{
    visitor.visitAssignmentStatement(shared_from_this());
}

BarrierStatement::BarrierStatement(std::shared_ptr<DebugInfo> info, std::vector<std::shared_ptr<GateOperand>> operands_)
    : QuantumStatement(std::move(info)), operands(std::move(operands_))
{
}

void BarrierStatement::accept(StatementVisitor& visitor)
{
    visitor.visitBarrierStatement(shared_from_this());
}

ResetStatement::ResetStatement(std::shared_ptr<DebugInfo> info, std::shared_ptr<GateOperand> operand_)
    : QuantumStatement(std::move(info)), operand(std::move(operand_))
{
}

void ResetStatement::accept(StatementVisitor& visitor)
{
    visitor.visitResetStatement(shared_from_this());
}

// else_body is empty when the source has no else branch.
IfStatement::IfStatement(std::shared_ptr<DebugInfo> info, ExpressionPtr condition_, std::vector<StatementPtr> then_body_,
                         std::vector<StatementPtr> else_body_)
    : Statement(std::move(info)), condition(std::move(condition_)), then_body(std::move(then_body_)),
      else_body(std::move(else_body_))
{
}

void IfStatement::accept(StatementVisitor& visitor)
{
    visitor.visitIfStatement(shared_from_this());
}

} // namespace Korvex3::CompilerParser
