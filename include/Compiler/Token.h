#pragma once
/// Tokens of the VelmirIR reader: the token-kind numbers, the token record,
/// and the display texts by which messages name kinds and tokens.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Korvex3::CompilerParser {

struct Token {
    /// Token kinds. The numbers are fixed: the statement parser classifies gate
    /// keywords by value ranges, and messages print them. Kinds 1 to 51 and 109
    /// belong to the standard-language statement slots, which the VelmirIR
    /// scanner never produces.
    enum class Kind : int32_t {
        None = 0,
        // Standard-language keywords (no display text).
        StdVersion = 1,
        StdGate = 7,
        StdOpaque = 8,
        StdIf = 14,
        StdElse = 15,
        StdGPhase = 41,
        StdInv = 42,
        StdPow = 43,
        StdCtrl = 44,
        StdNegCtrl = 45,
        StdReset = 49,
        StdMeasure = 50,
        StdBarrier = 51,
        True = 52,
        False = 53,
        // Punctuation and operators.
        LBracket = 54,
        RBracket = 55,
        LBrace = 56,
        RBrace = 57,
        LParen = 58,
        RParen = 59,
        Colon = 60,
        Semicolon = 61,
        Eof = 62,
        Dot = 63,
        Comma = 64,
        Equals = 65,
        Arrow = 66,
        Plus = 67,
        PlusPlus = 68,
        Minus = 69,
        Asterisk = 70,
        DoubleAsterisk = 71,
        Slash = 72,
        Percent = 73,
        Pipe = 74,
        DoublePipe = 75,
        Ampersand = 76,
        DoubleAmpersand = 77,
        Caret = 78,
        At = 79,
        Tilde = 80,
        ExclamationPoint = 81,
        DoubleEquals = 82,
        NotEquals = 83,
        PlusEquals = 84,
        MinusEquals = 85,
        AsteriskEquals = 86,
        SlashEquals = 87,
        AmpersandEquals = 88,
        PipeEquals = 89,
        TildeEquals = 90,
        CaretEquals = 91,
        LeftShiftEquals = 92,
        RightShiftEquals = 93,
        PercentEquals = 94,
        DoubleAsteriskEquals = 95,
        LessThan = 96,
        LessThanEquals = 97,
        GreaterThan = 98,
        GreaterThanEquals = 99,
        LeftShift = 100,
        RightShift = 101,
        StdS = 109,
        DoubleQuote = 110,
        SingleQuote = 111,
        Backslash = 112,
        Identifier = 113,
        StringLiteral = 115,
        IntegerLiteral = 116,
        FloatLiteral = 117,
        // Functions of the expression grammar (no recogniser produces them).
        Sin = 118,
        Cos = 119,
        Tan = 120,
        Exp = 121,
        Ln = 122,
        Sqrt = 123,
        // Line comments that carry a qubit directive ("i 0 1", "o 3").
        DirectiveI = 124,
        DirectiveO = 125,
        // VelmirIR keywords.
        VelmirIR = 126,
        Include = 127,
        PI = 128,
        QINIT = 129,
        CREG = 130,
        Q = 131,
        C = 132,
        BARRIER = 133,
        QGATE = 134,
        ENDQGATE = 135,
        ECHO = 136,
        H = 137,
        X = 138,
        NOT = 139,
        P = 140,
        T = 141,
        S = 142,
        Y = 143,
        Z = 144,
        X1 = 145,
        Y1 = 146,
        Z1 = 147,
        I = 148,
        U2 = 149,
        RPHI = 150,
        U3 = 151,
        U4 = 152,
        RX = 153,
        RY = 154,
        RZ = 155,
        CRX = 156,
        CRY = 157,
        CRZ = 158,
        U1 = 159,
        CNOT = 160,
        CZ = 161,
        CU = 162,
        ISWAP = 163,
        SQISWAP = 164,
        SWAP = 165,
        ISWAPTHETA = 166,
        CR = 167,
        CP = 168,
        RXX = 169,
        RYY = 170,
        RZZ = 171,
        RZX = 172,
        IDLE = 173,
        TOFFOLI = 174,
        DAGGER = 175,
        ENDDAGGER = 176,
        CONTROL = 177,
        ENDCONTROL = 178,
        QIF = 179,
        QELSEIF = 180,
        QELSE = 181,
        QENDIF = 182,
        QWHILE = 183,
        QENDWHILE = 184,
        MEASURE = 185,
        RESET = 186,
        REALEXP = 189,
        LineCommentMark = 190,
        BlockCommentOpen = 191,
        BlockCommentClose = 192,
    };

    Kind kind = Kind::None;
    /// Position of the token's first byte (lines from 1, the first byte of a line is column 1).
    uint64_t startLine = 0;
    uint64_t startColumn = 0;
    /// Scanner position after the token's last byte.
    uint64_t endLine = 0;
    uint64_t endColumn = 0;
    /// Integer literal value (negated when written with a minus sign), else 0.
    int64_t intValue = 0;
    /// Float literal value; for an integer literal its value as a double; else 0.
    double floatValue = 0.0;
    /// Set only for an integer literal read with a minus sign.
    bool isNegative = false;
    /// Name or literal as written; string contents without quotes; a directive's comment text.
    std::string text;

    /// The display text of `kind` in `table`. A kind without one writes
    /// "int(Kind::FloatLiteral):117" to standard output and throws
    /// `std::runtime_error` naming the kind's number.
    static std::string kindToString(Kind kind, const std::unordered_map<Kind, std::string>& table);
};

/// Kind number to display text, shared by the scanner and the parsers of one compile.
using KindStrings = std::unordered_map<Token::Kind, std::string>;

/// A token for messages and gate names: the kind's display text, followed by
/// " (text)" for identifiers and directives, " (\"text\")" for strings and
/// " (value)" for number literals.
std::string describeToken(const Token& token, const KindStrings& table);

/// The kind's number, as messages print it.
inline int32_t kind_number(Token::Kind kind)
{
    return static_cast<int32_t>(kind);
}

} // namespace Korvex3::CompilerParser
