// The standard-language statement slots of the statement parser: statements
// ending in ";", gate calls with modifiers, gate declarations, assignments
// and if statements, built as syntax-tree nodes. Only `parseInclude` is
// reached from VelmirIR text.

#include "Compiler/IRQProgNodeCollectorParser.h"

namespace Korvex3::CompilerVelmirIR {

using namespace CompilerParser;
using K = Token::Kind;

// Takes the version keyword, a float literal token such as 3.0, and ';', storing the literal's
// floatValue; the debug info points at the keyword.
std::shared_ptr<VersionDeclaration> IRQProgNodeCollectorParser::parseVersionDeclaration()
{
    const Token keyword = expect(K::StdVersion);
    const Token version = expect(K::FloatLiteral);
    expect(K::Semicolon);
    return std::make_shared<VersionDeclaration>(makeDebugInfo(keyword), version.floatValue);
}

// Dispatches on the current token alone without consuming anything: modifiers, a plain name,
// gphase or s start a gate call, and reset and barrier start their own statements. Any other token
// yields nullptr, which parseGateDefinition turns into an error.
std::shared_ptr<QuantumStatement> IRQProgNodeCollectorParser::parseQuantumStatement()
{
    switch (currentKind()) {
    case K::StdInv:
    case K::StdPow:
    case K::StdCtrl:
    case K::StdNegCtrl:
    case K::Identifier:
    case K::StdGPhase:
    case K::StdS:
        return parseGateCallStatement();
    case K::StdReset:
        return parseResetStatement();
    case K::StdBarrier:
        return parseBarrierStatement();
    default:
        return nullptr;
    }
}

// After the include keyword and the path string, scan() steps over one more token without checking
// its kind; the path itself is not kept.
void IRQProgNodeCollectorParser::parseInclude()
{
    expect(K::Include);
    expect(K::StringLiteral);
    scan();
}

// Reads at most one bracketed index and returns nullptr when no '[' follows, so callers can tell
// an indexed target from a plain one.
ExpressionPtr IRQProgNodeCollectorParser::parse_optional_index()
{
    if (currentKind() != K::LBracket)
        return nullptr;
    scan();
    ExpressionPtr index = parseExpression();
    expect(K::RBracket);
    return index;
}

// Handles forms such as "c[0] += x;": a name, at most one index, an operator, a value and ';'.
std::shared_ptr<AssignmentStatement> IRQProgNodeCollectorParser::parseAssignmentStatement()
{
    const Token target = expect(K::Identifier);
    const ExpressionPtr index = parse_optional_index();
    if (index && currentKind() == K::LBracket)
        error(currentRef(), "Multidimensional indexing not supported yet.");
    AssignmentOperator op;
    const K kind = currentKind();
    // Compound operators are mapped by position: PlusEquals gives operator value 1 and each later
    // kind up to DoubleAsteriskEquals the next value, so Token::Kind and AssignmentOperator must
    // list these operators in the same order.
    if (kind == K::Equals)
        op = AssignmentOperator::Assign;
    else if (kind_number(kind) >= kind_number(K::PlusEquals) && kind_number(kind) <= kind_number(K::DoubleAsteriskEquals))
        op = static_cast<AssignmentOperator>(kind_number(kind) - kind_number(K::PlusEquals) + 1);
    else
        error(currentRef(), "Expected assignment operator");
    scan();
    auto value = parseDeclarationExpression();
    expect(K::Semicolon);
    return std::make_shared<AssignmentStatement>(makeDebugInfo(target), op,
                                                 std::make_shared<IdentifierExpression>(target.text), index, value);
}

// "measure q[0] -> c[1];" becomes an Assign statement with target c and index 1, whose value wraps
// a MeasureExpression of q[0]; the debug info points at the measure keyword.
std::shared_ptr<AssignmentStatement> IRQProgNodeCollectorParser::parseMeasureStatement()
{
    const Token keyword = expect(K::StdMeasure);
    auto operand = parseGateOperand();
    expect(K::Arrow);
    const Token target = expect(K::Identifier);
    const ExpressionPtr index = parse_optional_index();
    expect(K::Semicolon);
    auto value = std::make_shared<DeclarationExpression>(std::make_shared<MeasureExpression>(operand));
    return std::make_shared<AssignmentStatement>(makeDebugInfo(keyword), AssignmentOperator::Assign,
                                                 std::make_shared<IdentifierExpression>(target.text), index, value);
}

std::shared_ptr<ResetStatement> IRQProgNodeCollectorParser::parseResetStatement()
{
    const Token keyword = expect(K::StdReset);
    auto operand = parseGateOperand();
    expect(K::Semicolon);
    return std::make_shared<ResetStatement>(makeDebugInfo(keyword), operand);
}

// Operands are comma-separated and may be absent: "barrier;" gives an empty list.
std::shared_ptr<BarrierStatement> IRQProgNodeCollectorParser::parseBarrierStatement()
{
    const Token keyword = expect(K::StdBarrier);
    std::vector<std::shared_ptr<GateOperand>> operands;
    while (currentKind() != K::Semicolon) {
        operands.push_back(parseGateOperand());
        if (currentKind() != K::Semicolon)
            expect(K::Comma);
    }
    expect(K::Semicolon);
    return std::make_shared<BarrierStatement>(makeDebugInfo(keyword), std::move(operands));
}

StatementPtr IRQProgNodeCollectorParser::parseDeclaration(bool /*flag*/)
{
    return nullptr;
}

// Without parentheses an empty IdentifierList is stored, so params is never null. Parentheses must
// hold at least one name, and at least one qubit name must follow, as in "rz(theta) q".
IRQProgNodeCollectorParser::GateSignature IRQProgNodeCollectorParser::parse_gate_signature()
{
    GateSignature signature;
    signature.name = expect(K::Identifier).text;
    if (currentKind() == K::LParen) {
        scan();
        signature.params = parseIdentifierList();
        expect(K::RParen);
    } else {
        signature.params = std::make_shared<IdentifierList>(std::vector<std::shared_ptr<IdentifierExpression>>{});
    }
    signature.qubits = parseIdentifierList();
    return signature;
}

// Each body statement goes through parseQuantumStatement, so only gate calls, reset and barrier
// are accepted inside; the loop ends on '}'.
std::shared_ptr<GateDeclaration> IRQProgNodeCollectorParser::parseGateDefinition()
{
    const Token keyword = expect(K::StdGate);
    const GateSignature signature = parse_gate_signature();
    expect(K::LBrace);
    std::vector<StatementPtr> body;
    while (currentKind() != K::RBrace) {
        auto statement = parseQuantumStatement();
        // A token that starts no quantum statement would stop the body for ever.
        if (!statement)
            error(currentRef(), "Expected quantum statement, got " + describeToken(currentRef(), kindStrings()) + ".");
        body.push_back(std::move(statement));
    }
    expect(K::RBrace);
    return std::make_shared<GateDeclaration>(makeDebugInfo(keyword), signature.name, signature.params,
                                             signature.qubits, std::move(body), false);
}

// Same signature as a full definition but ended by ';'; the node gets an empty body and true as
// its last argument.
std::shared_ptr<GateDeclaration> IRQProgNodeCollectorParser::parseOpaqueGateDefinition()
{
    const Token keyword = expect(K::StdOpaque);
    const GateSignature signature = parse_gate_signature();
    expect(K::Semicolon);
    return std::make_shared<GateDeclaration>(makeDebugInfo(keyword), signature.name, signature.params,
                                             signature.qubits, std::vector<StatementPtr>{}, true);
}

// Debug info points at the statement's first token, the first modifier when there is one. Each
// modifier is followed by '@', as in "inv @ ctrl(2) @ x q;". gphase and s arrive as keyword
// tokens, so their names are set here; any other name must be an Identifier.
std::shared_ptr<GateCallStatement> IRQProgNodeCollectorParser::parseGateCallStatement()
{
    const Token first = currentRef();
    std::vector<std::shared_ptr<GateModifier>> modifiers;
    while (currentKind() == K::StdInv || currentKind() == K::StdPow || currentKind() == K::StdCtrl ||
           currentKind() == K::StdNegCtrl) {
        modifiers.push_back(parseGateModifier());
        expect(K::At);
    }
    const K name_kind = currentKind();
    std::string name;
    if (name_kind == K::StdGPhase) {
        scan();
        name = "gphase";
    } else if (name_kind == K::StdS) {
        scan();
        name = "s";
    } else {
        name = expect(K::Identifier).text;
    }
    std::vector<ExpressionPtr> arguments;
    // Arguments are optional; when present they are comma-separated expressions in parentheses.
    if (currentKind() == K::LParen) {
        scan();
        while (currentKind() != K::RParen) {
            arguments.push_back(parseExpression());
            if (currentKind() != K::RParen)
                expect(K::Comma);
        }
        expect(K::RParen);
    }
    if (currentKind() == K::LBracket)
        error(currentRef(), "Designator not yet supported for gate call statements");
    std::vector<std::shared_ptr<GateOperand>> operands;
    while (currentKind() != K::Semicolon) {
        operands.push_back(parseGateOperand());
        if (currentKind() != K::Semicolon)
            expect(K::Comma);
    }
    // Only gphase may stand without operands, as in "gphase(pi);".
    if (name_kind != K::StdGPhase && operands.empty())
        error(currentRef(), "Expected gate operands");
    expect(K::Semicolon);
    return std::make_shared<GateCallStatement>(makeDebugInfo(first), name, std::move(modifiers), std::move(arguments),
                                               std::move(operands));
}

// pow needs a parenthesised exponent. ctrl and negctrl take an optional count, null when absent,
// and share one node type whose flag is true for ctrl and false for negctrl.
std::shared_ptr<GateModifier> IRQProgNodeCollectorParser::parseGateModifier()
{
    const K kind = currentKind();
    switch (kind) {
    case K::StdInv:
        scan();
        return std::make_shared<InvGateModifier>();
    case K::StdPow: {
        scan();
        expect(K::LParen);
        auto exponent = parseExpression();
        expect(K::RParen);
        return std::make_shared<PowGateModifier>(exponent);
    }
    case K::StdCtrl:
    case K::StdNegCtrl: {
        scan();
        ExpressionPtr count;
        if (currentKind() == K::LParen) {
            scan();
            count = parseExpression();
            expect(K::RParen);
        }
        return std::make_shared<CtrlGateModifier>(kind == K::StdCtrl, count);
    }
    default:
        error(currentRef(), "Expected gate modifier");
    }
}

// A name plus at most one index, which stays null when the operand is unindexed.
std::shared_ptr<GateOperand> IRQProgNodeCollectorParser::parseGateOperand()
{
    const std::string name = expect(K::Identifier).text;
    return std::make_shared<GateOperand>(GateOperand{name, parse_optional_index()});
}

// The right side of an assignment: a measure expression when it starts with measure, otherwise an
// ordinary expression; a '[' array literal is refused.
std::shared_ptr<DeclarationExpression> IRQProgNodeCollectorParser::parseDeclarationExpression()
{
    if (currentKind() == K::StdMeasure)
        return std::make_shared<DeclarationExpression>(parseMeasureExpression());
    if (currentKind() == K::LBracket)
        error(currentRef(), "Array expressions not supported yet");
    return std::make_shared<DeclarationExpression>(parseExpression());
}

std::shared_ptr<MeasureExpression> IRQProgNodeCollectorParser::parseMeasureExpression()
{
    expect(K::StdMeasure);
    return std::make_shared<MeasureExpression>(parseGateOperand());
}

// Needs at least one name; further names follow after commas.
std::shared_ptr<IdentifierList> IRQProgNodeCollectorParser::parseIdentifierList()
{
    std::vector<std::shared_ptr<IdentifierExpression>> names;
    names.push_back(std::make_shared<IdentifierExpression>(expect(K::Identifier).text));
    while (currentKind() == K::Comma) {
        scan();
        names.push_back(std::make_shared<IdentifierExpression>(expect(K::Identifier).text));
    }
    return std::make_shared<IdentifierList>(std::move(names));
}

ExpressionPtr IRQProgNodeCollectorParser::parseTypeDesignator()
{
    expect(K::LBracket);
    auto expression = parseExpression();
    expect(K::RBracket);
    return expression;
}

// The condition must be parenthesised; else_body stays empty when no else follows.
std::shared_ptr<IfStatement> IRQProgNodeCollectorParser::parseIfStatement()
{
    const Token keyword = expect(K::StdIf);
    expect(K::LParen, "after if keyword.");
    auto condition = parseExpression();
    expect(K::RParen, "after if condition.");
    auto then_body = parseBlockOrStatement();
    std::vector<StatementPtr> else_body;
    if (currentKind() == K::StdElse) {
        expect(K::StdElse);
        else_body = parseBlockOrStatement();
    }
    return std::make_shared<IfStatement>(makeDebugInfo(keyword), condition, std::move(then_body),
                                         std::move(else_body));
}

// A statement without braces becomes a one-element list; braces hold any number of statements up
// to the matching '}'.
std::vector<StatementPtr> IRQProgNodeCollectorParser::parseBlockOrStatement()
{
    if (currentKind() != K::LBrace)
        return {parseStatement()};
    scan();
    std::vector<StatementPtr> statements;
    // A closing keyword of another block inside the braces is refused, not looped on.
    parse_body({K::RBrace}, [&](size_t) { statements.push_back(nullptr); });
    expect(K::RBrace);
    return statements;
}

} // namespace Korvex3::CompilerVelmirIR
