// Built-in gate statements: the gate keywords, their statement forms and the
// qubit operand forms shared by every statement.

#include "Compiler/IRQProgNodeCollectorParser.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::Token;
using K = Token::Kind;

namespace {

/// A missing index of the parameterised single-qubit forms: every declared qubit.
constexpr size_t kEveryQubit = std::numeric_limits<size_t>::max();

// Linear search; the lists are short and fixed.
bool one_of(K kind, std::initializer_list<K> kinds)
{
    for (K k : kinds) {
        if (k == kind)
            return true;
    }
    return false;
}

} // namespace

bool IRQProgNodeCollectorParser::is_single_gate_without_parameter(Token::Kind kind) const
{
    return one_of(kind, {K::H, K::X, K::T, K::S, K::Y, K::Z, K::X1, K::Y1, K::Z1, K::I});
}

bool IRQProgNodeCollectorParser::is_single_gate_with_one_parameter(Token::Kind kind) const
{
    return one_of(kind, {K::P, K::RX, K::RY, K::RZ, K::U1, K::IDLE});
}

bool IRQProgNodeCollectorParser::is_single_gate_with_two_parameter(Token::Kind kind) const
{
    return one_of(kind, {K::U2, K::RPHI});
}

bool IRQProgNodeCollectorParser::is_single_gate_with_three_parameter(Token::Kind kind) const
{
    return kind == K::U3;
}

bool IRQProgNodeCollectorParser::is_single_gate_with_four_parameter(Token::Kind kind) const
{
    return kind == K::U4;
}

bool IRQProgNodeCollectorParser::is_double_gate_without_parameter(Token::Kind kind) const
{
    return one_of(kind, {K::CNOT, K::CZ, K::ISWAP, K::SQISWAP, K::SWAP});
}

bool IRQProgNodeCollectorParser::is_double_gate_with_one_parameter(Token::Kind kind) const
{
    // CU is kept out of this list but is read by the same parser through
    // `parse_double_gate_with_four_parameter`.
    return one_of(kind, {K::CRX, K::CRY, K::CRZ, K::ISWAPTHETA, K::CR, K::CP, K::RXX, K::RYY, K::RZZ, K::RZX});
}

bool IRQProgNodeCollectorParser::is_double_gate_with_four_parameter(Token::Kind kind) const
{
    return kind == K::CU;
}

bool IRQProgNodeCollectorParser::is_triple_gate_without_parameter(Token::Kind kind) const
{
    return kind == K::TOFFOLI;
}

// Relies on the token-kind numbering: every kind numbered from ECHO to TOFFOLI counts as a
// built-in gate except NOT.
bool IRQProgNodeCollectorParser::is_gate_built_in(Token::Kind kind) const
{
    const int32_t n = CompilerParser::kind_number(kind);
    return n >= CompilerParser::kind_number(K::ECHO) && n <= CompilerParser::kind_number(K::TOFFOLI) && kind != K::NOT;
}

bool IRQProgNodeCollectorParser::is_StandardGateType(Token::Kind kind) const
{
    return one_of(kind, {K::ECHO, K::H,    K::X,    K::NOT, K::T,    K::S,     K::Y,       K::Z,    K::X1,  K::Y1,
                         K::Z1,   K::I,    K::U2,   K::RPHI, K::U3,  K::U4,    K::RX,      K::RY,   K::RZ,  K::U1,
                         K::CNOT, K::CZ,   K::CU,   K::ISWAP, K::SQISWAP, K::SWAP, K::CR, K::CP,   K::TOFFOLI});
}

