/*
 * Holds a circuit as a std::list of gate nodes in program order, with node_index giving each
 * issued id's node address and next_id the next id to issue; a removed node leaves a null slot.
 * Loading fills the list without links, and build() then links each gate from the previous gate on
 * each of its qubits, so it must run again after loads, insertions or remove_vertexs_need_build.
 * Every change to the node sequence sets circuit_stale, so circuit() rebuilds its cached QCircuit
 * only when needed. Measurements live as Measure pseudo-gates holding their classical bit in the
 * first parameter, and to_qprog turns them back.
 */
#include "Transpiler/DAGQCircuit.h"

#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QubitTable.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace Korvex3 {

namespace {

/// Last node seen on each qubit (-1 for none), by the int index of `int_qubit`.
class LastNodeTable {
public:
    int& at(int qubit) { return m_last[static_cast<size_t>(qubit)]; }
    void reset() { m_last.reset(); }

private:
    // Every qubit starts at -1, meaning no earlier node on it.
    detail::QubitTable<int> m_last{-1, 100};
};

/// The classical bit a measurement pseudo-gate names; refused when it names none.
size_t measured_cbit(const QGate& gate)
{
    const std::optional<size_t> cbit = pseudo_gate_cbit(gate);
    if (!cbit)
        throw std::runtime_error("DAGQCircuit::to_qprog: measurement pseudo-gate needs a target qubit and a "
                                 "classical bit number.");
    return *cbit;
}

} // namespace

DAGQCircuit::DAGQCircuit()
{
    node_index.reserve(5000);
}

DAGQCircuit::DAGQCircuit(const QCircuit& circuit)
{
    from_circuit(circuit, false);
}

DAGQCircuit::DAGQCircuit(const DAGQCircuit& other)
    : next_id(other.next_id),
      cached_circuit(other.cached_circuit),
      circuit_stale(other.circuit_stale),
      mapping(other.mapping)
{
    // Nodes are copied one by one because the links point into the other graph's list and must be
    // remapped onto the copies.
    copy_nodes_from(other);
}

DAGQCircuit::DAGQCircuit(DAGQCircuit&& other) noexcept
    : measure_gates(std::move(other.measure_gates)),
      node_list(std::move(other.node_list)),
      node_index(std::move(other.node_index)),
      next_id(other.next_id),
      cached_circuit(std::move(other.cached_circuit)),
      circuit_stale(other.circuit_stale),
      mapping(std::move(other.mapping)),
      perfect_layout(other.perfect_layout)
{
    // A moved std::list keeps its node addresses, so node_index and the links stay valid under the
    // new owner; the source is left empty, and its stale flag makes its circuit() rebuild from
    // that empty list.
    other.node_list.clear();
    other.node_index.clear();
    other.next_id = 0;
    other.circuit_stale = true;
}

DAGQCircuit& DAGQCircuit::operator=(DAGQCircuit&& other) noexcept
{
    if (this == &other)
        return *this;
    node_list = std::move(other.node_list);
    node_index = std::move(other.node_index);
    next_id = other.next_id;
    mapping = std::move(other.mapping);
    cached_circuit = std::move(other.cached_circuit);
    circuit_stale = other.circuit_stale;
    other.node_list.clear();
    other.node_index.clear();
    other.next_id = 0;
    other.circuit_stale = true;
    return *this;
}

DAGQCircuit& DAGQCircuit::operator=(const DAGQCircuit& other)
{
    // Going through a temporary copy remaps every link onto this object's own nodes instead of
    // sharing the other's.
    if (this != &other)
        *this = DAGQCircuit(other);
    return *this;
}

void DAGQCircuit::copy_nodes_from(const DAGQCircuit& other)
{
    // The first pass makes every copy, so the second can map each link, forward or backward, to a
    // copy that already exists.
    std::unordered_map<const DAGNode*, DAGNode*> copy_of;
    copy_of.reserve(other.node_list.size());
    for (const DAGNode& node : other.node_list) {
        node_list.emplace_back(node.gate, node.id);
        copy_of.emplace(&node, &node_list.back());
    }
    // Sized by the issued id count, so slots of removed ids stay null as in the source.
    node_index.assign(next_id, nullptr);
    // The copies were appended in the source's order, so this iterator walks the source in step.
    auto source = other.node_list.begin();
    for (DAGNode& node : node_list) {
        if (node.id < node_index.size())
            node_index[node.id] = &node;
        // A link to a node outside the list cannot be carried over; none exists
        // in a graph whose removals went through this class.
        for (const DAGNode* pre : source->pre_nodes) {
            auto it = copy_of.find(pre);
            if (it != copy_of.end())
                node.pre_nodes.push_back(it->second);
        }
        for (const DAGNode* post : source->post_nodes) {
            auto it = copy_of.find(post);
            if (it != copy_of.end())
                node.post_nodes.push_back(it->second);
        }
        ++source;
    }
}

