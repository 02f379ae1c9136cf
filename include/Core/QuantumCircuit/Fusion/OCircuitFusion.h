#pragma once
/// Gate fusion: runs of gates become single gates carrying their unitary (a U4
/// gate for one qubit, an ORACLE gate over the run's qubits ascending otherwise).
///
/// Measurements, Kraus nodes, QIF/QWHILE programs and the fence gates (BARRIER,
/// P0, P1, P00, P11, kinds 40 to 54) stay in place untouched; only the runs of
/// gates between them are fused. A fusion that fails leaves its program as it was.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QProg.h"

#include <cstddef>
#include <vector>

namespace Korvex3 {

/// Fusion settings and steps; callers fill the fields and call `fusion`.
struct OCircuitFusion {
    /// Cost of a gate left alone, and the base of the cost of blocks of five
    /// or more qubits (factor^(width - 2)).
    double distance_factor = 1.8;
    /// Entry k: a preset cost for blocks of k + 1 qubits; values <= 0 mean unset.
    double cost_cache[64] = {};

    /// Fuses the circuit's gates (its daggers and controls applied first) and
    /// replaces the circuit by the result.
    void fusion(QCircuit& circuit);
    /// Local absorption around one- and two-qubit gates (below 18 qubits), then
    /// the global partition into blocks of at most five qubits. Circuits in the
    /// program become their gates and plain nested programs are inlined.
    void fusion(QProg& prog);
    /// The global partition alone, on the program's top-level gates.
    void multi_bit_gate_fusion(QProg& prog);

    /// Partitions `gates` into consecutive blocks of at most five qubits at the
    /// least cost and fuses every block of two or more gates into the slot of
    /// its last gate, the other slots becoming GATE_NOP. False, with `gates`
    /// untouched, when no block is worth it. `qubits` is the register 0 .. N-1.
    bool aggreate(std::vector<QGate>& gates, std::vector<size_t>& qubits);
    /// Replaces gates[key] by the fused gate of the gates at `indices` (applied
    /// in index order) and turns the other listed gates into GATE_NOP.
    void append_fusion_gate(std::vector<QGate>& gates, int key, std::vector<size_t>& indices,
                            std::vector<size_t>& qubits);
    /// The fused gate of `block` on its own qubits; the gates are renumbered to
    /// their local qubits (rank among the block's qubits) in place.
    QGate generate_operation1(std::vector<QGate>& block, std::vector<size_t>& qubits);
    /// The ORACLE gate of a block numbered on local qubits 0 .. k-1; its targets
    /// are `local`.
    QGate generate_oracle_gate(const std::vector<QGate>& block, const std::vector<size_t>& local,
                               std::vector<size_t>& qubits);
    /// As `generate_oracle_gate`, but a U4 gate for a one-qubit block.
    QGate generate_operation_internal(const std::vector<QGate>& block, const std::vector<size_t>& local,
                                      std::vector<size_t>& qubits);
    /// Cost of gates a .. b (inclusive) as one block, by width: 1.0, 1.0, 1.1,
    /// 3.0, then factor^(w - 2); a preset `cost_cache` entry wins. With a > b,
    /// `distance_factor`.
    double distance_cost(const std::vector<QGate>& gates, int a, int b) const;
    /// Appends each qubit of `gate.qubits()` not listed yet, in gate order.
    void add_optimize_qubits(std::vector<size_t>& qubits, const QGate& gate) const;
    /// Whether a local scan must stop absorbing at `gate`: true for a gate with
    /// controls (set unchanged) or one with a qubit outside `open` or an empty
    /// `open` (then one occurrence of each of its qubits leaves `open`); false
    /// for a gate without qubits or one that acts only on open qubits.
    bool exclude_escaped_qubits(std::vector<size_t>& open, const QGate& gate) const;
};

} // namespace Korvex3