// The kind tests come first, so a built-in keyword wins over a QGATE of the same text. When
// nothing matches, this returns false without consuming a token.
bool IRQProgNodeCollectorParser::try_parse_quantum_gate_declaration()
{
    const K kind = currentKind();
    if (is_single_gate_without_parameter(kind))
        return parse_single_gate_without_parameter();
    if (is_single_gate_with_one_parameter(kind))
        return parse_single_gate_with_one_parameter();
    if (kind == K::ECHO)
        return parse_echo_gate();
    if (is_single_gate_with_two_parameter(kind))
        return parse_single_gate_with_two_parameter();
    if (is_single_gate_with_three_parameter(kind))
        return parse_single_gate_with_three_parameter();
    if (is_single_gate_with_four_parameter(kind))
        return parse_single_gate_with_four_parameter();
    if (is_double_gate_with_one_parameter(kind))
        return parse_double_gate_with_one_parameter();
    if (is_double_gate_without_parameter(kind))
        return parse_double_gate_without_parameter();
    if (is_double_gate_with_four_parameter(kind))
        return parse_double_gate_with_four_parameter();
    if (is_triple_gate_without_parameter(kind))
        return parse_triple_gate_without_parameter();
    if (custom_gates.count(currentRef().text) != 0)
        return parse_custom_gate_call_statement();
    return false;
}

// Reads a bracketed index. "[5]" takes the fast path; any other form, such as "[i+1]", is
// evaluated as an expression and read as unsigned.
size_t IRQProgNodeCollectorParser::parse_index()
{
    consume(K::LBracket);
    // A lone integer literal, the common case, needs no expression tree: its
    // unsigned value is the literal's bits, as the tree would give.
    if (currentKind() == K::IntegerLiteral && peek_kind() == K::RBracket) {
        const auto value = static_cast<uint64_t>(currentRef().intValue);
        // Two scans: the literal, then the ']'.
        scan();
        scan();
        return value;
    }
    const CompilerParser::ExpressionPtr index = parseExpression();
    consume(K::RBracket);
    return index->getUInt();
}

// The fast path applies only when the literal is directly followed by ')' or ','; anything longer
// goes through the expression and its finiteness check.
double IRQProgNodeCollectorParser::parse_angle()
{
    // A lone number literal needs no expression tree; its double is the tree's value.
    const K kind = currentKind();
    if ((kind == K::IntegerLiteral || kind == K::FloatLiteral) &&
        (peek_kind() == K::RParen || peek_kind() == K::Comma)) {
        const double value = currentRef().floatValue;
        scan();
        return value;
    }
    const uint64_t line = currentRef().startLine;
    const uint64_t column = currentRef().startColumn;
    const double value = parseExpression()->getFP();
    // An overflowing expression gives inf or nan, which no gate can use and no writer can write back.
    if (!std::isfinite(value))
        non_finite_angle("Angle", value, line, column);
    return value;
}

// The error needs a position only, so a token is built holding just the line and column. For
// example, -inf gives "Angle is not a finite number: -inf.".
void IRQProgNodeCollectorParser::non_finite_angle(const std::string& prefix, double value, uint64_t line,
                                                  uint64_t column)
{
    Token at;
    at.startLine = line;
    at.startColumn = column;
    const char* text = std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    error(at, prefix + " is not a finite number: " + text + ".");
}

// TOFFOLI and the parameterless two-qubit gates each have their own text; every other kind gets
// the general two-qubit text.
const char* IRQProgNodeCollectorParser::repeated_qubits_message(Token::Kind kind)
{
    if (kind == K::TOFFOLI)
        return "qbit idxs of triple gate should be different. Here, there are same.";
    if (one_of(kind, {K::CNOT, K::CZ, K::ISWAP, K::SQISWAP, K::SWAP}))
        return "parse_double_gate_without_parameter: qbit idxs of double gate should be different. Here, there are "
               "same.Exit.";
    return "qbit idxs of double gate should be different. Here, there are same.Exit.";
}

size_t IRQProgNodeCollectorParser::parse_qbit_index()
{
    consume(K::Q);
    return parse_index();
}

