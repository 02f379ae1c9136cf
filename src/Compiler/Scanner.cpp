/*
 * Turns the bytes of an input stream into tokens for the compiler's parser. The byte under the
 * cursor is held in current, moved on by next_byte_slow and looked past by peek, while line and
 * column follow it. At end of input at_end is set and current becomes 0, so a 0 byte alone is not
 * the end. Most consume methods read one token from current, leave the cursor on the byte after
 * it, and stamp the span with startToken before reading and finishToken after.
 * consumeWhitespaceAndComments skips layout and comments between tokens, returning only line
 * comments that carry an i or o directive, and reportError prints problems with the current
 * position while the scan carries on.
 */
#include "Compiler/Scanner.h"

#include <iostream>
#include <new>
#include <stdexcept>

namespace Korvex3::CompilerParser {

namespace {

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

/// Whether a line comment carries a directive: "i " or "o " followed by a
/// digit anywhere in it (the run of further numbers is optional).
bool contains_directive(const std::string& text, char letter)
{
    // Stopping at i + 2 < size keeps text[i + 2] in range, so a text shorter than three bytes
    // never matches. The letter need not start a word: in "// hi 2" the 'i' of "hi" followed by "
    // 2" matches.
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == letter && text[i + 1] == ' ' && is_ascii_digit(text[i + 2]))
            return true;
    }
    return false;
}

/// The next byte of `stream` (consumed when `take`), or end of file. The
/// stream buffer is read directly for speed; a read error ends the input, as
/// it would for a formatted read of the stream (a directory opened as a file).
/// Running out of memory is no end of the text: read as one, it would pass a
/// truncated program off as the whole.
int read_byte(std::istream& stream, bool take)
{
    std::streambuf* buf = stream.rdbuf();
    if (!buf)
        return std::char_traits<char>::eof();
    try {
        return take ? buf->sbumpc() : buf->sgetc();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        // Setting eofbit as well makes the eof() checks in next_byte_slow and peek refuse every
        // later read, so one failure ends the input for good.
        stream.setstate(std::ios::badbit | std::ios::eofbit);
        return std::char_traits<char>::eof();
    }
}

} // namespace

// The stream pointer must be non-null: its buffer is taken here and every read dereferences it.
Scanner::Scanner(std::shared_ptr<std::istream> input_stream, std::shared_ptr<KindStrings> kind_strings,
                 std::shared_ptr<DebugCallTree> tree)
    : debugCallTree(std::move(tree)), input(std::move(input_stream)), kindStrings(std::move(kind_strings)),
      buffer(input->rdbuf())
{
}

Token Scanner::next()
{
    return Token{};
}

// Columns count from 1 within a line: the counter rises before each read and a line feed bumps
// line and resets it to 0. In "ab\nc", 'a' is column 1, 'b' column 2 and 'c' column 1 of the next
// line. Once the end is reached, each later call returns at once with current 0.
void Scanner::next_byte_slow()
{
    if (at_end || input->eof()) {
        at_end = true;
        current = 0;
        return;
    }
    ++column;
    const int c = read_byte(*input, true);
    if (c == std::char_traits<char>::eof()) {
        input->setstate(std::ios::eofbit);
        at_end = true;
        current = 0;
        return;
    }
    current = static_cast<char>(c);
    if (current == '\n') {
        ++line;
        column = 0;
    }
}

char Scanner::peek() const
{
    if (at_end || input->eof())
        return 0;
    return static_cast<char>(read_byte(*input, false));
}

int Scanner::readUtf8Codepoint(const std::shared_ptr<std::istream>& stream)
{
    const int c = stream->get();
    if (c == std::char_traits<char>::eof())
        return 0;
    return static_cast<signed char>(c);
}

Token Scanner::startToken() const
{
    Token token;
    token.startLine = token.endLine = line;
    token.startColumn = token.endColumn = column;
    return token;
}

void Scanner::finishToken(Token& token) const
{
    token.endLine = line;
    token.endColumn = column;
}

