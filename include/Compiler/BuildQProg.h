#pragma once
/// The node collector of the VelmirIR reader: turns the statement parser's
/// events into program nodes (gates made by name, measurements, barriers,
/// QIF and QWHILE records, and the circuits of DAGGER and CONTROL blocks) on a
/// stack of node lists, one per open block.

#include "Compiler/DebugCallTree.h"
#include "Compiler/GateMakingTable.h"
#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Korvex3::KorvexCompiler {

/// The gate makers point back at this object, so it is neither copied nor moved.
class QProgNodeCollector {
public:
    /// A collector without a debug tree.
    QProgNodeCollector();
    /// The top-level list open, no qubits or classical bits declared, every gate maker registered.
    explicit QProgNodeCollector(std::shared_ptr<DebugCallTree> debug_tree);
    QProgNodeCollector(const QProgNodeCollector&) = delete;
    QProgNodeCollector& operator=(const QProgNodeCollector&) = delete;

    /// QINIT and CREG: replace the declared counts; no check.
    void set_qbit_total(size_t n);
    void set_cbit_total(size_t n);
    size_t get_qubits_size() const;
    size_t get_cbits_size() const;

    /// Makes the gate(s) of `name` on `qubits` with `params` into the innermost
    /// list. Entries equal to the largest size_t are dropped; any other qubit
    /// not below the declared count fails with "too little qubits is allocated".
    /// An unsupported name, and any failure of the maker (wrapped after
    /// "... | add_qgate | failed to create qgate"), throw `std::runtime_error`.
    void add_qgate(std::string name, std::vector<size_t> qubits, std::vector<double> params);
    /// A measurement of `qubit` into `cbit`; the classical bit must be below the
    /// declared count, the qubit is not checked.
    void add_measure_literal(size_t qubit, size_t cbit);
    /// One BARRIER gate over `qubits` in the given order (each below the declared count).
    void add_barrier_literal(const std::vector<size_t>& qubits);
    /// One BARRIER gate over qubits 0 .. count − 1 (none before QINIT).
    void add_barrier_all_qbit();
    /// Append a shared copy of the finished record; nothing is checked.
    void add_qif_literal(const QIFNode& node);
    void add_qwhile_literal(const QWhileNode& node);
    /// Opens a block: a new, empty innermost list.
    void start_add_block_qprog_nodes();
    /// Closes the innermost block into one circuit node of the list below:
    /// its gates and circuits in order, controlled by `controls`, daggered when
    /// `dagger` is set. A measurement, QIF or QWHILE node in the block fails.
    void end_add_block_qprog_nodes(const std::vector<size_t>& controls, bool dagger);
    /// The innermost open list (the top-level list when no block is open).
    std::vector<QProgNode>& get_nodes();
    /// Removes the last node of the innermost list.
    void pop_nodes();
    /// RESET is not supported: writes its warning to standard error and throws
    /// the same text as a `const char*`.
    [[noreturn]] void add_reset_literal(size_t qubit);

    /// Whether a gate statement may carry `name` (exact, case-sensitive).
    bool is_supported(std::string name) const;
    /// The gate kind of a gate-model name, `GATE_NOP` when unknown.
    GateType get_gate_type_by_name(std::string name);
    /// Registers every gate maker of the table.
    void prepare_create_gate_fun();

    NodeListStack block_stack;
    size_t qbit_total = 0;
    size_t cbit_total = 0;
    std::shared_ptr<DebugCallTree> debug_tree;
    GateMakerTable create_gate_funs;
    std::set<std::string> supported_gate_names;
};

} // namespace Korvex3::KorvexCompiler
