/*
 * Builds the shared table that maps each token kind to its display text. The constructor creates
 * the map, then adds the punctuation and operator texts, then the language keyword texts. Most
 * keyword texts match the spellings the scanner recognises, but a few differ: IntegerLiteral shows
 * as "Integer_Literal", MEASURE as "MEASURE_KEY", and RPHI only as "RPhi".
 */
#include "Compiler/VelmirIRTokenHelper.h"

#include <utility>

namespace Korvex3::CompilerVelmirIR {

using K = CompilerParser::Token::Kind;

namespace {

void add_generic_texts(CompilerParser::KindStrings& table)
{
    // Texts for punctuation, operators, EOF and the generic Identifier kind.
    static const std::pair<K, const char*> entries[] = {
        {K::LBracket, "["}, {K::RBracket, "]"}, {K::LBrace, "{"}, {K::RBrace, "}"}, {K::LParen, "("},
        {K::RParen, ")"}, {K::Colon, ":"}, {K::Semicolon, ";"}, {K::Eof, "EOF"}, {K::Dot, "."},
        {K::Comma, ","}, {K::Equals, "="}, {K::Arrow, "->"}, {K::Plus, "+"}, {K::PlusPlus, "++"},
        {K::Minus, "-"}, {K::Asterisk, "*"}, {K::DoubleAsterisk, "**"}, {K::Slash, "/"}, {K::Percent, "%"},
        {K::Pipe, "|"}, {K::DoublePipe, "||"}, {K::Ampersand, "&"}, {K::DoubleAmpersand, "&&"},
        {K::Caret, "^"}, {K::At, "@"}, {K::Tilde, "~"}, {K::ExclamationPoint, "!"}, {K::DoubleEquals, "=="},
        {K::NotEquals, "!="}, {K::PlusEquals, "+="}, {K::MinusEquals, "-="}, {K::AsteriskEquals, "*="},
        {K::SlashEquals, "/="}, {K::AmpersandEquals, "&="}, {K::PipeEquals, "|="}, {K::TildeEquals, "~="},
        {K::CaretEquals, "^="}, {K::LeftShiftEquals, "<<="}, {K::RightShiftEquals, ">>="},
        {K::PercentEquals, "%="}, {K::DoubleAsteriskEquals, "**="}, {K::LessThan, "<"},
        {K::LessThanEquals, "<="}, {K::GreaterThan, ">"}, {K::GreaterThanEquals, ">="}, {K::LeftShift, "<<"},
        {K::RightShift, ">>"}, {K::DoubleQuote, "\""}, {K::SingleQuote, "'"}, {K::Backslash, "\\"},
        {K::Identifier, "Identifier"},
    };
    // emplace never overwrites an existing entry, so if a kind is already in the table, its
    // earlier text stays.
    for (const auto& [kind, text] : entries)
        table.emplace(kind, text);
}

void add_language_texts(CompilerParser::KindStrings& table)
{
    // These texts are for display only and need not match what the scanner accepts; for example,
    // MEASURE is spelled "MEASURE" in source but shown as "MEASURE_KEY".
    static const std::pair<K, const char*> entries[] = {
        {K::None, "None"}, {K::StringLiteral, "StringLiteral"}, {K::IntegerLiteral, "Integer_Literal"},
        {K::FloatLiteral, "FloatLiteral"}, {K::VelmirIR, "velmirir"}, {K::Include, "include"}, {K::PI, "PI"},
        {K::QINIT, "QINIT"}, {K::CREG, "CREG"}, {K::Q, "q"}, {K::C, "c"}, {K::BARRIER, "BARRIER"},
        {K::QGATE, "QGATE"}, {K::ENDQGATE, "ENDQGATE"}, {K::ECHO, "ECHO"}, {K::H, "H"}, {K::X, "X"},
        {K::NOT, "NOT"}, {K::P, "P"}, {K::T, "T"}, {K::S, "S"}, {K::Y, "Y"}, {K::Z, "Z"}, {K::X1, "X1"},
        {K::Y1, "Y1"}, {K::Z1, "Z1"}, {K::I, "I"}, {K::U2, "U2"}, {K::RPHI, "RPhi"}, {K::U3, "U3"},
        {K::U4, "U4"}, {K::RX, "RX"}, {K::RY, "RY"}, {K::RZ, "RZ"}, {K::CRX, "CRX"}, {K::CRY, "CRY"},
        {K::CRZ, "CRZ"}, {K::U1, "U1"}, {K::CNOT, "CNOT"}, {K::CZ, "CZ"}, {K::CU, "CU"}, {K::ISWAP, "ISWAP"},
        {K::SQISWAP, "SQISWAP"}, {K::SWAP, "SWAP"}, {K::ISWAPTHETA, "ISWAPTHETA"}, {K::CR, "CR"},
        {K::CP, "CP"}, {K::RXX, "RXX"}, {K::RYY, "RYY"}, {K::RZZ, "RZZ"}, {K::RZX, "RZX"}, {K::IDLE, "IDLE"},
        {K::TOFFOLI, "TOFFOLI"}, {K::DAGGER, "DAGGER"}, {K::ENDDAGGER, "ENDDAGGER"}, {K::CONTROL, "CONTROL"},
        {K::ENDCONTROL, "ENDCONTROL"}, {K::QIF, "QIF"}, {K::QELSEIF, "QELSEIF"}, {K::QELSE, "QELSE"},
        {K::QENDIF, "QENDIF"}, {K::QWHILE, "QWHILE"}, {K::QENDWHILE, "QENDWHILE"},
        {K::MEASURE, "MEASURE_KEY"}, {K::RESET, "RESET"}, {K::REALEXP, "REALEXP"},
        {K::LineCommentMark, "//"}, {K::BlockCommentOpen, "/*"}, {K::BlockCommentClose, "*/"},
    };
    // As with the generic texts, emplace leaves in place any kind that is already present.
    for (const auto& [kind, text] : entries)
        table.emplace(kind, text);
}

} // namespace

VelmirIRTokenHelper::VelmirIRTokenHelper() : kindStrings(std::make_shared<CompilerParser::KindStrings>())
{
    kindStrings->max_load_factor(1.0f);
    // Generic texts go in first, so if a kind were in both lists, its generic text would win.
    add_generic_texts(*kindStrings);
    add_language_texts(*kindStrings);
}

} // namespace Korvex3::CompilerVelmirIR