// Returns nullopt when it stops on any other byte or at the end, leaving that byte in current. A
// lone '/' not followed by '/' or '*' is left for consumeSpecialChars to read as Slash or
// SlashEquals. Only a line comment holding a directive breaks the loop early, so the caller gets
// it in source order.
std::optional<Token> Scanner::consumeWhitespaceAndComments()
{
    while (!at_end) {
        if (current == ' ' || current == '\t' || current == '\n' || current == '\r') {
            nextCh();
            continue;
        }
        if (current != '/')
            break;
        const char following = peek();
        if (following == '/') {
            Token token = startToken();
            std::string text;
            // The collected text keeps the leading "//" and stops before the line feed; on the
            // last line it stops at end of input instead.
            while (!at_end && current != '\n') {
                text += current;
                nextCh();
            }
            if (!at_end)
                nextCh(); // the line feed
            // The 'i' test runs first, so a comment holding both an i and an o directive becomes
            // DirectiveI.
            const bool input_directive = contains_directive(text, 'i');
            if (input_directive || contains_directive(text, 'o')) {
                token.kind = input_directive ? Token::Kind::DirectiveI : Token::Kind::DirectiveO;
                token.text = std::move(text);
                finishToken(token);
                return token;
            }
            continue;
        }
        if (following == '*') {
            nextCh(); // onto the '*' of the opening pair, which never closes the comment
            do {
                nextCh();
            } while (!at_end && !(current == '*' && peek() == '/'));
            expectChar('*');
            expectChar('/');
            continue;
        }
        break;
    }
    return std::nullopt;
}

// Takes the longest run of ASCII letters, digits and '_' and looks it up in keywords; a run not
// found is an Identifier. Whether the first byte may be a digit is not checked here.
Token Scanner::consumeName()
{
    Token token = startToken();
    while (!at_end && ((current >= 'a' && current <= 'z') || (current >= 'A' && current <= 'Z') ||
                       is_ascii_digit(current) || current == '_')) {
        token.text += current;
        nextCh();
    }
    const auto it = keywords.find(token.text);
    token.kind = it != keywords.end() ? it->second : Token::Kind::Identifier;
    finishToken(token);
    return token;
}

