/*
 * Tests the structure and editing of DAGQCircuit and DAGNode. Nodes live in `node_list`, with
 * `node_index` mapping each id to its node or to nullptr once it is removed, and `next_id` giving
 * the next id to hand out. Tests cover loading from programs and circuits and turning the graph
 * back into a program, the cached circuit view, the linking rules of `build`, and insertion,
 * removal, edges and copying. After edits, two checkers confirm that links are mirrored between
 * both ends and that the index matches the live nodes. A seeded test checks that bulk removal
 * matches removing the same ids one at a time.
 */
#include "TestHelpers.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/DAGQCircuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

namespace dag_circuit_test {

/// Every node's links are mirrored: m in n's successors exactly when n is in m's predecessors.
void expect_links_consistent(const DAGQCircuit& dag)
{
    // Counting handles duplicate links: `add_edge` twice gives two links, so a link must appear as
    // many times at one end as at the other.
    for (const DAGNode& n : dag.node_list) {
        for (const DAGNode* m : n.post_nodes)
            EXPECT_EQ(std::count(m->pre_nodes.begin(), m->pre_nodes.end(), &n),
                      std::count(n.post_nodes.begin(), n.post_nodes.end(), m));
        for (const DAGNode* m : n.pre_nodes)
            EXPECT_EQ(std::count(m->post_nodes.begin(), m->post_nodes.end(), &n),
                      std::count(n.pre_nodes.begin(), n.pre_nodes.end(), m));
    }
}

/// The index invariant: `next_id` entries, each live node at its id, nullptr elsewhere.
void expect_index_consistent(const DAGQCircuit& dag)
{
    // The index holds a slot for every id ever issued, so removed ids keep nullptr slots until
    // `reallocate_index`.
    ASSERT_EQ(dag.node_index.size(), dag.next_id);
    size_t live = 0;
    for (const DAGNode& n : dag.node_list) {
        // Checked before indexing, so a bad id fails the test instead of reading past the vector.
        ASSERT_LT(n.id, dag.node_index.size());
        EXPECT_EQ(dag.node_index[n.id], &n);
        ++live;
    }
    // With each live node found at its own slot, an equal count means no other slot still points
    // anywhere.
    EXPECT_EQ(static_cast<size_t>(std::count_if(dag.node_index.begin(), dag.node_index.end(),
                                                [](const DAGNode* p) { return p != nullptr; })),
              live);
}

std::vector<std::string> texts_of(DAGQCircuit& dag)
{
    std::vector<std::string> out;
    // Gates come in list order, which after `insert` differs from id order.
    for (const QGate& g : dag.gate_list())
        out.push_back(gate_text(g));
    return out;
}

} // namespace dag_circuit_test

using namespace dag_circuit_test;

TEST(DAGNodeRecord, CopiesTheGateWithFlagsControlsParametersAndMatrix)
{
    QGate crz = controlled_gate(RZ, {2}, {0, 1}, {0.75});
    crz.set_dagger(true);
    // A 4x4 identity with i in the last diagonal entry, used as a matrix gate on qubits 4 and 5,
    // to check that the node keeps the matrix unexpanded.
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(4, 4);
    u(3, 3) = std::complex<double>(0, 1);
    const QGate oracle(u, {4, 5});

    const DAGNode a(crz, 7);
    EXPECT_EQ(a.id, 7u);
    EXPECT_TRUE(a.gate.is_dagger());
    EXPECT_EQ(a.gate.control_qubits(), (V{0, 1}));
    EXPECT_EQ(a.gate.parameters(), (std::vector<double>{0.75}));
    EXPECT_TRUE(a.pre_nodes.empty() && a.post_nodes.empty());
    const DAGNode b(oracle, 0);
    EXPECT_TRUE(b.gate.matrix_not_expanded().isApprox(u));
}

