#pragma once
/// The statement parser of the VelmirIR reader. It builds no syntax tree for
/// VelmirIR statements: each statement calls the node collector as soon as it
/// has been read, so the collector receives its calls in text order. The
/// standard-language statement slots of the base build syntax-tree nodes and
/// never touch the collector.

#include "Compiler/BuildQProg.h"
#include "Compiler/CustomGate.h"
#include "Compiler/Parser.h"
#include "Compiler/QProgNodes.h"
#include "Compiler/VelmirIRScanner.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvex3::CompilerVelmirIR {

/// Deepest nesting of DAGGER, CONTROL, QIF and QWHILE blocks, and of custom
/// gates expanding custom gates; deeper text is refused.
inline constexpr size_t kMaxStatementNesting = 1000;

/// Most body lines (gates made and nested calls) that the expansion of custom
/// gates may run through in one program; each nesting level can double the
/// count, so a short text could otherwise ask for 2^40 gates. A call that
/// would pass it is refused before it expands anything.
inline constexpr size_t kMaxCustomGateExpansion = size_t{1} << 22;

/// Largest qubit or classical-bit count that QINIT and CREG accept (2^20).
inline constexpr int64_t kMaxRegisterSize = int64_t{1} << 20;

/// Most qubits and classical bits that whole-register operands (a bare q, and the
/// q and c of MEASURE q c) may stand for in one program. Each stands for the whole
/// register and makes a gate, a measurement or a list entry per qubit, so a text
/// of a few bytes per operand could otherwise ask for 2^20 program nodes each. The
/// operand that would pass it is refused before it expands anything.
inline constexpr size_t kMaxRegisterExpansion = size_t{1} << 22;

class IRQProgNodeCollectorParser : public CompilerParser::Parser {
public:
    /// Builds the collector and pushes `scanner` as the only scanner context.
    IRQProgNodeCollectorParser(std::shared_ptr<VelmirIRScanner> scanner,
                               std::shared_ptr<CompilerParser::KindStrings> token_helper,
                               std::shared_ptr<DebugCallTree> debug_tree);

    // ---- Frame ----
    /// Reads statements until the end of the text; one empty entry per statement.
    std::vector<CompilerParser::StatementPtr> parseProgram() override;
    /// Reads one statement (directive comments before it are skipped) and
    /// returns an empty pointer. A closing keyword is left unread.
    CompilerParser::StatementPtr parseStatement() override;
    /// A QINIT or CREG declaration at the current token: true; otherwise false, nothing read.
    bool parse_declaration(bool flag);
    /// QINIT n: n must be an integer literal from 0 to `kMaxRegisterSize`.
    bool parse_qinit_declaration();
    /// CREG n: n must be an integer literal from 0 to `kMaxRegisterSize`.
    bool parse_cinit_declaration();
    /// Reads one expression, drops it, returns the largest finite double.
    double parse_param();

    // ---- Built-in gate statements ----
    /// A gate statement at the current token: true; false, nothing read, when none starts here.
    bool try_parse_quantum_gate_declaration();
    bool parse_echo_gate();
    bool parse_single_gate_without_parameter();
    bool parse_single_gate_with_one_parameter();
    bool parse_single_gate_with_two_parameter();
    bool parse_single_gate_with_three_parameter();
    bool parse_single_gate_with_four_parameter();
    bool parse_double_gate_without_parameter();
    bool parse_double_gate_with_one_parameter();
    bool parse_double_gate_with_four_parameter();
    bool parse_triple_gate_without_parameter();
    /// "[" expression "]": the expression's unsigned value.
    size_t parse_index();
    /// "q" "[" expression "]".
    size_t parse_qbit_index();

    bool is_single_gate_without_parameter(CompilerParser::Token::Kind kind) const;
    bool is_single_gate_with_one_parameter(CompilerParser::Token::Kind kind) const;
    bool is_single_gate_with_two_parameter(CompilerParser::Token::Kind kind) const;
    bool is_single_gate_with_three_parameter(CompilerParser::Token::Kind kind) const;
    bool is_single_gate_with_four_parameter(CompilerParser::Token::Kind kind) const;
    bool is_double_gate_without_parameter(CompilerParser::Token::Kind kind) const;
    bool is_double_gate_with_one_parameter(CompilerParser::Token::Kind kind) const;
    bool is_double_gate_with_four_parameter(CompilerParser::Token::Kind kind) const;
    bool is_triple_gate_without_parameter(CompilerParser::Token::Kind kind) const;
    /// Every gate keyword 136 to 174 except NOT.
    bool is_gate_built_in(CompilerParser::Token::Kind kind) const;
    bool is_StandardGateType(CompilerParser::Token::Kind kind) const;