Token Scanner::consumeSpecialChars()
{
    using K = Token::Kind;
    Token token = startToken();
    if (at_end) {
        token.kind = K::Eof;
        return token;
    }
    // Advances once and picks `one`; when the byte after is `second` advances again and picks `two`.
    auto one_or_two = [this](char second, K two, K one) {
        nextCh();
        if (!at_end && current == second) {
            nextCh();
            return two;
        }
        return one;
    };
    // Each case takes the longest operator the bytes allow: for "**=" the first '*' advances, the
    // second sends it to one_or_two, which finds '=' and gives DoubleAsteriskEquals. At end of
    // input current is 0, so the unguarded comparisons in the two-byte cases fail and the one-byte
    // kind results.
    const char c = current;
    switch (c) {
    case '[': nextCh(); token.kind = K::LBracket; break;
    case ']': nextCh(); token.kind = K::RBracket; break;
    case '{': nextCh(); token.kind = K::LBrace; break;
    case '}': nextCh(); token.kind = K::RBrace; break;
    case '(': nextCh(); token.kind = K::LParen; break;
    case ')': nextCh(); token.kind = K::RParen; break;
    case ':': nextCh(); token.kind = K::Colon; break;
    case ';': nextCh(); token.kind = K::Semicolon; break;
    case '.': nextCh(); token.kind = K::Dot; break;
    case ',': nextCh(); token.kind = K::Comma; break;
    case '@': nextCh(); token.kind = K::At; break;
    case '!': token.kind = one_or_two('=', K::NotEquals, K::ExclamationPoint); break;
    case '%': token.kind = one_or_two('=', K::PercentEquals, K::Percent); break;
    case '/': token.kind = one_or_two('=', K::SlashEquals, K::Slash); break;
    case '=': token.kind = one_or_two('=', K::DoubleEquals, K::Equals); break;
    case '^': token.kind = one_or_two('=', K::CaretEquals, K::Caret); break;
    case '~': token.kind = one_or_two('=', K::TildeEquals, K::Tilde); break;
    case '&':
        nextCh();
        if (current == '&') {
            nextCh();
            token.kind = K::DoubleAmpersand;
        } else if (current == '=') {
            nextCh();
            token.kind = K::AmpersandEquals;
        } else {
            token.kind = K::Ampersand;
        }
        break;
    case '|':
        nextCh();
        if (current == '|') {
            nextCh();
            token.kind = K::DoublePipe;
        } else if (current == '=') {
            nextCh();
            token.kind = K::PipeEquals;
        } else {
            token.kind = K::Pipe;
        }
        break;
    case '+':
        nextCh();
        if (current == '+') {
            nextCh();
            token.kind = K::PlusPlus;
        } else if (current == '=') {
            nextCh();
            token.kind = K::PlusEquals;
        } else {
            token.kind = K::Plus;
        }
        break;
    case '-':
        nextCh();
        if (current == '=') {
            nextCh();
            token.kind = K::MinusEquals;
        } else if (current == '>') {
            nextCh();
            token.kind = K::Arrow;
        } else {
            token.kind = K::Minus;
        }
        break;
    case '*':
        nextCh();
        if (current == '*') {
            token.kind = one_or_two('=', K::DoubleAsteriskEquals, K::DoubleAsterisk);
        } else if (current == '=') {
            nextCh();
            token.kind = K::AsteriskEquals;
        } else {
            token.kind = K::Asterisk;
        }
        break;
    case '<':
        nextCh();
        if (current == '<') {
            token.kind = one_or_two('=', K::LeftShiftEquals, K::LeftShift);
        } else if (current == '=') {
            nextCh();
            token.kind = K::LessThanEquals;
        } else {
            token.kind = K::LessThan;
        }
        break;
    case '>':
        nextCh();
        if (current == '>') {
            token.kind = one_or_two('=', K::RightShiftEquals, K::RightShift);
        } else if (current == '=') {
            nextCh();
            token.kind = K::GreaterThanEquals;
        } else {
            token.kind = K::GreaterThan;
        }
        break;
    default:
        // A NUL byte lands here too: it is a byte of the text, not its end.
        reportError("Unknown character '" + std::to_string(static_cast<int>(static_cast<signed char>(c))) + "'");
        nextCh();
        token.kind = K::None;
        break;
    }
    finishToken(token);
    return token;
}

bool Scanner::isValidDigit(unsigned char base, char c)
{
    switch (base) {
    case 2:
        return c == '0' || c == '1';
    case 8:
        return c >= '0' && c <= '7';
    case 10:
        return is_ascii_digit(c);
    case 16:
        return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default:
        return false;
    }
}

// Underscores are dropped wherever they occur, so "1_000" yields "1000" and "_ff" after a "0x"
// prefix yields "ff". The run stops at the first byte that is neither a digit of base nor '_': in
// base 2, "102" yields "10" and leaves '2' current.
std::string Scanner::consumeNumberLiteral(unsigned char base)
{
    std::string digits;
    while (!at_end && (isValidDigit(base, current) || current == '_')) {
        if (current != '_')
            digits += current;
        nextCh();
    }
    return digits;
}

// Builds the value digit by digit from the left: "ff" in base 16 gives 0*16+15 = 15, then 15*16+15
// = 255. A character outside 0-9, a-f and A-F counts as 0.
int64_t Scanner::parseIntegerLiteral(const std::string& digits, unsigned char base)
{
    uint64_t value = 0; // wraps modulo 2^64, like the literal's two's-complement reading
    for (char c : digits) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        value = value * base + digit;
    }
    return static_cast<int64_t>(value);
}

