/*
 * Turns token kinds into display text from a caller-supplied table and builds the token
 * descriptions that parser error messages use.
 */
#include "Compiler/Token.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

namespace Korvex3::CompilerParser {

// A kind missing from the table is fatal: one line goes to stdout, then a runtime_error carrying
// the kind's number is thrown.
std::string Token::kindToString(Kind kind, const std::unordered_map<Kind, std::string>& table)
{
    const auto it = table.find(kind);
    if (it != table.end())
        return it->second;
    // The first line names FloatLiteral whatever the kind: callers look for this exact text.
    std::cout << "int(Kind::FloatLiteral):" << kind_number(Kind::FloatLiteral) << "\n";
    throw std::runtime_error(
        "Error: CompilerParser::Token::kindToString | The kind is without string. The kind's enum val is " +
        std::to_string(kind_number(kind)));
}

// Appends the token's value in parentheses for kinds that carry one, so an identifier q gives the
// kind's text followed by " (q)". Floats use default stream formatting, six significant digits, so
// 3.14159265 shows as 3.14159.
std::string describeToken(const Token& token, const KindStrings& table)
{
    std::string out = Token::kindToString(token.kind, table);
    switch (token.kind) {
    case Token::Kind::Identifier:
    case Token::Kind::DirectiveI:
    case Token::Kind::DirectiveO:
        out += " (" + token.text + ")";
        break;
    case Token::Kind::StringLiteral:
        out += " (\"" + token.text + "\")";
        break;
    case Token::Kind::IntegerLiteral:
        out += " (" + std::to_string(token.intValue) + ")";
        break;
    case Token::Kind::FloatLiteral: {
        std::ostringstream value;
        value << token.floatValue;
        out += " (" + value.str() + ")";
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace Korvex3::CompilerParser