TEST(DAGNodeRecord, RemovingLinksByIdAndAllEdges)
{
    DAGNode a(gate(H, {0}), 0), b(gate(X, {0}), 1), c(gate(Y, {0}), 2);
    b.pre_nodes = {&a, &a, &c};
    // With two links to `a`, only one is dropped; an id that names no linked node, like 9 below,
    // changes nothing.
    b.remove_pre_node(0); // only the first match goes
    EXPECT_EQ(ids_of(b.pre_nodes), (V{0, 2}));
    b.remove_pre_node(9);
    EXPECT_EQ(ids_of(b.pre_nodes), (V{0, 2}));
    b.post_nodes = {&c};
    b.remove_post_node(2);
    EXPECT_TRUE(b.post_nodes.empty());

    // remove_edges: every occurrence of b leaves its neighbours; b keeps its lists.
    DAGNode d(gate(Z, {0}), 3);
    b.pre_nodes = {&a};
    b.post_nodes = {&d};
    a.post_nodes = {&b, &d, &b};
    d.pre_nodes = {&b, &a};
    // Removes every occurrence of `b`, including both copies in `a.post_nodes`, while `b`'s own
    // lists stay as they were.
    b.remove_edges();
    EXPECT_EQ(ids_of(a.post_nodes), (V{3}));
    EXPECT_EQ(ids_of(d.pre_nodes), (V{0}));
    EXPECT_EQ(ids_of(b.pre_nodes), (V{0}));
}

TEST(DAGQCircuitGraph, AddVertexIssuesIdsAndMarksTheCircuitStale)
{
    DAGQCircuit dag;
    // A fresh graph has an empty circuit view that is not stale; each `add_vertex` marks it stale,
    // and the next `circuit()` yields one op per node.
    EXPECT_TRUE(dag.circuit().ops.empty());
    EXPECT_FALSE(dag.circuit_stale);
    EXPECT_EQ(dag.add_vertex(gate(H, {0})), 0u);
    EXPECT_TRUE(dag.circuit_stale);
    EXPECT_EQ(dag.add_vertex(gate(X, {1})), 1u);
    EXPECT_EQ(dag.add_vertex(gate(CNOT, {0, 1})), 2u);
    EXPECT_EQ(dag.next_id, 3u);
    EXPECT_EQ(dag.nodes(), (Ids{0, 1, 2}));
    expect_index_consistent(dag);
    for (const DAGNode& n : dag.node_list)
        EXPECT_TRUE(n.pre_nodes.empty() && n.post_nodes.empty());
    EXPECT_EQ(dag.circuit().ops.size(), 3u);
}

TEST(DAGQCircuitGraph, EmptyGraph)
{
    DAGQCircuit dag;
    dag.build();
    EXPECT_EQ(dag.get_num_gates(), 0u);
    EXPECT_TRUE(dag.to_qprog().ops.empty());
    EXPECT_TRUE(dag.circuit().ops.empty());
    EXPECT_TRUE(dag.edges().empty());
}

TEST(DAGQCircuitGraph, LoadingAProgramTurnsMeasurementsIntoPseudoGates)
{
    QProg inner;
    inner << gate(Y, {2});
    QCircuit circuit;
    circuit << gate(Z, {1});
    QProg prog;
    // Holds a measurement, a nested circuit, a Karus, a nested program and a qif program. The
    // expected texts show the circuit and program flattened, the measurement kept as a
    // pseudo-gate, and no node for the Karus or the qif.
    prog << gate(H, {0}) << QMeasure(0, CBit(3)) << circuit << Karus({0}, {{1, 0, 0, 1}}) << inner
         << QProg::create_qif_prog() << gate(X, {0});

    DAGQCircuit dag;
    dag.mapping = {{0, 4}};
    dag.perfect_layout = true;
    dag.from_qprog(prog, false, false);
    EXPECT_EQ(texts_of(dag), (std::vector<std::string>{"H(0)", "Measure(0)", "Z(1)", "Y(2)", "X(0)"}));
    ASSERT_EQ(dag.measure_gates.size(), 1u);
    // The pseudo-gate carries the classical bit 3 as its parameter.
    EXPECT_EQ(dag.measure_gates[0].parameters(), (std::vector<double>{3.0}));
    // The mapping and perfect_layout set before loading survive it.
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 4}}));
    EXPECT_TRUE(dag.perfect_layout);
    expect_index_consistent(dag);

    // H(0), a measurement of qubit 0, X(0): the measurement cuts, nobody is linked.
    dag.build();
    EXPECT_TRUE(dag.edges().empty());
    const auto front = dag.get_initial_front_layer_gates();
    // With no links every node is in the initial front layer, so all five are returned.
    EXPECT_EQ(front.size(), 5u);

    // Reloading resets the nodes and the collected measurements.
    QProg second;
    second << gate(X, {5});
    // Loading again starts ids at 0 and empties `measure_gates`.
    dag.from_qprog(second, false, false);
    EXPECT_EQ(dag.get_num_gates(), 1u);
    EXPECT_TRUE(dag.measure_gates.empty());
    EXPECT_EQ(dag.nodes(), (Ids{0}));
}

