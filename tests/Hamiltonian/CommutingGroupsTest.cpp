/*
 * Tests grouping of Pauli terms into sets that commute: noncommutation_graph turns texts into an
 * edge list of clashing pairs, graph_greedy_color colours a vertex set against such edges, and
 * PauliOperator::group_commuting returns one operator per group. Small cases pin the exact edges
 * and colours. The random test checks every returned group against dense matrices from
 * DenseReference.h, and checks that the groups together hold each term once and add back to the
 * operator.
 */
#include "Hamiltonian/CommutingGroups.h"
#include "Hamiltonian/PauliOperator.h"

#include "DenseReference.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;
using Edges = std::vector<std::pair<int32_t, int32_t>>;

namespace {

// Every label gets coefficient 1, so only the letters decide the grouping in these tests.
PauliOperator sparse(const std::vector<std::string>& labels)
{
    return PauliOperator(labels, std::vector<C>(labels.size(), C(1, 0)));
}

} // namespace

TEST(CommutingGroups, GraphOfSmallCases)
{
    struct Case {
        std::vector<std::string> texts;
        bool qubit_wise;
        Edges edges;
    };
    // Each edge (i, j) joins two texts that clash. "XX" and "ZZ" clash on each qubit, so
    // qubit-wise they are joined. As whole strings the two sign flips cancel and they commute,
    // leaving no edge. In "IX" and "ZX" each qubit pair already commutes.
    const Case cases[] = {
        {{"X", "Z"}, true, {{0, 1}}},
        {{"X", "Z"}, false, {{0, 1}}},
        {{"XX", "ZZ"}, true, {{0, 1}}},
        {{"XX", "ZZ"}, false, {}},
        {{"IX", "ZX"}, true, {}},
        {{"X", "Y", "Z"}, false, {{0, 1}, {0, 2}, {1, 2}}},
        {{"xX", "Zz"}, true, {}}, // lower case counts as I
        {{"X", "Z7"}, true, {{0, 1}}}, // characters beyond the first text's length are not read
        {{}, true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noncommutation_graph(c.texts, c.qubit_wise), c.edges);
}

TEST(CommutingGroups, TextsWithoutLettersHaveNoEdges)
{
    // No letter to compare: the table of letters is empty and never indexed.
    struct Case {
        std::vector<std::string> texts;
        bool qubit_wise;
    };
    const Case cases[] = {
        {{"", ""}, true},      // qubit-wise
        {{"", ""}, false},     // whole strings
        {{""}, true},          // one vertex
        {{"", "", ""}, false}, // three vertices
        {{"", "XZ"}, true},    // the first text's length is the number of letters read
    };
    for (const Case& c : cases)
        EXPECT_TRUE(noncommutation_graph(c.texts, c.qubit_wise).empty()) << c.texts.size() << " texts";
}

TEST(CommutingGroups, ShortTextIsRefused)
{
    // The first text sets how many letters are read, and the second is shorter than that, so the
    // test expects it to be refused.
    EXPECT_THROW(noncommutation_graph({"XZ", "X"}, true), std::invalid_argument);
}

TEST(CommutingGroups, GreedyColouring)
{
    const auto colours = graph_greedy_color({{0, 1}, {2, 3}, {1, 3}}, {0, 1, 2, 3});
    // Vertices 1 and 2 share no edge and both get colour 0, while 0 and 3 get colour 1; the
    // triangle below needs a colour per vertex.
    EXPECT_EQ(colours, (std::map<int32_t, int32_t>{{0, 1}, {1, 0}, {2, 0}, {3, 1}}));

    const auto triangle = graph_greedy_color({{0, 1}, {0, 2}, {1, 2}}, {0, 1, 2});
    EXPECT_EQ(triangle, (std::map<int32_t, int32_t>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(CommutingGroups, VertexNumbersAreChecked)
{
    // The first two calls name a vertex outside the listed ones (3 beyond {0, 1, 2}, and −1), and
    // the third lists vertex 5 in a list of two; the test expects each to be refused.
    EXPECT_THROW(graph_greedy_color({{0, 3}}, {0, 1, 2}), std::invalid_argument);
    EXPECT_THROW(graph_greedy_color({{-1, 0}}, {0, 1}), std::invalid_argument);
    EXPECT_THROW(graph_greedy_color({}, {0, 5}), std::invalid_argument);
}

TEST(CommutingGroups, OperatorGroups)
{
    EXPECT_TRUE(PauliOperator().group_commuting(true).empty());

    const auto one = sparse({"X1"}).group_commuting(true);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].terms()[0].data_2tuple_complex_coeff().first, "X1");
    EXPECT_EQ(one[0].max_qbit_idx(), 1u);

    const PauliOperator xx_zz = sparse({"X0 X1", "Z0 Z1"});
    // Whole strings XX and ZZ commute and fit one group, while qubit-wise they need two; X, Y and
    // Z each anticommute with the other two, so each stands alone.
    EXPECT_EQ(xx_zz.group_commuting(false).size(), 1u);
    EXPECT_EQ(xx_zz.group_commuting(true).size(), 2u);
    EXPECT_EQ(sparse({"X0", "Y0", "Z0"}).group_commuting(false).size(), 3u);
}

TEST(CommutingGroups, GroupsPartitionTheTermsAndCommute)
{
    // A fixed seed keeps the drawn operators, and so any failure, the same on each run.
    std::mt19937_64 rng(21);
    for (bool qubit_wise : {true, false}) {
        for (size_t n = 1; n <= 4; ++n) {
            const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
            const PauliOperator op = kt::random_operator(rng, n, 12, coef);
            const auto groups = op.group_commuting(qubit_wise);

            std::multiset<std::string> seen;
            PauliOperator sum;
            for (const auto& group : groups) {
                // Each group keeps the width of the whole operator rather than shrinking to its
                // own terms.
                EXPECT_EQ(group.max_qbit_idx(), op.max_qbit_idx());
                const auto terms = group.terms();
                for (const auto& t : terms)
                    seen.insert(t.paulis_str("", true, false));
                sum += group;
                for (size_t i = 0; i < terms.size(); ++i) {
                    for (size_t j = i + 1; j < terms.size(); ++j) {
                        const Eigen::MatrixXcd a = kt::string_matrix(terms[i].paulis_str("", true, false));
                        const Eigen::MatrixXcd b = kt::string_matrix(terms[j].paulis_str("", true, false));
                        // Any two terms of a group must commute as full matrices; qubit-wise
                        // groups must also commute letter by letter, as checked below.
                        EXPECT_TRUE((a * b - b * a).isZero(1e-12));
                        if (qubit_wise) {
                            const std::string ti = terms[i].paulis_str("", true, false);
                            const std::string tj = terms[j].paulis_str("", true, false);
                            for (size_t q = 0; q < n; ++q) {
                                const Eigen::Matrix2cd pi = kt::pauli_matrix(ti[q]);
                                const Eigen::Matrix2cd pj = kt::pauli_matrix(tj[q]);
                                EXPECT_TRUE((pi * pj - pj * pi).isZero());
                            }
                        }
                    }
                }
            }
            // Multisets keep repeats, so a term returned in two groups, or dropped from all of
            // them, makes the comparison fail.
            std::multiset<std::string> expected;
            for (const auto& t : op.terms())
                expected.insert(t.paulis_str("", true, false));
            EXPECT_EQ(seen, expected);
            // Adding the groups back must rebuild the operator, coefficients included.
            EXPECT_TRUE(sum == op);
        }
    }
}
