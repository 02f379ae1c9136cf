/*
 * Tests the chip coupling graph. Construction checks the edges and records their node ids. Then
 * dijkstra, generate_adj_mat and largest_connected_component fill the distance matrix, the
 * neighbour lists and the component, in that order, because the component is read from the
 * neighbour lists. Every table is indexed by qubit id from 0 to the largest id, so ids without
 * edges still get rows. Distances are checked against a separate heap search, oversized tables
 * against the machine's memory limit, and the subgraph search against small patterns on prepared
 * chips.
 */
#include "TestHelpers.h"

#include "Core/QuantumMachine/StateMemory.h"
#include "Transpiler/DAG.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <queue>
#include <random>
#include <string>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

namespace chip_graph_test {

using Edges = std::vector<std::vector<int>>;
using Rows = std::vector<std::vector<int>>;
// Marks unreachable pairs, the same value the DAG's distance rows hold for them.
constexpr int inf = INT_MAX;

// Builds every table in the order the DAG needs: the component walk reads adj_mat, so
// generate_adj_mat must run before largest_connected_component.
DAG prepared(const Edges& edges)
{
    DAG dag(edges);
    dag.dijkstra();
    dag.generate_adj_mat();
    dag.largest_connected_component();
    return dag;
}

/// All-pairs distances by a heap search over a dense weight matrix, built here independently.
Rows heap_distances(const Edges& edges, size_t n)
{
    // Each edge sets weight 1 both ways, so duplicate edges change nothing. A self edge only puts
    // 1 on the diagonal, which never wins, because d[s] starts at 0 and c + 1 is never below d[u].
    Rows w(n, std::vector<int>(n, inf));
    for (const auto& e : edges) {
        w[e[0]][e[1]] = 1;
        w[e[1]][e[0]] = 1;
    }
    Rows out(n, std::vector<int>(n, inf));
    for (size_t s = 0; s < n; ++s) {
        std::vector<int> d(n, inf);
        d[s] = 0;
        using Item = std::pair<int, size_t>;
        std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
        heap.emplace(0, s);
        while (!heap.empty()) {
            auto [c, u] = heap.top();
            heap.pop();
            // An entry whose cost is above the settled distance is a stale copy, pushed before a
            // later improvement, and is dropped.
            if (c > d[u])
                continue;
            for (size_t j = 0; j < n; ++j) {
                if (w[u][j] == inf)
                    continue;
                const int t = w[u][j] + c;
                if (t < d[j]) {
                    d[j] = t;
                    heap.emplace(t, j);
                }
            }
        }
        // Row s keeps inf for every id unreachable from s, including ids that appear in no edge.
        out[s] = d;
    }
    return out;
}

} // namespace chip_graph_test

using namespace chip_graph_test;

TEST(ChipGraph, ConstructionKeepsEdgesAndTheirIds)
{
    // The third entry (7) is kept in edges as given, but nodes holds only the first two entries of
    // each edge. The tables stay empty until their builders run.
    const Edges edges{{3, 1, 7}, {1, 0}, {1, 3}};
    const DAG dag(edges);
    EXPECT_EQ(dag.edges, edges);
    EXPECT_EQ(dag.nodes, (std::set<int>{0, 1, 3}));
    EXPECT_TRUE(dag.adj_mat.empty());
    EXPECT_TRUE(dag.dist_mat.empty());
    EXPECT_TRUE(dag.largest_component.empty());
    EXPECT_EQ(dag.vf2_start, std::chrono::steady_clock::time_point{});
}

TEST(ChipGraph, MalformedEdgesAreRefused)
{
    struct Case {
        Edges edges;
        const char* message;
    };
    // Each message prints the refused edge with all its entries. An edge is refused when it has
    // fewer than two entries or a negative first or second id.
    const Case cases[] = {
        {{{0, 1}, {2}}, "DAG: a coupling edge needs two non-negative qubit ids. edge=(2)"},
        {{{}}, "DAG: a coupling edge needs two non-negative qubit ids. edge=()"},
        {{{0, -1}}, "DAG: a coupling edge needs two non-negative qubit ids. edge=(0,-1)"},
        {{{-3, 1, 2}}, "DAG: a coupling edge needs two non-negative qubit ids. edge=(-3,1,2)"},
    };
    for (const Case& c : cases)
        expect_throw_message<std::invalid_argument>([&] { DAG dag(c.edges); }, c.message);
    // Extra entries beyond the second are kept and ignored, also when negative.
    EXPECT_NO_THROW(DAG(Edges{{0, 1, -5}}));
}