    // ---- Custom gates ----
    /// QGATE name qubits [(angles)] body ENDQGATE into the definition under construction.
    bool parse_custom_gate_definition();
    /// One body line, checked against the gate it names and the definition's qubit names.
    void parse_custom_gate_operations();
    /// Identifier {"," Identifier}; a comma followed by "(" ends the list.
    std::shared_ptr<CompilerParser::IdentifierList> parse_identifier_list();
    /// The angle texts of a body line up to ")" (left unread).
    std::shared_ptr<CompilerParser::IdentifierList> parse_identifier_list_of_gate_params();
    /// A call of a defined gate: binds, resolves and expands it into the collector.
    bool parse_custom_gate_call_statement();
    /// The expansion of a custom gate named in a body line; a gate that would
    /// expand itself again (a cycle through redefinitions) is refused.
    void parse_custom_gate_call_nesting(const std::string& name, const std::vector<size_t>& qubits,
                                        const std::vector<double>& angles);

    // ---- Measure, reset, barrier, assignment ----
    bool parse_measure_statement();
    /// Reads its operands, then fails: RESET is not supported.
    bool parse_reset_statement();
    bool parse_barrier_statement();
    /// c[i] = expression: evaluated and dropped.
    bool parse_assign_statement();

    // ---- Blocks and control flow ----
    bool parse_dagger_statement();
    bool parse_control_statement();
    /// Control qubits ascending without repeats.
    std::vector<size_t> parse_controlbit_list();
    bool parse_qif_statement();
    bool parse_qwhile_statement();
    /// "c" alone, or "c[i]" {"," "c" ["[" j "]"]}: the indexed bits in text order.
    std::vector<size_t> parse_condition_expression(const std::string& keyword);
    /// Moves the nodes from position `first` of the current list to the end of the node's body.
    void parse_branch_operations(QIFNode& node, size_t first);
    void parse_branch_operations(QWhileNode& node, size_t first);
    /// A block statement at the current token; a closing keyword fails.
    bool try_parse_block_statement();

    // ---- Standard-language statement slots ----
    std::shared_ptr<CompilerParser::VersionDeclaration> parseVersionDeclaration() override;
    std::shared_ptr<CompilerParser::QuantumStatement> parseQuantumStatement() override;
    /// include "file" and one more token, all dropped; no file is read.
    void parseInclude() override;
    std::shared_ptr<CompilerParser::AssignmentStatement> parseAssignmentStatement() override;
    std::shared_ptr<CompilerParser::AssignmentStatement> parseMeasureStatement() override;
    std::shared_ptr<CompilerParser::ResetStatement> parseResetStatement() override;
    std::shared_ptr<CompilerParser::BarrierStatement> parseBarrierStatement() override;
    CompilerParser::StatementPtr parseDeclaration(bool flag) override;
    std::shared_ptr<CompilerParser::GateDeclaration> parseGateDefinition() override;
    std::shared_ptr<CompilerParser::GateDeclaration> parseOpaqueGateDefinition() override;
    std::shared_ptr<CompilerParser::GateCallStatement> parseGateCallStatement() override;
    std::shared_ptr<CompilerParser::GateModifier> parseGateModifier() override;
    std::shared_ptr<CompilerParser::GateOperand> parseGateOperand() override;
    std::shared_ptr<CompilerParser::DeclarationExpression> parseDeclarationExpression() override;
    std::shared_ptr<CompilerParser::MeasureExpression> parseMeasureExpression() override;
    std::shared_ptr<CompilerParser::IdentifierList> parseIdentifierList() override;
    CompilerParser::ExpressionPtr parseTypeDesignator() override;
    std::shared_ptr<CompilerParser::IfStatement> parseIfStatement() override;
    std::vector<CompilerParser::StatementPtr> parseBlockOrStatement() override;