// Loading and unloading

void DAGQCircuit::reset_nodes()
{
    node_list.clear();
    measure_gates.clear();
    node_index.clear();
    // Ids restart at 0, so ids issued before a reset no longer name the same nodes.
    next_id = 0;
    circuit_stale = true;
}

void DAGQCircuit::clear()
{
    reset_nodes();
}

DAGNode& DAGQCircuit::append_node(const QGate& gate)
{
    // The new id equals node_index's size, so node_index[id] is this node; std::list keeps the
    // address valid through later insertions and erasures.
    node_list.emplace_back(gate, next_id);
    DAGNode& node = node_list.back();
    node_index.push_back(&node);
    ++next_id;
    circuit_stale = true;
    return node;
}

void DAGQCircuit::from_circuit(const QCircuit& circuit, bool two_qubit_only)
{
    reset_nodes();
    const std::vector<QGate> gates = circuit.gate_operations(two_qubit_only);
    node_index.reserve(2 * gates.size());
    for (const QGate& gate : gates)
        append_node(gate);
}

// The second flag is not read.
void DAGQCircuit::from_qprog(const QProg& program, bool, bool pilot)
{
    reset_nodes();
    const std::vector<QProgOperation> operations = program.flatten_operations();
    node_index.reserve(operations.size());
    for (const QProgOperation& operation : operations) {
        std::visit(overloaded{
                       [&](const QGate& gate) {
                           // In pilot mode a gate with more than five controls clears the partial
                           // load before the error, so no half-built graph is left.
                           if (pilot && gate.control_qubits().size() > 5) {
                               reset_nodes();
                               throw std::runtime_error("DAGQCircuit.from_qprog: too many control qubits for pilot "
                                                        "mode. control_qubits_size exceeds 5.");
                           }
                           append_node(gate);
                       },
                       [&](const QMeasure& measure) {
                           // Measuring qubit 2 into bit 5 gives Measure({2}, {5.0}); the
                           // pseudo-gate is also kept in measure_gates.
                           QGate pseudo(Measure, {measure.get_qubit()},
                                        {static_cast<double>(measure.get_cbit().cbit_index)});
                           measure_gates.push_back(pseudo);
                           append_node(pseudo);
                       },
                       [](const auto&) {},
                   },
                   operation);
    }
}

QProg DAGQCircuit::to_qprog()
{
    QProg program;
    // Every node holds a distinct issued id, so next_id bounds the node count.
    program.reserve(next_id);
    for (const DAGNode& node : node_list) {
        // Reverses the pseudo-gate form made by from_qprog; a Measure gate lacking a target or a
        // valid bit number throws.
        if (node.gate.gate_type() == Measure) {
            const size_t cbit = measured_cbit(node.gate);
            program << QMeasure(node.gate.target_qubits()[0], CBit(cbit));
        } else {
            program << node.gate;
        }
    }
    return program;
}

QCircuit& DAGQCircuit::circuit()
{
    // Link changes leave the flag alone, since the cached circuit holds only the gate order.
    if (circuit_stale) {
        cached_circuit = QCircuit();
        for (const DAGNode& node : node_list)
            cached_circuit << node.gate;
        circuit_stale = false;
    }
    return cached_circuit;
}

std::vector<QGate> DAGQCircuit::gate_list()
{
    std::vector<QGate> out;
    out.reserve(node_list.size());
    for (const DAGNode& node : node_list)
        out.push_back(node.gate);
    return out;
}

std::vector<QGate> DAGQCircuit::gates()
{
    std::vector<QGate> out;
    for (const DAGNode& node : node_list)
        out.push_back(node.gate);
    return out;
}

std::vector<QGate> DAGQCircuit::take_gate_list()
{
    std::vector<QGate> out;
    out.reserve(node_list.size());
    // The gates are moved out, so the graph is reset at once and no emptied node is left to read.
    for (DAGNode& node : node_list)
        out.push_back(std::move(node.gate));
    reset_nodes();
    return out;
}

// Links

void DAGQCircuit::link(DAGNode* from, DAGNode* to)
{
    // No duplicate check: linking the same pair twice gives two entries on each side.
    from->post_nodes.push_back(to);
    to->pre_nodes.push_back(from);
}