TEST(ChipGraph, DerivedTables)
{
    struct Case {
        const char* what;
        Edges edges;
        Rows dist;
        Rows adj;
        std::vector<size_t> component;
    };
    // In "edge order", adj[0] is {2, 1} because neighbours are appended in edge order, so the walk
    // from 0 visits 2 before 1; the distance from 1 to 2 goes through 0 and is 2. In "self edge",
    // edge (1,1) puts 1 twice in adj[1] yet leaves the distances unchanged. In "isolated id", id 1
    // lies below the largest id 2, so it gets an inf row and an empty list but stays out of the
    // component.
    const Case cases[] = {
        {"chain", {{0, 1}, {1, 2}}, {{0, 1, 2}, {1, 0, 1}, {2, 1, 0}}, {{1}, {0, 2}, {1}}, {0, 1, 2}},
        {"isolated id", {{0, 2}}, {{0, inf, 1}, {inf, 0, inf}, {1, inf, 0}}, {{2}, {}, {0}}, {0, 2}},
        {"equal components: the one holding the smallest id", {{2, 3}, {0, 1}},
         {{0, 1, inf, inf}, {1, 0, inf, inf}, {inf, inf, 0, 1}, {inf, inf, 1, 0}},
         {{1}, {0}, {3}, {2}}, {0, 1}},
        {"edge order sets the visiting order", {{0, 2}, {0, 1}}, {{0, 1, 1}, {1, 0, 2}, {1, 2, 0}},
         {{2, 1}, {0}, {0}}, {0, 2, 1}},
        {"duplicate in both directions", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}, {{1, 1}, {0, 0}}, {0, 1}},
        {"self edge", {{1, 1}, {0, 1}}, {{0, 1}, {1, 0}}, {{1}, {1, 1, 0}}, {0, 1}},
    };
    for (const Case& c : cases) {
        const DAG dag = prepared(c.edges);
        EXPECT_EQ(dag.dist_mat, c.dist) << c.what;
        EXPECT_EQ(dag.adj_mat, c.adj) << c.what;
        EXPECT_EQ(dag.largest_component, c.component) << c.what;
        // topology_path gives the same order as the component for each case.
        EXPECT_EQ(dag.topology_path(), c.component) << c.what;
    }
}

TEST(ChipGraph, TablesMadeAgainReplaceTheOldOnes)
{
    // The old tables are let go before the new ones are made: a second call gives
    // the tables of a first, and a grown edge list gives the tables of its own.
    struct Case {
        const char* what;
        Edges first;
        Edges second;
    };
    const Case cases[] = {
        {"the same edges", {{0, 1}, {1, 2}}, {{0, 1}, {1, 2}}},
        {"more ids", {{0, 1}}, {{0, 1}, {1, 3}, {3, 3}}},
        {"fewer ids", {{0, 4}, {4, 2}}, {{1, 0}}},
    };
    for (const Case& c : cases) {
        DAG dag = prepared(c.first);
        // edges is assigned directly, so nodes is rebuilt by hand to match it before the tables
        // are made again.
        dag.edges = c.second;
        dag.nodes.clear();
        for (const auto& e : c.second)
            dag.nodes.insert({e[0], e[1]});
        dag.dijkstra();
        dag.generate_adj_mat();
        const DAG fresh = prepared(c.second);
        EXPECT_EQ(dag.dist_mat, fresh.dist_mat) << c.what;
        EXPECT_EQ(dag.adj_mat, fresh.adj_mat) << c.what;
        // Each list holds its degree exactly, as the memory check counts it.
        for (const auto& list : dag.adj_mat)
            EXPECT_EQ(list.capacity(), list.size()) << c.what;
    }
}

TEST(ChipGraph, ARefusedTableLeavesTheOldOnes)
{
    DAG dag = prepared({{0, 1}, {1, 2}});
    // A copy taken before the refused call, to show that the refusal leaves both tables as they
    // were.
    const DAG before = dag;
    dag.edges.push_back({0, INT_MAX});
    dag.nodes.insert(INT_MAX);
    // Six edge ends come from the three edges (0,1), (1,2) and (0,INT_MAX). Ids up to INT_MAX give
    // 2147483648 rows.
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    expect_throw_message<std::length_error>([&] { dag.dijkstra(); },
                                            "DAG::dijkstra: a chip with qubit ids up to 2147483647 needs "
                                            "18446744168198832160 bytes (2147483648^2 hop distances of 4 bytes in "
                                            "rows of 24 bytes, and work lists for 2147483648 ids and 6 edge ends)" +
                                                tail);
    EXPECT_EQ(dag.dist_mat, before.dist_mat);
    EXPECT_EQ(dag.adj_mat, before.adj_mat);
}