TEST(DAGQCircuitGraph, PilotModeRefusesManyControlsAndLeavesNoNodes)
{
    QProg prog;
    prog << gate(H, {0}) << controlled_gate(X, {9}, {1, 2, 3, 4, 5, 6});
    DAGQCircuit dag;
    dag.add_vertex(gate(Z, {0}));
    expect_throw_message<std::runtime_error>(
        [&] { dag.from_qprog(prog, false, true); },
        "DAGQCircuit.from_qprog: too many control qubits for pilot mode. control_qubits_size exceeds 5.");
    // The Z added beforehand is gone and ids restart, so the load clears the graph before it
    // refuses the program.
    EXPECT_EQ(dag.get_num_gates(), 0u);
    EXPECT_EQ(dag.next_id, 0u);
    // Five controls pass, and without pilot mode any number does.
    QProg five;
    five << controlled_gate(X, {9}, {1, 2, 3, 4, 5});
    // The third argument turns on pilot mode; five controls pass and six fail.
    EXPECT_NO_THROW(dag.from_qprog(five, false, true));
    EXPECT_NO_THROW(dag.from_qprog(prog, false, false));
    // Without pilot mode the six-control program loads, giving H and the controlled X.
    EXPECT_EQ(dag.get_num_gates(), 2u);
}

TEST(DAGQCircuitGraph, FromCircuitAppliesDaggerAndControlAndCanKeepTwoQubitGatesOnly)
{
    QCircuit circuit;
    circuit << gate(H, {0}) << gate(CNOT, {0, 1}) << gate(RZ, {1}, {0.5});
    circuit.dagger_in_place();
    const DAGQCircuit all(circuit);
    std::vector<std::string> texts;
    for (const DAGNode& n : all.node_list)
        texts.push_back(gate_text(n.gate));
    // The daggered circuit comes out reversed with each gate daggered (the "+" suffix), and a
    // graph built from a circuit is marked stale.
    EXPECT_EQ(texts, (std::vector<std::string>{"RZ(1)+", "CNOT(0,1)+", "H(0)+"}));
    EXPECT_TRUE(all.circuit_stale);

    DAGQCircuit two;
    // With `true` only the CNOT is kept, and it takes id 0.
    two.from_circuit(circuit, true);
    EXPECT_EQ(two.get_num_gates(), 1u);
    EXPECT_EQ(two.nodes(), (Ids{0}));
}

TEST(DAGQCircuitGraph, ToQprogRestoresMeasurementsByTruncation)
{
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {1}));
    // The parameter 2.9 becomes classical bit 2, truncated rather than rounded.
    dag.add_vertex(gate(Measure, {1}, {2.9}));
    const QProg prog = dag.to_qprog();
    EXPECT_EQ(program_texts(prog), (std::vector<std::string>{"H(1)", "M(1->2)"}));
    EXPECT_EQ(prog.qubits(), (V{1}));

    // A pseudo-gate that names no classical bit cannot be turned back.
    for (const QGate& bad : {gate(Measure, {1}), gate(Measure, {1}, {-1.0}), gate(Measure, {1}, {std::nan("")}),
                             gate(Measure, {}, {0.0})}) {
        DAGQCircuit d;
        d.add_vertex(bad);
        expect_throw_message<std::runtime_error>(
            [&] { d.to_qprog(); },
            "DAGQCircuit::to_qprog: measurement pseudo-gate needs a target qubit and a classical bit number.");
    }
}

