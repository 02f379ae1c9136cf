#include "TestHelpers.h"

#include "Transpiler/DAG.h"

#include <gtest/gtest.h>

#include <climits>
#include <queue>
#include <random>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

namespace chip_graph_test {

using Edges = std::vector<std::vector<int>>;
using Rows = std::vector<std::vector<int>>;
constexpr int inf = INT_MAX;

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
        out[s] = d;
    }
    return out;
}

} // namespace chip_graph_test

using namespace chip_graph_test;

TEST(ChipGraph, ConstructionKeepsEdgesAndTheirIds)
{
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
        EXPECT_EQ(dag.topology_path(), c.component) << c.what;
    }
}

TEST(ChipGraph, ComponentNeedsTheAdjacencyListsFirst)
{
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
        const int n = 2 + static_cast<int>(rng() % 30);
        const int m = static_cast<int>(rng() % (2 * n));
        Edges edges;
        for (int k = 0; k < m; ++k)
            edges.push_back({static_cast<int>(rng() % n), static_cast<int>(rng() % n)});
        if (edges.empty())
            edges.push_back({0, n - 1});
        DAG dag(edges);
        dag.dijkstra();
        EXPECT_EQ(dag.dist_mat, heap_distances(edges, static_cast<size_t>(*dag.nodes.rbegin()) + 1)) << trial;
    }
}

TEST(ChipGraph, LongChainComponentNeedsNoDeepRecursion)
{
    Edges edges;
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
        const auto found = dag.vf2_subgraph_isomorphism({{1}, {0}});
        ASSERT_TRUE(found);
        EXPECT_EQ(*found, (Map{{0, 0}, {1, 1}}));
        EXPECT_NE(dag.vf2_start, std::chrono::steady_clock::time_point{});
    }
    {
        DAG dag = prepared({{0, 1}});
        const auto found = dag.vf2_subgraph_isomorphism({{}, {}, {}});
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->empty());
    }
    {
        DAG chain = prepared({{0, 1}, {1, 2}, {2, 3}});
        EXPECT_FALSE(chain.vf2_subgraph_isomorphism({{1, 2}, {0, 2}, {0, 1}}));
        // A path of three lands on the chain; an isolated pattern node is left out.
        const auto path = chain.vf2_subgraph_isomorphism({{1}, {0, 2}, {1}, {}});
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, (Map{{0, 0}, {1, 1}, {2, 2}}));
    }
    {
        // Star pattern: the centre needs a chip node of degree 3.
        DAG dag = prepared({{0, 1}, {2, 3}, {3, 4}, {3, 5}});
        const auto star = dag.vf2_subgraph_isomorphism({{1, 2, 3}, {0}, {0}, {0}});
        ASSERT_TRUE(star);
        EXPECT_EQ(star->at(0), 3);
        EXPECT_EQ(*star, (Map{{0, 3}, {1, 2}, {2, 4}, {3, 5}}));
    }
    {
        // Duplicate chip edges count twice towards a node's degree.
        DAG dag = prepared({{0, 1}, {1, 0}});
        EXPECT_TRUE(dag.is_feasible(0, 0, {{1, 2}, {0}, {0}}, MatchState{}));
    }
    {
        DAG unfilled(Edges{{0, 1}});
        EXPECT_FALSE(unfilled.vf2_subgraph_isomorphism({{1}, {0}}));
    }
}

TEST(ChipGraph, ChipIdsBeyondTheBitSetAreFreeUntilMarked)
{
    // Only chip ids 2048 and 2049 are connected: the first candidate that passes
    // the test cannot be marked.
    DAG dag = prepared({{2048, 2049}});
    expect_throw_message<std::out_of_range>([&] { dag.vf2_subgraph_isomorphism({{1}, {0}}); },
                                            "bitset set argument out of range");
    MatchState state;
    EXPECT_TRUE(dag.is_feasible(0, 2048, {{1}, {0}}, state));
}
