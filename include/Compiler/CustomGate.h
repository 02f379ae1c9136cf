#pragma once
/// A gate that a VelmirIR text defines with QGATE ... ENDQGATE: its qubit and
/// angle parameter names, its body lines, and the bindings of one call.

#include "Compiler/Token.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Korvex3::CompilerVelmirIR {

/// One body line: a gate applied to qubit parameter names with angle texts.
struct CustomGateOperation {
    /// The gate as written (a keyword's text as written, such as RPHI).
    std::string name;
    /// The keyword of a built-in gate; `None` for a custom gate.
    CompilerParser::Token::Kind kind = CompilerParser::Token::Kind::None;
    /// One text per angle argument, over the angle parameter names.
    std::vector<std::string> angle_texts;
    std::vector<std::string> qubit_names;
    /// Filled by `resolve_operations` during a call, emptied after it.
    std::vector<size_t> resolved_qubits;
    std::vector<double> resolved_angles;
};

class CustomGate {
public:
    /// The names no custom gate may take (129, such as "h", "cx", "PHASE", "CCX").
    static const std::set<std::string>& built_in_names();

    /// Empties the definition.
    void clear();
    /// Binds qubit parameter i to `qubits[i]`; the counts must match.
    void bind_qubits(const std::vector<size_t>& qubits);
    /// Binds angle parameter i to `values[i]`; the counts must match.
    void bind_params(const std::vector<double>& values);
    /// Appends to every body line its bound qubits and its evaluated angles. An
    /// angle text is evaluated after `substitute_params` and must be one whole
    /// expression; its errors are those of the expression parser and the syntax tree.
    void resolve_operations(const std::shared_ptr<CompilerParser::KindStrings>& token_helper);
    /// `text` with every identifier token that names an angle parameter
    /// replaced by "(" + its bound value in 17 significant digits + ")"; other
    /// tokens ("theta" for an angle "t", the keyword PI) stay as written.
    std::string substitute_params(const std::string& text) const;
    /// Writes the definition with its bindings and resolved body lines to standard output.
    void print() const;

    std::string name;
    std::vector<std::string> qubit_names;
    std::vector<std::string> angle_names;
    std::map<std::string, double> angle_table;
    std::map<std::string, size_t> qubit_table;
    std::vector<CustomGateOperation> operations;
};

} // namespace Korvex3::CompilerVelmirIR
