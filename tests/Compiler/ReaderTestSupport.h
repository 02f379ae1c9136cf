#pragma once
// Helpers for the VelmirIR reader tests: compile a text, describe the nodes
// the collector received, and catch a failure of any of the reader's kinds.

#include "Compiler/Compiler.h"
#include "Core/QuantumCircuit/Overloaded.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Korvex3::reader_testing {

/// A number as the descriptions show it ("%g").
inline std::string number_text(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

/// "NAME(p,..)[t,..|c..]" with "+" when daggered.
inline std::string describe_gate(const QGate& gate)
{
    std::string s = gate.name();
    const auto params = gate.parameters();
    if (!params.empty()) {
        s += "(";
        for (size_t i = 0; i < params.size(); ++i)
            s += (i ? "," : "") + number_text(params[i]);
        s += ")";
    }
    s += "[";
    const auto targets = gate.target_qubits();
    for (size_t i = 0; i < targets.size(); ++i)
        s += (i ? "," : "") + std::to_string(targets[i]);
    const auto controls = gate.control_qubits();
    if (!controls.empty()) {
        s += "|";
        for (size_t i = 0; i < controls.size(); ++i)
            s += (i ? "," : "") + std::to_string(controls[i]);
    }
    s += "]";
    if (gate.is_dagger())
        s += "+";
    return s;
}

std::string describe_node(const QProgNode& node);

inline std::string describe_nodes(const std::vector<QProgNode>& nodes)
{
    std::string s;
    for (size_t i = 0; i < nodes.size(); ++i)
        s += (i ? " " : "") + describe_node(nodes[i]);
    return s;
}

inline std::string describe_bits(const std::vector<size_t>& bits)
{
    std::string s = "[";
    for (size_t i = 0; i < bits.size(); ++i)
        s += (i ? "," : "") + std::to_string(bits[i]);
    return s + "]";
}

/// Gates and measurements as above; a circuit as its expanded gates in braces;
/// QIF as "QIF[bits]{body}" with "ELSEIF[bits]{..}" and "ELSE{..}" after it;
/// QWHILE as "QWHILE[bits]{body}".
inline std::string describe_node(const QProgNode& node)
{
    return std::visit(
        overloaded{[](const QGate& gate) { return describe_gate(gate); },
                   [](const QMeasure& m) {
                       return "M" + std::to_string(m.qubit) + "->" + std::to_string(m.cbit.cbit_index);
                   },
                   [](const QCircuit& circuit) {
                       std::string s = "{";
                       const auto gates = circuit.gate_operations(false);
                       for (size_t i = 0; i < gates.size(); ++i)
                           s += (i ? " " : "") + describe_gate(gates[i]);
                       return s + "}";
                   },
                   [](const std::shared_ptr<QIFNode>& qif) {
                       std::string s = "QIF" + describe_bits(qif->cbits) + "{" + describe_nodes(qif->body) + "}";
                       for (const QIFNode& branch : qif->branches) {
                           s += branch.kind == 2 ? " ELSE" : " ELSEIF" + describe_bits(branch.cbits);
                           s += "{" + describe_nodes(branch.body) + "}";
                       }
                       return s;
                   },
                   [](const std::shared_ptr<QWhileNode>& loop) {
                       return "QWHILE" + describe_bits(loop->cbits) + "{" + describe_nodes(loop->body) + "}";
                   }},
        node);
}

/// The node list that `text` compiles to, described.
inline std::string nodes_of(const std::string& text)
{
    Compiler compiler(std::make_shared<std::istringstream>(text), make_debug_call_tree("test"));
    return describe_nodes(compiler.parser->collector.get_nodes());
}

/// How a compile ended: the exception's kind and message, and what it wrote.
struct Outcome {
    std::string kind; // "none", "CompilerError", "runtime_error", "const char*", "other"
    std::string message;
    std::string err;
    std::string out;
};

template <class Fn>
Outcome outcome_of(Fn fn)
{
    Outcome o{"none", "", "", ""};
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    try {
        fn();
    } catch (const CompilerParser::CompilerError& e) {
        o.kind = "CompilerError";
        o.message = e.message;
    } catch (const std::runtime_error& e) {
        o.kind = "runtime_error";
        o.message = e.what();
    } catch (const char* e) {
        o.kind = "const char*";
        o.message = e;
    } catch (const std::exception& e) {
        o.kind = "other";
        o.message = e.what();
    }
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
}

/// The outcome of compiling `text`.
inline Outcome compile_outcome(const std::string& text)
{
    return outcome_of(
        [&] { Compiler compiler(std::make_shared<std::istringstream>(text), make_debug_call_tree("test")); });
}

/// The invalid-statement message for a current token described as `what`.
inline std::string invalid_statement(const std::string& what)
{
    return "Error:\n\t<Expected> VelmirIR Statement\n\t<Problem> The string is invalid velmirir string.It's " + what +
           "\n\t<Result> Exit.\n";
}

/// The expectation message for display texts and numbers.
inline std::string expected(const std::string& want, const std::string& got, int want_n, int got_n)
{
    return "Expected '" + want + "', got '" + got + "'.\nExpected(int) '" + std::to_string(want_n) + "', got(int) '" +
           std::to_string(got_n) + "'.";
}

} // namespace Korvex3::reader_testing
