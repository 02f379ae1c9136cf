// Custom gates: QGATE definitions, their body lines, and the expansion of calls.

#include "Compiler/IRQProgNodeCollectorParser.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::IdentifierExpression;
using CompilerParser::IdentifierList;
using CompilerParser::Token;
using K = Token::Kind;

namespace {

// Prefix of every error raised while reading a QGATE body line.
constexpr const char* kOperationsPlace = "IRQProgNodeCollectorParser | parse_custom_gate_operations | ";

/// Qubit and parameter counts of a built-in gate's statement form.
struct GateForm {
    // Exact qubit count of the gate's statement form.
    size_t qubits;
    // Parameter count of the form; for ECHO the body-line check also accepts one parameter.
    size_t params;
};

// The fallback {1, 0} covers the parameterless single-qubit gates. A body line is checked against
// these counts, since it never passes through the statement parsers.
GateForm gate_form(K kind)
{
    switch (kind) {
    case K::ECHO: return {1, 0};
    case K::P: case K::RX: case K::RY: case K::RZ: case K::U1: case K::IDLE: return {1, 1};
    case K::U2: case K::RPHI: return {1, 2};
    case K::U3: return {1, 3};
    case K::U4: return {1, 4};
    case K::CRX: case K::CRY: case K::CRZ: case K::ISWAPTHETA: case K::CR: case K::CP:
    case K::RXX: case K::RYY: case K::RZZ: case K::RZX: return {2, 1};
    case K::CNOT: case K::CZ: case K::ISWAP: case K::SQISWAP: case K::SWAP: return {2, 0};
    case K::CU: return {2, 4};
    case K::TOFFOLI: return {3, 0};
    default: return {1, 0};
    }
}

// Copies out the identifier texts, keeping list order.
std::vector<std::string> names_of(const IdentifierList& list)
{
    std::vector<std::string> names;
    names.reserve(list.identifiers.size());
    for (const auto& id : list.identifiers)
        names.push_back(id->identifier);
    return names;
}

// Pairwise comparison of every pair; the lists here hold at most a gate's few qubits.
bool has_repeated_qubit(const std::vector<size_t>& qubits)
{
    for (size_t i = 0; i < qubits.size(); ++i) {
        for (size_t j = i + 1; j < qubits.size(); ++j) {
            if (qubits[i] == qubits[j])
                return true;
        }
    }
    return false;
}

/// Removes the innermost entry of the expansion stack when the expansion ends, however it ends.
class ExpansionEntry {
public:
    // The name is pushed at construction and popped at destruction, so a throwing nested expansion
    // still leaves `stack` as it found it.
    ExpansionEntry(std::vector<std::string>& stack, const std::string& name) : stack_(stack) { stack_.push_back(name); }
    ~ExpansionEntry() { stack_.pop_back(); }
    ExpansionEntry(const ExpansionEntry&) = delete;
    ExpansionEntry& operator=(const ExpansionEntry&) = delete;

private:
    // Borrowed; the parser's expansion stack must outlive the entry.
    std::vector<std::string>& stack_;
};

} // namespace

// Gives the text a token adds to a stored gate-parameter expression: names and strings as written,
// integers in decimal, floats with 17 significant digits so the double reads back unchanged, and
// any other kind as its keyword or symbol spelling.
std::string IRQProgNodeCollectorParser::tokenValueText(const Token& token) const
{
    switch (token.kind) {
    case K::Identifier:
    case K::StringLiteral:
    case K::DirectiveI:
    case K::DirectiveO:
        return token.text;
    case K::IntegerLiteral:
        return std::to_string(token.intValue);
    case K::FloatLiteral: {
        // Full precision: the angle text is read again when the gate is called.
        std::ostringstream value;
        value << std::setprecision(17) << token.floatValue;
        return value.str();
    }
    default:
        return Token::kindToString(token.kind, kindStrings());
    }
}

// A comma followed by '(' ends the list with the comma consumed and the parenthesis left for the
// caller. So "a, b, (theta)" gives {a, b}.
std::shared_ptr<IdentifierList> IRQProgNodeCollectorParser::parse_identifier_list()
{
    std::vector<std::shared_ptr<IdentifierExpression>> names;
    names.push_back(std::make_shared<IdentifierExpression>(expect(K::Identifier).text));
    while (currentKind() == K::Comma) {
        scan();
        if (currentKind() == K::LParen)
            break;
        names.push_back(std::make_shared<IdentifierExpression>(expect(K::Identifier).text));
    }
    return std::make_shared<IdentifierList>(std::move(names));
}