void DAGQCircuit::build()
{
    // Links from any earlier build or edit go first, so build can run again after the list
    // changes.
    for (DAGNode& node : node_list) {
        node.pre_nodes.clear();
        node.post_nodes.clear();
    }
    // Holds per qubit the id of the latest node on it, which the next gate on that qubit links
    // from.
    LastNodeTable last;
    auto link_entry = [this](int entry, DAGNode& node) { link(node_index[static_cast<size_t>(entry)], &node); };
    for (DAGNode& node : node_list) {
        const QGate& gate = node.gate;
        const GateType kind = gate.gate_type();
        const int id = static_cast<int>(node.id);
        const size_t count = gate.qubits_num();
        // A barrier links once from each distinct latest node on its qubits, then becomes latest
        // on all of them: qubits 0 and 1 that both last saw node 4 give one link from 4.
        if (kind == BARRIER) {
            std::vector<size_t> qubits = gate.qubits();
            std::sort(qubits.begin(), qubits.end());
            qubits.erase(std::unique(qubits.begin(), qubits.end()), qubits.end());
            std::set<int> earlier;
            for (size_t q : qubits) {
                const int entry = last.at(int_qubit(q, "DAGQCircuit::build"));
                if (entry != -1)
                    earlier.insert(entry);
            }
            for (int entry : earlier)
                link_entry(entry, node);
            for (size_t q : qubits)
                last.at(static_cast<int>(q)) = id;
        } else if (kind < Measure && count < 3) {
            if (count == 0)
                throw std::runtime_error("DAGQCircuit::build:  Only supports single and double gate");
            const std::vector<size_t> targets = gate.target_qubits();
            const std::vector<size_t> controls = gate.control_qubits();
            const std::vector<size_t> all = gate.qubits();
            int q0 = 0;
            int q1 = -1;
            if (count == 1) {
                q0 = int_qubit(all[0], "DAGQCircuit::build");
            } else {
                // The first target, then the first control or else the second target.
                q0 = int_qubit(targets.empty() ? all[0] : targets[0], "DAGQCircuit::build");
                const size_t second = !controls.empty() ? controls[0] : (targets.size() > 1 ? targets[1] : all[1]);
                q1 = int_qubit(second, "DAGQCircuit::build");
                last.at(q1);
            }
            // With no earlier node on q0 the gate just claims q0; otherwise it links from that
            // node and claims q0 at the end.
            const int l0 = last.at(q0);
            if (l0 == -1)
                last.at(q0) = id;
            else
                link_entry(l0, node);
            if (q1 != -1) {
                const int l1 = last.at(q1);
                // Comparing with last[q0] skips a second link from the same node: a CNOT whose
                // qubits both last saw node 3 links from 3 once. If q0 had no predecessor,
                // last[q0] already holds this id, which no earlier entry equals.
                if (l1 != -1 && l1 != last.at(q0))
                    link_entry(l1, node);
                last.at(q1) = id;
            }
            if (l0 != -1)
                last.at(q0) = id;
        } else {
            // Measurements, later gate kinds and gates on three or more qubits get no links and
            // clear the whole table, so no later gate links back across them.
            for (size_t q : gate.qubits())
                last.at(int_qubit(q, "DAGQCircuit::build"));
            last.reset();
        }
    }
}

void DAGQCircuit::add_edge(DAGNode* from, DAGNode* to)
{
    link(from, to);
}

void DAGQCircuit::add_edge(size_t from_id, size_t to_id)
{
    // Both ids must name live nodes in node_index.
    link(node_index[from_id], node_index[to_id]);
}

void DAGQCircuit::remove_edge(DAGNode* from, DAGNode* to)
{
    // std::list::remove drops every entry for the pair, so duplicate links go together.
    from->post_nodes.remove(to);
    to->pre_nodes.remove(from);
}

void DAGQCircuit::remove_edge(size_t from_id, size_t to_id)
{
    remove_edge(node_index[from_id], node_index[to_id]);
}

// Editing the node sequence

size_t DAGQCircuit::add_vertex(const QGate& gate)
{
    return append_node(gate).id;
}

void DAGQCircuit::insert_after(std::list<DAGNode>::iterator pos, const std::vector<QGate>& gates)
{
    // Each gate goes in just before the node that followed pos, so the batch keeps its order:
    // gates A, B after node 4 with next_id 10 give 4, A(10), B(11). The new nodes get no links
    // until build.
    auto at = std::next(pos);
    for (const QGate& gate : gates) {
        auto it = node_list.emplace(at, gate, next_id);
        node_index.push_back(&*it);
        ++next_id;
        circuit_stale = true;
    }
}

