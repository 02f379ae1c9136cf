/*
 * Tests the VelmirIR scanner: token kinds, number values, token texts and positions, the lexical
 * errors it writes to standard error, repeated end of input, and how stream failures reach it.
 * scan_all builds a scanner over a string, captures standard error and calls next until the first
 * Eof, so each test checks the tokens and errors of a single pass. Most tests are case tables
 * checked in a loop with the case name attached. FailingBuffer sits behind a stream so that the
 * read after the first piece fails in a chosen way.
 */
#include "Compiler/VelmirIRScanner.h"
#include "Compiler/VelmirIRTokenHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <ios>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::CompilerParser;
using K = Token::Kind;

namespace scanner_test {

// One pass's result, so kinds, values and error text can be checked together.
struct Scanned {
    std::vector<Token> tokens; // up to and including the first Eof
    std::string errors;        // standard error while scanning
};

Scanned scan_all(const std::string& text)
{
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    ::testing::internal::CaptureStderr();
    CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istringstream>(text), helper.kindStrings,
                                              make_debug_call_tree("test"));
    Scanned out;
    // The guard caps a pass at 10000 tokens, so a scanner that never returned Eof ends the loop
    // instead of spinning forever.
    for (int guard = 0; guard < 10000; ++guard) {
        out.tokens.push_back(scanner.next());
        if (out.tokens.back().kind == K::Eof)
            break;
    }
    out.errors = ::testing::internal::GetCapturedStderr();
    return out;
}

std::vector<K> kinds_of(const std::string& text)
{
    std::vector<K> kinds;
    for (const auto& t : scan_all(text).tokens)
        kinds.push_back(t.kind);
    return kinds;
}

} // namespace scanner_test

using scanner_test::kinds_of;
using scanner_test::scan_all;

TEST(Scanner, KindSequences)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<K> kinds;
    };
    // The cases show the rules: keywords match case-sensitively; a minus followed directly by a
    // digit joins the number even after an identifier, while a minus followed by a dot or a space
    // stays an operator; operators take the longest match; a comment counts as a directive when
    // the pattern appears anywhere in it, so "// hi 2" counts, and the input pattern wins when
    // both appear; a digit outside the prefix's base starts a new literal; and a minus never takes
    // a base prefix, so "-0x10" splits after the zero.
    const Case cases[] = {
        {"gate statement", "H q[0]", {K::H, K::Q, K::LBracket, K::IntegerLiteral, K::RBracket, K::Eof}},
        {"angle list", "RX q[1],(PI/2)",
         {K::RX, K::Q, K::LBracket, K::IntegerLiteral, K::RBracket, K::Comma, K::LParen, K::PI, K::Slash,
          K::IntegerLiteral, K::RParen, K::Eof}},
        {"keywords are case-sensitive", "h", {K::Identifier, K::Eof}},
        {"both spellings of RPhi", "RPHI RPhi", {K::RPHI, K::RPHI, K::Eof}},
        {"minus before a digit starts a number", "a-1", {K::Identifier, K::IntegerLiteral, K::Eof}},
        {"spaced minus is an operator", "a - 1", {K::Identifier, K::Minus, K::IntegerLiteral, K::Eof}},
        {"minus before a dot number", "x-.5", {K::Identifier, K::Minus, K::FloatLiteral, K::Eof}},
        {"longest operator match", "<<= >>= **= ** -> -= ++ && || != == <= >=",
         {K::LeftShiftEquals, K::RightShiftEquals, K::DoubleAsteriskEquals, K::DoubleAsterisk, K::Arrow,
          K::MinusEquals, K::PlusPlus, K::DoubleAmpersand, K::DoublePipe, K::NotEquals, K::DoubleEquals,
          K::LessThanEquals, K::GreaterThanEquals, K::Eof}},
        {"single punctuation", "[]{}():;.,@~!%^& | = < > + * /",
         {K::LBracket, K::RBracket, K::LBrace, K::RBrace, K::LParen, K::RParen, K::Colon, K::Semicolon, K::Dot,
          K::Comma, K::At, K::Tilde, K::ExclamationPoint, K::Percent, K::Caret, K::Ampersand, K::Pipe, K::Equals,
          K::LessThan, K::GreaterThan, K::Plus, K::Asterisk, K::Slash, K::Eof}},
        {"ordinary comments are skipped", "H // qubit 2\n/* x */ X", {K::H, K::X, K::Eof}},
        {"directive comments", "// i 0 1 2\n// o 3\n// hi 2\n// go 3 steps",
         {K::DirectiveI, K::DirectiveO, K::DirectiveI, K::DirectiveO, K::Eof}},
        {"a comment matching both patterns is an input directive", "// o 1 i 2", {K::DirectiveI, K::Eof}},
        {"IntegerLiteral keyword", "IntegerLiteral FloatLiteral", {K::IntegerLiteral, K::FloatLiteral, K::Eof}},
        {"octal digit out of base ends the literal", "0o19", {K::IntegerLiteral, K::IntegerLiteral, K::Eof}},
        {"upper-case O is no prefix", "0O7", {K::IntegerLiteral, K::Identifier, K::Eof}},
        {"minus never takes a prefix", "-0x10", {K::IntegerLiteral, K::Identifier, K::Eof}},
        {"empty text", "", {K::Eof}},
    };
    // Each expected list includes the closing Eof, so an extra or missing token fails the case.
    for (const auto& c : cases)
        EXPECT_EQ(kinds_of(c.text), c.kinds) << c.what;
}

