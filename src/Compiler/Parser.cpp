/*
 * Base parser holding a stack of scanner contexts, each with a previous, current and next token.
 * scan slides that three-token window and, when an included source reaches its end, drops its
 * context and steps include_site back to the enclosing site. expect and error turn a token into a
 * located message, print it and throw a CompilerError whose DebugInfo names the line, column,
 * source and include chain. The declaration and measure expression hooks return null by default.
 */
#include "Compiler/Parser.h"

#include <iostream>
#include <stdexcept>
#include <utility>

namespace Korvex3::CompilerParser {

namespace {
constexpr const char* kNoScanner = "No scanner available";
}

Parser::Parser(std::shared_ptr<KindStrings> token_helper_, std::shared_ptr<DebugCallTree> debug_tree_,
               bool expression_only_)
    : token_helper(std::move(token_helper_)), debug_tree(std::move(debug_tree_)), expression_only(expression_only_)
{
}

Parser::~Parser() = default;

std::shared_ptr<DeclarationExpression> Parser::parseDeclarationExpression()
{
    return nullptr;
}

std::shared_ptr<MeasureExpression> Parser::parseMeasureExpression()
{
    return nullptr;
}

// The new context's token window starts empty; it fills only as scan is called.
void Parser::pushScanner(std::shared_ptr<Scanner> scanner)
{
    ScannerContext context;
    context.token_helper = token_helper;
    context.scanner = std::move(scanner);
    contexts.push_back(std::move(context));
}

// Returns true only when the call popped a finished context. Each call moves current to previous
// and next to current, then reads a new next token from the top scanner.
bool Parser::scan()
{
    if (contexts.empty())
        throw std::runtime_error(kNoScanner);
    ScannerContext& top = contexts.back();
    top.previous_token = std::move(top.current_token);
    top.current_token = std::move(top.next_token);
    top.next_token = top.scanner->next();
    // The outermost context is never popped, so at the end of the main input Eof stays current for
    // every later call. An included scanner whose current token becomes Eof is removed at once,
    // and reading resumes in the enclosing context's window as it was.
    if (top.current_token.kind != Token::Kind::Eof || contexts.size() < 2)
        return false;
    contexts.pop_back();
    if (include_site)
        include_site = include_site->include_site;
    return true;
}

void Parser::throw_no_scanner()
{
    throw std::runtime_error(kNoScanner);
}

Token Parser::current() const
{
    return currentRef();
}

Token Parser::peekNext() const
{
    if (contexts.empty())
        throw std::runtime_error(kNoScanner);
    return contexts.back().next_token;
}

// On a match the token is copied before scan, because scan moves current_token away. On a mismatch
// the message gives both kind names, an optional context and both numeric kinds, and error throws,
// so no value is returned.
Token Parser::expect(Token::Kind kind, const std::string& context)
{
    const Token& token = currentRef();
    if (token.kind == kind) {
        Token taken = token;
        scan();
        return taken;
    }
    std::string message = "Expected '" + Token::kindToString(kind, kindStrings()) + "', got '" +
                          Token::kindToString(token.kind, kindStrings()) + "'.";
    if (!context.empty())
        message += " " + context;
    message += "\nExpected(int) '" + std::to_string(kind_number(kind)) + "', got(int) '" +
               std::to_string(kind_number(token.kind)) + "'.";
    error(token, message);
}

// Prints the location to std::cerr, then throws; callers can rely on this never returning.
void Parser::error(const Token& token, const std::string& message)
{
    std::cerr << "Error at line " << token.startLine << ", column " << token.startColumn << ": " << message << "\n";
    throw CompilerError(message, makeDebugInfo(token));
}

// The source name falls back to "<input>" when no context exists or the top context carries no
// name.
std::shared_ptr<DebugInfo> Parser::makeDebugInfo(const Token& token) const
{
    auto info = std::make_shared<DebugInfo>();
    info->line = token.startLine;
    info->column = token.startColumn;
    info->source_name = "<input>";
    if (!contexts.empty() && contexts.back().source_name)
        info->source_name = *contexts.back().source_name;
    info->include_site = include_site;
    return info;
}

} // namespace Korvex3::CompilerParser