// After a leading '-' the base stays 10 and no prefix is looked for. Otherwise "0b"/"0B",
// "0x"/"0X" or a lowercase "0o" sets the base, so "0O7" reads as the integer 0 with 'O' left
// current.
Token Scanner::consumeNumberLiteral()
{
    Token token = startToken();
    bool negative = false;
    unsigned char base = 10;
    if (current == '-') {
        negative = true;
        nextCh();
    } else if (current == '0') {
        const char prefix = peek();
        if (prefix == 'b' || prefix == 'B')
            base = 2;
        else if (prefix == 'x' || prefix == 'X')
            base = 16;
        else if (prefix == 'o')
            base = 8;
        if (base != 10) {
            nextCh();
            nextCh();
            // The '-' is reported yet still taken, so "0x-1f" gives the integer -31.
            if (current == '-' && !at_end) {
                reportError("Negative numbers are only allowed in base 10");
                nextCh();
                negative = true;
            }
        }
    }

    const std::string digits = consumeNumberLiteral(base);
    if (!at_end && (current == '.' || current == 'e' || current == 'E')) {
        if (base != 10)
            reportError("Float literals are only allowed in base 10");
        // Underscores are already gone when std::stod sees the text: "1_5.2e-3" becomes "15.2e-3",
        // which is 0.0152, and a leading '-' negates it afterwards.
        std::string text = digits;
        if (current == '.') {
            text += '.';
            nextCh();
            text += consumeNumberLiteral(base);
        }
        if (!at_end && (current == 'e' || current == 'E')) {
            text += current;
            nextCh();
            if (!at_end && (current == '-' || current == '+')) {
                text += current;
                nextCh();
            }
            text += consumeNumberLiteral(base);
        }
        double value = 0.0;
        try {
            value = std::stod(text);
        } catch (const std::invalid_argument&) {
            reportError("Unable to parse float literal");
        }
        // std::out_of_range of a value beyond double ends the compile, as documented.
        token.kind = Token::Kind::FloatLiteral;
        token.floatValue = negative ? -value : value;
        finishToken(token);
        return token;
    }

    // The magnitude wraps modulo 2^64 and the sign is applied in unsigned arithmetic: "-5" gives
    // 2^64 - 5, read back as -5, and "-9223372036854775808" gives 2^63, which negates to itself
    // and reads as INT64_MIN.
    const uint64_t magnitude = static_cast<uint64_t>(parseIntegerLiteral(digits, base));
    token.kind = Token::Kind::IntegerLiteral;
    token.intValue = static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude);
    token.isNegative = negative;
    token.floatValue = static_cast<double>(token.intValue);
    finishToken(token);
    return token;
}

// Every byte between the quotes is kept as is: there are no escapes, line feeds are allowed, and
// the other quote may appear inside, so 'a"b' yields a"b. An unclosed string runs to end of input,
// where expectChar reports the missing quote.
Token Scanner::consumeString()
{
    Token token = startToken();
    if (at_end || (current != '"' && current != '\'')) {
        reportError("expected `\"` or `'`");
        return token;
    }
    const char quote = current;
    nextCh();
    while (!at_end && current != quote) {
        token.text += current;
        nextCh();
    }
    expectChar(quote);
    token.kind = Token::Kind::StringLiteral;
    finishToken(token);
    return token;
}

// On a mismatch the cursor does not move, so the caller goes on from the unexpected byte, which is
// 0 at end of input.
void Scanner::expectChar(int c)
{
    if (!at_end && current == static_cast<char>(c)) {
        nextCh();
        return;
    }
    reportError("Expected '" + std::to_string(c) + "', got '" + std::string(1, current) + "'");
}

// Only prints, neither throwing nor stopping, so scanning continues after every reported error.
void Scanner::reportError(const std::string& message) const
{
    std::cerr << "Error at line " << line << ", column " << column << ": " << message << "\n";
}

} // namespace Korvex3::CompilerParser