void DAGQCircuit::insert(size_t id, const std::vector<QGate>& gates)
{
    // Linear search of the list by id.
    auto it = std::find_if(node_list.begin(), node_list.end(), [id](const DAGNode& n) { return n.id == id; });
    if (it == node_list.end())
        throw std::runtime_error("DAGQCircuit::insert: index out of range");
    insert_after(it, gates);
}

void DAGQCircuit::batch_insert(std::map<size_t, std::vector<QGate>>& gates_after)
{
    // Every key must name a live node, so a failed call inserts nothing.
    for (const auto& entry : gates_after) {
        if (entry.first >= node_index.size() || node_index[entry.first] == nullptr)
            throw std::runtime_error("DAGQCircuit::insert: index out of range");
    }
    // One walk finds every key's place; list positions stay valid through insertions,
    // so the keys are then served in ascending order, which issues their ids, whatever
    // the order of their nodes in the list.
    std::unordered_map<size_t, std::list<DAGNode>::iterator> place;
    place.reserve(gates_after.size());
    for (auto it = node_list.begin(); it != node_list.end() && place.size() < gates_after.size(); ++it) {
        if (gates_after.count(it->id) != 0)
            place.emplace(it->id, it);
    }
    for (const auto& [id, gates] : gates_after)
        insert_after(place.at(id), gates);
    circuit_stale = true;
}

void DAGQCircuit::detach_vertex(DAGNode* node)
{
    std::vector<DAGNode*> preds(node->pre_nodes.begin(), node->pre_nodes.end());
    std::vector<DAGNode*> succs(node->post_nodes.begin(), node->post_nodes.end());
    // Predecessors latest first and successors earliest first, so the nearest pairs are tried
    // first.
    std::stable_sort(preds.begin(), preds.end(), [](const DAGNode* a, const DAGNode* b) { return a->id > b->id; });
    std::stable_sort(succs.begin(), succs.end(), [](const DAGNode* a, const DAGNode* b) { return a->id < b->id; });
    // Shared by all pairs, so each shared qubit is bridged once, by the first pair in that order
    // to share it: with predecessors 5 on {0,1} and 4 on {0} and successor 8 on {0}, only 5 links
    // to 8.
    std::set<int> seen;
    for (DAGNode* u : preds) {
        for (DAGNode* v : succs) {
            if (u == node || v == node)
                continue;
            if (check_gate_connected(u->gate, v->gate, seen) &&
                std::find(u->post_nodes.begin(), u->post_nodes.end(), v) == u->post_nodes.end())
                link(u, v);
        }
    }
    node->remove_edges();
}

void DAGQCircuit::remove_vertex(DAGNode* node)
{
    detach_vertex(node);
    // Read before the erase, which frees the node.
    const size_t id = node->id;
    for (auto it = node_list.begin(); it != node_list.end(); ++it) {
        if (&*it == node) {
            node_list.erase(it);
            break;
        }
    }
    if (id < node_index.size())
        node_index[id] = nullptr;
    circuit_stale = true;
}

void DAGQCircuit::remove_vertex(size_t id)
{
    remove_vertex(node_index[id]);
}

void DAGQCircuit::remove_vertices(const std::vector<size_t>& ids)
{
    if (ids.empty())
        return;
    // The reconnections only read links and gates, never the list, so the nodes leave
    // the list in one sweep afterwards rather than by one search of the list each: a
    // live node's slot names it, so the emptied slots mark the leaving ones.
    for (size_t id : ids) {
        // Each id must name a live node and appear once in ids.
        detach_vertex(node_index[id]);
        node_index[id] = nullptr;
    }
    node_list.remove_if([this](const DAGNode& node) { return node_index[node.id] == nullptr; });
    circuit_stale = true;
}

void DAGQCircuit::remove_vertexs_need_build(const std::vector<size_t>& ids)
{
    // Every id is checked before any change, so a bad id removes nothing.
    for (size_t id : ids) {
        if (id >= next_id || node_index[id] == nullptr)
            throw std::runtime_error("DAGQCircuit::remove_vertexs_need_build: vertex not found.");
    }
    std::vector<size_t> sorted(ids);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Marks by id, so one list pass both erases the doomed nodes and clears every survivor's
    // links; build() must run before links are read again.
    std::vector<char> doomed(next_id, 0);
    for (size_t id : sorted)
        doomed[id] = 1;
    for (auto it = node_list.begin(); it != node_list.end();) {
        if (doomed[it->id]) {
            node_index[it->id] = nullptr;
            it = node_list.erase(it);
        } else {
            // Links must be rebuilt anyway; clearing them leaves none dangling.
            it->pre_nodes.clear();
            it->post_nodes.clear();
            ++it;
        }
    }
    circuit_stale = true;
}

