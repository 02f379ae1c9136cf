#include "TestHelpers.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/DAGQCircuit.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

namespace dag_analyses_test {

using Levels = std::vector<std::vector<int>>;

QGate measure_of(size_t qubit, size_t cbit)
{
    return gate(Measure, {qubit}, {static_cast<double>(cbit)});
}

void expect_block(const Block2q& block, const V& qubits, const V& ids, const char* what)
{
    EXPECT_EQ(block.qubits, qubits) << what;
    EXPECT_EQ(block.node_ids, ids) << what;
}

} // namespace dag_analyses_test

using namespace dag_analyses_test;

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
        EXPECT_EQ(dag.get_depth(), c.levels.size()) << c.what;
    }
}

TEST(DAGQCircuitAnalyses, QubitListsFollowTheNodeList)
{
    DAGQCircuit only3 = linked_graph({gate(H, {3}), gate(X, {3})});
    const auto lists = only3.to_qubits_dag();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_TRUE(lists[0].empty() && lists[1].empty() && lists[2].empty());
    EXPECT_EQ(lists[3], (std::list<int>{0, 1}));

    DAGQCircuit two = linked_graph({gate(CNOT, {1, 0}), gate(H, {0})});
    const auto both = two.to_qubits_dag();
    EXPECT_EQ(both[0], (std::list<int>{0, 1}));
    EXPECT_EQ(both[1], (std::list<int>{0}));
}

TEST(DAGQCircuitAnalyses, RunsFollowSingleSuccessors)
{
    DAGQCircuit dag =
        linked_graph({gate(H, {0}), gate(X, {0}), gate(CNOT, {0, 1}), gate(H, {1}), gate(X, {1})});
    EXPECT_EQ(dag.collect_runs(std::set<GateType>{H, X}), (Levels{{0, 1}, {3, 4}}));
    EXPECT_EQ(dag.collect_runs(false), (Levels{{2}}));
    EXPECT_EQ(dag.collect_runs(true), (Levels{{0, 1}, {3, 4}}));

    DAGQCircuit ends = linked_graph({gate(H, {0}), gate(CZ, {0, 1})});
    EXPECT_EQ(ends.collect_runs(true), (Levels{{0}}));

    // A measurement has no links and forms a run of its own; a one-qubit barrier joins a run.
    DAGQCircuit cut = linked_graph({gate(H, {0}), measure_of(0, 0), gate(X, {0}), gate(BARRIER, {0}), gate(Y, {0})});
    EXPECT_EQ(cut.collect_runs(true), (Levels{{0}, {1}, {2, 3, 4}}));

    // A node with two successors ends its run; each of them starts its own.
    DAGQCircuit fork = linked_graph({gate(CZ, {0, 1}), gate(CZ, {0, 1}), gate(H, {0}), gate(X, {1})});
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
        expect_block(blocks[0], {0, 1}, {0, 1, 2, 3, 4}, "second gate on the pair joins");
        expect_block(blocks[1], {1, 2}, {5}, "gate on another pair opens a block");
    }
    {
        DAGQCircuit dag = linked_graph({gate(H, {0}), gate(CNOT, {0, 1}), gate(X, {1}), measure_of(2, 0),
                                        gate(CZ, {0, 1}), gate(Z, {0}), gate(CZ, {1, 2})});
        const auto blocks = dag.collect_2q_blocks();
        ASSERT_EQ(blocks.size(), 3u);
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
    EXPECT_EQ(dag.longest_path(), (Ids{0, 2, 3}));

    // Ties keep the first walk found: start ids ascending, q0's predecessor first.
    DAGQCircuit tie = linked_graph({gate(H, {1}), gate(H, {0}), gate(CNOT, {0, 1})});
    EXPECT_EQ(tie.longest_path(), (Ids{1, 2}));

    std::vector<int> marks(4, 0), path{9}, best;
    longest_path_dfs(dag, 3, marks, path, best);
    EXPECT_EQ(path, (Ids{9}));
    EXPECT_EQ(best, (Ids{9, 3, 2, 0}));
    EXPECT_EQ(marks, (Ids{1, 1, 0, 0}));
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
    EXPECT_EQ(path, (Ids{-1}));
    ASSERT_EQ(best.size(), n + 1);
    EXPECT_EQ(best[1], static_cast<int>(n - 1));
    EXPECT_EQ(best.back(), 0);
    EXPECT_EQ(marks[0], 1);
    EXPECT_EQ(marks[1], 0);
}