TEST(Scanner, NumberValues)
{
    struct Case {
        std::string text;
        K kind;
        int64_t int_value;
        double float_value;
        bool negative;
    };
    // intValue is set only for integers and isNegative only for negative integers; "-2.5" carries
    // its sign in floatValue alone. Underscores separate digits even right after a prefix, a
    // prefix with no digits gives 0, and an exponent with no digits leaves the mantissa unchanged.
    const Case cases[] = {
        {"0x1F", K::IntegerLiteral, 31, 31.0, false},
        {"0x1f", K::IntegerLiteral, 31, 31.0, false},
        {"0b101", K::IntegerLiteral, 5, 5.0, false},
        {"0o17", K::IntegerLiteral, 15, 15.0, false},
        {"1_000", K::IntegerLiteral, 1000, 1000.0, false},
        {"0x_ff", K::IntegerLiteral, 255, 255.0, false},
        {"-7", K::IntegerLiteral, -7, -7.0, true},
        {"-2.5", K::FloatLiteral, 0, -2.5, false},
        {"1e3", K::FloatLiteral, 0, 1000.0, false},
        {"1E3", K::FloatLiteral, 0, 1000.0, false},
        {"1.", K::FloatLiteral, 0, 1.0, false},
        {".25", K::FloatLiteral, 0, 0.25, false},
        {"1e", K::FloatLiteral, 0, 1.0, false},
        {"2.5e-1", K::FloatLiteral, 0, 0.25, false},
        {"0x", K::IntegerLiteral, 0, 0.0, false},
        // 2^64 + 5 wraps modulo 2^64.
        {"18446744073709551621", K::IntegerLiteral, 5, 5.0, false},
        {"-9223372036854775808", K::IntegerLiteral, INT64_MIN, -9223372036854775808.0, true},
    };
    for (const auto& c : cases) {
        const auto tokens = scan_all(c.text).tokens;
        ASSERT_GE(tokens.size(), 1u) << c.text;
        EXPECT_EQ(tokens[0].kind, c.kind) << c.text;
        EXPECT_EQ(tokens[0].intValue, c.int_value) << c.text;
        EXPECT_DOUBLE_EQ(tokens[0].floatValue, c.float_value) << c.text;
        EXPECT_EQ(tokens[0].isNegative, c.negative) << c.text;
    }
    // A second dot starts a new number, so "1.5.3" scans as 1.5, .3 and Eof.
    const auto split = scan_all("1.5.3").tokens;
    ASSERT_EQ(split.size(), 3u);
    EXPECT_DOUBLE_EQ(split[0].floatValue, 1.5);
    EXPECT_DOUBLE_EQ(split[1].floatValue, 0.3);
}

