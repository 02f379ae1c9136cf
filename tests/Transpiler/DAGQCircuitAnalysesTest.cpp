/*
 * Tests the read-only analyses of a linked DAGQCircuit: levels and depth, per-qubit node lists,
 * runs, two-qubit blocks and the longest path. Most tests build a graph from a gate list with
 * `linked_graph` and compare one analysis against hand-written node ids. The longest path is also
 * checked against `exhaustive_longest_path`, which starts `longest_path_dfs` from every live id.
 * That check runs on named cases and on thousands of seeded graphs from `random_small_graph`,
 * which mix builds, removals and extra links. Long chains and ladders check that the search
 * handles sizes far beyond listing every walk, and does not recurse once per node.
 */
#include "TestHelpers.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/DAGQCircuit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

namespace dag_analyses_test {

using Levels = std::vector<std::vector<int>>;

// The classical bit travels as the gate's single parameter, converted to double, so bit 3 becomes
// parameter 3.0.
QGate measure_of(size_t qubit, size_t cbit)
{
    return gate(Measure, {qubit}, {static_cast<double>(cbit)});
}

// Both the qubit order and the node ids must match; `what` names the case in any failure message.
void expect_block(const Block2q& block, const V& qubits, const V& ids, const char* what)
{
    EXPECT_EQ(block.qubits, qubits) << what;
    EXPECT_EQ(block.node_ids, ids) << what;
}

/// The longest path by listing every backward walk: `longest_path_dfs` from each live
/// id below the node count in ascending order, the first strictly longest kept.
Ids exhaustive_longest_path(DAGQCircuit& dag)
{
    // One mark slot per id, holes included, shared by every start so each call sees what earlier
    // calls left behind; `best` likewise carries the winner across starts.
    std::vector<int> marks(dag.node_index.size(), 0);
    std::vector<int> best;
    // Both bounds apply: ids at or above the live node count are never starts, even when alive,
    // which is what the "ids from the node count on" case expects.
    for (size_t id = 0; id < dag.node_list.size() && id < dag.node_index.size(); ++id) {
        if (dag.node_index[id] == nullptr)
            continue;
        std::vector<int> path;
        // A fresh empty prefix per start; the dfs hands `path` back unchanged, as the LongestPath
        // test shows with a prefix of 9.
        longest_path_dfs(dag, static_cast<int>(id), marks, path, best);
    }
    // The dfs records a walk from its start back toward a source, e.g. {3, 2, 0}; reversing gives
    // source-first order {0, 2, 3}, the form `longest_path` returns.
    std::reverse(best.begin(), best.end());
    return best;
}

/// A random small graph: gates of one, two and three qubits, barriers and
/// measurements on up to four qubits, linked by `build`, then now and then holes
/// (removed nodes, with or without a new build), repeated links and extra links
/// from an earlier id to a later one, or no links at all.
DAGQCircuit random_small_graph(std::mt19937_64& rng)
{
    // One to four qubits and zero to fourteen gates, so empty graphs are drawn too.
    const size_t qubits = 1 + rng() % 4;
    const size_t count = rng() % 15;
    DAGQCircuit dag;
    for (size_t i = 0; i < count; ++i) {
        const size_t a = rng() % qubits;
        // For two or more qubits `b` differs from `a`: with 3 qubits and a = 2, b is (3 + 0 or 1)
        // % 3, so 0 or 1. The `max` keeps the modulus at least 1 when there is one qubit, and then
        // only one-qubit gates are drawn.
        const size_t b = (a + 1 + rng() % std::max<size_t>(qubits - 1, 1)) % qubits;
        const size_t c = (b + 1) % qubits;
        // Kinds 0–2 give one-qubit gates, 3–6 two-qubit gates, 7 a barrier, 8 a Toffoli when there
        // are more than two qubits, and the rest measurements into bit 0.
        const unsigned kind = static_cast<unsigned>(rng() % 10);
        if (qubits < 2 || kind < 3)
            dag.add_vertex(gate(kind % 2 ? X : H, {a}));
        else if (kind < 7)
            dag.add_vertex(gate(kind % 2 ? CNOT : CZ, {a, b}));
        else if (kind == 7)
            dag.add_vertex(gate(BARRIER, {a, b, c}));
        else if (kind == 8 && qubits > 2)
            dag.add_vertex(gate(TOFFOLI, {a, b, c}));
        else
            dag.add_vertex(measure_of(a, 0));
    }
    // One graph in eight stays unbuilt, so it has no links at all.
    if (rng() % 8 != 0)
        dag.build();
    const size_t edits = rng() % 4;
    // The list of live ids is taken again on each edit, because a removal changes it.
    for (size_t e = 0; e < edits && dag.get_num_gates() > 1; ++e) {
        const std::vector<int> live = dag.nodes();
        const size_t u = static_cast<size_t>(live[rng() % live.size()]);
        const size_t v = static_cast<size_t>(live[rng() % live.size()]);
        // Two of the four outcomes add a link, so extra and repeated links are the most common
        // edit.
        switch (rng() % 4) {
        case 0:
            dag.remove_vertex(u);
            break;
        // Removal without relinking followed by a fresh build, unlike case 0, where
        // `remove_vertex` reconnects the neighbours itself.
        case 1:
            dag.remove_vertexs_need_build({u});
            dag.build();
            break;
        default:
            // Ids grow along the links of a built graph, so a link to a larger id keeps it acyclic.
            if (u != v)
                dag.add_edge(std::min(u, v), std::max(u, v));
            break;
        }
    }
    return dag;
}

} // namespace dag_analyses_test

