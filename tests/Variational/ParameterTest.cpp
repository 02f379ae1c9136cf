/*
 * These tests cover two things. First, the shape arithmetic of NdArrayBase: row-major strides, the
 * total, flat and multi-index conversion, and overflow refusal. Second, Parameter, which adds
 * dimension labels, element labels, a binding to a caller's value array, and gradient and
 * expectation accumulators on top of that shape. Many tests check that a refused call leaves the
 * previous shape, labels and gradients exactly as they were. They also check which reshapes keep a
 * binding or labels and which clear them.
 */
#include "Variational/Parameter.h"
#include "TestHelpers.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <limits>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

namespace {

using Idx = std::vector<size_t>;

// Only sizes are set, with no dimension labels, so every test using this helper goes through the
// unlabelled reshape path.
std::shared_ptr<Parameter> shaped(const std::vector<size_t>& dims)
{
    auto p = std::make_shared<Parameter>();
    p->set_dims_info(dims);
    return p;
}

} // namespace

TEST(NdArrayBase, ShapeStridesAndTotal)
{
    // Each stride is the product of the sizes to its right, so {2, 3, 4} gives 3*4 = 12, then 4,
    // then 1. The total is the product of all sizes.
    struct Case { std::vector<size_t> sizes; std::vector<size_t> strides; size_t total; };
    const Case cases[] = {
        {{2, 3}, {3, 1}, 6},
        {{4}, {1}, 4},
        {{2, 3, 4}, {12, 4, 1}, 24},
        {{0}, {1}, 0},
        {{3, 0}, {0, 1}, 0}, // a trailing zero size zeroes every stride left of it
    };
    for (const auto& c : cases) {
        NdArrayBase s;
        s.set_dim_size_s(c.sizes);
        EXPECT_EQ(s.dim_size_s, c.sizes);
        EXPECT_EQ(s.stride_s, c.strides);
        EXPECT_EQ(s.total, c.total);
    }
}

TEST(NdArrayBase, RefusedShapeKeepsTheOldRecord)
{
    const size_t max = std::numeric_limits<size_t>::max();
    const std::vector<std::vector<size_t>> refused = {
        {0, 3},                // zero size before the last dimension
        {max / 2, 2},          // floor(max / total) <= d: refused just short of overflow
        {size_t(1) << 32, size_t(1) << 32},
    };
    // Each refused shape must leave the earlier {2, 3} record intact: sizes, strides {3, 1} and
    // total 6. On a 64-bit size_t, the third shape's product is 2^64, one past the largest value.
    for (const auto& sizes : refused) {
        NdArrayBase s;
        s.set_dim_size_s({2, 3});
        expect_throw_message<std::runtime_error>([&] { s.set_dim_size_s(sizes); },
                                                 "NdArrayBase : failed to set dim_size_s\n");
        EXPECT_EQ(s.dim_size_s, (std::vector<size_t>{2, 3}));
        EXPECT_EQ(s.stride_s, (std::vector<size_t>{3, 1}));
        EXPECT_EQ(s.total, 6u);
    }
    // An empty size list is accepted without an exception and keeps the current shape.
    NdArrayBase s;
    s.set_dim_size_s({2, 3});
    s.set_dim_size_s({}); // an empty list changes nothing
    EXPECT_EQ(s.total, 6u);
}

// The flat index is the sum of each entry times its stride, so {1, 2} gives 1*3 + 2*1 = 5. The
// check allows a result up to the total inclusive, so {2, 0} gives 6 and passes, while {3, 0}
// gives 9 and throws.
TEST(NdArrayBase, FlatIndexRule)
{
    NdArrayBase s;
    s.set_dim_size_s({2, 3});
    EXPECT_EQ(s.flat_idx({}), 0u);
    EXPECT_EQ(s.flat_idx({1, 2}), 5u);
    EXPECT_EQ(s.flat_idx({1}), 3u);     // a prefix names the start of its block
    EXPECT_EQ(s.flat_idx({0, 5}), 5u);  // single entries are not checked against their dimension
    EXPECT_EQ(s.flat_idx({2, 0}), 6u);  // equal to the total passes the shape rule
    EXPECT_THROW(s.flat_idx({3, 0}), IndexOutOfBoundsException);
    // Three entries on a two-dimensional shape look for a third stride, and the vector lookup
    // throws std::out_of_range.
    expect_throw_message<std::out_of_range>([&] { s.flat_idx({0, 0, 0}); }, "vector");
    // The overrun is seen before the missing stride.
    EXPECT_THROW(s.flat_idx({3, 0, 0}), IndexOutOfBoundsException);
}

