#pragma once
/// The generic lexer under the VelmirIR scanner: reads bytes from a stream,
/// counts lines and columns and recognises names, number and string
/// literals, operators, comments and directive comments. Lexical errors are
/// one line on standard error ("Error at line L, column C: ..."), after which
/// scanning goes on with a usable token.

#include "Compiler/DebugCallTree.h"
#include "Compiler/Token.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace Korvex3::CompilerParser {

class Scanner {
public:
    /// Keeps the handles; line 1, column 0, no byte read yet, no keywords.
    Scanner(std::shared_ptr<std::istream> input, std::shared_ptr<KindStrings> kindStrings,
            std::shared_ptr<DebugCallTree> debugCallTree);
    virtual ~Scanner() = default;

    /// The next token. The base scanner returns the all-zero token (kind None).
    virtual Token next();

    /// Advances to the next byte: column + 1, and a line feed starts the next
    /// line at column 0. At the end of the input `current` is 0 and nothing
    /// more is read or counted.
    void nextCh()
    {
        // Fast path: a byte already in the stream buffer.
        if (!at_end && buffer && buffer->in_avail() > 0) {
            ++column;
            current = static_cast<char>(buffer->sbumpc());
            if (current == '\n') {
                ++line;
                column = 0;
            }
            return;
        }
        next_byte_slow();
    }
    /// The byte after `current` without consuming it; 0 once the input is exhausted.
    char peek() const;
    /// One byte of `input` as a signed char value, 0 at its end. Decodes nothing.
    static int readUtf8Codepoint(const std::shared_ptr<std::istream>& input);

    /// Skips blanks and comments; holds a token only for a directive comment
    /// (a line comment containing "i " or "o " followed by a digit: kinds 124, 125).
    std::optional<Token> consumeWhitespaceAndComments();
    /// The name starting at `current`: a keyword's kind, else Identifier.
    Token consumeName();
    /// Punctuation and operators by longest match; end of input gives Eof; an
    /// unknown byte is reported, consumed and gives kind None.
    Token consumeSpecialChars();
    /// An integer or float literal, with an optional leading '-' and the base
    /// prefixes 0b, 0x, 0o; '_' separates digits.
    Token consumeNumberLiteral();
    /// A string literal between two equal quote bytes; no escapes.
    Token consumeString();

    /// Whether `c` is a digit of `base` (2, 8, 10 or 16).
    static bool isValidDigit(unsigned char base, char c);
    /// The run of `base` digits at `current`, '_' skipped and not copied.
    std::string consumeNumberLiteral(unsigned char base);
    /// The digits folded left to right; wraps modulo 2^64; 0 for no digits.
    static int64_t parseIntegerLiteral(const std::string& digits, unsigned char base);
    /// Consumes `c` when it is current, else reports it missing and stays.
    void expectChar(int c);
    /// Writes "Error at line L, column C: <message>" to standard error.
    void reportError(const std::string& message) const;

    /// Whether every byte of the input has been read (a NUL byte is not the end).
    bool exhausted() const { return at_end; }

    std::shared_ptr<DebugCallTree> debugCallTree;
    std::shared_ptr<std::istream> input;
    std::shared_ptr<KindStrings> kindStrings;
    char current = 0;
    uint64_t line = 1;
    uint64_t column = 0;
    std::unordered_map<std::string, Token::Kind> keywords;

protected:
    /// A token of kind None starting and ending at the current position.
    Token startToken() const;
    /// Sets the end position of `token` to the current position.
    void finishToken(Token& token) const;

private:
    /// `nextCh` when the stream buffer holds no byte: refills it, or ends the input.
    void next_byte_slow();

    bool at_end = false;
    /// The input's stream buffer, read directly (the stream's own reads would check its state per byte).
    std::streambuf* buffer = nullptr;
};

} // namespace Korvex3::CompilerParser