void DAGQCircuit::remove_back()
{
    if (node_list.empty())
        return;
    // The last node in list order, which after insertions need not hold the highest id.
    DAGNode& last = node_list.back();
    // Its neighbours forget it, so no link is left dangling until the next build.
    last.remove_edges();
    if (last.id < node_index.size())
        node_index[last.id] = nullptr;
    node_list.pop_back();
    circuit_stale = true;
}

void DAGQCircuit::reallocate_index()
{
    // Renumbers the nodes in list order and drops null slots: ids 0, 2, 7 become 0, 1, 2 with
    // next_id 3, so ids held from before no longer name the same nodes.
    next_id = 0;
    node_index.clear();
    node_index.reserve(node_list.size());
    for (DAGNode& node : node_list) {
        node.id = next_id++;
        node_index.push_back(&node);
    }
}

// Queries

size_t DAGQCircuit::get_num_gates() const
{
    return node_list.size();
}

std::vector<int> DAGQCircuit::nodes() const
{
    std::vector<int> out;
    out.reserve(node_list.size());
    for (const DAGNode& node : node_list)
        out.push_back(static_cast<int>(node.id));
    return out;
}

std::vector<std::pair<int, int>> DAGQCircuit::edges() const
{
    std::vector<std::pair<int, int>> out;
    for (const DAGNode& node : node_list) {
        for (const DAGNode* post : node.post_nodes)
            out.emplace_back(static_cast<int>(node.id), static_cast<int>(post->id));
    }
    return out;
}

std::vector<std::vector<size_t>> DAGQCircuit::in_edges(size_t id) const
{
    std::vector<std::vector<size_t>> out;
    // The id must name a live node; each entry is {predecessor id, id}.
    for (const DAGNode* pre : node_index[id]->pre_nodes)
        out.push_back({pre->id, id});
    return out;
}

std::vector<std::vector<size_t>> DAGQCircuit::out_edges(size_t id) const
{
    std::vector<std::vector<size_t>> out;
    for (const DAGNode* post : node_index[id]->post_nodes)
        out.push_back({id, post->id});
    return out;
}

std::vector<size_t> DAGQCircuit::in_neighbors(size_t id) const
{
    std::vector<size_t> out;
    for (const DAGNode* pre : node_index[id]->pre_nodes)
        out.push_back(pre->id);
    return out;
}

std::vector<size_t> DAGQCircuit::out_neighbors(size_t id) const
{
    std::vector<size_t> out;
    out.reserve(64);
    for (const DAGNode* post : node_index[id]->post_nodes)
        out.push_back(post->id);
    return out;
}

size_t DAGQCircuit::in_degree(size_t id) const
{
    return node_index[id]->pre_nodes.size();
}

size_t DAGQCircuit::out_degree(size_t id) const
{
    return node_index[id]->post_nodes.size();
}

std::vector<QGate> DAGQCircuit::two_qubit_gates() const
{
    std::vector<QGate> out;
    for (const DAGNode& node : node_list) {
        // Controls count as qubits here, so a singly controlled one-target gate is included.
        if (node.gate.qubits_num() == 2)
            out.push_back(node.gate);
    }
    return out;
}

std::vector<int> DAGQCircuit::two_qubit_gate_nodes() const
{
    std::vector<int> out;
    for (const DAGNode& node : node_list) {
        if (node.gate.qubits_num() == 2)
            out.push_back(static_cast<int>(node.id));
    }
    return out;
}

std::vector<QGate> DAGQCircuit::get_initial_front_layer_gates() const
{
    std::vector<QGate> out;
    for (const DAGNode& node : node_list) {
        // Before build every node qualifies; after it, so does each measurement and the first gate
        // on any qubit after one.
        if (node.pre_nodes.empty())
            out.push_back(node.gate);
    }
    return out;
}

// True only when b shares with a some qubit not yet in seen; each shared qubit joins seen, so
// across calls a qubit counts once.
bool check_gate_connected(QGate& a, QGate& b, std::set<int>& seen)
{
    const std::vector<size_t> a_qubits = a.qubits();
    bool added = false;
    for (size_t q : b.qubits()) {
        if (std::find(a_qubits.begin(), a_qubits.end(), q) == a_qubits.end())
            continue;
        if (seen.insert(int_qubit(q, "check_gate_connected")).second)
            added = true;
    }
    return added;
}

} // namespace Korvex3
