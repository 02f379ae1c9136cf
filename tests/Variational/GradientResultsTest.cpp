/*
 * Tests the gradient result containers. ResGradients holds a flat list of gradients with a shape
 * and can be read by flat index or by multi-index. ResGradientsAndExpectation adds an expectation
 * value, which data() returns paired with the gradients. ResN<T> keeps several such results in
 * insertion order in m_results. Each test builds a container directly, then checks sizes, values,
 * and the exception type and message raised for indices past the end.
 */
#include "Variational/GradientResults.h"
#include "TestHelpers.h"

using namespace Korvex3;
using namespace Korvex3::AnsatzKitResult;
using Korvex3::testing::expect_throw_message;

TEST(ResGradients, FlatAccessIsRangeChecked)
{
    // The shape {1} comes with four values. Size and flat access go by the values alone, so index
    // 3 is the last one and index 4 fails with the vector's own out_of_range.
    ResGradients r({0.1, -0.2, 0.3, -0.4}, {1});
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r.at(size_t(3)), -0.4);
    EXPECT_EQ(r.gradients(), (std::vector<double>{0.1, -0.2, 0.3, -0.4}));
    expect_throw_message<std::out_of_range>([&] { r.at(size_t(4)); }, "vector");
}

TEST(ResGradients, MultiIndexAccessFollowsTheShapeRule)
{
    // With the shape [1] every record carries, [1] passes the shape rule.
    ResGradients r({0.1, -0.2, 0.3, -0.4}, {1});
    EXPECT_EQ(r.at(std::vector<size_t>{0}), 0.1);
    EXPECT_EQ(r.at(std::vector<size_t>{1}), -0.2);
    // An empty multi-index reads the first value, the same as {0}.
    EXPECT_EQ(r.at(std::vector<size_t>{}), 0.1);
    // {2} is refused by the library's own IndexOutOfBoundsException, while a two-part index gets
    // past that check and fails in the vector instead.
    EXPECT_THROW(r.at(std::vector<size_t>{2}), IndexOutOfBoundsException);
    expect_throw_message<std::out_of_range>([&] { r.at(std::vector<size_t>{0, 0}); }, "vector");

    // With no values, even the empty multi-index fails in the vector, both for an explicitly empty
    // container and for a default-built one.
    ResGradients none({}, {1});
    expect_throw_message<std::out_of_range>([&] { none.at(std::vector<size_t>{}); }, "vector");
    ResGradients defaulted;
    EXPECT_EQ(defaulted.size(), 0u);
    expect_throw_message<std::out_of_range>([&] { defaulted.at(std::vector<size_t>{}); }, "vector");
}

TEST(ResGradientsAndExpectation, CarriesTheExpectation)
{
    ResGradientsAndExpectation r({0.1, -0.25}, {1}, 0.5);
    EXPECT_EQ(r.expectation_val(), 0.5);
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(r.at(std::vector<size_t>{1}), -0.25);
    expect_throw_message<std::out_of_range>([&] { r.at(size_t(2)); }, "vector");
    // data() gives the expectation first and the gradient vector second.
    const auto d = r.data();
    EXPECT_EQ(d.first, 0.5);
    EXPECT_EQ(d.second, (std::vector<double>{0.1, -0.25}));
}

TEST(ResN, GroupsInOrderAndRangeCheckedAccess)
{
    ResN<ResGradients> g;
    g.m_results.emplace_back(std::vector<double>{1.0, 2.0}, std::vector<size_t>{1});
    g.m_results.emplace_back(std::vector<double>{3.0, 4.0}, std::vector<size_t>{1});
    EXPECT_EQ(g.size(), 2u);
    EXPECT_EQ(g.at(1).at(size_t(0)), 3.0);
    EXPECT_EQ(g.data(), (std::vector<std::vector<double>>{{1.0, 2.0}, {3.0, 4.0}}));
    // ResN::at throws runtime_error with a message that names the element type. Index 2 is one
    // past the two results added.
    expect_throw_message<std::runtime_error>([&] { g.at(2); }, "ResN<ResGradients>::at : idx out of range\n");

    ResN<ResGradientsAndExpectation> e;
    // An empty group gives an empty data() list, and at(0) already fails.
    EXPECT_TRUE(e.data().empty());
    expect_throw_message<std::runtime_error>([&] { e.at(0); },
                                             "ResN<ResGradientsAndExpectation>::at : idx out of range\n");
    e.m_results.emplace_back(std::vector<double>{0.5}, std::vector<size_t>{1}, -1.0);
    const auto d = e.data();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].first, -1.0);
    EXPECT_EQ(d[0].second, (std::vector<double>{0.5}));
}