TEST(NdArrayBase, FlatIndexArithmeticDoesNotWrap)
{
    NdArrayBase s;
    s.set_dim_size_s({2, 3});
    const size_t max = std::numeric_limits<size_t>::max();
    // Without a check, max/3+1 times 3 wraps to a small number.
    const size_t wraps_product = max / 3 + 1;
    // The stride of the first dimension is 3, and (max/3 + 1) * 3 is max + 3, which wraps to 2.
    // That value would pass the total check of 6 if the multiplication were not guarded.
    EXPECT_THROW(s.flat_idx({wraps_product, 0}), IndexOutOfBoundsException);
    // Here max times stride 1 does not wrap but is far above the total of 6.
    EXPECT_THROW(s.flat_idx({0, max}), IndexOutOfBoundsException);
    NdArrayBase wide;
    const size_t huge = size_t(1) << 40;
    // The strides here are {2^40, 1} and the total is 2^41. The index {1, max - 2^40 + 1} sums to
    // 2^40 + max - 2^40 + 1, which is max + 1.
    wide.set_dim_size_s({2, huge});
    // The first partial sum is within the total; only adding the second term
    // wraps (to 0 without a check).
    EXPECT_THROW(wide.flat_idx({1, max - huge + 1}), IndexOutOfBoundsException);
}

// The flat index is split by the strides in turn: 5 / 3 = 1 with remainder 2, then 2 / 1 = 2.
TEST(NdArrayBase, MultiIndexOfFlatIndex)
{
    NdArrayBase s;
    s.set_dim_size_s({2, 3});
    EXPECT_EQ(s.Nd_idx(5), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(s.Nd_idx(0), (std::vector<size_t>{0, 0}));
    // NdArrayBase::Nd_idx does not compare its argument with the total, which is 0 here.
    NdArrayBase z;
    z.set_dim_size_s({3, 0});
    EXPECT_EQ(z.Nd_idx(4), (std::vector<size_t>{0, 4})); // zero stride yields 0, keeps the rest
}

// what() matches a plain std::exception, so callers learn only the type of the error.
TEST(IndexOutOfBoundsException, HasNoMessageOfItsOwn)
{
    try {
        throw IndexOutOfBoundsException();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), std::exception().what());
    }
}

// With nothing bound, val_at returns 0.0 instead of throwing.
TEST(Parameter, NewParameterIsEmpty)
{
    Parameter p;
    EXPECT_EQ(p.size(), 0u);
    EXPECT_EQ(p.dims_total(), 0u);
    EXPECT_TRUE(p.dims().empty());
    EXPECT_TRUE(p.gradients().empty());
    EXPECT_EQ(p.val_at(0), 0.0);
    EXPECT_EQ(p.expectation_val(), 0.0);
}

// dims_total counts dimensions and size counts elements. dim_size_of looks a dimension up by
// position or by label. Each element starts with one zero gradient.
TEST(Parameter, ShapeQueries)
{
    Parameter p;
    p.set_dims_info({2, 3}, {"layer", "qubit"});
    EXPECT_EQ(p.size(), 6u);
    EXPECT_EQ(p.dims_total(), 2u);
    EXPECT_EQ(p.dim_size_of(size_t(1)), 3u);
    EXPECT_EQ(p.dim_size_of(std::string("layer")), 2u);
    EXPECT_EQ(p.label_of_dim(1), "qubit");
    EXPECT_EQ(p.gradients(), std::vector<double>(6, 0.0));
    expect_throw_message<std::runtime_error>([&] { p.dim_size_of(size_t(2)); }, "Parameter: Error dim out range");
    expect_throw_message<std::runtime_error>([&] { p.label_of_dim(2); }, "Parameter: Error dim out range");
    expect_throw_message<std::runtime_error>([&] { p.dim_size_of(std::string("depth")); },
                                             "Parameter: no dim_label(depth)");
}