TEST(ChipGraph, ComponentNeedsTheAdjacencyListsFirst)
{
    // Without generate_adj_mat there are no lists to walk, so the component stays empty rather
    // than failing. A DAG with no edges gives empty tables from every builder.
    DAG dag(Edges{{0, 1}});
    dag.largest_connected_component();
    EXPECT_TRUE(dag.largest_component.empty());
    DAG empty;
    empty.dijkstra();
    empty.generate_adj_mat();
    empty.largest_connected_component();
    EXPECT_TRUE(empty.dist_mat.empty() && empty.adj_mat.empty() && empty.largest_component.empty());
}

TEST(ChipGraph, BreadthFirstDistancesEqualTheHeapSearch)
{
    std::mt19937 rng(20261212);
    for (int trial = 0; trial < 20; ++trial) {
        // n ranges over 2..31 and m over 0..2n-1. The two ends of an edge may be equal or repeat
        // an earlier edge, so self edges and duplicates are drawn too, and an empty draw gets the
        // single edge (0, n-1).
        const int n = 2 + static_cast<int>(rng() % 30);
        const int m = static_cast<int>(rng() % (2 * n));
        Edges edges;
        for (int k = 0; k < m; ++k)
            edges.push_back({static_cast<int>(rng() % n), static_cast<int>(rng() % n)});
        if (edges.empty())
            edges.push_back({0, n - 1});
        DAG dag(edges);
        dag.dijkstra();
        // The reference size is the largest id plus one, since ids below it that no edge uses
        // still get rows in dist_mat.
        EXPECT_EQ(dag.dist_mat, heap_distances(edges, static_cast<size_t>(*dag.nodes.rbegin()) + 1)) << trial;
    }
}

TEST(ChipGraph, LongChainComponentNeedsNoDeepRecursion)
{
    Edges edges;
    // A walk that nested one call per node would go 200000 deep along this chain. The component
    // must still hold every node and end at the far end of the chain.
    const int n = 200000;
    for (int k = 0; k + 1 < n; ++k)
        edges.push_back({k, k + 1});
    DAG dag(edges);
    dag.generate_adj_mat();
    dag.largest_connected_component();
    ASSERT_EQ(dag.largest_component.size(), static_cast<size_t>(n));
    EXPECT_EQ(dag.largest_component.back(), static_cast<size_t>(n - 1));
}

TEST(ChipGraph, SubgraphSearch)
{
    using Map = std::unordered_map<int, int>;
    {
        DAG dag = prepared({{0, 1}});
        // A pattern is a list of neighbour lists indexed by pattern node. The result maps each
        // pattern node to a chip node, and a search sets vf2_start.
        const auto found = dag.vf2_subgraph_isomorphism({{1}, {0}});
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, (Map{{0, 0}, {1, 1}}));
        EXPECT_NE(dag.vf2_start, std::chrono::steady_clock::time_point{});
    }
    {
        DAG dag = prepared({{0, 1}});
        // Three pattern nodes without edges give an empty map, not a failure.
        const auto found = dag.vf2_subgraph_isomorphism({{}, {}, {}});
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty());
    }
    {
        DAG chain = prepared({{0, 1}, {1, 2}, {2, 3}});
        // A triangle needs a cycle, and the chain has none.
        EXPECT_FALSE(chain.vf2_subgraph_isomorphism({{1, 2}, {0, 2}, {0, 1}}));
        // A path of three lands on the chain; an isolated pattern node is left out.
        const auto path = chain.vf2_subgraph_isomorphism({{1}, {0, 2}, {1}, {}});
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, (Map{{0, 0}, {1, 1}, {2, 2}}));
    }
    {
        // Star pattern: the centre needs a chip node of degree 3.
        DAG dag = prepared({{0, 1}, {2, 3}, {3, 4}, {3, 5}});
        // Chip node 3 is the only node with three neighbours (2, 4 and 5), so it must take the
        // centre.
        const auto star = dag.vf2_subgraph_isomorphism({{1, 2, 3}, {0}, {0}, {0}});
        ASSERT_TRUE(star);
        EXPECT_EQ(star->at(0), 3);
        EXPECT_EQ(*star, (Map{{0, 3}, {1, 2}, {2, 4}, {3, 5}}));
    }
    {
        // Duplicate chip edges count twice towards a node's degree.
        DAG dag = prepared({{0, 1}, {1, 0}});
        // Chip node 0 has the list {1, 1}, so its degree of 2 meets the degree 2 of pattern node
        // 0.
        EXPECT_TRUE(dag.is_feasible(0, 0, {{1, 2}, {0}, {0}}, MatchState{}));
    }
    {
        // The tables were never built, so the search finds nothing instead of throwing.
        DAG unfilled(Edges{{0, 1}});
        EXPECT_FALSE(unfilled.vf2_subgraph_isomorphism({{1}, {0}}));
    }
}

