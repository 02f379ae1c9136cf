/*
 * Checks the local rewrites of OptimizationPass on DAGQCircuit graphs: cancelling adjacent CNOT
 * and H pairs, summing the angles of consecutive RX, RY and RZ gates, folding one-qubit runs into
 * U4 gates (in graph and list forms), and replacing ORACLE gates. Graphs are built with
 * linked_graph and read back with graph_gates. The tests check which gates survive, that ids are
 * renumbered from 0, the edges, the measurement list, and that random circuits keep their operator
 * exactly or up to phase. They also check that failing calls leave the graph as given and that
 * long inputs are handled.
 */
#include "Transpiler/Optimization/OptimizationPass.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include "OptimizationTestSupport.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::random_unitary;

namespace local_rewrites_test {

const double kPi = 3.14159265358979323846;

// Ids in node_list order, used to check that rewrites renumber nodes from 0 with no gaps.
std::vector<size_t> node_ids(const DAGQCircuit& dag)
{
    std::vector<size_t> out;
    for (const DAGNode& n : dag.node_list)
        out.push_back(n.id);
    return out;
}

QGate measure(size_t qubit, double cbit)
{
    // The classical bit index is passed as the gate's only parameter.
    return QGate(GateType::Measure, {qubit}, {cbit});
}

/// A seeded random circuit of H, X, S (some daggered), RX/RY/RZ (some daggered or
/// controlled) and CNOT gates on three qubits.
std::vector<QGate> random_rewrite_circuit(unsigned seed, size_t length)
{
    // A fixed seed makes each circuit reproducible from its seed alone.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<size_t> qubit(0, 2);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> out;
    for (size_t k = 0; k < length; ++k) {
        const size_t a = qubit(gen);
        // b always differs from a: it is a+1 or a+2 modulo 3, e.g. a = 2 with a draw of 1 gives
        // (2+1+1)%3 = 1.
        const size_t b = (a + 1 + qubit(gen) % 2) % 3;
        switch (kind(gen)) {
        case 0:
            out.push_back(gates::H(a));
            break;
        case 1:
        // Kinds 1 and 2 both give CNOT, so two-qubit gates are drawn twice as often as any single
        // other kind.
        case 2:
            out.push_back(gates::CNOT(a, b));
            break;
        case 3:
            out.push_back(gates::RX(a, angle(gen)));
            break;
        case 4:
            out.push_back(gates::RY(a, angle(gen)).dagger());
            break;
        case 5:
            out.push_back(gates::RZ(a, angle(gen)));
            break;
        case 6:
            out.push_back(gates::RZ(b, angle(gen)).control(std::vector<size_t>{a}));
            break;
        default:
            out.push_back(gates::S(a).dagger());
            break;
        }
    }
    return out;
}

} // namespace local_rewrites_test

using namespace local_rewrites_test;

TEST(LocalRewrites, ParityCancellation)
{
    const OptimizationPass pass("pre", 1);
    DAGQCircuit cx = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 1), gates::CNOT(0, 1)});
    pass.remove_cx(cx);
    // Three CNOT(0, 1) cancel in pairs by parity, leaving one gate, which is renumbered to id 0.
    EXPECT_EQ(node_ids(cx), (std::vector<size_t>{0}));

    DAGQCircuit h = linked_graph({gates::H(2), gates::H(2), gates::H(2), gates::H(2)});
    pass.remove_h(h);
    EXPECT_EQ(h.get_num_gates(), 0U);

    // One run, two groups: (0, 1) then (0, 2).
    DAGQCircuit split = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 2)});
    pass.remove_cx(split);
    EXPECT_EQ(split.get_num_gates(), 2U);
    DAGQCircuit reversed = linked_graph({gates::CNOT(0, 1), gates::CNOT(1, 0)});
    pass.remove_cx(reversed);
    EXPECT_EQ(reversed.get_num_gates(), 2U);

    // The first CNOT has two successors, so its run ends at it.
    DAGQCircuit branching = linked_graph({gates::CNOT(0, 1), gates::H(0), gates::CNOT(0, 1)});
    pass.remove_cx(branching);
    EXPECT_EQ(branching.get_num_gates(), 3U);

    // The links stay usable: a second cancellation finds the pair uncovered by the first.
    DAGQCircuit nested = linked_graph({gates::CNOT(0, 1), gates::H(1), gates::H(1), gates::CNOT(0, 1)});
    pass.remove_h(nested);
    // Removing the H pair first makes the two CNOTs adjacent, and remove_cx must then find them
    // through the updated links.
    pass.remove_cx(nested);
    EXPECT_EQ(nested.get_num_gates(), 0U);
}

