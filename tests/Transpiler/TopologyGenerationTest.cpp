/*
 * Checks the edge lists that generate_topology builds for the all-to-all, linear and square
 * shapes, including sizes of zero or below, and that a shape name it does not recognise gives no
 * edges and one line on standard error.
 */
#include "Transpiler/TopologyGeneration.h"

#include <gtest/gtest.h>

using namespace Korvex3;

TEST(TopologyGeneration, StandardShapes)
{
    using Edges = std::vector<std::vector<int>>;
    struct Case {
        int n;
        const char* kind;
        Edges edges;
    };
    // Square sizes of zero or below give no edges, sizes 1 and 3 both give the four edges of a 2 x
    // 2 grid, and size 4 gives the twelve edges of a 3 x 3 grid numbered row by row.
    const Case cases[] = {
        {3, "all-to-all", {{0, 1}, {0, 2}, {1, 2}}},
        {1, "all-to-all", {}},
        {-4, "all-to-all", {}},
        {4, "linear", {{0, 1}, {1, 2}, {2, 3}}},
        {1, "linear", {}},
        {-1, "linear", {}},
        {0, "square", {}},
        {-7, "square", {}},
        {1, "square", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}},
        {3, "square", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}},
        {4, "square", {{0, 1}, {0, 3}, {1, 2}, {1, 4}, {2, 5}, {3, 4}, {3, 6}, {4, 5}, {4, 7}, {5, 8}, {6, 7}, {7, 8}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generate_topology(c.n, c.kind), c.edges) << c.kind << " " << c.n;
    // n = 9 builds a 4 x 4 grid: 16 nodes, 24 edges; n = 8 a 3 x 3 grid.
    EXPECT_EQ(generate_topology(9, "square").size(), 24u);
    // The last edge joins the final two nodes of the bottom row.
    EXPECT_EQ(generate_topology(9, "square").back(), (std::vector<int>{14, 15}));
    EXPECT_EQ(generate_topology(8, "square").size(), 12u);
    // Six nodes give every unordered pair once: 6 * 5 / 2 = 15 edges.
    EXPECT_EQ(generate_topology(6, "all-to-all").size(), 15u);
}

TEST(TopologyGeneration, UnknownShapeIsReportedOnStandardError)
{
    ::testing::internal::CaptureStderr();
    // The name is matched case by case, so "Square" is not the square shape.
    EXPECT_TRUE(generate_topology(4, "Square").empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown topology type: Square\n");
}