TEST(ChipGraph, ChipIdsBeyondTheBitSetAreFreeUntilMarked)
{
    // Only chip ids 2048 and 2049 are connected: the first candidate that passes
    // the test cannot be marked.
    DAG dag = prepared({{2048, 2049}});
    // std::bitset::set throws out_of_range for a position past the set's size. Marking chip id
    // 2048 therefore fails, while is_feasible on its own accepts the same candidate.
    expect_throw_message<std::out_of_range>([&] { dag.vf2_subgraph_isomorphism({{1}, {0}}); },
                                            "bitset set argument out of range");
    MatchState state;
    EXPECT_TRUE(dag.is_feasible(0, 2048, {{1}, {0}}, state));
}

TEST(ChipGraph, TablesThatCannotFitAreRefusedBeforeAnyIsBuilt)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    // 2^31 ids need 2^62 distances: more than any address space, here and everywhere.
    const std::pair<Edges, std::string> huge[] = {
        {Edges{{0, INT_MAX}}, "18446744168198832144 bytes (2147483648^2 hop distances of 4 bytes in rows of 24 bytes, "
                              "and work lists for 2147483648 ids and 2 edge ends)"},
        {Edges{{INT_MAX, 5}, {0, 1}}, "18446744168198832152 bytes (2147483648^2 hop distances of 4 bytes in rows of 24 "
                                      "bytes, and work lists for 2147483648 ids and 4 edge ends)"},
    };
    // The byte counts grow by 8 for every 2 edge ends: 144 for 2 ends here, 152 for 4, and 160 for
    // the 6 ends of the earlier test. Each end thus costs 4 bytes of work list.
    for (const auto& [edges, needed] : huge) {
        DAG dag(edges);
        expect_throw_message<std::length_error>(
            [&] { dag.dijkstra(); }, "DAG::dijkstra: a chip with qubit ids up to 2147483647 needs " + needed + tail);
        // The refusal comes before any allocation, so dist_mat stays empty.
        EXPECT_TRUE(dag.dist_mat.empty());
    }
    // The same ids need 48 GiB of neighbour lists and qubit 100,000 40 GB of
    // distances: refused wherever they do not fit (and not built here otherwise).
    if (uint64_t{2147483648} * sizeof(std::vector<int32_t>) > memory_limit_bytes()) {
        DAG dag(Edges{{0, INT_MAX}});
        expect_throw_message<std::length_error>([&] { dag.generate_adj_mat(); },
                                                "DAG::generate_adj_mat: a chip with qubit ids up to 2147483647 needs "
                                                "68719476744 bytes (2147483648 neighbour lists of 24 bytes holding 2 "
                                                "edge ends, and 2147483648 degrees)" +
                                                    tail);
        EXPECT_TRUE(dag.adj_mat.empty());
    }
    // Runs only where the distance table alone is larger than the limit.
    if (uint64_t{100001} * 100001 * 4 > memory_limit_bytes()) {
        DAG dag(Edges{{0, 100000}});
        expect_throw_message<std::length_error>([&] { dag.dijkstra(); },
                                                "DAG::dijkstra: a chip with qubit ids up to 100000 needs 40005200064 "
                                                "bytes (100001^2 hop distances of 4 bytes in rows of 24 bytes, and "
                                                "work lists for 100001 ids and 2 edge ends)" +
                                                    tail);
        // Its neighbour lists are small, and so are its other tables.
        dag.generate_adj_mat();
        dag.largest_connected_component();
        // adj_mat holds one list per id from 0 to 100000, and the component is just the two ends
        // of the edge.
        EXPECT_EQ(dag.adj_mat.size(), 100001u);
        EXPECT_EQ(dag.largest_component, (std::vector<size_t>{0, 100000}));
    }
    // Ids well past the subgraph search's bit set still make a chip.
    const DAG sparse = prepared({{0, 3000}, {3000, 3001}});
    // Ids up to 3001 give 3002 rows. Id 0 reaches 3001 in two hops through 3000, while id 1, which
    // is in no edge, reaches nothing.
    EXPECT_EQ(sparse.dist_mat.size(), 3002u);
    EXPECT_EQ(sparse.dist_mat[0][3001], 2);
    EXPECT_EQ(sparse.dist_mat[1][3001], inf);
}
