// Statement parser frame: construction, the program loop, statement dispatch,
// declarations, and the body loop that every block statement shares.

#include "Compiler/IRQProgNodeCollectorParser.h"

#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::StatementPtr;
using CompilerParser::Token;
using K = Token::Kind;

// The base Parser is built in full-statement mode (expression_only false), and the scanner becomes
// the only context, so every later scan reads from it.
IRQProgNodeCollectorParser::IRQProgNodeCollectorParser(std::shared_ptr<VelmirIRScanner> scanner,
                                                       std::shared_ptr<CompilerParser::KindStrings> table,
                                                       std::shared_ptr<DebugCallTree> tree)
    : Parser(table, tree, false), parser_debug_tree(tree), collector(tree), kind_strings(table)
{
    pushScanner(std::move(scanner));
}

// Adds amount to used, refusing to pass limit. Comparing against limit - used avoids the overflow
// that used + amount could hit, given used never exceeds limit, which holds because used only
// grows after the check passes. For example, with limit 100 and used 90, amount 20 fails (20 > 10)
// through error, which throws, while amount 10 leaves used at 100.
void IRQProgNodeCollectorParser::count_within_limit(size_t& used, size_t amount, size_t limit, const Token& at,
                                                    const char* what, const char* units)
{
    if (amount > limit - used)
        error(at, std::string(what) + " too large: more than " + std::to_string(limit) + " " + units);
    used += amount;
}

// Kinds that end a block or the input. parseStatement returns on them without reading, leaving the
// decision to the enclosing loop, which either accepts its own closer or rejects a stray one.
bool IRQProgNodeCollectorParser::is_block_terminator(Token::Kind kind)
{
    switch (kind) {
    case K::RBrace:
    case K::Eof:
    case K::ENDQGATE:
    case K::ENDDAGGER:
    case K::ENDCONTROL:
    case K::QELSEIF:
    case K::QELSE:
    case K::QENDIF:
    case K::QENDWHILE:
        return true;
    default:
        return false;
    }
}

void IRQProgNodeCollectorParser::skip_directives()
{
    // Directive comments carry nothing a statement reads; "// go to 3" must not end a program.
    while (currentKind() == K::DirectiveI || currentKind() == K::DirectiveO)
        scan();
}

// Writes the message to std::cerr and then throws it, so callers never continue after this call.
void IRQProgNodeCollectorParser::invalid_statement()
{
    const std::string message = "Error:\n\t<Expected> VelmirIR Statement\n\t<Problem> The string is invalid velmirir "
                                "string.It's " +
                                CompilerParser::describeToken(currentRef(), kindStrings()) + "\n\t<Result> Exit.\n";
    std::cerr << message;
    throw std::runtime_error(message);
}

std::string IRQProgNodeCollectorParser::stray_closer_message(const Token& token) const
{
    return "Error: Now, don't supprot:" + CompilerParser::describeToken(token, kindStrings()) + " Exit.\n";
}

// Statements land in collector, not in the returned vector. Each call to parseStatement here
// yields a null pointer, so the vector holds one null per top-level statement.
std::vector<StatementPtr> IRQProgNodeCollectorParser::parseProgram()
{
    std::vector<StatementPtr> statements;
    // Tokens of kind None are stepped past until the token window holds a real token, as the
    // window starts empty after pushScanner.
    while (currentKind() == K::None)
        scan();
    while (true) {
        skip_directives();
        const K kind = currentKind();
        if (kind == K::Eof)
            break;
        // A closing keyword with no open block would be left unread for ever.
        if (is_block_terminator(kind))
            invalid_statement();
        statements.push_back(parseStatement());
    }
    return statements;
}

