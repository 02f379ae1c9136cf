#pragma once
/// Base of the recursive-descent parsers of the IR reader: a stack of scanner
/// contexts, each with a window of three tokens (previous, current, next), the
/// token operations and positioned error of every statement parser, and the
/// expression grammar. Expression nesting (parentheses, prefix operators and
/// the depth of the built tree) is bounded by `kMaxExpressionNesting`.

#include "Compiler/CompilerError.h"
#include "Compiler/DebugCallTree.h"
#include "Compiler/DebugInfo.h"
#include "Compiler/Expression.h"
#include "Compiler/Scanner.h"
#include "Compiler/Statement.h"
#include "Compiler/Token.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvex3::CompilerParser {

/// One entry of a parser's scanner stack.
struct ScannerContext {
    std::shared_ptr<void> reserved;
    std::shared_ptr<KindStrings> token_helper;
    Token previous_token;
    Token current_token;
    Token next_token;
    std::shared_ptr<Scanner> scanner;
    /// Positions name "<input>" when absent.
    std::optional<std::string> source_name;
    bool flag = false;
};

/// Deepest expression nesting the grammar accepts; deeper text fails with
/// the positioned error "Expression nesting too deep".
inline constexpr size_t kMaxExpressionNesting = 1000;

class Parser {
public:
    /// An empty context stack; a derived constructor pushes its scanner.
    Parser(std::shared_ptr<KindStrings> token_helper, std::shared_ptr<DebugCallTree> debug_tree,
           bool expression_only);
    virtual ~Parser();

    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Statement slots; what they read is the derived parser's business.
    virtual std::shared_ptr<VersionDeclaration> parseVersionDeclaration() = 0;
    virtual std::vector<StatementPtr> parseProgram() = 0;
    virtual StatementPtr parseStatement() = 0;
    virtual std::shared_ptr<QuantumStatement> parseQuantumStatement() = 0;
    virtual void parseInclude() = 0;
    virtual std::shared_ptr<AssignmentStatement> parseAssignmentStatement() = 0;
    virtual std::shared_ptr<AssignmentStatement> parseMeasureStatement() = 0;
    virtual std::shared_ptr<ResetStatement> parseResetStatement() = 0;
    virtual std::shared_ptr<BarrierStatement> parseBarrierStatement() = 0;
    virtual StatementPtr parseDeclaration(bool flag) = 0;
    virtual std::shared_ptr<GateDeclaration> parseGateDefinition() = 0;
    virtual std::shared_ptr<GateDeclaration> parseOpaqueGateDefinition() = 0;
    virtual std::shared_ptr<GateCallStatement> parseGateCallStatement() = 0;
    virtual std::shared_ptr<GateModifier> parseGateModifier() = 0;
    virtual std::shared_ptr<GateOperand> parseGateOperand() = 0;
    /// The base reads nothing and returns an empty pointer.
    virtual std::shared_ptr<DeclarationExpression> parseDeclarationExpression();
    /// The base reads nothing and returns an empty pointer.
    virtual std::shared_ptr<MeasureExpression> parseMeasureExpression();
    virtual std::shared_ptr<IdentifierList> parseIdentifierList() = 0;
    virtual ExpressionPtr parseTypeDesignator() = 0;
    virtual std::shared_ptr<IfStatement> parseIfStatement() = 0;
    virtual std::vector<StatementPtr> parseBlockOrStatement() = 0;

    /// Pushes a new top context over `scanner` with three empty tokens; reads nothing.
    void pushScanner(std::shared_ptr<Scanner> scanner);
    /// Moves the top context's window by one token. When the new current token
    /// is Eof and another context lies below, drops the top one and returns true.
    /// Throws "No scanner available" without a context.
    bool scan();

    /// Copy of the current token of the top context.
    Token current() const;
    /// Copy of the token after it.
    Token peekNext() const;
    /// Consumes and returns the current token when it has `kind`; otherwise the
    /// positioned error "Expected 'A', got 'B'.[ context]\nExpected(int) 'a', got(int) 'b'.".
    Token expect(Token::Kind kind, const std::string& context = std::string());
    /// Writes "Error at line L, column C: <message>" to standard error and
    /// throws `CompilerError` with the message and the token's position.
    [[noreturn]] void error(const Token& token, const std::string& message);
    /// Position of `token` in the top context's source.
    std::shared_ptr<DebugInfo> makeDebugInfo(const Token& token) const;

    // Expression grammar, loosest level first. Each starts at the current
    // token and leaves the first token after what it read current. A
    // comparison binds tighter than + and -; every binary level is left-associative.
    /// An optional prefix "-", "!" or "~" over a term, then a "+"/"-" chain of comparisons.
    ExpressionPtr parseExpression();
    /// A chain of terms joined by ==, !=, <, <=, >, >=.
    ExpressionPtr comparison();
    /// A chain of factors joined by * and /.
    ExpressionPtr term();
    /// A chain of primaries joined by ^.
    ExpressionPtr factor();
    /// One primary: a literal, PI, a name, "(" expression ")", "-" primary or a function call.
    ExpressionPtr exponentiation();

protected:
    /// The current token of the top context, without copying.
    const Token& currentRef() const
    {
        if (contexts.empty())
            throw_no_scanner();
        return contexts.back().current_token;
    }
    Token::Kind currentKind() const { return currentRef().kind; }
    /// Consumes the current token when it has `kind`, else fails as `expect` does; no copy is made.
    void consume(Token::Kind kind)
    {
        if (currentKind() != kind)
            expect(kind);
        else
            scan();
    }
    [[noreturn]] static void throw_no_scanner();
    const KindStrings& kindStrings() const { return *token_helper; }

    std::deque<ScannerContext> contexts;
    std::shared_ptr<DebugInfo> include_site;
    std::shared_ptr<KindStrings> token_helper;
    std::shared_ptr<DebugCallTree> debug_tree;
    bool expression_only;
    std::function<void()> callback;

private:
    /// An expression with the depth of its tree (a leaf is 1).
    struct Built {
        ExpressionPtr node;
        size_t depth;
    };
    Built parse_expression_level();
    Built parse_comparison_level();
    Built parse_term_level();
    Built parse_factor_level();
    Built parse_primary_level();
    Built make_unary(Built operand, UnaryOperator op);
    Built make_binary(BinaryOperator op, Built left, Built right);
    /// Fails when a node of `depth` would pass the nesting bound.
    void check_nesting(size_t depth);

    /// Open recursion levels of the grammar.
    size_t expression_recursion = 0;
    friend class RecursionGuard;
};

} // namespace Korvex3::CompilerParser