TEST(LocalRewrites, CancellingAndMergingBehindManyOtherGates)
{
    // Removals behind a long stretch of other gates: each once searched the node
    // list from its start, a time quadratic in the gate count.
    const size_t n = Korvex3::testing::kSanitizedBuild ? 10000 : 100000;
    const OptimizationPass pass("pre", 1);
    struct Case {
        const char* what;
        std::function<QGate(size_t)> make;
        std::function<void(DAGQCircuit&)> apply;
        size_t left;
    };
    const Case cases[] = {
        {"H pairs", [](size_t) { return gates::H(0); }, [&](DAGQCircuit& d) { pass.remove_h(d); }, n},
        {"CNOT pairs", [](size_t) { return gates::CNOT(0, 2); }, [&](DAGQCircuit& d) { pass.remove_cx(d); }, n},
        {"RZ angles", [](size_t) { return gates::RZ(0, 0.5); }, [&](DAGQCircuit& d) { pass.merge_rz(d); }, n + 1},
    };
    for (const Case& c : cases) {
        std::vector<QGate> gates;
        gates.reserve(2 * n);
        // The n X gates on qubit 1 come first and are never touched; the n rewrite targets follow
        // on qubit 0 (or on qubits 0 and 2).
        for (size_t i = 0; i < n; ++i)
            gates.push_back(gates::X(1));
        for (size_t i = 0; i < n; ++i)
            gates.push_back(c.make(i));
        DAGQCircuit dag = linked_graph(gates);
        c.apply(dag);
        // With n even, the H and CNOT pairs all cancel and leave the n X gates, while the RZ gates
        // merge into one, which gives n + 1 gates.
        ASSERT_EQ(dag.get_num_gates(), c.left) << c.what;
        // The X gates stay in front, linked in one chain, and the merged angle is the sum.
        EXPECT_EQ(dag.node_list.front().id, 0U) << c.what;
        // Node n-1 is the last X. Once every gate after it is removed or merged, none of its links
        // may still point at a deleted node.
        EXPECT_EQ(dag.node_index[n - 1]->post_nodes.size(), 0U) << c.what;
        if (c.left == n + 1) {
            // The merged angle is 0.5 times n, e.g. 50000 for n = 100000.
            EXPECT_NEAR(dag.node_list.back().gate.parameters().at(0), 0.5 * static_cast<double>(n), 1e-6) << c.what;
        }
    }
}

TEST(LocalRewrites, ControlledGatesPairOnlyWithTheSameFullQubitList)
{
    // H on 0 then H on 1 controlled by 0 share their first qubit entry but are different gates.
    const OptimizationPass pass("pre", 1);
    const std::vector<QGate> gates = {gates::H(0), gates::H(1).control(std::vector<size_t>{0})};
    DAGQCircuit dag = linked_graph(gates);
    pass.remove_h(dag);
    EXPECT_EQ(dag.get_num_gates(), 2U);
    DAGQCircuit same = linked_graph(
        {gates::H(1).control(std::vector<size_t>{0}), gates::H(1).control(std::vector<size_t>{0}).dagger()});
    // A controlled H cancels with its daggered copy, and in the same way a daggered CNOT cancels a
    // plain one.
    pass.remove_h(same);
    EXPECT_EQ(same.get_num_gates(), 0U);
    DAGQCircuit daggered = linked_graph({gates::CNOT(0, 1).dagger(), gates::CNOT(0, 1)});
    pass.remove_cx(daggered);
    EXPECT_EQ(daggered.get_num_gates(), 0U);
}

