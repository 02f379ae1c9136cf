#pragma once
/// One gate of a circuit graph with its dependency links.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <list>
#include <optional>

namespace Korvex3 {

/// A node of `DAGQCircuit`: its id within the graph, a full copy of its gate and
/// non-owning links to nodes of the same graph. A measurement travels as a gate
/// of kind `Measure` whose only target is the measured qubit and whose only
/// parameter is the classical bit number.
class DAGNode {
public:
    /// Copies the gate and stores the id; both link lists start empty.
    DAGNode(const QGate& gate, size_t id);

    /// Erases the first predecessor with this id; nothing when none has it.
    void remove_pre_node(size_t id);
    /// Erases the first successor with this id; nothing when none has it.
    void remove_post_node(size_t id);
    /// Erases this node from its predecessors' successor lists and its successors'
    /// predecessor lists (every occurrence); its own lists stay as they are.
    void remove_edges();

    size_t id;
    QGate gate;
    /// The nodes this node depends on.
    std::list<DAGNode*> pre_nodes;
    /// The nodes that depend on this node.
    std::list<DAGNode*> post_nodes;
};

/// The classical bit a measurement pseudo-gate writes: its first parameter, truncated;
/// none when it has no target or that parameter lies outside [0, 2^64).
std::optional<size_t> pseudo_gate_cbit(const QGate& gate);

} // namespace Korvex3