TEST(DAGQCircuitGraph, CircuitViewIsCachedUntilNodesChange)
{
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    dag.add_vertex(gate(X, {1}));
    // The name is read only to tell one view from the next: equal names across calls mean the
    // cached view was reused, and a new name after `insert` means it was rebuilt.
    const std::string first = dag.circuit().name;
    EXPECT_EQ(dag.circuit().name, first);
    EXPECT_EQ(dag.circuit().ops.size(), 2u);
    dag.insert(0, {gate(Y, {0})});
    EXPECT_NE(dag.circuit().name, first);
    std::vector<std::string> texts;
    for (const QGate& g : dag.circuit().gate_operations(false))
        texts.push_back(gate_text(g));
    EXPECT_EQ(texts, (std::vector<std::string>{"H(0)", "Y(0)", "X(1)"}));
}

TEST(DAGQCircuitGraph, TakeGateListEmptiesTheGraphAndKeepsTheMapping)
{
    DAGQCircuit dag;
    dag.mapping = {{0, 2}};
    dag.add_vertex(gate(H, {0}));
    dag.add_vertex(gate(CZ, {0, 1}));
    // Gates come back in list order; the graph, its ids and its index are emptied while the
    // mapping stays.
    const std::vector<QGate> gates = dag.take_gate_list();
    ASSERT_EQ(gates.size(), 2u);
    EXPECT_EQ(gate_text(gates[1]), "CZ(0,1)");
    EXPECT_EQ(dag.get_num_gates(), 0u);
    EXPECT_EQ(dag.next_id, 0u);
    EXPECT_TRUE(dag.node_index.empty());
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 2}}));
}

