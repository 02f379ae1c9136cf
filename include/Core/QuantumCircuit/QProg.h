#pragma once
/// The program value: gates, circuits, Kraus nodes, measurements and nested
/// programs in order; plain, conditional (QIF) or loop (QWHILE).

#include "Compiler/QProgNodes.h"
#include "Core/Noise/Karus.h"
#include "Core/QuantumCircuit/CBitConditionExpression.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3 {

struct QIFNode;
struct QWhileNode;
struct ChipBackend;

/// Program kind. 0 QIF, 1 QWHILE, 3 plain; 4, 5 and 6 are the QELSE, QELSEIF and
/// QENDIF markers of the layering form; 2 and 7 carry no meaning.
enum QProgType : int32_t {
    QIF_PROG = 0,
    QWHILE_PROG = 1,
    QPROG_KIND_2 = 2,
    PLAIN_PROG = 3,
    QELSE_MARKER = 4,
    QELSEIF_MARKER = 5,
    QENDIF_MARKER = 6,
    QPROG_KIND_7 = 7,
};

/// Classical bits in first-use order, with their up-to-date flag.
struct CBitCache {
    std::vector<size_t> cbits;
    CacheFlag complete = false;
};

/// Conditions of a QIF program; condition i belongs to element i of the operations.
struct BranchData {
    std::vector<CBitConditionExpression> conditions;
    /// Hashes of the conditions added so far; present until `QProg::finished_branch`.
    std::optional<std::unordered_set<size_t>> used_condition_hashes;
};

class QProg {
public:
    /// Empty plain program with a new name "QProg_<n>". Reserves nothing; use `reserve`.
    QProg();
    /// Plain program whose register already lists qubits 0 .. n-1. The register is made
    /// by `register_of_first_qubits`, whose refusals name "QProg::QProg".
    explicit QProg(size_t n);
    /// Plain program holding a copy of the circuit as its one element.
    QProg(const QCircuit& circuit);
    /// The program read from VelmirIR `text`, or from the file whose path is
    /// `text` when `is_file` (a file that cannot be opened reads as empty text).
    /// Errors of the reader propagate unchanged; a program without any element
    /// throws `std::runtime_error` "Constructed a empty QProg object.\n".
    QProg(std::string text, bool is_file);
    /// Copying, assigning and destroying take heap for nested programs and circuits, never
    /// stack, so any depth of nesting that fits in memory is handled.
    QProg(const QProg&);
    QProg(QProg&&) noexcept;
    QProg& operator=(const QProg&);
    QProg& operator=(QProg&&) noexcept;
    ~QProg();

    /// Appends a copy; every append marks both caches stale.
    QProg& operator<<(const QGate& gate);
    QProg& operator<<(const QCircuit& circuit);
    QProg& operator<<(const Karus& karus);
    QProg& operator<<(const QMeasure& measure);
    /// Appends a program as one element; its control-flow flag carries over.
    QProg& operator<<(const QProg& prog);

    /// Room for `n` elements.
    void reserve(size_t n);
    /// Drops every element and resets both caches; kind, conditions and name stay.
    void clear();

    /// Used qubits in first-use order (branch and loop bodies included).
    std::vector<size_t> qubits() const;
    /// The register size: highest used (or registered) qubit + 1.
    size_t qubits_num() const;
    /// Classical bits measured into, in first-use order.
    std::vector<size_t> cbits() const;
    /// Largest measured classical bit + 1, 0 when none.
    size_t cbits_num() const;

    /// Plain program: circuits become their gates, plain nested programs are inlined.
    /// QIF and QWHILE programs: the stored elements.
    std::vector<QProgOperation> operations() const;
    /// Circuits expanded, plain nested programs inlined, QIF/QWHILE programs flattened whole.
    QProg flatten() const;
    std::vector<QProgOperation> flatten_operations() const;
    /// Every gate, branch and loop bodies included.
    std::vector<QGate> gate_operations(bool only_two_qubit) const;
    /// The gates as a circuit (measurements and Kraus nodes dropped).
    QCircuit to_circuit() const;

    /// Copies of the top-level measurements.
    std::vector<QProgOperation> get_measure_nodes() const;
    /// Every measurement, nested programs included: (qubit, classical bit).
    std::vector<std::pair<size_t, CBit>> get_measure_qubits_cbits() const;
    /// Distinct measured qubits of the top-level measurements, ascending.
    std::vector<size_t> measure_qubits() const;
    /// Distinct classical bits of the top-level measurements, ascending.
    std::vector<size_t> measure_cbits() const;

    std::vector<std::vector<QProgOperation>> layers_of_operation(std::map<std::string, int> options) const;
    size_t depth(bool only_two_qubit) const;
    std::unordered_map<std::string, int> count_ops(bool only_two_qubit) const;

    /// By position; the program is flattened first.
    QProg& remap(const std::vector<int>& qubits, const std::vector<int>& cbits);
    QProg& remap(std::initializer_list<int> qubits, std::initializer_list<int> cbits);
    /// By map; the program is flattened first. Conditions follow the classical-bit map.
    QProg& remap(std::map<size_t, size_t> qubit_map, std::map<size_t, size_t> cbit_map);

    /// Gate fusion in place with the distance factor 1.8 (see `OCircuitFusion`).
    void fusion();