using namespace dag_analyses_test;

// Every analysis of a built graph with no nodes gives an empty result and depth 0.
TEST(DAGQCircuitAnalyses, EmptyGraph)
{
    DAGQCircuit dag;
    dag.build();
    EXPECT_EQ(dag.get_depth(), 0u);
    EXPECT_TRUE(dag.layers().empty());
    EXPECT_TRUE(dag.to_qubits_dag().empty());
    EXPECT_TRUE(dag.collect_runs(true).empty());
    EXPECT_TRUE(dag.collect_runs(std::set<GateType>{H}).empty());
    EXPECT_TRUE(dag.collect_2q_blocks().empty());
    EXPECT_TRUE(dag.longest_path().empty());
}

TEST(DAGQCircuitAnalyses, LevelsAndDepth)
{
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        Levels levels;
    };
    // Each case lists node ids per level. In the last case the unlinked Toffoli sits in level 0,
    // so X, Y and Z start a fresh chain of three levels that outlasts H's single level.
    const Case cases[] = {
        {"independent gates share a level", {gate(H, {0}), gate(H, {1})}, {{0, 1}}},
        {"a chain through a two-qubit gate",
         {gate(H, {0}), gate(X, {0}), gate(CNOT, {0, 1}), gate(Y, {1})},
         {{0}, {1}, {2}, {3}}},
        {"measurements sit in level 0 and add no depth",
         {gate(H, {0}), gate(X, {0}), gate(CNOT, {0, 1}), measure_of(0, 0), measure_of(1, 1)},
         {{0, 3, 4}, {1}, {2}}},
        {"a barrier counts as a level", {gate(H, {0}), gate(BARRIER, {0, 1}), gate(X, {1})}, {{0}, {1}, {2}}},
        {"the deeper segment decides",
         {gate(H, {0}), gate(TOFFOLI, {0, 1, 2}), gate(X, {0}), gate(Y, {0}), gate(Z, {0})},
         {{0, 1, 2}, {3}, {4}}},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = linked_graph(c.gates);
        EXPECT_EQ(dag.layers(), c.levels) << c.what;
        // Depth is checked to equal the number of levels in every case.
        EXPECT_EQ(dag.get_depth(), c.levels.size()) << c.what;
    }
}

TEST(DAGQCircuitAnalyses, QubitListsFollowTheNodeList)
{
    DAGQCircuit only3 = linked_graph({gate(H, {3}), gate(X, {3})});
    const auto lists = only3.to_qubits_dag();
    // Four lists, one per qubit from 0 to 3, even though only qubit 3 is used.
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_TRUE(lists[0].empty() && lists[1].empty() && lists[2].empty());
    EXPECT_EQ(lists[3], (std::list<int>{0, 1}));

    DAGQCircuit two = linked_graph({gate(CNOT, {1, 0}), gate(H, {0})});
    const auto both = two.to_qubits_dag();
    // CNOT{1,0} appears in the lists of both qubits it touches, regardless of its operand order.
    EXPECT_EQ(both[0], (std::list<int>{0, 1}));
    EXPECT_EQ(both[1], (std::list<int>{0}));
}

