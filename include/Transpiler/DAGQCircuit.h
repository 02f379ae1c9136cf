#pragma once
/// The transpiler's working form of a circuit: gates in circuit order, each in a
/// node with a stable id, dependency links between nodes sharing a qubit, the
/// logical-to-physical qubit mapping of the run and a lazily rebuilt circuit view.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGNode.h"
#include "Transpiler/DAGQCircuitAnalyses.h"

#include <cstddef>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Logical qubit to physical qubit.
using QubitMapping = std::unordered_map<int, int>;

/// The node sequence (`node_list`, which alone decides gate order) and the links
/// (`pre_nodes`/`post_nodes`, recomputed in bulk by `build`) are edited apart:
/// bulk edits add and remove nodes, then call `build` once. Operations that add
/// nodes give them no links. Used by one thread at a time.
class DAGQCircuit {
public:
    /// Empty graph; the id index has room for 5000 nodes.
    DAGQCircuit();
    /// The gates of `circuit` as nodes (see `from_circuit`), without links.
    explicit DAGQCircuit(const QCircuit& circuit);
    /// Deep copy whose links point at the copy's nodes in the same order; the
    /// copy's `measure_gates` is empty and its `perfect_layout` false.
    DAGQCircuit(const DAGQCircuit& other);
    /// Takes every member over; the source's node addresses stay valid in the target.
    DAGQCircuit(DAGQCircuit&& other) noexcept;
    /// Takes over the source's nodes, index, id counter and mapping and copies its
    /// cached circuit; the target keeps its `measure_gates` and `perfect_layout`.
    DAGQCircuit& operator=(DAGQCircuit&& other) noexcept;
    /// As the move assignment, from a copy of `other`.
    DAGQCircuit& operator=(const DAGQCircuit& other);
    ~DAGQCircuit() = default;

    // Loading and unloading

    /// Resets the node sequence, then one node per gate of
    /// `circuit.gate_operations(two_qubit_only)`, ids 0 .. n-1. No links.
    void from_circuit(const QCircuit& circuit, bool two_qubit_only);
    /// Resets the node sequence, then one node per gate and per measurement of
    /// `program.flatten_operations()` (measurements as pseudo-gates, also kept in
    /// `measure_gates`); circuits, Kraus nodes and QIF/QWHILE programs are skipped.
    /// With `pilot`, a gate with more than 5 controls is refused. `mapping` stays.
    void from_qprog(const QProg& program, bool unused, bool pilot);
    /// A plain program of the node gates in list order, pseudo-gates turned back
    /// into measurements (classical bit = first parameter, truncated).
    QProg to_qprog();
    /// The node gates as a circuit, rebuilt only when nodes changed since the last call.
    QCircuit& circuit();
    /// Copies of the node gates in list order.
    std::vector<QGate> gate_list();
    std::vector<QGate> gates();
    /// Moves the gates out in list order, then resets the node sequence as `clear`.
    std::vector<QGate> take_gate_list();
    /// Drops every node and `measure_gates`, empties the index, restarts ids at 0.
    /// `mapping`, `perfect_layout` and the cached circuit's content stay.
    void clear();

    // Links

    /// Discards every link and recomputes all of them from `node_list`: a node
    /// depends on the last earlier node on each of its qubits; measurements,
    /// ECHO, IDLE and gates on three or more qubits cut the graph on all qubits.
    void build();
    void add_edge(DAGNode* from, DAGNode* to);
    void add_edge(size_t from_id, size_t to_id);
    /// Erases every occurrence of the link both ways.
    void remove_edge(DAGNode* from, DAGNode* to);
    void remove_edge(size_t from_id, size_t to_id);

    // Editing the node sequence

    /// Appends a node with the next id at the end of the list and returns the id. No links.
    size_t add_vertex(const QGate& gate);
    /// Places one new node per gate directly after the node `id`, in order. No links.
    void insert(size_t id, const std::vector<QGate>& gates);
    /// For every key, places its gates directly after the node with that id; new
    /// ids are issued key by key in ascending key order. No links. Every key is
    /// checked before anything is inserted.
    void batch_insert(std::map<size_t, std::vector<QGate>>& gates_after);
    /// Removes one node and reconnects its predecessors to its successors on the
    /// qubits they share; the links stay consistent.
    void remove_vertex(DAGNode* node);
    void remove_vertex(size_t id);
    /// `remove_vertex` of each id in turn (each must name a live node when its turn
    /// comes), in time linear in the nodes and the links touched.
    void remove_vertices(const std::vector<size_t>& ids);
    /// Removes these nodes (duplicates allowed) after checking all of them; the
    /// links of the remaining nodes are cleared, so `build` must follow before use.
    void remove_vertexs_need_build(const std::vector<size_t>& ids);
    /// Removes the last node (nothing when empty); `build` must follow before links are used.
    void remove_back();
    /// Renumbers the nodes 0 .. n-1 in list order; links stay valid.
    void reallocate_index();