// Adds `entries` to the running total for the whole program and checks it against the limit,
// reporting at the previous token.
void IRQProgNodeCollectorParser::count_whole_register(size_t entries)
{
    count_within_limit(register_expansion, entries, kMaxRegisterExpansion, contexts.back().previous_token,
                       "Whole-register operands", "qubits and bits in one program");
}

// Called after `q` is consumed. `q[i]` appends i; a bare `q` appends every qubit in order, for
// example 0, 1, 2, 3 with four declared qubits, after that count is charged to the register limit.
void IRQProgNodeCollectorParser::append_qubit_operand(std::vector<size_t>& qubits)
{
    if (const std::optional<size_t> index = whole_register_or_index()) {
        qubits.push_back(*index);
        return;
    }
    const size_t count = collector.get_qubits_size();
    for (size_t q = 0; q < count; ++q)
        qubits.push_back(q);
}

// With `kEveryQubit`, one gate is added per declared qubit, each with the same parameters.
void IRQProgNodeCollectorParser::add_single_qubit_gates(const std::string& name, size_t index,
                                                        const std::vector<double>& params)
{
    if (index != kEveryQubit) {
        collector.add_qgate(name, {index}, params);
        return;
    }
    const size_t count = collector.get_qubits_size();
    for (size_t q = 0; q < count; ++q)
        collector.add_qgate(name, {q}, params);
}

// An empty result means a bare `q`, and it has already been charged to the whole-register limit.
std::optional<size_t> IRQProgNodeCollectorParser::whole_register_or_index()
{
    if (currentKind() == K::LBracket)
        return parse_index();
    count_whole_register(collector.get_qubits_size());
    return std::nullopt;
}

// Reads exactly `count` comma-separated angles inside parentheses, such as "(a, b, c)" for 3; a
// different count fails at the next `consume`.
std::vector<double> IRQProgNodeCollectorParser::parse_parenthesised_params(size_t count)
{
    std::vector<double> values;
    consume(K::LParen);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            consume(K::Comma);
        values.push_back(parse_angle());
    }
    consume(K::RParen);
    return values;
}

// "H q[0], q[2]" adds two gates. A bare `q` in first place ends the statement after covering every
// qubit, while a later bare `q` expands in place and the list goes on.
bool IRQProgNodeCollectorParser::parse_single_gate_without_parameter()
{
    const std::string name = Token::kindToString(currentKind(), kindStrings());
    scan();
    consume(K::Q);
    const std::optional<size_t> first = whole_register_or_index();
    if (!first) {
        // A bare q ends the statement.
        add_single_qubit_gates(name, kEveryQubit, {});
        return true;
    }
    collector.add_qgate(name, {*first}, {});
    while (currentKind() == K::Comma) {
        scan();
        consume(K::Q);
        if (const std::optional<size_t> index = whole_register_or_index())
            collector.add_qgate(name, {*index}, {});
        else
            add_single_qubit_gates(name, kEveryQubit, {});
    }
    return true;
}

// The angle follows a comma, with or without its own parentheses: "RX q[1], 0.5" and "RX q[1],
// (0.5)" read alike. A bare `q` applies the gate to every qubit.
bool IRQProgNodeCollectorParser::parse_single_gate_with_one_parameter()
{
    const std::string name = Token::kindToString(currentKind(), kindStrings());
    scan();
    consume(K::Q);
    const size_t index = whole_register_or_index().value_or(kEveryQubit);
    consume(K::Comma);
    const bool parenthesised = currentKind() == K::LParen;
    if (parenthesised)
        consume(K::LParen);
    const double value = parse_angle();
    if (parenthesised)
        consume(K::RParen);
    add_single_qubit_gates(name, index, {value});
    return true;
}

namespace {

/// Number of parameters of the two-, three- and four-parameter single-qubit forms.
size_t single_gate_param_count(K kind)
{
    // The default of 2 covers U2 and RPHI.
    switch (kind) {
    case K::U3: return 3;
    case K::U4: return 4;
    default: return 2;
    }
}

} // namespace