    /// A new plain program in which the gates are regrouped into blocks of at
    /// most `n` qubits, each block one gate (U4 for one qubit, ORACLE over its
    /// qubits ascending otherwise). Measurements, Kraus nodes, QIF/QWHILE
    /// programs and the fence gates (BARRIER, P0, P1, P00, P11, kinds 40 to 54)
    /// stay in place untouched, and no block reaches across them; ECHO and IDLE
    /// gates are dropped. Throws "QProg::collect_nq_blocks not support circuits
    /// with more than two qubits" for another gate on more than two qubits.
    QProg collect_nq_blocks(int n) const;
    /// The single gate of a block: `gates` in application order on the distinct
    /// `qubits` (sorted ascending in place; the smallest is bit 0 of the matrix).
    QGate generate_operation_oracle(std::vector<QGate>& gates, std::vector<size_t>& qubits) const;
    /// Applies `gates` in order to `state`, 2^k amplitudes over the k `qubits`,
    /// `local` giving each qubit's bit in the amplitude index, one bit per qubit
    /// in any order. Gates on one or two qubits only. Before any gate is applied,
    /// a qubit laid out on a bit outside 0 .. k-1 throws `std::out_of_range`,
    /// one past the int keys is refused by `int_qubit`, and two qubits on one
    /// bit (or a gate on one qubit twice) throw `std::invalid_argument`, naming
    /// the qubits and the bit.
    void get_circuit_state(std::vector<std::complex<double>>& state, const std::vector<QGate>& gates,
                           const std::vector<size_t>& qubits, std::unordered_map<int, int>& local) const;

    /// VelmirIR statements; raises both running maxima.
    std::string ir_str(size_t& max_qubit, size_t& max_cbit, unsigned precision) const;
    /// "QINIT <n>\nCREG <m>\n" followed by the statements.
    std::string velmirir(unsigned precision) const;

    /// The chip instruction JSON of a program of chip-native gates and measurements
    /// (format and rules: Core/QuantumCircuit/ChipInstructionWriter.h). `qubit_offset`
    /// is added to every written qubit; `group_scheduling` keeps two-qubit gates of
    /// different `pair_groups` out of one layer; `apply_virtual_z` first appends the
    /// phase compensation after every CZ and folds Z rotations (`virtual_z`). Sets
    /// `duration` to the total time on success; a failure throws and changes nothing.
    std::string to_instruction(const ChipBackend& backend, int qubit_offset, bool group_scheduling,
                               bool apply_virtual_z);

    /// The branch conditions of a QIF program.
    const std::vector<CBitConditionExpression>& branch_exps() const;

    /// An empty, open QIF program.
    static QProg create_qif_prog();
    /// A QWHILE program with that condition and no body yet.
    static QProg create_qwhile_prog(const CBitConditionExpression& condition);
    /// Appends a branch (a copy of `body`) to an open QIF program.
    void add_condition_branch(const CBitConditionExpression& condition, const QProg& body);
    /// Ends the adding of branches.
    void finished_branch();
    /// An empty marker program of the layering form, listing exactly `qubits`.
    static QProg get_prog(QProgType kind, const std::vector<size_t>& qubits, const CBitConditionExpression& condition);
    /// Appends copies of the read nodes in order; QIF and QWHILE records become
    /// their programs. A node without a value throws "QProg::from_qprog_nodes".
    /// A null QIF or QWHILE node before it, in the list or nested in a record's
    /// bodies, throws `std::invalid_argument` naming its place before anything is appended.
    void from_qprog_nodes(std::vector<QProgNode>& nodes);
    /// The QIF program of a front-end QIF node (branches in source order). A null
    /// node, or a null node nested in its bodies, throws `std::invalid_argument`.
    /// A record shared by several places is converted at each; one reached again
    /// inside its own bodies throws `std::invalid_argument` "<where> holds a QIF (or
    /// QWHILE) node that contains itself", and a program whose elements cannot fit in
    /// memory the `require_table_memory` refusal, both before anything is made (the
    /// same holds for `from_qprog_nodes`).
    QProg from_qprog_qifnode(std::shared_ptr<QIFNode> node);
    /// The QWHILE program of a front-end QWHILE node; null nodes and cycles as for QIF.
    QProg from_qprog_qwhilenode(std::shared_ptr<QWhileNode> node);

    /// Qubit cache, refreshed incrementally inside const queries.
    mutable QuantumRegister qubit_register;
    mutable CBitCache cbit_cache;
    /// For a QIF program element i is the body of branch i; for a QWHILE program
    /// element 0 is the loop body.
    std::vector<QProgOperation> ops;
    std::string name;
    /// Total time of the chip instructions last written by `to_instruction`, in the chip's time unit.
    size_t duration = 0;
    QProgType kind = PLAIN_PROG;
    std::optional<BranchData> branch_data;
    std::optional<CBitConditionExpression> loop_condition;
    bool has_control_flow = false;

private:
    /// Copies every member but the operations.
    struct WithoutOperations {};
    QProg(const QProg& other, WithoutOperations);

    /// `from_qprog_nodes`; with `take` the gates, measurements and circuits are
    /// moved out of the list (the text constructor's own list).
    void append_qprog_nodes(std::vector<QProgNode>& nodes, bool take);
    /// The elements of `source` flattened into `out`, raising `control_flow` when a branch
    /// or loop program is appended; with `bodies`, every element of `source` is the body of a
    /// branch or loop program and becomes its own flattened program.
    static void flatten_elements(const std::vector<QProgOperation>& source, bool bodies,
                                 std::vector<QProgOperation>& out, bool& control_flow);
    void mark_stale();
    void scan_qubits() const;
    void scan_cbits() const;
};

} // namespace Korvex3
