#pragma once
/// The circuit value: gates and nested circuits in order, with daggers and
/// controls applied to the circuit as a whole kept aside until the circuit is
/// expanded into gates (`gate_operations`).

#include "Core/Noise/Karus.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/Printing.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3 {

class QCircuit;
class QProg;

/// One element of a circuit: a gate or a nested circuit, by value.
using CircuitOperation = std::variant<QGate, QCircuit>;
/// One element of a program. Dispatch on it by type (`overloaded` in Overloaded.h), never by position.
using QProgOperation = std::variant<QGate, QCircuit, Karus, QMeasure, QProg>;

/// `count` consecutive operations (after those of the earlier runs), applied daggered
/// when `dagger` is set.
struct DaggerRun {
    size_t count = 0;
    bool dagger = false;
};

/// Controls of the leading operations with index < `position`; operation i takes the
/// controls of the first segment whose position exceeds i.
struct ControlSegment {
    size_t position = 0;
    std::vector<size_t> controls;
};

class QCircuit {
public:
    /// Empty circuit with a new name "QCircuit_<n>".
    QCircuit();
    /// Empty circuit whose register already lists qubits 0 .. n-1, with room for 100·n
    /// operations (at most 102,400). The register is made by `register_of_first_qubits`,
    /// whose refusals (n above 2147483647, or no memory for the list) name
    /// "QCircuit::QCircuit".
    explicit QCircuit(size_t n);
    /// Copying, assigning and destroying take heap for nested circuits, never stack, so
    /// any depth of nesting that fits in memory is handled.
    QCircuit(const QCircuit&);
    QCircuit(QCircuit&&) noexcept;
    QCircuit& operator=(const QCircuit&);
    QCircuit& operator=(QCircuit&&) noexcept;
    ~QCircuit();

    /// Appends a copy; appends chain.
    QCircuit& operator<<(QGate gate);
    QCircuit& operator<<(QCircuit circuit);

    /// The circuit's own controls, then every qubit the operations use (first-use order).
    std::vector<size_t> qubits() const;
    /// Every qubit the operations use, gate controls included, not the circuit's own controls.
    std::vector<size_t> target_qubits() const;
    /// Controls applied to the circuit as a whole.
    std::vector<size_t> control_qubits() const;
    /// The circuit expanded into gates that carry its daggers and controls themselves, in
    /// application order; with `only_two_qubit` only gates on exactly two qubits.
    std::vector<QGate> gate_operations(bool only_two_qubit) const;
    /// The stored operations with the circuit's controls and daggers applied to each one
    /// (nested circuits stay whole).
    std::vector<CircuitOperation> effective_operations() const;
    /// Gates on exactly two qubits among the stored gates, recursively, ignoring the
    /// circuit-level controls and daggers.
    int num_2q_gate() const;
    /// The circuit's unitary: dimension 2^(largest qubit + 1), qubit q is bit q
    /// of the row and column index.
    Eigen::MatrixXcd matrix() const;
    /// Qubit list of each expanded gate (one or two qubits; a controlled one-target gate
    /// gives {target, control}).
    std::vector<std::vector<size_t>> get_qubits_of_gates() const;

    /// Drops operations, daggers, controls and cached qubits; keeps the name.
    void clear();
    /// Drops the circuit-level controls.
    void clear_control();
    /// Gate fusion in place with the distance factor 1.8: the circuit's daggers and
    /// controls are applied to its gates first (see `OCircuitFusion`).
    void fusion();

    /// Daggers the whole circuit: reverses the operations and marks them daggered.
    QCircuit& dagger_in_place();
    QCircuit dagger() const;
    QCircuit dagger_temp() const;
    /// True daggers the circuit; false leaves it as it is.
    QCircuit& set_dagger(bool dagger);
    /// Whether stored operation `index` is applied daggered.
    bool is_dagger(const size_t& index) const;
    /// Controls the operations present now by `controls`; a qubit already used by the
    /// circuit is refused and then nothing is applied. Barriers take no controls: the
    /// expanded gates (`gate_operations`, `effective_operations`) leave them uncontrolled.
    QCircuit& control_in_place(const std::vector<size_t>& controls);
    QCircuit& add_control_in_place(const std::vector<size_t>& controls);
    QCircuit control(const std::vector<size_t>& controls) const;
    QCircuit control(size_t qubit) const;

    /// Layers of indices into `gate_operations(false)`.
    std::vector<std::vector<size_t>> layers_of_gate() const;
    /// Per gate layer: (indices of one-qubit gates, indices of the others).
    std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>>
    layer_of_gate_with_single_double_gates_seperated() const;
    /// Layers of program elements; "all" or a circuit's name in `options` expand nested circuits.
    std::vector<std::vector<QProgOperation>> layers_of_operation(std::map<std::string, int> options) const;
    size_t depth(bool only_two_qubit) const;
    /// Gate counts keyed by one "C" per control and the gate name ("CCX").
    std::unordered_map<std::string, int> count_ops(bool only_two_qubit) const;

    /// By position: the k-th smallest qubit in use becomes `new_qubits[k]`.
    QCircuit& remap(const std::vector<int>& new_qubits);
    QCircuit& remap(std::initializer_list<int> new_qubits);
    /// By map: keys are replaced by their values, other qubits stay.
    QCircuit& remap(const std::map<size_t, size_t>& qubit_map);

    /// VelmirIR statements of the expanded gates; raises `max_qubit`.
    std::string ir_str(size_t& max_qubit, unsigned precision) const;
    /// "QINIT <n>\nCREG 1\n" followed by the statements.
    std::string velmirir(unsigned precision) const;

    std::vector<DaggerRun> dagger_runs;
    /// Qubit cache, refreshed inside const queries.
    mutable QuantumRegister qubit_register;
    std::string name;
    std::vector<ControlSegment> control_segments;
    std::vector<CircuitOperation> ops;
    size_t ops_at_last_dagger = 0;

private:
    /// Copies every member but the operations.
    struct WithoutOperations {};
    QCircuit(const QCircuit& other, WithoutOperations);

    void refresh_register() const;
    void fold_leading_segments();
};

} // namespace Korvex3
