/*
 * Stores a user-defined gate and turns its body into concrete operations. Callers bind the gate's
 * formal qubit and angle names by position. resolve_operations then maps each operation's qubit
 * names through the qubit bindings. For each angle text it replaces bound angle names with their
 * values, then parses and evaluates the result to a double. built_in_names holds the gate names
 * the compiler already provides, in the spellings it accepts.
 */
#include "Compiler/CustomGate.h"
#include "Compiler/VelmirIRExpressionParser.h"
#include "Compiler/VelmirIRScanner.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::Token;

namespace {

// Made as the library loads, so no fork finds it half made.
const auto g_no_texts = std::make_shared<CompilerParser::KindStrings>();

} // namespace

const std::set<std::string>& CustomGate::built_in_names()
{
    static const std::set<std::string> names = {
        "H",     "T",     "S",          "X",           "Y",        "Z",          "I",       "X1",     "Y1",
        "Z1",    "P",     "PHASE",      "RX",          "RY",       "RZ",         "U0",      "U1",     "U2",
        "U3",    "U4",    "CZ",         "CNOT",        "CX",       "SWAP",       "ISWAP",   "CP",     "CU",
        "RXX",   "RYY",   "RZZ",        "RZX",         "TOFFOLI",  "CCX",        "SDG",     "SX",     "SXDG",
        "SXdg",  "sxdg",  "DCX",        "CS",          "cs",       "CSDG",       "CSdg",    "CCZ",    "ECR",
        "R",     "XXMinusYY", "xx_minus_yy", "XXPlusYY", "xx_plus_yy", "r",      "ecr",     "ccz",    "csdg",
        "dcx",   "sx",    "sdg",        "h",           "t",        "s",          "x",       "y",      "z",
        "i",     "id",    "x1",         "y1",          "z1",       "p",          "phase",   "rx",     "ry",
        "rz",    "u0",    "u1",         "u2",          "u3",       "u4",         "cz",      "cnot",   "cx",
        "swap",  "iswap", "cp",         "rxx",         "ryy",      "rzz",        "rzx",     "toffoli", "ccx",
        "cu",    "v",     "V",          "W",           "w",        "CH",         "ch",      "crx",    "cry",
        "crz",   "CRX",   "CRY",        "CRZ",         "CSWAP",    "cswap",      "CSX",     "csx",    "CU1",
        "cu1",   "CU3",   "cu3",        "cphase",      "CPHASE",   "CY",         "C3X",     "C3SQRTX", "cy",
        "c3x",   "c3sqrtx", "C4X",      "c4x",         "RC3X",     "RCCX",       "rc3x",    "rccx",   "TDG",
        "Sdg",   "tdg",   "Tdg",
    };
    return names;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_built_in_names_made_before_fork = make_before_fork([] { CustomGate::built_in_names(); });

void CustomGate::clear()
{
    name.clear();
    qubit_names.clear();
    angle_names.clear();
    angle_table.clear();
    qubit_table.clear();
    operations.clear();
}

void CustomGate::bind_qubits(const std::vector<size_t>& qubits)
{
    // Binding is positional and stops at the shorter list: names {a, b} with qubits {4} set a = 4
    // and leave b as it was.
    for (size_t i = 0; i < qubit_names.size() && i < qubits.size(); ++i)
        qubit_table[qubit_names[i]] = qubits[i];
}

void CustomGate::bind_params(const std::vector<double>& values)
{
    // Same positional rule for angle names and their values.
    for (size_t i = 0; i < angle_names.size() && i < values.size(); ++i)
        angle_table[angle_names[i]] = values[i];
}

std::string CustomGate::substitute_params(const std::string& text) const
{
    // With no angle bound there is nothing to replace.
    if (angle_table.empty())
        return text;
    // Tokens are found by the language's own scanner, so a name inside a
    // number literal ("1e5") or a longer name ("theta" for "t") is left alone.
    VelmirIRScanner scanner(std::make_shared<std::istringstream>(text), g_no_texts, nullptr);
    // Byte offset at which each line starts; for "a\nb" it is {0, 2}.
    std::vector<size_t> line_starts{0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            line_starts.push_back(i + 1);
    }
    // The first byte of a line has column 1; an end at column 0 is the line feed before it.
    auto offset_of = [&](uint64_t line, uint64_t column) { return line_starts[line - 1] + column - 1; };

    std::string out;
    size_t copied = 0;
    for (Token token = scanner.next(); token.kind != Token::Kind::Eof; token = scanner.next()) {
        if (token.kind != Token::Kind::Identifier)
            continue;
        const auto bound = angle_table.find(token.text);
        if (bound == angle_table.end())
            continue;
        // The bytes from begin up to end are the token's text and are the part replaced.
        const size_t begin = offset_of(token.startLine, token.startColumn);
        const size_t end = offset_of(token.endLine, token.endColumn);
        std::ostringstream value;
        // Seventeen significant digits let a double's value be read back unchanged.
        value << std::setprecision(17) << bound->second;
        out.append(text, copied, begin - copied);
        // Parentheses keep the value one operand: "2-t" with t = -1 becomes "2-(-1)", not "2--1".
        out += '(';
        out += value.str();
        out += ')';
        copied = end;
    }
    // Copies what follows the last replaced name, or the whole text if none matched.
    out.append(text, copied, std::string::npos);
    return out;
}

void CustomGate::resolve_operations(const std::shared_ptr<CompilerParser::KindStrings>& token_helper)
{
    for (CustomGateOperation& operation : operations) {
        // Qubit names are looked up in the bindings made by bind_qubits, so binding must come
        // first.
        for (const std::string& qubit : operation.qubit_names)
            operation.resolved_qubits.push_back(qubit_table[qubit]);
        for (const std::string& angle : operation.angle_texts) {
            // Each angle text gets its own parser over the substituted text, with a fresh debug
            // tree.
            CompilerParser::VelmirIRExpressionParser parser(
                std::make_shared<std::istringstream>(substitute_params(angle)), token_helper,
                make_debug_call_tree("VelmirIR Expression Parse"), true);
            // Scans until the current token's kind is other than None, so parseExpression starts
            // on a real token.
            while (parser.current().kind == Token::Kind::None)
                parser.scan();
            const CompilerParser::ExpressionPtr expression = parser.parseExpression();
            // The whole text is the angle: "2-t" must not stop after the 2.
            parser.expect(Token::Kind::Eof);
            // Evaluated as a double; a name left unbound reaches IdentifierExpression::getFP,
            // which accepts only pi and PI and throws otherwise.
            operation.resolved_angles.push_back(expression->getFP());
        }
    }
}

void CustomGate::print() const
{
    std::cout << "Custom Gate: " << name << std::endl;
    for (const auto& [qubit, index] : qubit_table)
        std::cout << "Qbit Params: " << qubit << "=" << index << "\n";
    for (const auto& [angle, value] : angle_table)
        std::cout << "Gate Params: " << angle << "=" << value << "\n";
    for (const CustomGateOperation& operation : operations) {
        std::cout << "\nGate Operations: " << "\n" << "\t" << operation.name << " ";
        for (size_t q : operation.resolved_qubits)
            std::cout << q << ",";
        for (double v : operation.resolved_angles)
            std::cout << v << ",";
    }
    std::cout << "\n";
}

} // namespace Korvex3::CompilerVelmirIR
