/*
 * Turns VelmirIR source text into tokens. The constructor reads the first character, keeps the
 * shared kind-to-text table and the debug tree, and fills `keywords`, which maps each reserved
 * spelling to its token kind. Each call to next() first skips whitespace and comments, returning
 * early if that step produces a token. Otherwise it chooses a consumer from the current character:
 * names, numbers and quoted strings each have their own, and everything else goes to the
 * special-character consumer.
 */
#include "Compiler/VelmirIRScanner.h"

#include <utility>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::Token;

namespace {

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

VelmirIRScanner::VelmirIRScanner(std::shared_ptr<std::istream> input_stream,
                                 std::shared_ptr<CompilerParser::KindStrings> kind_strings,
                                 std::shared_ptr<DebugCallTree> tree)
    : Scanner(std::move(input_stream), kind_strings, tree)
{
    // Loads the first character into `current` so that the first call to next() can dispatch on it
    // straight away.
    nextCh();
    // The base constructor was given copies of `kind_strings` and `tree`, so moving them into
    // these members afterwards leaves the base's copies intact.
    token_helper = std::move(kind_strings);
    debug_tree = std::move(tree);
    prepare_scanner_class();
}

void VelmirIRScanner::prepare_scanner_class()
{
    using K = Token::Kind;
    // Both "RPhi" and "RPHI" map to RPHI, so either spelling scans as that keyword.
    static const std::pair<const char*, K> entries[] = {
        {"velmirir", K::VelmirIR}, {"include", K::Include}, {"PI", K::PI}, {"QINIT", K::QINIT},
        {"CREG", K::CREG}, {"q", K::Q}, {"c", K::C}, {"BARRIER", K::BARRIER}, {"QGATE", K::QGATE},
        {"ENDQGATE", K::ENDQGATE}, {"ECHO", K::ECHO}, {"H", K::H}, {"X", K::X}, {"NOT", K::NOT}, {"P", K::P},
        {"T", K::T}, {"S", K::S}, {"Y", K::Y}, {"Z", K::Z}, {"X1", K::X1}, {"Y1", K::Y1}, {"Z1", K::Z1},
        {"I", K::I}, {"U2", K::U2}, {"RPhi", K::RPHI}, {"RPHI", K::RPHI}, {"U3", K::U3}, {"U4", K::U4},
        {"RX", K::RX}, {"RY", K::RY}, {"RZ", K::RZ}, {"CRX", K::CRX}, {"CRY", K::CRY}, {"CRZ", K::CRZ},
        {"U1", K::U1}, {"CNOT", K::CNOT}, {"CZ", K::CZ}, {"CU", K::CU}, {"ISWAP", K::ISWAP},
        {"SQISWAP", K::SQISWAP}, {"SWAP", K::SWAP}, {"ISWAPTHETA", K::ISWAPTHETA}, {"CR", K::CR},
        {"CP", K::CP}, {"RXX", K::RXX}, {"RYY", K::RYY}, {"RZZ", K::RZZ}, {"RZX", K::RZX}, {"IDLE", K::IDLE},
        {"TOFFOLI", K::TOFFOLI}, {"DAGGER", K::DAGGER}, {"ENDDAGGER", K::ENDDAGGER}, {"CONTROL", K::CONTROL},
        {"ENDCONTROL", K::ENDCONTROL}, {"QIF", K::QIF}, {"QELSEIF", K::QELSEIF}, {"QELSE", K::QELSE},
        {"QENDIF", K::QENDIF}, {"QWHILE", K::QWHILE}, {"QENDWHILE", K::QENDWHILE}, {"MEASURE", K::MEASURE},
        {"RESET", K::RESET}, {"IntegerLiteral", K::IntegerLiteral}, {"FloatLiteral", K::FloatLiteral},
        {"REALEXP", K::REALEXP}, {"//", K::LineCommentMark}, {"/*", K::BlockCommentOpen},
        {"*/", K::BlockCommentClose},
    };
    // Reserving room for every entry up front means the insert loop never rehashes.
    keywords.max_load_factor(1.0f);
    keywords.reserve(std::size(entries));
    // If two entries ever share the same text, insert_or_assign keeps the later kind.
    for (const auto& [text, kind] : entries)
        keywords.insert_or_assign(text, kind);
}

Token VelmirIRScanner::next()
{
    if (auto directive = consumeWhitespaceAndComments())
        return std::move(*directive);
    if (!exhausted()) {
        // A name may start with a letter or an underscore but not with a digit; digits go to the
        // number branch below.
        if (is_ascii_letter(current) || current == '_')
            return consumeName();
        if (is_ascii_digit(current))
            return consumeNumberLiteral();
        // A one-character lookahead lets ".5" and "-3" scan as numbers, while a lone "." or "-",
        // or one followed by a space, falls through to the special-character consumer.
        if ((current == '.' || current == '-') && is_ascii_digit(peek()))
            return consumeNumberLiteral();
        if (current == '"' || current == '\'')
            return consumeString();
    }
    // This line is reached for any other character and also once the input is exhausted.
    return consumeSpecialChars();
}

} // namespace Korvex3::CompilerVelmirIR