// Shared by the two-, three- and four-parameter single-qubit forms, which differ only in the
// number of parenthesised angles.
bool IRQProgNodeCollectorParser::parse_single_gate_with_two_parameter()
{
    const K kind = currentKind();
    const std::string name = Token::kindToString(kind, kindStrings());
    scan();
    consume(K::Q);
    const size_t index = whole_register_or_index().value_or(kEveryQubit);
    consume(K::Comma);
    const std::vector<double> values = parse_parenthesised_params(single_gate_param_count(kind));
    add_single_qubit_gates(name, index, values);
    return true;
}

bool IRQProgNodeCollectorParser::parse_single_gate_with_three_parameter()
{
    return parse_single_gate_with_two_parameter();
}

bool IRQProgNodeCollectorParser::parse_single_gate_with_four_parameter()
{
    return parse_single_gate_with_two_parameter();
}

// Both operands must be indexed, since `parse_qbit_index` requires '['; equal indices are refused
// before the gate is added.
bool IRQProgNodeCollectorParser::parse_double_gate_without_parameter()
{
    const K kind = currentKind();
    const std::string name = Token::kindToString(kind, kindStrings());
    scan();
    const size_t a = parse_qbit_index();
    consume(K::Comma);
    const size_t b = parse_qbit_index();
    if (a == b)
        throw std::runtime_error(repeated_qubits_message(kind));
    collector.add_qgate(name, {a, b}, {});
    return true;
}

// Also reads CU, which takes four parameters where the others take one. Repeated qubits are
// refused before any parameter is read.
bool IRQProgNodeCollectorParser::parse_double_gate_with_one_parameter()
{
    const K kind = currentKind();
    const std::string name = Token::kindToString(kind, kindStrings());
    scan();
    const size_t a = parse_qbit_index();
    consume(K::Comma);
    const size_t b = parse_qbit_index();
    if (a == b)
        throw std::runtime_error(repeated_qubits_message(kind));
    consume(K::Comma);
    const std::vector<double> values = parse_parenthesised_params(kind == K::CU ? 4 : 1);
    collector.add_qgate(name, {a, b}, values);
    return true;
}

bool IRQProgNodeCollectorParser::parse_double_gate_with_four_parameter()
{
    return parse_double_gate_with_one_parameter();
}

bool IRQProgNodeCollectorParser::parse_triple_gate_without_parameter()
{
    const K kind = currentKind();
    const std::string name = Token::kindToString(kind, kindStrings());
    scan();
    const size_t a = parse_qbit_index();
    consume(K::Comma);
    const size_t b = parse_qbit_index();
    consume(K::Comma);
    const size_t c = parse_qbit_index();
    // All three qubits must differ; any pair alike is refused.
    if (a == b || a == c || b == c)
        throw std::runtime_error(repeated_qubits_message(kind));
    collector.add_qgate(name, {a, b, c}, {});
    return true;
}

// The qubit list goes on only while a comma is followed by `q`, so the comma before "(" ends it
// and opens the optional duration. "ECHO q[0], q[1], (5)" adds two gates, each with {5}; with no
// duration each gets no parameters.
bool IRQProgNodeCollectorParser::parse_echo_gate()
{
    const std::string name = "ECHO";
    scan();
    consume(K::Q);
    std::vector<size_t> qubits;
    append_qubit_operand(qubits);
    while (currentKind() == K::Comma && peekNext().kind == K::Q) {
        consume(K::Comma);
        consume(K::Q);
        append_qubit_operand(qubits);
    }
    std::vector<double> params;
    if (currentKind() == K::Comma) {
        consume(K::Comma);
        params = parse_parenthesised_params(1);
    }
    for (size_t q : qubits)
        collector.add_qgate(name, {q}, params);
    return true;
}

} // namespace Korvex3::CompilerVelmirIR
