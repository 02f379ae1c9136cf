#pragma once
/// The optimisation pass run before layout ("pre") and after routing ("post"):
/// two-qubit block re-synthesis, plus the local rewrites (CX/H cancellation,
/// rotation merging, one-qubit run folding, ORACLE replacement, commutation-based
/// cancellation) offered to callers that edit circuit graphs themselves.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationPass.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

/// Stateless; every member is const. Operations that follow links expect the
/// graph's links to be current (`DAGQCircuit::build`).
class OptimizationPass : public TranspilationPass {
public:
    /// `pre_pass` is set exactly for the name "pre".
    OptimizationPass(const std::string& name, int level);

    /// Method must be "default" (else `std::invalid_argument`); level 0 does nothing,
    /// 1 runs one re-synthesis sweep, 2 repeats sweeps until one changes nothing,
    /// other levels throw `std::invalid_argument`. A "post" instance returns at once
    /// on a graph with `perfect_layout` set and an empty `mapping`, else rebuilds the
    /// links first; a "pre" instance works on the graph as it is.
    void operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const override;
    /// Always throws `std::runtime_error`: the pass has no circuit form.
    DAGQCircuit operate(const QCircuit& circuit, const TranspilationParameter& parameter) const override;

    /// One sweep: every block of `collect_2q_blocks` with two or more two-qubit gates
    /// becomes at most two U4 gates when its unitary splits into one-qubit factors,
    /// else one ORACLE on the ascending pair; a block that is a phase times the
    /// identity is dropped. Blocks are handled on budgeted worker threads, each
    /// started only before the run's deadline; the graph is edited once, after
    /// all of them. True when a block was replaced.
    bool unitary_synthesis(DAGQCircuit& dag, const TranspilationParameter& parameter) const;

    /// Removes CNOT gates (`remove_cx`) or H gates (`remove_h`) that meet in pairs
    /// along a run of that kind on identical qubit lists: all of an even group, all
    /// but the first of an odd one. Links stay valid.
    void remove_cx(DAGQCircuit& dag) const;
    void remove_h(DAGQCircuit& dag) const;
    /// Adds up the angles of adjacent RX (RY, RZ) gates with identical qubit lists
    /// and dagger flags into the first of them and removes the others; the sum is
    /// plain (no reduction modulo 2π). Links stay valid.
    void merge_rx(DAGQCircuit& dag) const;
    void merge_ry(DAGQCircuit& dag) const;
    void merge_rz(DAGQCircuit& dag) const;
    /// Folds each qubit's runs of one-qubit gates into one U4 (none when the run is a
    /// phase times the identity) placed before the next wider gate on that qubit or
    /// at the end. The node list is rebuilt (ids from 0, no links, measurement
    /// pseudo-gates kept) only after the new list is complete.
    void merge_q1_gate(DAGQCircuit& dag) const;
    /// The same fold over a gate list whose qubits are at most `max_qubit`, a U4 for
    /// every folded run; `gates` is not changed. A larger qubit throws `std::out_of_range`.
    std::vector<QGate> merge_q1_gate(std::vector<QGate>& gates, size_t max_qubit) const;
    /// Replaces every ORACLE by the two-qubit synthesis of its `matrix(true)` over
    /// its ascending qubits (dagger and controls included). An ORACLE on other than
    /// two qubits throws and leaves the graph as it was. No links after the rebuild.
    void decompose_oracle(DAGQCircuit& dag) const;

    /// Whether the gates of nodes `a` and `b` commute exactly (no phase allowed), by
    /// their matrices; gates without a shared qubit commute. Two-qubit gates sharing
    /// one qubit only are taken not to commute. The last argument is not read.
    bool check_commutation(DAGQCircuit& dag, int a, int b, int unused) const;
    /// Cuts every wire into blocks of gates that commute with every other member,
    /// then removes self-inverse gates (H, X, Y, Z, CNOT, CZ) that meet in pairs
    /// under one kind, qubit list and block on each wire. True when a gate was
    /// removed (the links are then rebuilt).
    bool commutation_cancel(DAGQCircuit& dag) const;

    /// True for the instance named exactly "pre".
    const bool pre_pass;
};

/// The block rule of one re-synthesis sweep for `block` at `index`: writes the
/// replacement into `out[index]` and sets `changed[index]`, or leaves both when the
/// block stays (fewer than two two-qubit gates, a kind above 54 or a projector).
void task(DAGQCircuit& dag, const Block2q& block, int index, std::vector<QCircuit>& out, std::vector<char>& changed);

} // namespace Korvex3