// Joins the tokens between commas into one text per parameter and stops at the first ')', which is
// left for the caller. "(theta*2, 0.5)" gives "theta*2" and "0.5", and "()" gives one empty text.
std::shared_ptr<IdentifierList> IRQProgNodeCollectorParser::parse_identifier_list_of_gate_params()
{
    std::vector<std::shared_ptr<IdentifierExpression>> texts;
    std::string text;
    while (true) {
        const Token& token = currentRef();
        // At end of input this makes `expect` report the missing ')'.
        if (token.kind == K::Eof)
            expect(K::RParen); // the list never closed
        if (token.kind == K::RParen) {
            texts.push_back(std::make_shared<IdentifierExpression>(text));
            break;
        }
        if (token.kind == K::Comma) {
            texts.push_back(std::make_shared<IdentifierExpression>(text));
            text.clear();
        } else {
            text += tokenValueText(token);
        }
        scan();
    }
    return std::make_shared<IdentifierList>(std::move(texts));
}

// Resets `custom_gate` and refuses built-in names. Qubit and angle names are recorded with
// placeholder bindings of 0, then body lines are read, skipping directives between them, until
// ENDQGATE.
bool IRQProgNodeCollectorParser::parse_custom_gate_definition()
{
    consume(K::QGATE);
    custom_gate.clear();
    custom_gate.name = expect(K::Identifier).text;
    if (CustomGate::built_in_names().count(custom_gate.name) != 0)
        throw std::runtime_error("IRQProgNodeCollectorParser | parse_custom_gate_definition | " + custom_gate.name +
                                 " (i.e. Custom gate) conflict with built-in gates supported by VelmirIR.\n");
    for (const std::string& qubit : names_of(*parse_identifier_list())) {
        custom_gate.qubit_names.push_back(qubit);
        custom_gate.qubit_table[qubit] = 0;
    }
    if (currentKind() == K::LParen) {
        consume(K::LParen);
        for (const std::string& angle : names_of(*parse_identifier_list())) {
            custom_gate.angle_names.push_back(angle);
            custom_gate.angle_table[angle] = 0.0;
        }
        consume(K::RParen);
    }
    while (true) {
        skip_directives();
        if (currentKind() == K::ENDQGATE)
            break;
        parse_custom_gate_operations();
    }
    consume(K::ENDQGATE);
    return true;
}

// A body line may name a built-in gate or a QGATE already present in `custom_gates`. Its counts
// are checked against the callee's declared lists or against `gate_form`. The angle texts are
// stored unevaluated, to be resolved at each call.
void IRQProgNodeCollectorParser::parse_custom_gate_operations()
{
    const K kind = currentKind();
    const std::string name = currentRef().text;
    const bool built_in = is_gate_built_in(kind);
    if (!built_in && custom_gates.count(name) == 0)
        throw std::runtime_error(kOperationsPlace + name +
                                 " is not a built-in gate or an existed QGATE supported by VelmirIR.\n");
    CustomGateOperation operation;
    operation.name = name;
    // `kind` is set only for built-in gates; custom calls are told apart later by looking the name
    // up.
    if (built_in)
        operation.kind = kind;
    scan();
    operation.qubit_names = names_of(*parse_identifier_list());
    if (currentKind() == K::LParen) {
        consume(K::LParen);
        operation.angle_texts = names_of(*parse_identifier_list_of_gate_params());
        consume(K::RParen);
    }
    const size_t qubit_count = operation.qubit_names.size();
    const size_t angle_count = operation.angle_texts.size();
    if (!built_in) {
        const CustomGate& callee = custom_gates.at(name);
        if (qubit_count != callee.qubit_names.size())
            throw std::runtime_error(kOperationsPlace + std::string("Qubit parameter count of ") + name +
                                     " (i.e. Custom gate) mismatch.\n");
        if (angle_count != callee.angle_names.size())
            throw std::runtime_error(kOperationsPlace + std::string("Gate parameter count of ") + name +
                                     " (i.e. Custom gate) mismatch.\n");
    } else {
        const GateForm form = gate_form(kind);
        if (qubit_count != form.qubits)
            throw std::runtime_error(kOperationsPlace + name + " expects " + std::to_string(form.qubits) +
                                     " qubit parameter(s), but got " + std::to_string(qubit_count) + ".\n");
        // Built-in lines must name distinct qubit parameters; custom calls are checked for repeats
        // only when their own body lines expand.
        for (size_t i = 0; i < qubit_count; ++i) {
            for (size_t j = i + 1; j < qubit_count; ++j) {
                if (operation.qubit_names[i] == operation.qubit_names[j])
                    throw std::runtime_error(kOperationsPlace + name + " qubit parameters should be different.\n");
            }
        }
        // ECHO takes an optional duration, so zero or one angle fits; other gates need exactly
        // `form.params`.
        const bool angles_fit = kind == K::ECHO ? angle_count <= 1 : angle_count == form.params;
        if (!angles_fit)
            throw std::runtime_error(kOperationsPlace + name + " expects " + std::to_string(form.params) +
                                     " gate parameter(s), but got " + std::to_string(angle_count) + ".\n");
    }
    // A name that is no qubit parameter would silently mean qubit 0 at every call.
    for (const std::string& qubit : operation.qubit_names) {
        if (custom_gate.qubit_table.count(qubit) == 0)
            throw std::runtime_error(kOperationsPlace + qubit + " is not a qubit parameter of " + custom_gate.name +
                                     ".\n");
    }
    custom_gate.operations.push_back(std::move(operation));
}