TEST(DAGQCircuitAnalyses, RunsFollowSingleSuccessors)
{
    DAGQCircuit dag =
        linked_graph({gate(H, {0}), gate(X, {0}), gate(CNOT, {0, 1}), gate(H, {1}), gate(X, {1})});
    // The CNOT breaks the H, X chain into two runs, one on each side of it. In these cases `true`
    // collects the one-qubit runs and `false` the two-qubit gate.
    EXPECT_EQ(dag.collect_runs(std::set<GateType>{H, X}), (Levels{{0, 1}, {3, 4}}));
    EXPECT_EQ(dag.collect_runs(false), (Levels{{2}}));
    EXPECT_EQ(dag.collect_runs(true), (Levels{{0, 1}, {3, 4}}));

    DAGQCircuit ends = linked_graph({gate(H, {0}), gate(CZ, {0, 1})});
    // The run ends before the CZ, so only H forms it.
    EXPECT_EQ(ends.collect_runs(true), (Levels{{0}}));

    // A measurement has no links and forms a run of its own; a one-qubit barrier joins a run.
    DAGQCircuit cut = linked_graph({gate(H, {0}), measure_of(0, 0), gate(X, {0}), gate(BARRIER, {0}), gate(Y, {0})});
    EXPECT_EQ(cut.collect_runs(true), (Levels{{0}, {1}, {2, 3, 4}}));

    // A node with two successors ends its run; each of them starts its own.
    DAGQCircuit fork = linked_graph({gate(CZ, {0, 1}), gate(CZ, {0, 1}), gate(H, {0}), gate(X, {1})});
    // Both CZs share the same pair, so they form one two-qubit run.
    EXPECT_EQ(fork.collect_runs(false), (Levels{{0, 1}}));
    EXPECT_EQ(fork.collect_runs(true), (Levels{{2}, {3}}));

    // Links forming a cycle end the walk instead of looping.
    DAGQCircuit cycle;
    cycle.add_vertex(gate(H, {0}));
    cycle.add_vertex(gate(X, {0}));
    cycle.add_edge(0, 1);
    cycle.add_edge(1, 0);
    EXPECT_EQ(cycle.collect_runs(true), (Levels{{0, 1}}));
}

