#pragma once
/// The program walker: hands every gate, Kraus node and measurement of a
/// program to a derived class in execution order, choosing QIF branches and
/// repeating QWHILE bodies by the classical bits the derived class reports.

#include "Core/Noise/Karus.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Korvex3 {

class QProgProcessor {
public:
    QProgProcessor() = default;
    virtual ~QProgProcessor() = default;

    /// One gate; circuits arrive expanded, each gate carrying its circuit's dagger and controls.
    virtual void process_gate(const QGate& gate);
    virtual void process_karus(const Karus& karus);
    virtual void process_measure(const QMeasure& measure);
    /// Hands every gate of `gate_operations(false)` to `process_gate`; flags untouched.
    virtual void process_circuit(const QCircuit& circuit);
    /// One value per listed bit, true when it reads 1.
    virtual std::vector<bool> get_cbit_vals(std::vector<size_t>& cbits);

    /// Walks a program of any kind.
    void process_program(const QProg& prog);
    /// Runs the first branch whose condition holds.
    void process_qif_prog(const QProg& prog);
    /// Runs the body while the condition holds, at most `max_loop_times` passes.
    void process_qwhile_prog(const QProg& prog);
    /// Walks the elements in order, or from the last when `reverse` is set.
    void process_operations(const std::vector<QProgOperation>& operations, bool reverse);

    /// Measurement-optimisation pre-pass: clears `optimize_measure` as soon as a gate
    /// touches a qubit measured before it (whether or not a later measurement took its
    /// classical bit), or a Kraus node is met.
    void pre_process_program(const QProg& prog);
    /// The same pre-pass over a list of elements, stopping once the flag is cleared.
    void pre_process_operations(const std::vector<QProgOperation>& operations);
    void pre_process_gate(const QGate& gate);
    void pre_process_circuit(const QCircuit& circuit);
    /// Records one deferred measurement; the last measurement into a bit wins what is
    /// sampled, and the qubit counts as measured for the rest of the pre-pass.
    void pre_process_measure(const QMeasure& measure);
    /// Forgets every deferred measurement: the sampled lists and the measured qubits.
    void clear_deferred_measurements();

    bool is_optimize_measure() const { return optimize_measure; }
    void set_optimize_status(bool status) { optimize_measure = status; }

    static constexpr size_t max_loop_times = 10000;

    /// Inverse flag a derived class combines with each gate's own flag; no walk sets it.
    bool dagger = false;
    /// Controls a derived class adds to each gate's own; filled only during the pre-pass of a circuit.
    std::vector<size_t> control_stack;
    bool optimize_measure = false;
    /// Deferred measurements: entry j measures `measured_qubits[j]` into `measured_cbits[j]`.
    std::vector<size_t> measured_qubits;
    std::vector<size_t> measured_cbits;
    /// Every qubit measured so far, including those whose bit a later measurement took:
    /// a gate touching any of them ends deferral.
    std::unordered_set<size_t> measured_so_far;
    /// Entry of each classical bit in `measured_cbits`, so a program of many
    /// measurements is recorded in linear time; rebuilt when the lists were changed
    /// from outside, as seen by their length: lists rewritten at the same length are not seen.
    std::unordered_map<size_t, size_t> deferred_entry_of_cbit;
};

} // namespace Korvex3