TEST(Scanner, LexicalErrorsAreReportedAndScanningGoesOn)
{
    struct Case {
        const char* what;
        std::string text;
        std::string errors;
        std::vector<K> kinds;
    };
    // Errors name a 1-based line and column, and characters are shown as numbers; the high byte
    // shows up negative, so the character is taken as a signed char. At end of input the "got"
    // character is a NUL byte, and the column is one past the last character. An unknown character
    // still yields a None token, and an unclosed block comment yields no token at all.
    const Case cases[] = {
        {"unknown character", "#", "Error at line 1, column 1: Unknown character '35'\n", {K::None, K::Eof}},
        {"high byte shows signed", "\xE4", "Error at line 1, column 1: Unknown character '-28'\n", {K::None, K::Eof}},
        {"minus after a prefix", "0x-5", "Error at line 1, column 3: Negative numbers are only allowed in base 10\n",
         {K::IntegerLiteral, K::Eof}},
        {"float after a prefix", "0x1.8", "Error at line 1, column 4: Float literals are only allowed in base 10\n",
         {K::FloatLiteral, K::Eof}},
        {"float text without a number",
         "0be1",
         "Error at line 1, column 3: Float literals are only allowed in base 10\n"
         "Error at line 1, column 5: Unable to parse float literal\n",
         {K::FloatLiteral, K::Eof}},
        {"unclosed block comment",
         "/* open",
         std::string("Error at line 1, column 8: Expected '42', got '") + '\0' + "'\n" +
             "Error at line 1, column 8: Expected '47', got '" + '\0' + "'\n",
         {K::Eof}},
        {"the opening star never closes a block comment",
         "/*/",
         std::string("Error at line 1, column 4: Expected '42', got '") + '\0' + "'\n" +
             "Error at line 1, column 4: Expected '47', got '" + '\0' + "'\n",
         {K::Eof}},
        {"unclosed string", "'abc", std::string("Error at line 1, column 5: Expected '39', got '") + '\0' + "'\n",
         {K::StringLiteral, K::Eof}},
    };
    for (const auto& c : cases) {
        const auto scanned = scan_all(c.text);
        EXPECT_EQ(scanned.errors, c.errors) << c.what;
        std::vector<K> kinds;
        for (const auto& t : scanned.tokens)
            kinds.push_back(t.kind);
        EXPECT_EQ(kinds, c.kinds) << c.what;
    }
    // Even after an error, the token carries the value read.
    EXPECT_DOUBLE_EQ(scan_all("0x-5").tokens[0].intValue, -5);
    EXPECT_DOUBLE_EQ(scan_all("0x1.8").tokens[0].floatValue, 1.8);
    // An unclosed string keeps the text read up to the end of input.
    EXPECT_EQ(scan_all("'abc").tokens[0].text, "abc");
}

TEST(Scanner, NulByteIsAnUnknownCharacterNotTheEnd)
{
    // A NUL byte inside the text is reported where it sits and scanning goes on, so the X after it
    // is still found.
    const auto scanned = scan_all(std::string("H\0X", 3));
    EXPECT_EQ(scanned.errors, "Error at line 1, column 2: Unknown character '0'\n");
    ASSERT_EQ(scanned.tokens.size(), 4u);
    EXPECT_EQ(scanned.tokens[0].kind, K::H);
    EXPECT_EQ(scanned.tokens[1].kind, K::None);
    EXPECT_EQ(scanned.tokens[2].kind, K::X);
    // Inside a string a NUL byte is text.
    const auto in_string = scan_all(std::string("'a\0b'", 5));
    EXPECT_EQ(in_string.errors, "");
    EXPECT_EQ(in_string.tokens[0].text, std::string("a\0b", 3));
}

TEST(Scanner, TextsAndPositions)
{
    // Lines and columns are 1-based and endColumn is one past the last character, so QINIT spans
    // columns 1 to 5 and ends at 6. An integer token has empty text. A string keeps its text
    // without the quotes, and a double-quoted string may hold a single quote.
    const auto tokens = scan_all("QINIT 2\nH q[0] 'two words' \"it's\"").tokens;
    ASSERT_EQ(tokens.size(), 10u);
    EXPECT_EQ(tokens[0].text, "QINIT");
    EXPECT_EQ(tokens[0].startLine, 1u);
    EXPECT_EQ(tokens[0].startColumn, 1u);
    EXPECT_EQ(tokens[0].endColumn, 6u);
    EXPECT_EQ(tokens[1].startLine, 1u);
    EXPECT_EQ(tokens[1].startColumn, 7u);
    EXPECT_EQ(tokens[1].intValue, 2);
    EXPECT_TRUE(tokens[1].text.empty());
    EXPECT_EQ(tokens[2].text, "H");
    EXPECT_EQ(tokens[2].startLine, 2u);
    EXPECT_EQ(tokens[2].startColumn, 1u);
    EXPECT_EQ(tokens[7].text, "two words");
    EXPECT_EQ(tokens[8].text, "it's");
    EXPECT_EQ(tokens[8].kind, K::StringLiteral);

    // A directive's text is the comment without its line feed, though its end position lies past
    // that line feed.
    const auto directive = scan_all("X // i 0 1\nY").tokens;
    ASSERT_EQ(directive.size(), 4u);
    EXPECT_EQ(directive[1].text, "// i 0 1");
    EXPECT_EQ(directive[1].startColumn, 3u);
    EXPECT_EQ(directive[1].endLine, 2u);
    EXPECT_EQ(directive[1].endColumn, 1u); // after the consumed line feed, on the Y
}

TEST(Scanner, EndOfInputRepeatsAndBaseScannerGivesEmptyTokens)
{
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istringstream>("H"), helper.kindStrings,
                                              make_debug_call_tree("t"));
    EXPECT_EQ(scanner.next().kind, K::H);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(scanner.next().kind, K::Eof);
    // At end of input current is 0, and each further next gives Eof again.
    EXPECT_EQ(scanner.current, 0);

    Scanner base(std::make_shared<std::istringstream>("H"), helper.kindStrings, make_debug_call_tree("t"));
    const Token empty = base.next();
    EXPECT_EQ(empty.kind, K::None);
    EXPECT_EQ(empty.startLine, 0u);
    EXPECT_TRUE(empty.text.empty());
    EXPECT_EQ(scanner.keywords.size(), 68u);
}