TEST(DAGQCircuitAnalyses, TwoQubitBlocks)
{
    {
        DAGQCircuit dag = linked_graph({gate(H, {0}), gate(CNOT, {0, 1}), gate(X, {1}), gate(CZ, {0, 1}),
                                        gate(Z, {0}), gate(CZ, {1, 2})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 2u);
        // X on qubit 1 and Z on qubit 0 join the block because they touch only its pair; CZ{1,2}
        // changes the pair.
        expect_block(blocks[0], {0, 1}, {0, 1, 2, 3, 4}, "second gate on the pair joins");
        expect_block(blocks[1], {1, 2}, {5}, "gate on another pair opens a block");
    }
    {
        DAGQCircuit dag = linked_graph({gate(H, {0}), gate(CNOT, {0, 1}), gate(X, {1}), measure_of(2, 0),
                                        gate(CZ, {0, 1}), gate(Z, {0}), gate(CZ, {1, 2})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 3u);
        // The measurement is on qubit 2, outside the pair, yet it still closes the block in list
        // order.
        expect_block(blocks[0], {0, 1}, {0, 1, 2}, "block ends at the measurement");
        expect_block(blocks[1], {0, 1}, {4, 5}, "gate after the measurement opens a block");
        expect_block(blocks[2], {1, 2}, {6}, "last pair");
    }
    {
        // Controls come first in the block's qubits; one-qubit gates touching no
        // two-qubit gate belong to no block.
        DAGQCircuit dag = linked_graph({gate(H, {5}), controlled_gate(RX, {3}, {4}, {0.5}), gate(Y, {4})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 1u);
        // H(5) is in no block, and the controlled RX lists control 4 before target 3.
        expect_block(blocks[0], {4, 3}, {1, 2}, "controlled gate");
    }
    {
        // A three-qubit gate after a block is not linked, so the block just ends.
        DAGQCircuit dag = linked_graph({gate(CZ, {0, 1}), gate(TOFFOLI, {0, 1, 2}), gate(CZ, {0, 1})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 2u);
        expect_block(blocks[0], {0, 1}, {0}, "before the cut");
        expect_block(blocks[1], {0, 1}, {2}, "after the cut");

        // Linked by hand, it is refused.
        DAGQCircuit linked = linked_graph({gate(CZ, {0, 1}), gate(TOFFOLI, {0, 1, 2})});
        // A link into the three-qubit gate makes the block walk meet it, which raises the error
        // below.
        linked.add_edge(0, 1);
        expect_throw_message<std::runtime_error>([&] { linked.collect_2q_blocks(); },
                                                 "collect_2q_blocks not support more then 2q gate.");
    }
    {
        // A barrier between two gates on the pair: never part of a block.
        DAGQCircuit dag = linked_graph({gate(CZ, {0, 1}), gate(BARRIER, {0, 1}), gate(CZ, {0, 1})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 2u);
        expect_block(blocks[0], {0, 1}, {0}, "barrier stops the block");
        expect_block(blocks[1], {0, 1}, {2}, "after the barrier");
    }
}

TEST(DAGQCircuitAnalyses, LongestPath)
{
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(H, {1}), gate(CNOT, {0, 1}), gate(X, {0})});
    // Walks from the CNOT take q0's predecessor H(0), so the path runs 0, 2, 3 rather than through
    // node 1.
    EXPECT_EQ(dag.longest_path(), (Ids{0, 2, 3}));

    // Ties keep the first walk found: start ids ascending, q0's predecessor first.
    DAGQCircuit tie = linked_graph({gate(H, {1}), gate(H, {0}), gate(CNOT, {0, 1})});
    // Both two-node walks end at node 2. The walk from 2 back through node 1 (q0's predecessor) is
    // found first, and reversed it gives {1, 2}.
    EXPECT_EQ(tie.longest_path(), (Ids{1, 2}));

    // Calls the dfs directly with a prefix of 9: the walk from 3 is appended after the prefix into
    // `best`, the prefix comes back unchanged, and only slots 0 and 1 end marked.
    std::vector<int> marks(4, 0), path{9}, best;
    longest_path_dfs(dag, 3, marks, path, best);
    EXPECT_EQ(path, (Ids{9}));
    EXPECT_EQ(best, (Ids{9, 3, 2, 0}));
    EXPECT_EQ(marks, (Ids{1, 1, 0, 0}));
}

TEST(DAGQCircuitAnalyses, LongestPathCases)
{
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        void (*edit)(DAGQCircuit&);
        Ids path;
    };
    // Each expected path must match both `longest_path` and the exhaustive reference.
    const Case cases[] = {
        {"a single node", {gate(H, {0})}, nullptr, {0}},
        {"nodes without links: the first id", {gate(H, {0}), gate(H, {1}), gate(H, {2})}, nullptr, {0}},
        {"a cleared graph", {gate(CZ, {0, 1}), gate(CZ, {0, 1})}, [](DAGQCircuit& d) { d.clear(); }, {}},
        {"links cleared: every node a walk of its own",
         {gate(CZ, {0, 1}), gate(CZ, {0, 1})},
         [](DAGQCircuit& d) { d.remove_vertexs_need_build({}); },
         {0}},
        {"the smallest start of the longest length wins",
         {gate(H, {0}), gate(X, {0}), gate(H, {1}), gate(X, {1})},
         nullptr,
         {0, 1}},
        {"the first predecessor of the longest length wins",
         {gate(H, {0}), gate(H, {1}), gate(X, {1}), gate(X, {0}), gate(CZ, {0, 1})},
         nullptr,
         {0, 3, 4}},
        {"a repeated link adds no walk",
         {gate(H, {0}), gate(X, {0})},
         [](DAGQCircuit& d) { d.add_edge(0, 1); },
         {0, 1}},
        {"a hole is no start",
         {gate(H, {0}), gate(H, {1}), gate(X, {1}), gate(Y, {2})},
         [](DAGQCircuit& d) { d.remove_vertex(size_t{0}); },
         {1, 2}},
        {"ids from the node count on are no start",
         {gate(H, {0}), gate(H, {1}), gate(X, {1}), gate(Y, {1})},
         [](DAGQCircuit& d) {
             // The two survivors have ids 2 and 3 but the node count is 2, so the only admissible
             // starts, 0 and 1, are holes and the result is empty.
             d.remove_vertexs_need_build({0, 1});
         },
         {}},
        {"a walk passes through ids past the node count",
         {gate(H, {0}), gate(H, {1}), gate(X, {1}), gate(Y, {0})},
         [](DAGQCircuit& d) {
             // After the removal the node count is 3, so id 3 cannot start. A walk from 2 back
             // through 1 still reaches 3 over the added link, giving {3, 1, 2}.
             d.remove_vertex(size_t{0});
             d.add_edge(3, 1);
         },
         {3, 1, 2}},
        {"a ladder of CNOTs is one chain",
         {gate(CNOT, {0, 1}), gate(CNOT, {1, 2}), gate(CNOT, {0, 1}), gate(CNOT, {1, 2})},
         nullptr,
         {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = linked_graph(c.gates);
        if (c.edit)
            c.edit(dag);
        EXPECT_EQ(dag.longest_path(), c.path) << c.what;
        EXPECT_EQ(exhaustive_longest_path(dag), c.path) << c.what;
    }
}

TEST(DAGQCircuitAnalyses, LongestPathIsTheExhaustiveWalksAnswer)
{
    // A fixed seed keeps the graphs repeatable; ASSERT stops at the first mismatch and names its
    // round.
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 4000; ++round) {
        DAGQCircuit dag = random_small_graph(rng);
        const Ids expected = exhaustive_longest_path(dag);
        ASSERT_EQ(dag.longest_path(), expected) << "round " << round;
    }
}

TEST(DAGQCircuitAnalyses, LongestPathOfLongGraphs)
{
    // Sizes whose walks could never all be listed: every ladder gate has two
    // predecessors, so the walks from it number a Fibonacci number.
    struct Case {
        const char* what;
        size_t count;
        bool ladder;
    };
    const Case cases[] = {
        {"a CNOT ladder of 60 gates", 60, true},
        {"a CNOT ladder of 1000 gates", 1000, true},
        {"100,000 H gates on one qubit", 100000, false},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag;
        for (size_t i = 0; i < c.count; ++i)
            dag.add_vertex(c.ladder ? gate(CNOT, i % 2 ? V{1, 2} : V{0, 1}) : gate(H, {0}));
        dag.build();
        const Ids path = dag.longest_path();
        // The longest path covers every gate in id order, which checks both its length and the
        // order.
        ASSERT_EQ(path.size(), c.count) << c.what;
        for (size_t i = 0; i < c.count; ++i)
            ASSERT_EQ(path[i], static_cast<int>(i)) << c.what;
    }
}

TEST(DAGQCircuitAnalyses, LongestPathRefusesACycle)
{
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(X, {0}), gate(Y, {0})});
    // The added link 2 -> 1 closes a cycle with the built link 1 -> 2.
    dag.add_edge(2, 1);
    expect_throw_message<std::runtime_error>([&] { dag.longest_path(); },
                                             "DAGQCircuit::longest_path: the links form a cycle.");
    DAGQCircuit self = linked_graph({gate(H, {0})});
    // A self-link is a cycle of one node and fails the same way.
    self.add_edge(size_t{0}, size_t{0});
    expect_throw_message<std::runtime_error>([&] { self.longest_path(); },
                                             "DAGQCircuit::longest_path: the links form a cycle.");
}

TEST(DAGQCircuitAnalyses, LongestWalkOfALongChainTakesNoStack)
{
    // One walk back from the last of n gates on one qubit visits all n, far more than a
    // stack frame per gate would allow.
    const size_t n = Korvex3::testing::kSanitizedBuild ? 50000 : 500000;
    DAGQCircuit chain;
    for (size_t i = 0; i < n; ++i)
        chain.add_vertex(gate(i % 2 ? X : H, {0}));
    chain.build();
    std::vector<int> marks(n, 0), path{-1}, best;
    longest_path_dfs(chain, static_cast<int>(n - 1), marks, path, best);
    // The prefix -1 comes back unchanged and heads `best`, followed by the walk from n - 1 down to
    // 0. Node 0 ends marked and node 1 does not, as in the small case.
    EXPECT_EQ(path, (Ids{-1}));
    ASSERT_EQ(best.size(), n + 1);
    EXPECT_EQ(best[1], static_cast<int>(n - 1));
    EXPECT_EQ(best.back(), 0);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[1], 0);
}