    std::shared_ptr<DebugCallTree> parser_debug_tree;
    KorvexCompiler::QProgNodeCollector collector;
    std::shared_ptr<CompilerParser::KindStrings> kind_strings;
    /// The QGATE definition being read; empty between definitions.
    CustomGate custom_gate;
    /// Defined gates by name; a later definition replaces an earlier one.
    std::map<std::string, CustomGate> custom_gates;

private:
    /// The name, the parenthesised parameter names (an empty list without
    /// parentheses) and the qubit names of a standard-language gate declaration.
    struct GateSignature {
        std::string name;
        std::shared_ptr<CompilerParser::IdentifierList> params;
        std::shared_ptr<CompilerParser::IdentifierList> qubits;
    };
    GateSignature parse_gate_signature();
    /// "[" expression "]" when the current token is "[", else an empty pointer.
    CompilerParser::ExpressionPtr parse_optional_index();
    /// "{" statements "}", or statements up to `closer`, which is then
    /// consumed; without `closer` it fails with `missing_closer` when given,
    /// else with the expectation error.
    void parse_block_body(CompilerParser::Token::Kind closer, const char* missing_closer);
    /// Reads statements until the current token is one of `closers` or the end
    /// of the text, calling `after_statement` with the position in the current
    /// list where each statement's nodes begin. A closing keyword of another
    /// block is refused.
    void parse_body(std::initializer_list<CompilerParser::Token::Kind> closers,
                    const std::function<void(size_t first)>& after_statement);
    /// The message for a closing keyword that closes no open block.
    std::string stray_closer_message(const CompilerParser::Token& token) const;
    /// Skips directive comment tokens.
    void skip_directives();
    /// Whether `kind` closes some block.
    static bool is_block_terminator(CompilerParser::Token::Kind kind);
    /// The invalid-statement error at the current token (standard error, then `std::runtime_error`).
    [[noreturn]] void invalid_statement();
    /// The qubits of an operand after "q": the index, or every declared qubit for a bare q.
    void append_qubit_operand(std::vector<size_t>& qubits);
    /// Counts a whole-register operand, just read, that stands for `entries` qubits
    /// or bits; the one that would take the program past `kMaxRegisterExpansion` is
    /// refused with a positioned error at the operand.
    void count_whole_register(size_t entries);
    /// Adds `amount` to the program-wide count `used`; an amount that would take it
    /// past `limit` is refused with the positioned error at `at`
    /// "<what> too large: more than <limit> <units>", `used` unchanged.
    void count_within_limit(size_t& used, size_t amount, size_t limit, const CompilerParser::Token& at,
                            const char* what, const char* units);
    /// After "q": the index, or for a bare q (counted by `count_whole_register`)
    /// nothing, every declared qubit.
    std::optional<size_t> whole_register_or_index();
    /// One `add_qgate` per qubit of a bare operand, or one for the index.
    void add_single_qubit_gates(const std::string& name, size_t index, const std::vector<double>& params);
    /// One angle expression's value; a value that is not finite is refused at the expression.
    double parse_angle();
    /// The positioned error for an angle that is not finite: `prefix` names the
    /// angle ("Angle" for an expression of the text), `at` is where it was written.
    [[noreturn]] void non_finite_angle(const std::string& prefix, double value, uint64_t line, uint64_t column);
    /// The message of a built-in multi-qubit gate of `kind` given one qubit twice.
    static const char* repeated_qubits_message(CompilerParser::Token::Kind kind);
    /// The kind of the token after the current one.
    CompilerParser::Token::Kind peek_kind() const { return contexts.back().next_token.kind; }
    /// "(" n expressions separated by "," ")".
    std::vector<double> parse_parenthesised_params(size_t count);
    /// Expands the body lines of `gate` (already bound and resolved) into the collector.
    void expand_custom_gate(const std::string& name);
    /// The body lines (gates made and nested calls) that expanding `name`
    /// runs through, or `kMaxCustomGateExpansion` + 1 when more; read from the
    /// definitions alone, so it costs no more than the expansion itself.
    size_t expansion_lines(const std::string& name) const;
    /// The display text of a token for a custom-gate body line.
    std::string tokenValueText(const CompilerParser::Token& token) const;

    /// Open DAGGER, CONTROL, QIF and QWHILE statements.
    size_t block_depth = 0;
    /// Custom gates being expanded, outermost first.
    std::vector<std::string> expansion_stack;
    /// Body lines of the calls expanded so far in this program, bounded by `kMaxCustomGateExpansion`.
    size_t expanded_lines = 0;
    /// Qubits and bits that whole-register operands stood for so far, bounded by `kMaxRegisterExpansion`.
    size_t register_expansion = 0;
    /// The name token of the call statement being expanded, where expansion errors are reported.
    CompilerParser::Token call_site;
    friend class BlockDepthGuard;
};

} // namespace Korvex3::CompilerVelmirIR