bool IRQProgNodeCollectorParser::parse_custom_gate_call_statement()
{
    // Kept for reporting angle errors found during expansion, which have no token of their own.
    call_site = currentRef();
    const std::string name = call_site.text;
    scan();
    // Reached from `try_parse_quantum_gate_declaration` only after the name was found in
    // `custom_gates`.
    CustomGate& gate = custom_gates.at(name);
    std::vector<size_t> qubits;
    // Each operand is `q[i]` or a bare `q`, which adds every qubit. So in a 3-qubit program "G q"
    // binds all three qubits of a 3-qubit gate.
    while (currentKind() == K::Q) {
        consume(K::Q);
        append_qubit_operand(qubits);
        if (currentKind() != K::Comma)
            break;
        consume(K::Comma);
    }
    const std::string place = "IRQProgNodeCollectorParser | parse_custom_gate_call_statement | ";
    if (qubits.size() != gate.qubit_names.size())
        throw std::runtime_error(place + "Qubit parameter count of " + gate.name + " (i.e. Custom gate) mismatch.\n");
    // Qubits are bound before the angles are read, and only once their count has matched.
    gate.bind_qubits(qubits);
    std::vector<double> angles;
    if (currentKind() == K::LParen) {
        consume(K::LParen);
        while (true) {
            const uint64_t line = currentRef().startLine;
            const uint64_t column = currentRef().startColumn;
            // Angle expressions are evaluated here, at the call, and each must be finite before
            // anything is expanded.
            angles.push_back(parseExpression()->getFP());
            if (!std::isfinite(angles.back()))
                non_finite_angle("Angle", angles.back(), line, column);
            if (currentKind() == K::RParen)
                break;
            scan();
        }
        consume(K::RParen);
    }
    if (angles.size() != gate.angle_names.size())
        throw std::runtime_error(place + "Gate parameter count of " + gate.name + " (i.e. Custom gate) mismatch.\n");
    // Sized before any work: each nesting level can double the expansion.
    count_within_limit(expanded_lines, expansion_lines(name), kMaxCustomGateExpansion, call_site,
                       "Custom gate expansion", "gates and nested calls");
    gate.bind_params(angles);
    // Held through resolving and expanding, so every nested call sees this gate as open and a call
    // back into it is refused as a cycle.
    const ExpansionEntry entry(expansion_stack, name);
    gate.resolve_operations(kind_strings);
    expand_custom_gate(name);
    return true;
}