    // Queries (ids must name live nodes)

    size_t get_num_gates() const;
    std::vector<int> nodes() const;
    /// (from, to) for every node in list order and each successor in link order.
    std::vector<std::pair<int, int>> edges() const;
    std::vector<std::vector<size_t>> in_edges(size_t id) const;
    std::vector<std::vector<size_t>> out_edges(size_t id) const;
    std::vector<size_t> in_neighbors(size_t id) const;
    std::vector<size_t> out_neighbors(size_t id) const;
    size_t in_degree(size_t id) const;
    size_t out_degree(size_t id) const;
    /// Gates with exactly two qubits, in list order (two-qubit barriers included).
    std::vector<QGate> two_qubit_gates() const;
    std::vector<int> two_qubit_gate_nodes() const;
    /// Gates of the nodes without predecessors, in list order.
    std::vector<QGate> get_initial_front_layer_gates() const;

    // Analyses of a linked graph

    /// Number of dependency levels; 0 for an empty graph.
    size_t get_depth() const;
    /// The dependency levels (Kahn's order), node ids.
    std::vector<std::vector<int>> layers() const;
    /// Per qubit number up to the largest used, the ids of the nodes acting on it in list order.
    std::vector<std::list<int>> to_qubits_dag() const;
    /// Runs along single successors of nodes whose kind is in `kinds`.
    std::vector<std::vector<int>> collect_runs(std::set<GateType> kinds);
    /// With true, runs of one-qubit gates; with false, runs of the other gates.
    std::vector<std::vector<int>> collect_runs(bool single_qubit);
    /// Disjoint blocks on qubit pairs, in the order of their opening gates.
    std::vector<Block2q> collect_2q_blocks();
    /// The first longest dependency path, as node ids from its first gate on: walks
    /// start from the live ids below the node count in ascending order and go back along
    /// `pre_nodes` in link order; ties keep the first found. Linear in nodes and links.
    /// Links forming a cycle on such a walk are refused with `std::runtime_error`
    /// "DAGQCircuit::longest_path: the links form a cycle.".
    std::vector<int> longest_path();

    /// Copies of the measurement pseudo-gates `from_qprog` met, in program order.
    std::vector<QGate> measure_gates;
    /// The nodes in circuit order; the only source of gate order.
    std::list<DAGNode> node_list;
    /// Node by id; nullptr for a removed id. Exactly `next_id` entries.
    std::vector<DAGNode*> node_index;
    size_t next_id = 0;
    QCircuit cached_circuit;
    /// True when `cached_circuit` does not reflect `node_list`.
    bool circuit_stale = true;
    /// Logical qubit to physical qubit; empty while none is chosen.
    QubitMapping mapping;
    /// Set by layout when its placement needs no SWAP.
    bool perfect_layout = false;

private:
    /// Resets the node sequence as `clear` does.
    void reset_nodes();
    /// Appends a node at the end of the list with the next id.
    DAGNode& append_node(const QGate& gate);
    /// The link part of `remove_vertex`: predecessors joined to successors, the node
    /// unlinked; the node stays in the list and the index.
    void detach_vertex(DAGNode* node);
    /// Places `gates` as new nodes directly after `pos`.
    void insert_after(std::list<DAGNode>::iterator pos, const std::vector<QGate>& gates);
    /// Copies the nodes of `other` and rewires the copies' links.
    void copy_nodes_from(const DAGQCircuit& other);
    /// Links `from` to `to` both ways.
    static void link(DAGNode* from, DAGNode* to);
};

/// Walks `b.qubits()` in order; every qubit also in `a.qubits()` and not yet in
/// `seen` joins `seen`. True when at least one qubit joined. Qubits beyond the
/// int range are refused with `std::runtime_error`.
bool check_gate_connected(QGate& a, QGate& b, std::set<int>& seen);

} // namespace Korvex3