// The second call rewrites label positions but keeps "b" at position 1. "a" now names position 0,
// whose size is 4, and "b" indexes past the one remaining size.
TEST(Parameter, StaleDimensionLabelGivesVectorError)
{
    Parameter p;
    p.set_dims_info({2, 3}, {"a", "b"});
    p.set_dims_info({4}, {"c"}); // the entry for "b" (position 1) is kept
    EXPECT_EQ(p.dim_size_of(std::string("a")), 4u);
    expect_throw_message<std::out_of_range>([&] { p.dim_size_of(std::string("b")); }, "vector");
}

// Both label checks run before anything changes, so shape {2} survives, and its unlabelled
// dimension reads as an empty label.
TEST(Parameter, LabelledShapeChecksBeforeChanging)
{
    Parameter p;
    p.set_dims_info({2});
    expect_throw_message<std::runtime_error>(
        [&] { p.set_dims_info({1, 2, 3}, {"a", "b"}); },
        "Parameter: Error, set_dims_info, dim_size_s.size() should be same with dim_label_s.size()");
    expect_throw_message<std::runtime_error>([&] { p.set_dims_info({1, 2}, {"a", "a"}); },
                                             "Parameter: Error, set_dims_info, can't use same labels");
    EXPECT_EQ(p.dims(), (std::vector<size_t>{2}));
    EXPECT_EQ(p.label_of_dim(0), "");
}

