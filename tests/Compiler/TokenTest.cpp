/*
 * Checks how compiler tokens become display text through the kind-to-string table held by a
 * VelmirIR token helper. One test checks exactly which enum values from 0 to 200 have text. The
 * next pins the exception and stdout line for a kind without text. The last checks describeToken's
 * formatting.
 */
#include "Compiler/Token.h"
#include "Compiler/VelmirIRTokenHelper.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::CompilerParser;
using K = Token::Kind;

TEST(TokenKindTexts, DisplayTableCoversTheDocumentedKinds)
{
    const CompilerVelmirIR::VelmirIRTokenHelper helper;
    // The table is borrowed from the helper, which must outlive every lookup below.
    const KindStrings& table = *helper.kindStrings;
    auto has_text = [&](int kind) { return table.count(static_cast<K>(kind)) == 1; };
    for (int kind = 0; kind <= 200; ++kind) {
        // 121 values have text in all (1 + 48 + 4 + 3 + 61 + 4); gaps such as 102..109, 114 and
        // 187..188 must have none.
        const bool expected = kind == 0 || (kind >= 54 && kind <= 101) || (kind >= 110 && kind <= 113) ||
                              (kind >= 115 && kind <= 117) || (kind >= 126 && kind <= 186) ||
                              (kind >= 189 && kind <= 192);
        EXPECT_EQ(has_text(kind), expected) << kind;
    }
    // Display text need not match the enum name: MEASURE shows as MEASURE_KEY and Backslash as one
    // backslash character.
    EXPECT_EQ(Token::kindToString(K::Eof, table), "EOF");
    EXPECT_EQ(Token::kindToString(K::MEASURE, table), "MEASURE_KEY");
    EXPECT_EQ(Token::kindToString(K::RPHI, table), "RPhi");
    EXPECT_EQ(Token::kindToString(K::IntegerLiteral, table), "Integer_Literal");
    EXPECT_EQ(Token::kindToString(K::Backslash, table), "\\");
}

TEST(TokenKindTexts, KindWithoutTextFailsWithTheFloatLiteralLine)
{
    const CompilerVelmirIR::VelmirIRTokenHelper helper;
    ::testing::internal::CaptureStdout();
    // StdGate, enum value 7 per the message, has no entry, so the lookup throws instead of
    // returning empty text.
    Korvex3::testing::expect_throw_message<std::runtime_error>(
        [&] { Token::kindToString(K::StdGate, *helper.kindStrings); },
        "Error: CompilerParser::Token::kindToString | The kind is without string. The kind's enum val is 7");
    // The failing lookup also writes this fixed FloatLiteral line to stdout; capturing keeps it
    // out of the test log and pins its text.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "int(Kind::FloatLiteral):117\n");
}

TEST(TokenKindTexts, DescribeToken)
{
    const CompilerVelmirIR::VelmirIRTokenHelper helper;
    auto make = [](K kind, std::string text = {}, int64_t i = 0, double f = 0) {
        Token t;
        t.kind = kind;
        t.text = std::move(text);
        t.intValue = i;
        t.floatValue = f;
        return t;
    };
    struct Case {
        Token token;
        std::string text;
    };
    // Identifiers, strings and numbers append a payload in parentheses: the text, the quoted text,
    // the integer, or the float at six significant digits (3.14159265 prints as 3.14159). Comma,
    // VelmirIR and None print bare text.
    const Case cases[] = {
        {make(K::Identifier, "foo"), "Identifier (foo)"},
        {make(K::StringLiteral, "a b"), "StringLiteral (\"a b\")"},
        {make(K::IntegerLiteral, "", -3), "Integer_Literal (-3)"},
        {make(K::FloatLiteral, "", 0, 3.14159265), "FloatLiteral (3.14159)"},
        {make(K::Comma), ","},
        {make(K::VelmirIR, "velmirir"), "velmirir"},
        {make(K::None), "None"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeToken(c.token, *helper.kindStrings), c.text);
    ::testing::internal::CaptureStdout();
    // A kind missing from the table makes describeToken fail the same way, with the same stdout
    // line.
    EXPECT_THROW(describeToken(make(K::DirectiveI, "// i 1"), *helper.kindStrings), std::runtime_error);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "int(Kind::FloatLiteral):117\n");
}
