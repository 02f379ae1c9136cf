/*
 * Builds a parser over VelmirIR text: the Parser base receives the kind table, call tree and
 * expression_only flag, and the constructor creates a VelmirIRScanner on the given stream and
 * hands it to pushScanner. Every statement-level override in the file returns null, an empty list
 * or does nothing, so no statement nodes are produced through this class.
 */
#include "Compiler/VelmirIRExpressionParser.h"

#include <utility>

namespace Korvex3::CompilerParser {

VelmirIRExpressionParser::VelmirIRExpressionParser(std::shared_ptr<std::istream> input,
                                                   std::shared_ptr<KindStrings> table,
                                                   std::shared_ptr<DebugCallTree> tree, bool expression_only_)
    : Parser(table, tree, expression_only_), expression_token_helper(table)
{
    // table and tree are read by the base and expression_token_helper in the initializer list,
    // which runs before this body, so moving them into the scanner here comes after those uses.
    scanner = std::make_shared<CompilerVelmirIR::VelmirIRScanner>(std::move(input), std::move(table), std::move(tree));
    pushScanner(scanner);
}

// With parseProgram returning an empty list, a whole program read through this parser yields no
// statements, and parseInclude consumes no token.
std::shared_ptr<VersionDeclaration> VelmirIRExpressionParser::parseVersionDeclaration() { return nullptr; }
std::vector<StatementPtr> VelmirIRExpressionParser::parseProgram() { return {}; }
StatementPtr VelmirIRExpressionParser::parseStatement() { return nullptr; }
std::shared_ptr<QuantumStatement> VelmirIRExpressionParser::parseQuantumStatement() { return nullptr; }
void VelmirIRExpressionParser::parseInclude() {}
std::shared_ptr<AssignmentStatement> VelmirIRExpressionParser::parseAssignmentStatement() { return nullptr; }
std::shared_ptr<AssignmentStatement> VelmirIRExpressionParser::parseMeasureStatement() { return nullptr; }
std::shared_ptr<ResetStatement> VelmirIRExpressionParser::parseResetStatement() { return nullptr; }
std::shared_ptr<BarrierStatement> VelmirIRExpressionParser::parseBarrierStatement() { return nullptr; }
StatementPtr VelmirIRExpressionParser::parseDeclaration(bool) { return nullptr; }
std::shared_ptr<GateDeclaration> VelmirIRExpressionParser::parseGateDefinition() { return nullptr; }
std::shared_ptr<GateDeclaration> VelmirIRExpressionParser::parseOpaqueGateDefinition() { return nullptr; }
std::shared_ptr<GateCallStatement> VelmirIRExpressionParser::parseGateCallStatement() { return nullptr; }
std::shared_ptr<GateModifier> VelmirIRExpressionParser::parseGateModifier() { return nullptr; }
std::shared_ptr<GateOperand> VelmirIRExpressionParser::parseGateOperand() { return nullptr; }
std::shared_ptr<DeclarationExpression> VelmirIRExpressionParser::parseDeclarationExpression() { return nullptr; }
std::shared_ptr<MeasureExpression> VelmirIRExpressionParser::parseMeasureExpression() { return nullptr; }
std::shared_ptr<IdentifierList> VelmirIRExpressionParser::parseIdentifierList() { return nullptr; }
ExpressionPtr VelmirIRExpressionParser::parseTypeDesignator() { return nullptr; }
std::shared_ptr<IfStatement> VelmirIRExpressionParser::parseIfStatement() { return nullptr; }
std::vector<StatementPtr> VelmirIRExpressionParser::parseBlockOrStatement() { return {}; }

} // namespace Korvex3::CompilerParser