TEST(Parameter, ShapesWhoseGradientsCannotFitAreRefusedBeforeChanging)
{
    // One gradient of 8 bytes per element: 2^40 elements need 8 TiB, and a
    // growing table is copied while the old one is held. The tensor keeps its shape.
    struct Case {
        const char* name;
        Idx sizes;
        bool labelled;
        size_t elements;
    };
    // The element counts are the products of the sizes: 2^40, 2^20 * 2^21 = 2^41, and 2^30 * 2^15
    // = 2^45.
    const Case cases[] = {
        {"one long dimension", {size_t{1} << 40}, false, size_t{1} << 40},
        {"dimensions whose product is large", {1 << 20, 1 << 21}, false, size_t{1} << 41},
        {"a labelled shape", {1 << 30, 1 << 15}, true, size_t{1} << 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Parameter p;
        p.set_dims_info({2, 3}, {"row", "column"});
        p.collect_gradient(5, 1.5);
        // The byte count covers the new gradients plus the 6 old ones. For 2^40 elements that is
        // (2^40 + 6) * 8 = 8796093022256 bytes, compared against memory_limit_bytes().
        const std::string message = fmt::format(
            "Parameter::set_dims_info: a tensor of {} elements needs {} bytes ({} gradients of 8 bytes "
            "beside the 6 they replace), more than the {} bytes of memory of this machine",
            c.elements, (c.elements + 6) * 8, c.elements, memory_limit_bytes());
        if (c.labelled)
            expect_throw_message<std::length_error>([&] { p.set_dims_info(c.sizes, {"a", "b"}); }, message);
        else
            expect_throw_message<std::length_error>([&] { p.set_dims_info(c.sizes); }, message);
        EXPECT_EQ(p.dims(), (Idx{2, 3}));
        EXPECT_EQ(p.size(), 6u);
        // The gradient of 1.5 collected at element 5 survives every refused reshape.
        EXPECT_EQ(p.gradients(), (std::vector<double>{0, 0, 0, 0, 0, 1.5}));
        EXPECT_EQ(p.label_of_dim(1), "column");
    }
}

// Sizes, element count and gradients are kept, but label_of_dim(0) now throws, so the dimension
// labels were cleared.
TEST(Parameter, EmptySizeListKeepsShapeButDropsDimensionLabels)
{
    Parameter p;
    p.set_dims_info({2, 3}, {"a", "b"});
    p.set_dims_info(std::vector<size_t>{});
    EXPECT_EQ(p.dims(), (std::vector<size_t>{2, 3}));
    EXPECT_EQ(p.size(), 6u);
    EXPECT_EQ(p.gradients().size(), 6u);
    expect_throw_message<std::runtime_error>([&] { p.label_of_dim(0); }, "Parameter: Error dim out range");
}

// operator() with a multi-index gives the same flat position as pos_at. Parameter::Nd_idx returns
// an empty vector for 7, which is past the total of 6, unlike the NdArrayBase version.
TEST(Parameter, ElementLookups)
{
    auto p = shaped({2, 3});
    EXPECT_EQ((*p)(Idx{1, 2}), 5u);
    EXPECT_EQ(p->pos_at(Idx{1}), 3u);
    EXPECT_EQ(p->pos_at(std::vector<size_t>{}), 0u);
    EXPECT_THROW(p->pos_at(Idx{3, 0}), IndexOutOfBoundsException);
    expect_throw_message<std::out_of_range>([&] { p->pos_at(Idx{0, 0, 0}); }, "vector");
    EXPECT_EQ(p->Nd_idx(5), (std::vector<size_t>{1, 2}));
    EXPECT_TRUE(p->Nd_idx(7).empty());
}

TEST(Parameter, MultiIndexEqualToTotalIsRefused)
{
    // [2, 0] on a 2x3 tensor passes the shape rule (flat 6 == total) but
    // names no element.
    auto p = shaped({2, 3});
    // NdArrayBase accepts the flat index 6, but every Parameter lookup also requires it to be
    // below the total.
    EXPECT_THROW(p->pos_at(Idx{2, 0}), IndexOutOfBoundsException);
    EXPECT_THROW((*p)(Idx{2, 0}, "x"), IndexOutOfBoundsException);
    EXPECT_THROW(p->set_label_of_element({2, 0}, "x"), IndexOutOfBoundsException);
    // The refused labelled calls stored no "x", so a lookup by that label fails.
    expect_throw_message<std::runtime_error>([&] { p->pos_at(std::string("x")); },
                                             "Parameter: Error, pos_at, no element with label(x)");
    // A tensor with no elements has no element 0 either.
    auto empty = shaped({0});
    // With shape {0} the total is 0, so even the empty index, whose flat position is 0, is
    // refused.
    EXPECT_THROW(empty->pos_at(std::vector<size_t>{}), IndexOutOfBoundsException);
}

TEST(Parameter, ElementLabels)
{
    auto p = shaped({2, 3});
    // The flat position of {0, 1} is 0*3 + 1 = 1. The call returns it and records "theta" both
    // from label to position and from position to label.
    EXPECT_EQ(p->pos_at(Idx{0, 1}, "theta"), 1u);
    EXPECT_EQ((*p)(std::string("theta")), 1u);
    EXPECT_EQ(p->label_of_element_at(1), "theta");
    EXPECT_EQ(p->label_of_element_at(0), "");
    // Even the same element cannot take a label twice.
    expect_throw_message<std::runtime_error>([&] { p->pos_at(Idx{0, 1}, "theta"); },
                                             "Can't set same label to different data element of the parameter");
    expect_throw_message<std::runtime_error>([&] { p->pos_at(Idx{1, 1}, "theta"); },
                                             "Can't set same label to different data element of the parameter");
    // The refused {1, 1} call gave element 4 no label.
    EXPECT_EQ(p->label_of_element_at(4), "");
    // A refused index leaves both maps unchanged.
    EXPECT_THROW(p->pos_at(Idx{5, 0}, "phi"), IndexOutOfBoundsException);
    EXPECT_THROW(p->pos_at(std::string("phi")), std::runtime_error);

    // set_label_of_element replaces the element's label without a duplicate check.
    p->set_label_of_element({0, 1}, "alpha");
    EXPECT_EQ(p->label_of_element_at(1), "alpha");
    // Looking up the new label leads back to element 1.
    EXPECT_EQ(p->pos_at(std::string("alpha")), 1u);
}

// Each collected expectation value is added, so 0.25 + 0.5 = 0.75. bind_data then reads from the
// caller's array and resets that sum and every gradient to zero.
TEST(Parameter, BindingReadsCallerValuesAndResetsAccumulators)
{
    auto p = shaped({3});
    const double values[] = {0.5, -1.0, 2.0};
    EXPECT_EQ(p->val_at(1), 0.0); // unbound
    p->collect_gradient(2, 1.5);
    p->collect_expectation_val(0.25);
    p->collect_expectation_val(0.5);
    EXPECT_EQ(p->expectation_val(), 0.75);
    p->bind_data(values);
    EXPECT_EQ(p->val_at(0), 0.5);
    EXPECT_EQ(p->val_at(2), 2.0);
    EXPECT_EQ(p->gradients(), std::vector<double>(3, 0.0));
    EXPECT_EQ(p->expectation_val(), 0.0);
}

TEST(Parameter, BindingFailures)
{
    Parameter unshaped;
    const double v = 1.0;
    expect_throw_message<std::runtime_error>([&] { unshaped.bind_data(&v); },
                                             "NdArray: Before bind data,should set dims first");
    // Before any bind, val_at returned 0.0. After the refused nullptr bind, the same call throws
    // instead.
    auto p = shaped({2});
    expect_throw_message<std::runtime_error>([&] { p->bind_data(nullptr); }, "NdArray: No data to bind");
    // The refused bind still counts as bound, with no pointer ever stored.
    expect_throw_message<std::runtime_error>([&] { p->val_at(0); }, "NdArray: No data is bound");
}

// A plain reshape to {4} keeps the binding, so val_at(3) reads values[3] = 6.0. A labelled reshape
// clears it, and val_at falls back to the unbound 0.0.
TEST(Parameter, LabelledReshapeClearsBindingPlainReshapeKeepsIt)
{
    auto p = shaped({2});
    const double values[] = {3.0, 4.0, 5.0, 6.0};
    p->bind_data(values);
    p->set_dims_info({4});
    EXPECT_EQ(p->val_at(3), 6.0);
    p->set_dims_info({4}, {"x"});
    EXPECT_EQ(p->val_at(3), 0.0);
}

// Gradients add up per element, so element 1 holds 2.0 + 0.5 = 2.5. Growing to {4} keeps both and
// appends zeros. set_gradient_zero clears only the element it names.
TEST(Parameter, GrowingKeepsLeadingGradients)
{
    auto p = shaped({2});
    p->collect_gradient(0, 1.0);
    p->collect_gradient(1, 2.0);
    p->collect_gradient(1, 0.5);
    p->set_dims_info({4});
    EXPECT_EQ(p->gradients(), (std::vector<double>{1.0, 2.5, 0.0, 0.0}));
    p->set_gradient_zero(1);
    EXPECT_EQ(p->gradient_at(1), 0.0);
    EXPECT_EQ(p->gradient_at(0), 1.0);
}

// After shrinking to {2}, the gradient vector holds 2 entries. Flat indices 2 and 3 throw from the
// vector access, and val_at is checked the same way before it reads the caller's two values.
TEST(Parameter, ShrunkShapeRefusesStaleFlatIndices)
{
    // Placeholders made for a shape of 4 must not reach past a shape of 2:
    // neither into the caller's array nor past the gradient vector.
    auto p = shaped({4});
    p->set_dims_info({2});
    const double values[] = {1.0, 2.0};
    p->bind_data(values);
    EXPECT_EQ(p->val_at(1), 2.0);
    expect_throw_message<std::out_of_range>([&] { p->val_at(2); }, "vector");
    expect_throw_message<std::out_of_range>([&] { p->collect_gradient(3, 1.0); }, "vector");
    expect_throw_message<std::out_of_range>([&] { p->gradient_at(2); }, "vector");
    expect_throw_message<std::out_of_range>([&] { p->set_gradient_zero(2); }, "vector");
    EXPECT_EQ(p->gradients(), std::vector<double>(2, 0.0));
}