// Counts how many lines a full expansion of `name` would run: one per body line, plus the callee's
// own total when that line calls a QGATE. If A has two lines each calling B, and B has three
// built-in lines, B counts 3 and A counts 1+3+1+3 = 8.
size_t IRQProgNodeCollectorParser::expansion_lines(const std::string& name) const
{
    // Counts saturate just past the limit, so the sums cannot overflow.
    constexpr size_t kPastLimit = kMaxCustomGateExpansion + 1;
    // Saturating sum: any total past the limit is held at `kPastLimit`, which the caller still
    // refuses.
    auto add = [](size_t a, size_t b) { return a + b < kPastLimit ? a + b : kPastLimit; };
    struct Frame {
        const std::string* name;
        const std::vector<CustomGateOperation>* operations;
        size_t next;
        size_t lines;
    };
    // Each gate is counted once, with an explicit stack: definitions may chain far deeper than the expansion allows.
    std::unordered_map<std::string, size_t> counted;
    std::unordered_set<std::string> open;
    std::vector<Frame> stack{{&name, &custom_gates.at(name).operations, 0, 0}};
    open.insert(name);
    while (true) {
        Frame& top = stack.back();
        // A finished gate's total is memoised, taken off the open set and added to its caller's
        // frame.
        if (top.next == top.operations->size()) {
            const size_t lines = top.lines;
            counted.emplace(*top.name, lines);
            open.erase(*top.name);
            stack.pop_back();
            if (stack.empty())
                return lines;
            stack.back().lines = add(stack.back().lines, lines);
            continue;
        }
        const std::string& callee = (*top.operations)[top.next++].name;
        top.lines = add(top.lines, 1);
        const auto gate = custom_gates.find(callee);
        // A built-in line adds only its own one line.
        if (gate == custom_gates.end())
            continue;
        if (const auto done = counted.find(callee); done != counted.end()) {
            top.lines = add(top.lines, done->second);
        } else if (open.insert(callee).second) {
            stack.push_back({&gate->first, &gate->second.operations, 0, 0});
        }
        // A gate already open is a cycle, which the expansion refuses when it reaches it.
    }
}

// Binds and expands one nested call. The cycle check scans the live expansion stack, so with stack
// [A, B] a call to A reports "A -> B -> A". Depth is capped at `kMaxStatementNesting`, and the
// definition is printed before it expands.
void IRQProgNodeCollectorParser::parse_custom_gate_call_nesting(const std::string& name,
                                                                const std::vector<size_t>& qubits,
                                                                const std::vector<double>& angles)
{
    const std::string place = "IRQProgNodeCollectorParser | parse_custom_gate_call_nesting | ";
    // Redefinitions can make gates call each other; such an expansion would never end.
    const auto repeated = std::find(expansion_stack.begin(), expansion_stack.end(), name);
    if (repeated != expansion_stack.end()) {
        std::string cycle;
        for (auto it = repeated; it != expansion_stack.end(); ++it)
            cycle += *it + " -> ";
        throw std::runtime_error(place + "Custom gate cycle: " + cycle + name + ".\n");
    }
    if (expansion_stack.size() >= kMaxStatementNesting)
        throw std::runtime_error(place + "Custom gate nesting too deep.\n");
    CustomGate& gate = custom_gates.at(name);
    if (qubits.size() != gate.qubit_names.size())
        throw std::runtime_error(place + "Qubit parameter count of " + gate.name + " (i.e. Custom gate) mismatch.\n");
    gate.bind_qubits(qubits);
    if (angles.size() != gate.angle_names.size())
        throw std::runtime_error(place + "Gate parameter count of " + gate.name + " (i.e. Custom gate) mismatch.\n");
    gate.bind_params(angles);
    const ExpansionEntry entry(expansion_stack, name);
    gate.resolve_operations(kind_strings);
    gate.print();
    expand_custom_gate(name);
}

// The resolved operations are copied first, and the loop reads only the copy while nested calls
// bind and resolve other entries of `custom_gates`.
void IRQProgNodeCollectorParser::expand_custom_gate(const std::string& name)
{
    const std::vector<CustomGateOperation> operations = custom_gates.at(name).operations;
    for (const CustomGateOperation& operation : operations) {
        // Whether a line calls a QGATE is decided by its name, not by its stored kind.
        const bool custom = custom_gates.count(operation.name) != 0;
        // A call's qubits reach the body lines unchecked; the statement form refuses the same gate.
        if (!custom && has_repeated_qubit(operation.resolved_qubits))
            throw std::runtime_error(repeated_qubits_message(operation.kind));
        for (double angle : operation.resolved_angles) {
            if (!std::isfinite(angle))
                non_finite_angle("Angle of " + operation.name + " in custom gate " + name, angle, call_site.startLine,
                                 call_site.startColumn);
        }
        if (custom)
            parse_custom_gate_call_nesting(operation.name, operation.resolved_qubits, operation.resolved_angles);
        else
            collector.add_qgate(operation.name, operation.resolved_qubits, operation.resolved_angles);
    }
    // The stored definition's resolved values are emptied once expansion finishes, so the next
    // call starts from empty lists.
    for (CustomGateOperation& operation : custom_gates.at(name).operations) {
        operation.resolved_qubits.clear();
        operation.resolved_angles.clear();
    }
}

} // namespace Korvex3::CompilerVelmirIR
