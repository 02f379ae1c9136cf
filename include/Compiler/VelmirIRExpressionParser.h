#pragma once
/// A parser that reads one expression from a text of its own; the custom-gate
/// expansion evaluates every substituted angle text with it. Every statement
/// slot reads nothing.

#include "Compiler/Parser.h"
#include "Compiler/VelmirIRScanner.h"

#include <istream>
#include <memory>

namespace Korvex3::CompilerParser {

class VelmirIRExpressionParser : public Parser {
public:
    /// Builds a VelmirIR scanner over `input` and pushes it. Call `scan` twice
    /// (until the current token's kind is not None) before `parseExpression`.
    VelmirIRExpressionParser(std::shared_ptr<std::istream> input, std::shared_ptr<KindStrings> token_helper,
                             std::shared_ptr<DebugCallTree> debug_tree, bool expression_only);

    std::shared_ptr<VersionDeclaration> parseVersionDeclaration() override;
    std::vector<StatementPtr> parseProgram() override;
    StatementPtr parseStatement() override;
    std::shared_ptr<QuantumStatement> parseQuantumStatement() override;
    void parseInclude() override;
    std::shared_ptr<AssignmentStatement> parseAssignmentStatement() override;
    std::shared_ptr<AssignmentStatement> parseMeasureStatement() override;
    std::shared_ptr<ResetStatement> parseResetStatement() override;
    std::shared_ptr<BarrierStatement> parseBarrierStatement() override;
    StatementPtr parseDeclaration(bool flag) override;
    std::shared_ptr<GateDeclaration> parseGateDefinition() override;
    std::shared_ptr<GateDeclaration> parseOpaqueGateDefinition() override;
    std::shared_ptr<GateCallStatement> parseGateCallStatement() override;
    std::shared_ptr<GateModifier> parseGateModifier() override;
    std::shared_ptr<GateOperand> parseGateOperand() override;
    std::shared_ptr<DeclarationExpression> parseDeclarationExpression() override;
    std::shared_ptr<MeasureExpression> parseMeasureExpression() override;
    std::shared_ptr<IdentifierList> parseIdentifierList() override;
    ExpressionPtr parseTypeDesignator() override;
    std::shared_ptr<IfStatement> parseIfStatement() override;
    std::vector<StatementPtr> parseBlockOrStatement() override;

    std::shared_ptr<CompilerVelmirIR::VelmirIRScanner> scanner;
    std::shared_ptr<KindStrings> expression_token_helper;
};

} // namespace Korvex3::CompilerParser