TEST(DAGQCircuitBuild, LinksFollowTheLastNodeOnEachQubit)
{
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        std::vector<std::pair<int, int>> edges;
    };
    // Each case gives the expected (from, to) links of the built graph.
    const Case cases[] = {
        {"two CNOTs in a row: one link", {gate(CNOT, {0, 1}), gate(CNOT, {0, 1})}, {{0, 1}}},
        {"q0's predecessor first",
         {gate(H, {1}), gate(X, {0}), gate(CNOT, {0, 1})},
         {{0, 2}, {1, 2}}},
        {"a control counts as the second qubit",
         {gate(H, {3}), gate(X, {5}), controlled_gate(RX, {5}, {3}, {0.1}), gate(Y, {3})},
         {{0, 2}, {1, 2}, {2, 3}}},
        {"barrier after H(1), X(3) links both, in ascending id order, and orders what follows",
         {gate(H, {1}), gate(X, {3}), gate(BARRIER, {3, 1}), gate(Z, {1})},
         {{0, 2}, {1, 2}, {2, 3}}},
        {"a barrier without qubits gets no links", {gate(H, {0}), gate(BARRIER, {}), gate(X, {0})}, {{0, 2}}},
        {"a three-qubit gate cuts every qubit",
         {gate(H, {0}), gate(X, {4}), gate(TOFFOLI, {0, 1, 2}), gate(Y, {0}), gate(Z, {4})},
         {}},
        {"ECHO and IDLE cut", {gate(H, {0}), gate(ECHO, {1}), gate(X, {0}), gate(IDLE, {2}, {5}), gate(Y, {0})}, {}},
        {"a gate on qubit 250 grows the table", {gate(H, {250}), gate(X, {250}), gate(CZ, {250, 3})},
         {{0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = linked_graph(c.gates);
        EXPECT_EQ(dag.edges(), c.edges) << c.what;
        expect_links_consistent(dag);
    }

    // H(1), X(3), BARRIER{3,1}: the barrier's predecessors in that order; Z(1) only on the barrier.
    DAGQCircuit dag = linked_graph({gate(H, {1}), gate(X, {3}), gate(BARRIER, {3, 1}), gate(Z, {1})});
    // The barrier lists its predecessors by ascending id, not in its operand order {3, 1}.
    EXPECT_EQ(dag.in_neighbors(2), (V{0, 1}));
    EXPECT_EQ(dag.in_neighbors(3), (V{2}));
    EXPECT_EQ(dag.in_edges(2), (std::vector<V>{{0, 2}, {1, 2}}));
    EXPECT_EQ(dag.out_edges(2), (std::vector<V>{{2, 3}}));
    EXPECT_EQ(dag.out_neighbors(0), (V{2}));
    EXPECT_EQ(dag.out_degree(2), 1u);
}

TEST(DAGQCircuitBuild, HighQubitNumbersLinkAsLowOnes)
{
    // Each circuit is built as given and with its qubits renamed 0, 1, 2, ...:
    // the links must not depend on how large the numbers are.
    const size_t high = size_t{1} << 30, top = INT_MAX, edge = size_t{1} << 16;
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        std::vector<QGate> renamed;
    };
    const Case cases[] = {
        {"one qubit at 2^30",
         {gate(H, {high}), gate(X, {high}), gate(CZ, {high, 3})},
         {gate(H, {0}), gate(X, {0}), gate(CZ, {0, 1})}},
        {"low and high qubits mixed, with a barrier and a cut",
         {gate(H, {high}), gate(X, {0}), gate(CZ, {high, 0}), gate(BARRIER, {top, high}), gate(Y, {top}),
          gate(TOFFOLI, {0, 1, high}), gate(Z, {high}), gate(CNOT, {top, high})},
         {gate(H, {1}), gate(X, {0}), gate(CZ, {1, 0}), gate(BARRIER, {3, 1}), gate(Y, {3}), gate(TOFFOLI, {0, 2, 1}),
          gate(Z, {1}), gate(CNOT, {3, 1})}},
        {"both sides of the table's end",
         {gate(H, {edge - 1}), gate(X, {edge}), controlled_gate(RX, {edge}, {edge - 1}, {0.1}), gate(Y, {edge - 1})},
         {gate(H, {0}), gate(X, {1}), controlled_gate(RX, {1}, {0}, {0.1}), gate(Y, {0})}},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = linked_graph(c.gates);
        EXPECT_EQ(dag.edges(), linked_graph(c.renamed).edges()) << c.what;
        // A non-empty result keeps the comparison from passing on two empty edge lists.
        EXPECT_FALSE(dag.edges().empty()) << c.what;
        expect_links_consistent(dag);
    }
}

TEST(DAGQCircuitBuild, RebuildingDiscardsOldLinks)
{
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(X, {0})});
    // The hand-added back link would make a cycle; `build` drops it.
    dag.add_edge(1, 0);
    dag.build();
    EXPECT_EQ(dag.edges(), (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(DAGQCircuitBuild, RefusesGatesWithoutQubitsAndQubitsBeyondInt)
{
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    dag.add_vertex(gate(X, {0}));
    dag.add_vertex(gate(Z, {}));
    dag.add_vertex(gate(Y, {0}));
    expect_throw_message<std::runtime_error>([&] { dag.build(); },
                                             "DAGQCircuit::build:  Only supports single and double gate");
    // Links of the nodes before the failure stay; those after have none.
    EXPECT_EQ(dag.edges(), (std::vector<std::pair<int, int>>{{0, 1}}));

    const size_t huge = static_cast<size_t>(INT_MAX) + 1;
    // The bound is checked for one-qubit, two-qubit, barrier and three-qubit gates alike.
    for (const QGate& g : {gate(H, {huge}), gate(CZ, {0, huge}), gate(BARRIER, {huge}), gate(TOFFOLI, {0, 1, huge})}) {
        DAGQCircuit d;
        d.add_vertex(g);
        expect_throw_message<std::runtime_error>(
            [&] { d.build(); },
            "DAGQCircuit::build: qubit index does not fit an int. qubit=" + std::to_string(huge) + ".");
    }
}

TEST(DAGQCircuitEdit, InsertPlacesGatesAfterANode)
{
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    dag.add_vertex(gate(X, {0}));
    // Y and Z go right after node 0 and take the next free ids, 2 and 3.
    dag.insert(0, {gate(Y, {0}), gate(Z, {0})});
    dag.insert(1, {gate(S, {0})}); // after the last node: appended
    EXPECT_EQ(texts_of(dag), (std::vector<std::string>{"H(0)", "Y(0)", "Z(0)", "X(0)", "S(0)"}));
    EXPECT_EQ(dag.nodes(), (Ids{0, 2, 3, 1, 4}));
    expect_index_consistent(dag);

    // Renumbers ids in list order and resets `next_id` to the node count.
    dag.reallocate_index();
    EXPECT_EQ(dag.nodes(), (Ids{0, 1, 2, 3, 4}));
    EXPECT_EQ(dag.next_id, 5u);
    expect_index_consistent(dag);

    // Both 9 and 5, which equals `next_id`, name no node.
    for (size_t id : {size_t{9}, size_t{5}}) {
        expect_throw_message<std::runtime_error>([&] { dag.insert(id, {gate(H, {0})}); },
                                                 "DAGQCircuit::insert: index out of range");
    }
    DAGQCircuit empty;
    expect_throw_message<std::runtime_error>([&] { empty.insert(0, {gate(H, {0})}); },
                                             "DAGQCircuit::insert: index out of range");
    EXPECT_EQ(dag.get_num_gates(), 5u);
}

TEST(DAGQCircuitEdit, BatchInsertServesKeysInAscendingOrderAcrossWalks)
{
    DAGQCircuit g;
    g.add_vertex(gate(I, {0}));
    g.add_vertex(gate(I, {1}));
    g.add_vertex(gate(I, {2}));
    // Node 3 now comes before node 1 in the list, while its key is larger.
    g.insert(0, {gate(I, {3})}); // id 3 after id 0: order 0, 3, 1, 2
    std::map<size_t, std::vector<QGate>> after{{3, {gate(X, {3})}}, {1, {gate(Y, {1}), gate(Z, {1})}}};
    g.batch_insert(after);
    // Key 1 (smaller) gets the smaller new ids even though node 3 comes first.
    EXPECT_EQ(g.nodes(), (Ids{0, 3, 6, 1, 4, 5, 2}));
    EXPECT_EQ(texts_of(g), (std::vector<std::string>{"I(0)", "I(3)", "X(3)", "I(1)", "Y(1)", "Z(1)", "I(2)"}));
    expect_index_consistent(g);

    // A key naming no node fails before anything is inserted.
    std::map<size_t, std::vector<QGate>> bad{{0, {gate(H, {0})}}, {42, {gate(H, {0})}}};
    const size_t before = g.get_num_gates();
    expect_throw_message<std::runtime_error>([&] { g.batch_insert(bad); }, "DAGQCircuit::insert: index out of range");
    // A valid key 0 sits before the bad key 42, yet nothing is inserted, so all keys are checked
    // before any insertion.
    EXPECT_EQ(g.get_num_gates(), before);
}

TEST(DAGQCircuitEdit, BatchInsertAfterNodesInDescendingIdOrder)
{
    // Every node after the first lies before the node of the next smaller id: each
    // key once needed a walk of its own from the list's start.
    const size_t n = Korvex3::testing::kSanitizedBuild ? 2000 : 20000;
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    for (size_t i = 1; i < n; ++i)
        dag.insert(0, {gate(X, {0})});
    std::map<size_t, std::vector<QGate>> after;
    for (size_t id = 0; id < n; ++id)
        after[id] = {gate(Z, {0})};
    dag.batch_insert(after);
    // List: 0, then for each old node n-1 .. 1 in list order, the node and its new one;
    // node k's new gate takes id n + k.
    std::vector<int> expected{0, static_cast<int>(n)};
    for (size_t k = n - 1; k >= 1; --k) {
        expected.push_back(static_cast<int>(k));
        expected.push_back(static_cast<int>(n + k));
    }
    EXPECT_EQ(dag.nodes(), expected);
    EXPECT_EQ(dag.next_id, 2 * n);
    expect_index_consistent(dag);
}

TEST(DAGQCircuitEdit, RemoveVertexReconnectsOnSharedQubits)
{
    DAGQCircuit dag =
        linked_graph({gate(H, {0}), gate(Y, {1}), gate(CNOT, {0, 1}), gate(X, {0}), gate(Z, {1})});
    // The CNOT's neighbours are paired on each shared qubit: H(0) to X(0) and Y(1) to Z(1). Its
    // slot becomes nullptr and `next_id` stays 5.
    dag.remove_vertex(2);
    EXPECT_EQ(dag.edges(), (std::vector<std::pair<int, int>>{{0, 3}, {1, 4}}));
    EXPECT_EQ(dag.node_index[2], nullptr);
    EXPECT_EQ(dag.next_id, 5u);
    EXPECT_TRUE(dag.circuit_stale);
    expect_links_consistent(dag);

    // Two predecessors sharing a qubit with one successor: the latest predecessor is paired first.
    DAGQCircuit two = linked_graph({gate(CZ, {0, 1}), gate(H, {0}), gate(CZ, {0, 1}), gate(X, {0})});
    // Node 2 depends on 1 (q0) and 0 (q1); remove it: 1 -> 3 on qubit 0; 0 has no successor left on qubit 0.
    two.remove_vertex(two.node_index[2]);
    EXPECT_EQ(two.edges(), (std::vector<std::pair<int, int>>{{0, 1}, {1, 3}}));
}

TEST(DAGQCircuitEdit, RemoveVerticesIsRemoveVertexOfEachInTurn)
{
    // Seeded graphs on three qubits, a random selection of their ids removed in a
    // random order: the same nodes, links in the same order, and index as one
    // `remove_vertex` after another.
    std::mt19937_64 rng(77);
    const GateType kinds[] = {H, X, CNOT, CZ, BARRIER};
    for (int round = 0; round < 300; ++round) {
        std::vector<QGate> gates;
        const size_t count = 1 + rng() % 20;
        for (size_t i = 0; i < count; ++i) {
            const size_t a = rng() % 3;
            const size_t b = (a + 1 + rng() % 2) % 3;
            const GateType kind = kinds[rng() % 5];
            gates.push_back(kind == H || kind == X ? gate(kind, {a}) : gate(kind, {a, b}));
        }
        DAGQCircuit bulk = linked_graph(gates);
        DAGQCircuit one_by_one = linked_graph(gates);
        std::vector<size_t> ids(count);
        for (size_t i = 0; i < count; ++i)
            ids[i] = i;
        std::shuffle(ids.begin(), ids.end(), rng);
        // Keeps a random prefix of zero to `count` ids, so empty removals are tested too.
        ids.resize(rng() % (count + 1));
        bulk.remove_vertices(ids);
        for (size_t id : ids)
            one_by_one.remove_vertex(id);
        ASSERT_EQ(bulk.nodes(), one_by_one.nodes()) << "round " << round;
        ASSERT_EQ(bulk.edges(), one_by_one.edges()) << "round " << round;
        for (int id : bulk.nodes())
            ASSERT_EQ(bulk.in_neighbors(static_cast<size_t>(id)), one_by_one.in_neighbors(static_cast<size_t>(id)))
                << "round " << round;
        EXPECT_EQ(bulk.circuit_stale, one_by_one.circuit_stale) << "round " << round;
        expect_index_consistent(bulk);
        expect_links_consistent(bulk);
    }
}

TEST(DAGQCircuitEdit, RemoveVertexsNeedBuildChecksEveryIdFirst)
{
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(X, {0}), gate(Y, {0}), gate(Z, {0})});
    // The repeated id 2 is accepted; removal leaves slots empty and adds no links until the
    // rebuild, which then links 1 -> 3.
    dag.remove_vertexs_need_build({2, 0, 2});
    EXPECT_EQ(dag.nodes(), (Ids{1, 3}));
    EXPECT_EQ(dag.node_index[0], nullptr);
    EXPECT_EQ(dag.next_id, 4u);
    dag.build();
    EXPECT_EQ(dag.edges(), (std::vector<std::pair<int, int>>{{1, 3}}));

    // {1, 0} names the removed id 0, {4} equals `next_id`, and {3, 99} pairs a live id with a
    // missing one. The unchanged node list after each shows that every id is checked before any
    // removal.
    for (const std::vector<size_t>& ids : {std::vector<size_t>{1, 0}, std::vector<size_t>{4}, std::vector<size_t>{3, 99}}) {
        expect_throw_message<std::runtime_error>([&] { dag.remove_vertexs_need_build(ids); },
                                                 "DAGQCircuit::remove_vertexs_need_build: vertex not found.");
        EXPECT_EQ(dag.nodes(), (Ids{1, 3}));
    }
}