TEST(LocalRewrites, RotationMerging)
{
    const OptimizationPass pass("pre", 1);
    // The leading H(1) shifts the merged RX to the second slot, and ids must be renumbered to 0
    // and 1.
    DAGQCircuit dag = linked_graph({gates::H(1), gates::RX(0, 0.1), gates::RX(0, 0.2), gates::RX(0, 0.4)});
    pass.merge_rx(dag);
    const std::vector<QGate> out = graph_gates(dag);
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(node_ids(dag), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(out[1].parameters(), std::vector<double>{0.1 + 0.2 + 0.4});

    DAGQCircuit two_pi = linked_graph({gates::RY(0, kPi), gates::RY(0, kPi)});
    pass.merge_ry(two_pi);
    // Two π rotations merge into one gate of angle 2π, which is kept rather than dropped.
    ASSERT_EQ(two_pi.get_num_gates(), 1U);
    EXPECT_DOUBLE_EQ(graph_gates(two_pi)[0].parameters()[0], 2 * kPi);

    // Different dagger flags, or a control on one of them: nothing merges.
    for (const std::vector<QGate>& kept :
         {std::vector<QGate>{gates::RZ(0, 0.3), gates::RZ(0, 0.5).dagger()},
          std::vector<QGate>{gates::RZ(0, 0.3), gates::RZ(1, 0.5).control(std::vector<size_t>{0})}}) {
        DAGQCircuit d = linked_graph(kept);
        pass.merge_rz(d);
        EXPECT_EQ(d.get_num_gates(), 2U);
    }
    DAGQCircuit both_daggered = linked_graph({gates::RZ(0, 0.3).dagger(), gates::RZ(0, 0.5).dagger()});
    pass.merge_rz(both_daggered);
    ASSERT_EQ(both_daggered.get_num_gates(), 1U);
    EXPECT_TRUE(graph_gates(both_daggered)[0].is_dagger());
    // Two daggered rotations merge into one daggered gate whose angle is the sum 0.3 + 0.5.
    EXPECT_DOUBLE_EQ(graph_gates(both_daggered)[0].parameters()[0], 0.8);
}

TEST(LocalRewrites, EveryRewriteKeepsTheCircuitUnitary)
{
    const OptimizationPass pass("pre", 1);
    const std::vector<std::pair<std::string, std::function<void(DAGQCircuit&)>>> rewrites = {
        {"remove_cx", [&](DAGQCircuit& d) { pass.remove_cx(d); }},
        {"remove_h", [&](DAGQCircuit& d) { pass.remove_h(d); }},
        {"merge_rx", [&](DAGQCircuit& d) { pass.merge_rx(d); }},
        {"merge_ry", [&](DAGQCircuit& d) { pass.merge_ry(d); }},
        {"merge_rz", [&](DAGQCircuit& d) { pass.merge_rz(d); }},
        {"merge_q1_gate", [&](DAGQCircuit& d) { pass.merge_q1_gate(d); }},
    };
    const std::vector<size_t> all = {0, 1, 2};
    // 30 seeded circuits of 40 gates each. Every rewrite runs on a fresh graph, so rewrites do not
    // feed into each other.
    for (unsigned seed = 1; seed <= 30; ++seed) {
        const std::vector<QGate> gates = random_rewrite_circuit(seed, 40);
        const Eigen::MatrixXcd expected = product_on(gates, all);
        for (const auto& [name, rewrite] : rewrites) {
            DAGQCircuit dag = linked_graph(gates);
            rewrite(dag);
            // Folding into U4 may drop a global phase, so only merge_q1_gate is compared up to
            // phase; the other rewrites must keep the operator exactly.
            const double distance = name == "merge_q1_gate"
                                        ? max_distance_up_to_phase(product_on(graph_gates(dag), all), expected)
                                        : max_distance(product_on(graph_gates(dag), all), expected);
            EXPECT_LT(distance, 1e-10) << name << " seed " << seed;
        }
        std::vector<QGate> copy = gates;
        EXPECT_LT(max_distance(product_on(pass.merge_q1_gate(copy, 2), all), expected), 1e-10);
        // The list form returns a new list and leaves its input unchanged.
        EXPECT_EQ(gate_texts(copy), gate_texts(gates));
    }
}

TEST(LocalRewrites, FoldingOneQubitRuns)
{
    const OptimizationPass pass("pre", 1);
    DAGQCircuit dag = linked_graph({gates::H(0), gates::H(0), gates::CNOT(0, 1)});
    pass.merge_q1_gate(dag);
    EXPECT_EQ(gate_texts(graph_gates(dag)), (std::vector<std::string>{"CNOT(0,1)"}));
    // The H pair folds to nothing, which leaves CNOT alone with no edges.
    EXPECT_TRUE(dag.edges().empty());

    std::vector<QGate> list = {gates::H(0), gates::H(0), gates::CNOT(0, 1)};
    const std::vector<QGate> folded = pass.merge_q1_gate(list, 1);
    ASSERT_EQ(folded.size(), 2U);
    // The list form keeps the folded H pair as a U4 gate equal to the identity up to phase, so two
    // gates remain instead of one.
    EXPECT_EQ(folded[0].gate_type(), GateType::U4);
    EXPECT_LT(max_distance_up_to_phase(folded[0].matrix(true), Eigen::Matrix2cd::Identity()), 1e-12);

    for (bool graph_form : {true, false}) {
        const std::vector<QGate> sdg_s = {gates::S(0).dagger(), gates::S(0)};
        if (graph_form) {
            DAGQCircuit d = linked_graph(sdg_s);
            pass.merge_q1_gate(d);
            EXPECT_EQ(d.get_num_gates(), 0U);
        } else {
            std::vector<QGate> l = sdg_s;
            const std::vector<QGate> f = pass.merge_q1_gate(l, 0);
            ASSERT_EQ(f.size(), 1U);
            // S† followed by S is removed in the graph form, while the list form keeps one gate
            // equal to the identity exactly.
            EXPECT_LT(max_distance(f[0].matrix(true), Eigen::Matrix2cd::Identity()), 1e-12);
        }
    }
}

TEST(LocalRewrites, FoldingOrderMeasurementsAndIdentityKinds)
{
    const OptimizationPass pass("pre", 1);
    // U4 gates before a two-qubit gate follow its qubit order; at the end, ascending.
    DAGQCircuit dag = linked_graph({gates::H(1), gates::T(0), gates::CNOT(1, 0), gates::S(2), gates::X(0),
                                    QGate(GateType::ECHO, {1}, {}), gates::H(1), measure(1, 0)});
    // The measurement is recorded in measure_gates so that the test can check that this list still
    // holds one entry after the rewrite.
    dag.measure_gates = {measure(1, 0)};
    pass.merge_q1_gate(dag);
    EXPECT_EQ(gate_texts(graph_gates(dag)),
              (std::vector<std::string>{"U4(1)", "U4(0)", "CNOT(1,0)", "U4(1)", "Measure(1)", "U4(0)", "U4(2)"}));
    ASSERT_EQ(dag.measure_gates.size(), 1U);
    EXPECT_EQ(node_ids(dag), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));

    // ECHO and IDLE alone fold to nothing.
    DAGQCircuit idle = linked_graph(
        {QGate(GateType::IDLE, {0}, {}), QGate(GateType::ECHO, {0}, {}), gates::CNOT(0, 1)});
    pass.merge_q1_gate(idle);
    EXPECT_EQ(gate_texts(graph_gates(idle)), (std::vector<std::string>{"CNOT(0,1)"}));
}