namespace scanner_test {

/// Hands out `text` in one piece, then calls `fail` on the next read.
class FailingBuffer : public std::streambuf {
public:
    FailingBuffer(std::string text, std::function<void()> fail) : m_text(std::move(text)), m_fail(std::move(fail)) {}

protected:
    // The first call exposes the whole text as the get area and returns its first character, so
    // m_text must not be empty; every later call runs m_fail before reporting end of file.
    int_type underflow() override
    {
        if (!m_given) {
            m_given = true;
            setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
            return traits_type::to_int_type(m_text[0]);
        }
        // When m_fail throws, the exception leaves underflow and goes to the stream that is
        // reading from this buffer.
        m_fail();
        return traits_type::eof();
    }

private:
    std::string m_text;
    std::function<void()> m_fail;
    bool m_given = false;
};

} // namespace scanner_test

TEST(Scanner, ReadErrorsEndTheInputButRunningOutOfMemoryDoesNot)
{
    // A read error ends the text, as a formatted read would; running out of memory
    // while the buffer refills must not pass the text read so far off as the whole.
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool propagates;
    };
    const Case cases[] = {
        {"a read error", [] { throw std::ios_base::failure("read error"); }, false},
        {"no memory for the buffer", [] { throw std::bad_alloc(); }, true},
    };
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is declared before the scanner's stream so it outlives every read the scanner
        // makes in this iteration.
        scanner_test::FailingBuffer buffer("H X", c.fail);
        CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istream>(&buffer), helper.kindStrings,
                                                  make_debug_call_tree("t"));
        EXPECT_EQ(scanner.next().kind, K::H);
        if (c.propagates) {
            // Either of the two calls may reach the failing refill, so both sit in one block; the
            // bad_alloc must come out of next rather than end the text.
            EXPECT_THROW(
                {
                    scanner.next();
                    scanner.next();
                },
                std::bad_alloc);
            continue;
        }
        // A read error acts like end of input: X is still scanned from the first piece, then Eof.
        EXPECT_EQ(scanner.next().kind, K::X);
        EXPECT_EQ(scanner.next().kind, K::Eof);
    }
}

TEST(Scanner, HelperFunctions)
{
    // A base outside 2, 8, 10 and 16 accepts no digit, as the base-3 check shows; hex accepts
    // upper-case letters.
    EXPECT_TRUE(Scanner::isValidDigit(2, '1'));
    EXPECT_FALSE(Scanner::isValidDigit(2, '2'));
    EXPECT_TRUE(Scanner::isValidDigit(8, '7'));
    EXPECT_FALSE(Scanner::isValidDigit(8, '8'));
    EXPECT_TRUE(Scanner::isValidDigit(16, 'F'));
    EXPECT_FALSE(Scanner::isValidDigit(16, 'g'));
    EXPECT_FALSE(Scanner::isValidDigit(3, '1'));
    EXPECT_EQ(Scanner::parseIntegerLiteral("ff", 16), 255);
    // Empty digit text parses to 0, matching the bare "0x" case.
    EXPECT_EQ(Scanner::parseIntegerLiteral("", 10), 0);
    auto stream = std::make_shared<std::istringstream>("\xE4");
    // The high byte comes back as a negative number, the same value the unknown-character error
    // shows, and the next read at end of stream gives 0.
    EXPECT_EQ(Scanner::readUtf8Codepoint(stream), -28);
    EXPECT_EQ(Scanner::readUtf8Codepoint(stream), 0);
}

TEST(Scanner, StringRecogniserOnAnotherByteAndExpectChar)
{
    CompilerVelmirIR::VelmirIRTokenHelper helper;
    CompilerVelmirIR::VelmirIRScanner scanner(std::make_shared<std::istringstream>("x'"), helper.kindStrings,
                                              make_debug_call_tree("t"));
    ::testing::internal::CaptureStderr();
    // Neither the string recogniser nor a failed expectChar consumes input: each only writes an
    // error, and current stays on 'x'.
    const Token none = scanner.consumeString();
    scanner.expectChar('y');
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(none.kind, K::None);
    EXPECT_EQ(scanner.current, 'x'); // nothing consumed
    EXPECT_EQ(errors, "Error at line 1, column 1: expected `\"` or `'`\nError at line 1, column 1: Expected '121', "
                      "got 'x'\n");
    // A matching expectChar advances, so current moves on to the quote.
    scanner.expectChar('x');
    EXPECT_EQ(scanner.current, '\'');
}