TEST(DAGQCircuitEdit, RemoveBackDropsTheLastNode)
{
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(X, {0})});
    dag.remove_back();
    EXPECT_EQ(dag.nodes(), (Ids{0}));
    EXPECT_EQ(dag.node_index[1], nullptr);
    // Removing node 1 also drops the link to it from node 0.
    EXPECT_TRUE(dag.node_list.front().post_nodes.empty());
    dag.remove_back();
    // The third call runs on an empty graph and must not fail.
    dag.remove_back();
    EXPECT_EQ(dag.get_num_gates(), 0u);
}

TEST(DAGQCircuitEdit, EdgesCanBeAddedAndRemovedById)
{
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    dag.add_vertex(gate(X, {1}));
    dag.add_edge(0, 1);
    dag.add_edge(0, 1);
    EXPECT_EQ(dag.out_degree(0), 2u);
    // One call removes both duplicate links, leaving both degrees at 0.
    dag.remove_edge(0, 1);
    EXPECT_EQ(dag.out_degree(0), 0u);
    EXPECT_EQ(dag.in_degree(1), 0u);
}

TEST(DAGQCircuitCopy, CopyRewiresLinksAndDropsRunState)
{
    QProg prog;
    prog << gate(H, {0}) << gate(CNOT, {0, 1}) << QMeasure(1, CBit(0)) << gate(X, {1});
    DAGQCircuit dag;
    dag.from_qprog(prog, false, false);
    dag.build();
    dag.mapping = {{0, 1}, {1, 0}};
    dag.perfect_layout = true;

    const DAGQCircuit copy(dag);
    EXPECT_EQ(copy.edges(), dag.edges());
    EXPECT_EQ(copy.mapping, dag.mapping);
    // The copy keeps nodes, links and the mapping, but resets perfect_layout and leaves
    // `measure_gates` empty.
    EXPECT_FALSE(copy.perfect_layout);
    EXPECT_TRUE(copy.measure_gates.empty());
    expect_index_consistent(copy);
    // Each link of the copy must point at a node owned by the copy, not by the source.
    for (const DAGNode& n : copy.node_list) {
        for (const DAGNode* m : n.post_nodes) {
            const bool in_copy = std::any_of(copy.node_list.begin(), copy.node_list.end(),
                                             [m](const DAGNode& c) { return &c == m; });
            EXPECT_TRUE(in_copy);
        }
    }

    // Move assignment keeps the target's run state and takes the source's nodes.
    DAGQCircuit target;
    target.perfect_layout = true;
    target.measure_gates.push_back(gate(Measure, {7}, {0}));
    DAGQCircuit source(copy);
    const DAGNode* first = &source.node_list.front();
    // The nodes are taken over without being moved in memory, so the address of the front node is
    // the same.
    target = std::move(source);
    EXPECT_TRUE(target.perfect_layout);
    EXPECT_EQ(target.measure_gates.size(), 1u);
    EXPECT_EQ(&target.node_list.front(), first);
    EXPECT_EQ(target.mapping, dag.mapping);
    EXPECT_EQ(target.edges(), dag.edges());
    expect_index_consistent(target);

    // Copying a graph whose removals left stale links keeps only links inside it.
    DAGQCircuit edited = linked_graph({gate(H, {0}), gate(X, {0}), gate(Y, {0})});
    // Node 1 is removed without a rebuild, so nodes 0 and 2 may still hold links to it. The copy
    // keeps none of these, leaving it with no edges.
    edited.remove_vertexs_need_build({1});
    const DAGQCircuit edited_copy(edited);
    EXPECT_TRUE(edited_copy.edges().empty());
}

TEST(DAGQCircuitCopy, CheckGateConnectedAddsSharedQubitsOnce)
{
    QGate a = gate(CNOT, {0, 1});
    QGate b = controlled_gate(X, {1}, {0});
    std::set<int> seen;
    // CNOT{0,1} and X on 1 controlled by 0 share qubits 0 and 1. The first call adds both and
    // returns true; the second finds nothing new and returns false, and so does H(2), which shares
    // no qubit.
    EXPECT_TRUE(check_gate_connected(a, b, seen));
    EXPECT_EQ(seen, (std::set<int>{0, 1}));
    EXPECT_FALSE(check_gate_connected(a, b, seen));
    QGate c = gate(H, {2});
    EXPECT_FALSE(check_gate_connected(a, c, seen));
}