TEST(LocalRewrites, FailedFoldOrReplacementLeavesTheGraph)
{
    const OptimizationPass pass("pre", 1);
    const std::vector<QGate> with_barrier = {gates::H(0), gates::BARRIER({0}), gates::CNOT(0, 1)};
    DAGQCircuit dag = linked_graph(with_barrier);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(pass.merge_q1_gate(dag), std::runtime_error);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(with_barrier));
    EXPECT_FALSE(dag.edges().empty());

    const std::vector<QGate> wide = {gates::H(0), QOracle({0, 1, 2}, random_unitary(8, 3))};
    DAGQCircuit oracle = linked_graph(wide);
    // decompose_oracle refuses a three-qubit ORACLE with invalid_argument, and the graph,
    // including the H in front, stays as given.
    EXPECT_THROW(pass.decompose_oracle(oracle), std::invalid_argument);
    EXPECT_EQ(gate_texts(graph_gates(oracle)), gate_texts(wide));

    std::vector<QGate> list = {gates::H(3)};
    // The list form throws out_of_range for a gate on qubit 3 with the argument 2.
    EXPECT_THROW(pass.merge_q1_gate(list, 2), std::out_of_range);
}

TEST(LocalRewrites, OracleReplacement)
{
    const OptimizationPass pass("pre", 1);
    const Eigen::MatrixXcd m = random_unitary(4, 9);
    // A two-qubit ORACLE on unsorted qubits, a daggered one, and a one-qubit ORACLE with a
    // control.
    const std::vector<QGate> cases = {QOracle({3, 1}, m), QOracle({1, 3}, m).dagger(),
                                      QOracle({3}, random_unitary(2, 10)).control(std::vector<size_t>{1})};
    for (const QGate& oracle : cases) {
        DAGQCircuit dag = linked_graph({gates::H(1), oracle, measure(3, 0)});
        dag.measure_gates = {measure(3, 0)};
        pass.decompose_oracle(dag);
        std::vector<QGate> out = graph_gates(dag);
        // The measurement stays last and stays recorded after the ORACLE is replaced.
        EXPECT_EQ(gate_texts({out.back()}), (std::vector<std::string>{"Measure(3)"}));
        EXPECT_EQ(dag.measure_gates.size(), 1U);
        out.pop_back();
        for (const QGate& g : out)
            EXPECT_NE(g.gate_type(), GateType::ORACLE);
        EXPECT_LT(max_distance_up_to_phase(product_on(out, {1, 3}), product_on({gates::H(1), oracle}, {1, 3})), 1e-9)
            << gate_texts({oracle})[0];
        EXPECT_TRUE(dag.edges().empty());
    }
    // An ORACLE whose matrix was read back with 8 decimals becomes its nearest unitary.
    const Eigen::MatrixXcd read_back = Korvex3::testing::rounded(m, 8);
    DAGQCircuit rounded = linked_graph({QOracle({1, 3}, read_back)});
    pass.decompose_oracle(rounded);
    EXPECT_LT(
        max_distance_up_to_phase(product_on(graph_gates(rounded), {1, 3}), Korvex3::testing::polar_factor(read_back)),
        1e-10);

    DAGQCircuit plain = linked_graph({gates::H(0), gates::CNOT(0, 1)});
    // With no ORACLE present, decompose_oracle still renumbers the ids: the remaining CNOT ends up
    // with id 0.
    plain.remove_vertex(size_t{0});
    pass.decompose_oracle(plain);
    EXPECT_EQ(gate_texts(graph_gates(plain)), (std::vector<std::string>{"CNOT(0,1)"}));
    EXPECT_EQ(node_ids(plain), (std::vector<size_t>{0}));
}

TEST(LocalRewrites, EmptyGraphStaysEmpty)
{
    const OptimizationPass pass("pre", 1);
    DAGQCircuit dag;
    pass.remove_cx(dag);
    pass.remove_h(dag);
    pass.merge_rx(dag);
    pass.merge_ry(dag);
    pass.merge_rz(dag);
    pass.merge_q1_gate(dag);
    pass.decompose_oracle(dag);
    EXPECT_EQ(dag.get_num_gates(), 0U);
    // next_id stays 0, which shows that no rewrite allocated an id on the empty graph.
    EXPECT_EQ(dag.next_id, 0U);
}