// Returns null for every statement. Declarations and gate declarations are handled before the
// switch, and a closing keyword is left unread for the caller's loop.
StatementPtr IRQProgNodeCollectorParser::parseStatement()
{
    skip_directives();
    const K kind = currentKind();
    if (is_block_terminator(kind))
        return nullptr;
    if (kind == K::QINIT) {
        parse_declaration(false);
        return nullptr;
    }
    if (kind == K::Include)
        parseInclude();
    if (currentKind() == K::CREG) {
        parse_declaration(false);
        return nullptr;
    }
    if (try_parse_quantum_gate_declaration())
        return nullptr;
    // Dispatch on the kind read on entry: after an include only CREG and gates are accepted.
    switch (kind) {
    case K::C:
        parse_assign_statement();
        break;
    case K::BARRIER:
        parse_barrier_statement();
        break;
    // The finished definition is stored under its name, and custom_gate is cleared so the next
    // QGATE starts from an empty record.
    case K::QGATE: {
        parse_custom_gate_definition();
        custom_gates[custom_gate.name] = custom_gate;
        custom_gate.clear();
        break;
    }
    case K::DAGGER:
        parse_dagger_statement();
        break;
    case K::CONTROL:
        parse_control_statement();
        break;
    case K::QIF:
        parse_qif_statement();
        break;
    case K::QWHILE:
        parse_qwhile_statement();
        break;
    case K::MEASURE:
        parse_measure_statement();
        break;
    case K::RESET:
        parse_reset_statement();
        break;
    default:
        invalid_statement();
    }
    return nullptr;
}

// Runs statements until Eof or one of closers is current; neither is consumed, so the caller reads
// its own closing keyword. Any other block terminator throws. first is the node count before each
// statement, so after_statement can address exactly the nodes that statement added, from first to
// the end.
void IRQProgNodeCollectorParser::parse_body(std::initializer_list<Token::Kind> closers,
                                            const std::function<void(size_t first)>& after_statement)
{
    while (true) {
        skip_directives();
        const Token& token = currentRef();
        if (token.kind == K::Eof)
            return;
        for (K closer : closers) {
            if (token.kind == closer)
                return;
        }
        if (is_block_terminator(token.kind))
            throw std::runtime_error(stray_closer_message(token));
        const size_t first = collector.get_nodes().size();
        parseStatement();
        after_statement(first);
    }
}

// The flag is ignored; false means the current token starts neither declaration and nothing was
// read.
bool IRQProgNodeCollectorParser::parse_declaration(bool /*flag*/)
{
    if (currentKind() == K::QINIT)
        return parse_qinit_declaration();
    if (currentKind() == K::CREG)
        return parse_cinit_declaration();
    return false;
}

namespace {

/// The declared count of `literal`, refused when negative or above the limit
/// (a negative count would otherwise read as a count near 2^64).
size_t checked_register_size(CompilerParser::Parser& parser, const Token& literal, const char* keyword,
                             const char* what)
{
    // A count of -1, for example, is reported through error, which throws, so the cast below only
    // sees values from 0 to kMaxRegisterSize.
    if (literal.intValue < 0 || literal.intValue > kMaxRegisterSize)
        parser.error(literal, std::string(keyword) + " takes 0 to " + std::to_string(kMaxRegisterSize) + " " + what +
                                  ", got " + std::to_string(literal.intValue) + ".");
    return static_cast<size_t>(literal.intValue);
}

} // namespace

bool IRQProgNodeCollectorParser::parse_qinit_declaration()
{
    consume(K::QINIT);
    // expect returns a copy of the literal taken before it advances, so the token stays valid
    // after the scan.
    const Token literal = expect(K::IntegerLiteral);
    collector.set_qbit_total(checked_register_size(*this, literal, "QINIT", "qubits"));
    return true;
}

bool IRQProgNodeCollectorParser::parse_cinit_declaration()
{
    consume(K::CREG);
    const Token literal = expect(K::IntegerLiteral);
    collector.set_cbit_total(checked_register_size(*this, literal, "CREG", "classical bits"));
    return true;
}

double IRQProgNodeCollectorParser::parse_param()
{
    parseExpression();
    return std::numeric_limits<double>::max();
}

} // namespace Korvex3::CompilerVelmirIR
