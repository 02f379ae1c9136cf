/*
 * Exercises SabrePreLayout, which is built from a chip topology, a largest allowed distance for
 * extra edges and a flag for minimising those edges. run turns a circuit's two-qubit gates into a
 * pattern graph and searches for an embedding into the coupling. When none exists and the distance
 * allows, add_extra_edges joins qubits within that many hops and the search succeeds on the
 * widened graph; with the flag set, minimize_extra_edges then tries to drop extra edges that the
 * placement leans on. get_extra_edges_used and find_layout are also tested directly, and a seeded
 * test checks that minimisation adds no extra edge.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"

#include "Transpiler/Layout/SabrePreLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using Korvex3::testing::expect_throw_message;

namespace pre_layout_test {

using Mapping = std::unordered_map<int, int>;
using Extra = std::set<SabrePreLayout::ExtraEdge>;

DAG prepared(const Edges& edges)
{
    // The topology from the chip helper comes with a distance matrix, which expect_embedding
    // reads.
    return chip_parameter(edges).topology;
}

std::vector<QGate> triangle()
{
    return {gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2)};
}

PatternGraph pattern_of(const std::vector<std::pair<int, int>>& pairs, size_t n)
{
    // Each pair is stored on both endpoints and a repeated pair collapses in the sets; a and b
    // must be below n.
    PatternGraph pattern(n);
    for (const auto& [a, b] : pairs) {
        pattern[static_cast<size_t>(a)].insert(b);
        pattern[static_cast<size_t>(b)].insert(a);
    }
    return pattern;
}

/// Every pattern edge lands within `hops` on the chip, and no two qubits share a place.
void expect_embedding(const DAG& chip, const PatternGraph& pattern, const Mapping& m, int hops)
{
    std::set<int> images;
    for (const auto& entry : m)
        images.insert(entry.second);
    // A set of images as large as the mapping means no two logical qubits share a physical one.
    EXPECT_EQ(images.size(), m.size());
    for (size_t a = 0; a < pattern.size(); ++a) {
        // Only vertices with edges are looked up, so an isolated pattern vertex needs no mapping
        // entry; m.at throws if an edge endpoint is unmapped.
        for (int b : pattern[a])
            EXPECT_LE(chip.dist_mat[static_cast<size_t>(m.at(static_cast<int>(a)))][static_cast<size_t>(m.at(b))],
                      hops);
    }
}

} // namespace pre_layout_test

using namespace pre_layout_test;

TEST(SabrePreLayout, ExactSearchPlacesEachVertexOnTheLowestFeasibleQubit)
{
    // Distance 1 widens nothing, since add_extra_edges(1) gives back the coupling itself.
    SabrePreLayout layout{prepared(line_chip(4)), 1, false};
    DAGQCircuit dag = graph_of({gates::H(3), gates::CNOT(0, 1), gates::CNOT(2, 1), gates::X(3)});
    // Qubit 3 has only one-qubit gates: no entry.
    EXPECT_EQ(layout.run(dag), (Mapping{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(SabrePreLayout, NoTwoQubitGateOrNoAllowedDistanceGivesNothing)
{
    DAGQCircuit ones = graph_of({gates::H(0), gates::X(1)});
    // Without a two-qubit gate the pattern has no edges, and run gives nothing.
    EXPECT_TRUE((SabrePreLayout{prepared(line_chip(4)), 1, false}.run(ones)).empty());
    for (const int distance : {0, -3}) {
        DAGQCircuit pair = graph_of({gates::CNOT(0, 1)});
        // A distance below 1 gives nothing, even for a single CNOT that would embed exactly.
        EXPECT_TRUE((SabrePreLayout{prepared(line_chip(4)), distance, false}.run(pair)).empty());
    }
}

TEST(SabrePreLayout, TriangleNeedsTheRelaxedSearch)
{
    const DAG chip = prepared(line_chip(4));
    DAGQCircuit exact = graph_of(triangle());
    // Distance 1 cannot place a triangle on a line.
    EXPECT_TRUE((SabrePreLayout{chip, 1, false}.run(exact)).empty());
    for (const bool minimize : {false, true}) {
        SCOPED_TRACE(minimize);
        DAGQCircuit dag = graph_of(triangle());
        // Distance 3 joins every pair of a four-qubit line, so the search succeeds with or without
        // minimising; each placed edge must still lie within 2 hops.
        SabrePreLayout layout{chip, 3, minimize};
        const Mapping m = layout.run(dag);
        ASSERT_EQ(m.size(), 3u);
        const PatternGraph pattern = pattern_of({{0, 1}, {1, 2}, {0, 2}}, 3);
        expect_embedding(chip, pattern, m, 2);
        // A triangle on a line always leans on exactly one extra edge.
        EXPECT_EQ(layout.get_extra_edges_used(pattern, m).size(), 1u);
    }
}

TEST(SabrePreLayout, ExtraEdgesJoinQubitsWithinTheGivenHops)
{
    SabrePreLayout layout{prepared({{0, 1}, {1, 2}, {2, 3}, {1, 3}}), 1, false};
    // Distance 1 gives back the coupling, with each row sorted. Distance 2 joins every pair,
    // because each qubit reaches every other within two hops through 1 or 3.
    EXPECT_EQ(layout.add_extra_edges(1).adj_mat, (std::vector<std::vector<int32_t>>{{1}, {0, 2, 3}, {1, 3}, {1, 2}}));
    EXPECT_EQ(layout.add_extra_edges(2).adj_mat,
              (std::vector<std::vector<int32_t>>{{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}));
    const DAG widened = layout.add_extra_edges(2);
    // The widened DAG carries adjacency only: no nodes and no distance matrix.
    EXPECT_TRUE(widened.nodes.empty());
    EXPECT_TRUE(widened.dist_mat.empty());

    SabrePreLayout empty{DAG{}, 4, false};
    DAG nothing = empty.add_extra_edges(2);
    EXPECT_TRUE(nothing.adj_mat.empty());
    // An empty chip has nowhere to put an edge, so the embedding search has no result.
    EXPECT_FALSE(nothing.vf2_subgraph_isomorphism(pattern_of({{0, 1}}, 2)).has_value());
}

TEST(SabrePreLayout, ExtraEdgesUsedAreTheUncoupledInteractingPairs)
{
    SabrePreLayout layout{prepared(line_chip(5)), 1, false};
    const PatternGraph path = pattern_of({{0, 1}, {1, 2}}, 3);
    // The path sits on physical 2-3-4, so every pattern edge is coupled and no extra edge is used.
    EXPECT_TRUE(layout.get_extra_edges_used(path, {{0, 2}, {1, 3}, {2, 4}}).empty());
    // Pattern edges (0, 1) and (1, 2) land on physical (4, 2) and (2, 0), two hops each; the set
    // stores them lower qubit first.
    EXPECT_EQ(layout.get_extra_edges_used(path, {{0, 4}, {1, 2}, {2, 0}}), (Extra{{2, 4}, {0, 2}}));
}

TEST(SabrePreLayout, FindLayoutSearchesTheCouplingAndBothExtraSets)
{
    SabrePreLayout layout{prepared(line_chip(4)), 1, false};
    const PatternGraph tri = pattern_of({{0, 1}, {1, 2}, {0, 2}}, 3);
    const std::vector<std::pair<int, int>> coupling = {{0, 1}, {1, 2}, {2, 3}};
    // The coupling alone cannot hold a triangle. With (0, 2) in the first extra set the result is
    // the identity; with (1, 3) in the second set, the triangle 1, 2, 3 fits.
    EXPECT_FALSE(layout.find_layout(tri, coupling, {}, {}).has_value());
    const auto found = layout.find_layout(tri, coupling, {{0, 2}}, {});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (Mapping{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_TRUE(layout.find_layout(tri, coupling, {}, {{1, 3}}).has_value());
}

TEST(SabrePreLayout, MinimisationDropsExtraEdgesThatAnotherEmbeddingAvoids)
{
    // A path placed on every second qubit leans on two extra edges; the
    // reduction finds the exact placement.
    SabrePreLayout layout{prepared(line_chip(5)), 4, true};
    const PatternGraph path = pattern_of({{0, 1}, {1, 2}}, 3);
    // The start places 0, 1 and 2 on 0, 2 and 4, leaning on the extra edges {0, 2} and {2, 4}.
    const Mapping reduced = layout.minimize_extra_edges(path, {{0, 0}, {1, 2}, {2, 4}});
    EXPECT_TRUE(layout.get_extra_edges_used(path, reduced).empty());
    expect_embedding(layout.topology, path, reduced, 1);
}

TEST(SabrePreLayout, MinimisationEndsAndKeepsOnlyEdgesItStillNeeds)
{
    // Random patterns and relaxed placements on a ring: the result embeds into the
    // coupling plus a subset of the extra edges the input used.
    const DAG chip = prepared(ring_chip(8));
    // A fixed seed makes failures repeatable.
    std::mt19937_64 rng(31);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::pair<int, int>> pairs;
        for (int k = 0; k < 5; ++k) {
            // Up to five pairs among vertices 0..4, with self-pairs dropped; a round with no pair
            // is skipped.
            const int a = static_cast<int>(rng() % 5);
            const int b = static_cast<int>(rng() % 5);
            if (a != b)
                pairs.emplace_back(a, b);
        }
        if (pairs.empty())
            continue;
        const PatternGraph pattern = pattern_of(pairs, 5);
        // The shuffled qubit order gives each vertex that has an edge a distinct qubit; isolated
        // vertices get no entry.
        std::vector<int> places = {0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(places.begin(), places.end(), rng);
        Mapping start;
        for (int l = 0; l < 5; ++l) {
            if (!pattern[static_cast<size_t>(l)].empty())
                start[l] = places[static_cast<size_t>(l)];
        }
        // Distance 8 exceeds the ring's largest distance of 4, so any start placement is allowed.
        SabrePreLayout layout{chip, 8, true};
        const Extra before = layout.get_extra_edges_used(pattern, start);
        const Mapping reduced = layout.minimize_extra_edges(pattern, start);
        EXPECT_EQ(reduced.size(), start.size());
        const Extra after = layout.get_extra_edges_used(pattern, reduced);
        // Minimisation may keep or drop extra edges but may not bring in one that the start did
        // not use.
        EXPECT_LE(after.size(), before.size());
        for (const auto& e : after)
            EXPECT_EQ(before.count(e), 1u);
    }
}

TEST(SabrePreLayout, LargeQubitNumbersEmbedAsSmallOnes)
{
    // The pattern has a node per qubit used, whatever its number: each circuit embeds
    // as its twin on small numbers (the same qubits in the same order), and a qubit
    // that no mapping entry can name is refused.
    const size_t q24 = size_t{1} << 24, q30 = size_t{1} << 30, top = INT_MAX;
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        std::vector<QGate> twin;
        Edges chip;
        int max_extra_distance;
        bool minimize;
    };
    const Case cases[] = {
        {"CNOT(0, 2^24) on three qubits", {gates::CNOT(0, q24)}, {gates::CNOT(0, 1)}, line_chip(3), 1, false},
        {"a one-qubit gate on 2^30 beside a path",
         {gates::H(q30), gates::CNOT(2, q24), gates::CZ(q24, top)},
         {gates::H(3), gates::CNOT(0, 1), gates::CZ(1, 2)},
         line_chip(4),
         1,
         false},
        {"a triangle over 0, 2^24 and 2^31 - 1, relaxed",
         {gates::CNOT(0, q24), gates::CNOT(q24, top), gates::CZ(0, top)},
         {gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2)},
         line_chip(4),
         3,
         false},
        {"the same triangle, relaxed and reduced",
         {gates::CNOT(0, q24), gates::CNOT(q24, top), gates::CZ(0, top)},
         {gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2)},
         line_chip(4),
         3,
         true},
        {"a star on a grid",
         {gates::CZ(q30, 7), gates::CZ(q30, q24), gates::CZ(q30, 1), gates::CZ(q30, top)},
         {gates::CZ(4, 2), gates::CZ(4, 3), gates::CZ(4, 0), gates::CZ(4, 5)},
         grid_chip(3, 3),
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DAG chip = prepared(c.chip);
        DAGQCircuit large = graph_of(c.gates);
        DAGQCircuit small = graph_of(c.twin);
        const Mapping got = SabrePreLayout{chip, c.max_extra_distance, c.minimize}.run(large);
        const Mapping want = SabrePreLayout{chip, c.max_extra_distance, c.minimize}.run(small);
        ASSERT_FALSE(want.empty());
        // The twin's qubits in the order of the large circuit's.
        std::map<size_t, int> named;
        // Gate by gate, each large qubit is paired with the twin qubit in the same position.
        for (size_t k = 0; k < c.gates.size(); ++k) {
            const std::vector<size_t> qs = c.gates[k].qubits();
            const std::vector<size_t> ts = c.twin[k].qubits();
            for (size_t i = 0; i < qs.size(); ++i)
                named[qs[i]] = static_cast<int>(ts[i]);
        }
        Mapping renamed;
        for (const auto& [q, physical] : got)
            renamed.emplace(named.at(static_cast<size_t>(q)), physical);
        EXPECT_EQ(renamed, want);
        // emplace skips a key that is already present, so equal sizes show that no two large
        // qubits were renamed to the same twin.
        EXPECT_EQ(got.size(), want.size());
    }

    // INT_MAX + 1 cannot be an int mapping key, so run must throw with this exact message.
    const size_t beyond = static_cast<size_t>(INT_MAX) + 1;
    DAGQCircuit refused = graph_of({gates::H(0), gates::CNOT(1, beyond)});
    expect_throw_message<std::runtime_error>(
        [&] {
            SabrePreLayout{prepared(line_chip(3)), 1, false}.run(refused);
        },
        "SabrePreLayout::run: qubit index does not fit an int. qubit=2147483648.");
}
