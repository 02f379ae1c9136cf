/*
 * Tests ParamExpression, the expression tree over elements of a Parameter tensor that variational
 * gates take as angles. Trees are built from placeholders and constants with + and *.
 * calculate_expression_val evaluates and refreshes each expression's caches, which
 * get_expression_val reads back. calculate_gradient_val adds into the tensor's gradient buffer
 * from those caches. Further tests cover printing, node lists, retargeting, refused joins, deep
 * and shared trees traversed and released without deep recursion or allocation, copies used on
 * many threads, and bounds on written forms.
 */
#include "Variational/ParamExpression.h"
#include "RefusedAllocations.h"
#include "TestHelpers.h"
#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <thread>

using namespace Korvex3;
using namespace Korvex3::VQCParamSystem;
using Korvex3::testing::expect_throw_message;

namespace {

/// A tensor of `n` elements bound to `values`, which the fixture owns.
struct Bound {
    // Held through a shared pointer so expressions made by x() refer to this same tensor, and
    // tests compare against it by pointer.
    std::shared_ptr<Parameter> p = std::make_shared<Parameter>();
    std::vector<double> values;

    // Dims default to one dimension of values.size(). bind_data points the tensor at values'
    // storage, so assigning to values later changes what evaluation reads without rebinding.
    explicit Bound(std::vector<double> v, std::vector<size_t> dims = {}) : values(std::move(v))
    {
        p->set_dims_info(dims.empty() ? std::vector<size_t>{values.size()} : dims);
        p->bind_data(values.data());
    }
    ParamExpression x(size_t i) const { return ParamExpression(ParamPlaceholder{p, i}); }
};

} // namespace

TEST(ParamExpression, DefaultExpressionIsInert)
{
    // No nodes at all: both values read 0, the text is empty, and it is neither constant nor
    // variable. Differentiating it returns without throwing.
    ParamExpression e;
    EXPECT_EQ(e.calculate_expression_val(), 0.0);
    EXPECT_EQ(e.get_expression_val(), 0.0);
    EXPECT_EQ(e.to_string(), "");
    EXPECT_FALSE(e.is_constant());
    EXPECT_FALSE(e.is_variable());
    EXPECT_EQ(e.parameter(), nullptr);
    e.calculate_gradient_val(3.0);
}

TEST(ParamExpression, ConstantAndPlaceholder)
{
    ParamExpression c(2.0);
    EXPECT_TRUE(c.is_constant());
    EXPECT_FALSE(c.is_variable());
    EXPECT_EQ(c.calculate_expression_val(), 2.0);
    EXPECT_EQ(c.to_string(), "2");
    EXPECT_EQ(c.parameter(), nullptr);

    Bound b({0.5, 1.5});
    ParamExpression x = b.x(1);
    EXPECT_TRUE(x.is_variable());
    EXPECT_EQ(x.parameter(), b.p);
    EXPECT_EQ(x.variables(), (std::set<size_t>{1}));
    EXPECT_EQ(x.placeholder_idx(), 1u);
    // A placeholder's cache stays 0 until its first evaluation.
    EXPECT_EQ(x.get_expression_val(), 0.0); // no evaluation yet
    EXPECT_EQ(x.calculate_expression_val(), 1.5);
    EXPECT_EQ(x.get_expression_val(), 1.5);
    // For a lone placeholder, flatten_exps returns the expression itself rather than a new one.
    EXPECT_EQ(&x.flatten_exps(), &x);
}

TEST(ParamExpression, UnboundTensorReadsZero)
{
    // Dims are set but no data is bound, so the element reads 0 and 0·3 + 1 = 1.
    auto p = std::make_shared<Parameter>();
    p->set_dims_info({2});
    ParamExpression e = ParamExpression(ParamPlaceholder{p, 1}) * 3.0 + 1.0;
    EXPECT_EQ(e.calculate_expression_val(), 1.0);
}

TEST(ParamExpression, ValuesAndTexts)
{
    Bound b({3.0, -0.5});
    struct Case { const char* what; std::function<ParamExpression()> make; double value; const char* text; };
    // Values are taken at x0 = 3 and x1 = -0.5. A product of expressions prints with "*", a scale
    // as "c*child", and an offset or sum in parentheses. Constants print with six significant
    // digits. For example, affine gives 3·2 + 1 = 7, printed "(2*Param([0])+1)".
    const Case cases[] = {
        {"square", [&] { return b.x(0) * b.x(0); }, 9.0, "Param([0])*Param([0])"},
        {"affine", [&] { return b.x(0) * 2.0 + 1.0; }, 7.0, "(2*Param([0])+1)"},
        {"scaled sum", [&] { return (b.x(0) + b.x(1)) * 2.0; }, 5.0, "2*(Param([0])+Param([1]))"},
        {"product plus constant", [&] { return b.x(0) * b.x(1) + 0.5; }, -1.0, "(Param([0])*Param([1])+0.5)"},
        {"negative offset", [&] { return b.x(0) + (-1.0); }, 2.0, "(Param([0])+-1)"},
        {"constant on the left", [&] { return ParamExpression(2.0) + b.x(1); }, 1.5, "(2+Param([1]))"},
        {"six significant digits", [&] { return b.x(0) * 0.123456789 + 123456789.0; }, 3.0 * 0.123456789 + 123456789.0,
         "(0.123457*Param([0])+1.23457e+08)"},
    };
    for (const auto& c : cases) {
        ParamExpression e = c.make();
        EXPECT_DOUBLE_EQ(e.calculate_expression_val(), c.value) << c.what;
        EXPECT_DOUBLE_EQ(e.get_expression_val(), c.value) << c.what;
        EXPECT_EQ(e.to_string(), c.text) << c.what;
    }
}

TEST(ParamExpression, PlaceholderTextUsesLabelOrMultiIndex)
{
    Bound b({1, 2, 3, 4, 5, 6}, {2, 3});
    // In a 2×3 tensor, multi-index {1,0} is flat 3 in row-major order, so x(3) prints the label
    // "theta". Unlabelled x(1) prints its multi-index [0,1].
    b.p->pos_at(std::vector<size_t>{1, 0}, "theta");
    EXPECT_EQ(b.x(1).to_string(), "Param([0,1])");
    EXPECT_EQ((b.x(3) * 2.0 + b.x(3)).to_string(), "(2*theta+theta)");
    // A flat index past the tensor prints an empty multi-index.
    EXPECT_EQ(b.x(9).to_string(), "Param([])");
}

TEST(ParamExpression, CachedValuesBeforeEvaluation)
{
    Bound b({3.0, 4.0});
    EXPECT_EQ((b.x(0) + b.x(1)).get_expression_val(), 0.0);
    EXPECT_EQ((b.x(0) * b.x(1)).get_expression_val(), 0.0);
    // SCALE and OFFSET apply their constants to the child's cache.
    EXPECT_EQ((b.x(0) * 2.0 + 1.0).get_expression_val(), 1.0);
    // Before any evaluation (x0 + 1)·2 caches (0 + 1)·2 = 2.
    EXPECT_EQ(((b.x(0) + 1.0) * 2.0).get_expression_val(), 2.0);
    // The cache only changes on evaluation: new data shows after recomputing.
    ParamExpression e = b.x(0) * b.x(1);
    EXPECT_EQ(e.calculate_expression_val(), 12.0);
    // Writing values[0] changes the bound data at once, but the cache only follows on the next
    // calculate.
    b.values[0] = 5.0;
    EXPECT_EQ(e.get_expression_val(), 12.0);
    EXPECT_EQ(e.calculate_expression_val(), 20.0);
}

TEST(ParamExpression, SquareGradient)
{
    Bound b({3.0});
    ParamExpression e = b.x(0) * b.x(0);
    EXPECT_EQ(e.calculate_expression_val(), 9.0);
    // d(x²)/dx at 3 is 6 for upstream 1. The second call adds 0.5·6 = 3, reaching 9, so the buffer
    // is never cleared by the expression.
    e.calculate_gradient_val(1.0);
    EXPECT_EQ(b.p->gradient_at(0), 6.0);
    e.calculate_gradient_val(0.5); // contributions accumulate
    EXPECT_EQ(b.p->gradient_at(0), 9.0);
}

TEST(ParamExpression, AffineGradient)
{
    Bound b({0.7});
    ParamExpression e = b.x(0) * 2.0 + 1.0;
    e.calculate_expression_val();
    // 2x + 1 has slope 2, and upstream -1.5 gives -3. A constant with no tensor adds nothing
    // anywhere.
    e.calculate_gradient_val(-1.5);
    EXPECT_EQ(b.p->gradient_at(0), -3.0);
    ParamExpression c(4.0);
    c.calculate_gradient_val(1.0); // constants pass nothing on
    EXPECT_EQ(b.p->gradient_at(0), -3.0);
}

TEST(ParamExpression, ChainRuleMatchesFiniteDifferences)
{
    std::mt19937_64 rng(20261212);
    std::uniform_real_distribution<double> uni(-1.5, 1.5);
    Bound b({uni(rng), uni(rng), uni(rng)});
    struct Case { const char* what; std::function<ParamExpression()> make; };
    const Case cases[] = {
        {"sum of products", [&] { return b.x(0) * b.x(1) + b.x(2) * b.x(0); }},
        {"nested affine", [&] { return ((b.x(0) * 2.0 + 1.0) * b.x(1) + (-0.3)) * 1.7; }},
        {"cube", [&] { return b.x(2) * b.x(2) * b.x(2); }},
        {"product of sums", [&] { return (b.x(0) + b.x(1)) * (b.x(1) + b.x(2) * 3.0); }},
        {"constant factor expression", [&] { return ParamExpression(2.5) * (b.x(1) * b.x(1) + 0.25); }},
    };
    // Each case draws new values, rebinds, and evaluates before differentiating, because the
    // gradient reads the caches. Each element's gradient is then compared with upstream·(f(x+h) -
    // f(x-h))/2h.
    const double h = 1e-6;
    for (const auto& c : cases) {
        ParamExpression e = c.make();
        std::fill(b.values.begin(), b.values.end(), 0.0);
        for (auto& v : b.values)
            v = uni(rng);
        b.p->bind_data(b.values.data());
        e.calculate_expression_val();
        const double upstream = 0.8;
        e.calculate_gradient_val(upstream);
        for (size_t i = 0; i < b.values.size(); ++i) {
            const double v0 = b.values[i];
            b.values[i] = v0 + h;
            const double up = e.calculate_expression_val();
            b.values[i] = v0 - h;
            const double down = e.calculate_expression_val();
            b.values[i] = v0;
            const double fd = upstream * (up - down) / (2 * h);
            EXPECT_NEAR(b.p->gradient_at(i), fd, 1e-7) << c.what << " element " << i;
        }
    }
}

TEST(ParamExpression, CombiningLeavesOperandsUnchanged)
{
    Bound b({1.0, 2.0});
    ParamExpression x = b.x(0);
    ParamExpression y = b.x(1);
    // Building s and t leaves x and y a single node each. s flattens to three nodes: two
    // placeholders and the ADD.
    ParamExpression s = x + y;
    ParamExpression t = x * 3.0;
    EXPECT_EQ(x.to_string(), "Param([0])");
    EXPECT_EQ(y.to_string(), "Param([1])");
    EXPECT_EQ(s.variables(), (std::set<size_t>{0, 1}));
    EXPECT_EQ(t.variables(), (std::set<size_t>{0}));
    EXPECT_EQ(x.exps().size(), 1u);
    EXPECT_EQ(s.exps().size(), 3u);
}

TEST(ParamExpression, JoiningWithItself)
{
    Bound b({3.0});
    ParamExpression e = b.x(0) + 1.0;
    // The join uses e as it was before, so the result is (x+1)(x+1) = 16 at x = 3.
    e.append_exps(MULTIPLY, e);
    EXPECT_EQ(e.to_string(), "(Param([0])+1)*(Param([0])+1)");
    EXPECT_EQ(e.calculate_expression_val(), 16.0);
}

TEST(ParamExpression, DifferentTensorsRefuseToCombine)
{
    Bound a({1.0});
    Bound b({1.0});
    // Mixing tensors fails for both operators with the same runtime_error text.
    expect_throw_message<std::runtime_error>([&] { a.x(0) + b.x(0); }, "parameter must same.");
    expect_throw_message<std::runtime_error>([&] { a.x(0) * b.x(0); }, "parameter must same.");
    // Over a tensor on the left, a tensor-less constant on the right is refused...
    expect_throw_message<std::runtime_error>([&] { a.x(0) + ParamExpression(2.0); }, "parameter must same.");
    // ...while the other way round adopts the tensor.
    ParamExpression ok = ParamExpression(2.0) + a.x(0);
    // The result takes the tensor of the right operand.
    EXPECT_EQ(ok.parameter(), a.p);
    EXPECT_EQ(ok.variables(), (std::set<size_t>{0}));
    // Combining with a number never fails.
    EXPECT_NO_THROW(a.x(0) * 2.0 + 3.0);
}

TEST(ParamExpression, PlaceholderIndexQueries)
{
    Bound b({1.0, 2.0});
    // placeholder_idx needs a lone placeholder. A sum or a constant has no placeholder, and a
    // scaled placeholder is reported as not a variable.
    expect_throw_message<std::runtime_error>(
        [&] { (b.x(0) + b.x(1)).placeholder_idx(); },
        "ParamExpression::first_placeholder_idx : The ParamExpression object has no placeholder.");
    expect_throw_message<std::runtime_error>(
        [&] { ParamExpression(1.0).placeholder_idx(); },
        "ParamExpression::first_placeholder_idx : The ParamExpression object has no placeholder.");
    expect_throw_message<std::runtime_error>(
        [&] { (b.x(0) * 2.0).placeholder_idx(); },
        "ParamExpression::first_placeholder_idx : The ParamExpression object is not a variable");
    EXPECT_EQ(b.x(1).placeholder_idx(), 1u);
}

TEST(ParamExpression, CombiningAnEmptyExpressionIsRefused)
{
    Bound b({1.0});
    const ParamExpression x = b.x(0);
    struct Case {
        const char* what;
        std::function<void()> combine;
        const char* message;
    };
    // The left operand is checked first, so empty + empty reports the left one. Numbers pass
    // through the same operators, so empty * 2 and empty + 1 report * and +.
    const Case cases[] = {
        {"empty * x", [&] { ParamExpression() * x; }, "ParamExpression: the left operand of * is an empty expression"},
        {"empty + x", [&] { ParamExpression() + x; }, "ParamExpression: the left operand of + is an empty expression"},
        {"empty + empty", [&] { ParamExpression() + ParamExpression(); },
         "ParamExpression: the left operand of + is an empty expression"},
        {"x * empty", [&] { x * ParamExpression(); }, "ParamExpression: the right operand of * is an empty expression"},
        {"x + empty", [&] { x + ParamExpression(); }, "ParamExpression: the right operand of + is an empty expression"},
        {"empty * 2", [&] { ParamExpression() * 2.0; }, "ParamExpression: the left operand of * is an empty expression"},
        {"empty + 1", [&] { ParamExpression() + 1.0; }, "ParamExpression: the left operand of + is an empty expression"},
    };
    for (const auto& c : cases)
        expect_throw_message<std::invalid_argument>(c.combine, c.message);

    // A refused join leaves the expression as it was.
    ParamExpression empty;
    expect_throw_message<std::invalid_argument>([&] { empty.append_exps(ADD, x); },
                                                "ParamExpression: the left operand of + is an empty expression");
    // OFFSET is reported as "+", the same as ADD.
    expect_throw_message<std::invalid_argument>([&] { empty.append_exps(OFFSET, 1.0); },
                                                "ParamExpression: the left operand of + is an empty expression");
    // After the refused joins the empty expression still has no nodes and no tensor, and y keeps
    // its one placeholder.
    EXPECT_TRUE(empty.exps().empty());
    EXPECT_EQ(empty.parameter(), nullptr);
    EXPECT_EQ(empty.to_string(), "");
    ParamExpression y = x;
    expect_throw_message<std::invalid_argument>([&] { y.append_exps(MULTIPLY, ParamExpression()); },
                                                "ParamExpression: the right operand of * is an empty expression");
    EXPECT_EQ(y.to_string(), "Param([0])");
    EXPECT_EQ(y.exps().size(), 1u);
}

TEST(ParamExpression, JoinKindsMatchTheirOperands)
{
    Bound b({2.0});
    ParamExpression x = b.x(0);
    // append_exps checks the kind against the operand: expressions join only under ADD or
    // MULTIPLY, numbers only under SCALE or OFFSET. x is unchanged until the valid joins, which
    // give 3·2 + 2 = 8.
    for (ParamExpressionType kind : {SCALE, OFFSET, CONSTANT, PLACEHOLDER})
        expect_throw_message<std::invalid_argument>(
            [&] { x.append_exps(kind, b.x(0)); },
            "ParamExpression::append_exps : an expression joins under ADD or MULTIPLY only");
    for (ParamExpressionType kind : {ADD, MULTIPLY, CONSTANT, PLACEHOLDER})
        expect_throw_message<std::invalid_argument>(
            [&] { x.append_exps(kind, 1.0); },
            "ParamExpression::append_exps : a constant joins under SCALE or OFFSET only");
    EXPECT_EQ(x.to_string(), "Param([0])");
    x.append_exps(SCALE, 3.0);
    x.append_exps(ADD, b.x(0));
    EXPECT_EQ(x.to_string(), "(3*Param([0])+Param([0]))");
    EXPECT_EQ(x.calculate_expression_val(), 8.0);
}

TEST(ParamExpression, ShrunkTensorRefusesStalePlaceholder)
{
    Bound b({1.0, 2.0, 3.0, 4.0});
    // Index 3 was in range when built. After the dims shrink to {2}, evaluation and
    // differentiation both fail in the vector range check, so indices are checked against the
    // current dims.
    ParamExpression e = b.x(3) * 2.0;
    b.p->set_dims_info({2});
    expect_throw_message<std::out_of_range>([&] { e.calculate_expression_val(); }, "vector");
    expect_throw_message<std::out_of_range>([&] { e.calculate_gradient_val(1.0); }, "vector");
}

TEST(ParamExpression, RetargetingMapsEveryIndex)
{
    Bound from({1.0, 2.0});
    Bound to({0, 0, 0, 0, 7.0});
    ParamExpression e = from.x(0) * 2.0;
    // Placeholder 0 is mapped to 4 on the target tensor, where 7 sits, giving 7·2 = 14.
    ParamExpression r = e.another_object(to.p, {{0, 4}});
    EXPECT_EQ(r.parameter(), to.p);
    EXPECT_EQ(r.variables(), (std::set<size_t>{4}));
    EXPECT_EQ(r.exps().front().m_operands, (std::vector<size_t>{4}));
    EXPECT_EQ(r.calculate_expression_val(), 14.0);
    // The source is untouched.
    EXPECT_EQ(e.parameter(), from.p);
    EXPECT_EQ(e.variables(), (std::set<size_t>{0}));

    // The swapped map prints the indices swapped. The entry 9→9 matches no placeholder and changes
    // nothing.
    ParamExpression s = (from.x(0) + from.x(1)).another_object(to.p, {{0, 1}, {1, 0}, {9, 9}});
    EXPECT_EQ(s.to_string(), "(Param([1])+Param([0]))");
}

TEST(ParamExpression, RetargetingFailures)
{
    Bound from({1.0, 2.0});
    Bound to({1.0});
    // Every placeholder index must be in the map; a missing one throws from unordered_map::at,
    // even when other indices are present.
    expect_throw_message<std::out_of_range>([&] { from.x(0).another_object(to.p, {}); },
                                            "unordered_map::at: key not found");
    expect_throw_message<std::out_of_range>([&] { (from.x(0) + from.x(1)).another_object(to.p, {{0, 0}}); },
                                            "unordered_map::at: key not found");
    // Constants need no map.
    ParamExpression c = ParamExpression(2.0).another_object(to.p, {});
    // A constant also adopts the target tensor.
    EXPECT_EQ(c.parameter(), to.p);
    EXPECT_EQ(c.calculate_expression_val(), 2.0);
}

TEST(ParamExpression, LongChainsBuildEvaluatePrintAndDifferentiate)
{
    // 30,000 steps each way: every traversal and the release of the chain run
    // without recursion as deep as the chain.
    constexpr int kSteps = 30000;
    Bound b({0.5, 2.0});
    ParamExpression grown_left = b.x(0);
    for (int k = 0; k < kSteps; ++k)
        grown_left = grown_left + 1.0;
    EXPECT_EQ(grown_left.calculate_expression_val(), 0.5 + kSteps);
    EXPECT_EQ(grown_left.get_expression_val(), 0.5 + kSteps);
    grown_left.calculate_gradient_val(1.0);
    EXPECT_EQ(b.p->gradient_at(0), 1.0);
    const std::string text = grown_left.to_string();
    EXPECT_EQ(text, std::string(kSteps, '(') + "Param([0])" + [] {
        std::string tail;
        for (int k = 0; k < kSteps; ++k)
            tail += "+1)";
        return tail;
    }());
    EXPECT_EQ(grown_left.exps().size(), static_cast<size_t>(kSteps) + 1);

    ParamExpression grown_right = b.x(1);
    for (int k = 0; k < kSteps; ++k)
        grown_right = b.x(0) * 1e-4 + grown_right;
    EXPECT_NEAR(grown_right.calculate_expression_val(), 2.0 + 0.5 * 1e-4 * kSteps, 1e-9);
    grown_right.calculate_gradient_val(2.0);
    EXPECT_NEAR(b.p->gradient_at(0), 1.0 + 2.0 * 1e-4 * kSteps, 1e-9);
    EXPECT_EQ(b.p->gradient_at(1), 2.0);
    EXPECT_EQ(grown_right.variables(), (std::set<size_t>{0, 1}));
}

TEST(ParamExpression, TallTreesAreReleasedWithoutAllocating)
{
    // A destructor that allocates ends the process when memory runs out; each
    // case lets a tall tree go while every allocation fails, and a part kept by
    // another expression must come through whole.
    constexpr int kSteps = Korvex3::testing::kSanitizedBuild ? 20000 : 100000;
    Bound b({0.5, 2.0});
    struct Case {
        const char* name;
        // build stores into `kept` when the case keeps part of the tree alive.
        std::function<ParamExpression(std::optional<ParamExpression>& kept)> build;
        double kept_value; ///< the kept part's value afterwards (when one is kept)
    };
    const Case cases[] = {
        {"a chain grown on the left",
         [&](auto&) {
             ParamExpression e = b.x(0);
             for (int k = 0; k < kSteps; ++k)
                 e = e + 1.0;
             return e;
         },
         0.0},
        {"a chain grown on the right",
         [&](auto&) {
             ParamExpression e = b.x(1);
             for (int k = 0; k < kSteps; ++k)
                 e = b.x(0) * 2.0 + e;
             return e;
         },
         0.0},
        {"a chain zigzagging between its operands",
         [&](auto&) {
             ParamExpression e = b.x(0);
             for (int k = 0; k < kSteps; ++k)
                 e = k % 2 == 0 ? (e * 0.5) + b.x(1) : b.x(1) * (e + 0.25);
             return e;
         },
         0.0},
        {"repeated squaring, every operand shared within the tree",
         [&](auto&) {
             ParamExpression e = b.x(1);
             // Both operands of each product are the same node, so the tree has 301 distinct
             // nodes.
             for (int k = 0; k < 300; ++k)
                 e = e * e;
             return e;
         },
         0.0},
        {"a chain whose lower half another expression keeps",
         [&](std::optional<ParamExpression>& kept) {
             ParamExpression e = b.x(0);
             for (int k = 0; k < kSteps; ++k) {
                 e = e + 1.0;
                 if (k + 1 == kSteps / 2)
                     kept = e;
             }
             return e;
         },
         0.5 + kSteps / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ParamExpression> kept;
        std::optional<ParamExpression> tall = c.build(kept);
        size_t refused = 0;
        {
            // While `failing` lives, refused allocations are counted. Dropping the only handle to
            // the tree must make none.
            const auto failing = Korvex3::testing::RefusedAllocations::on_this_thread(0);
            tall.reset();
            refused = failing.refused();
        }
        EXPECT_EQ(refused, 0u);
        if (kept) {
            // The kept half still evaluates: 0.5 + kSteps/2 over kSteps/2 + 1 written nodes (the
            // placeholder plus the offsets).
            EXPECT_EQ(kept->calculate_expression_val(), c.kept_value);
            EXPECT_EQ(kept->written_nodes(), static_cast<size_t>(kSteps / 2) + 1);
        }
    }
}

TEST(ParamExpression, RepeatedSquaringSharesItsOperandWhenEvaluated)
{
    // 2^60 leaves written out; one shared node per step in the tree.
    Bound b({-1.0});
    ParamExpression e = b.x(0);
    for (int k = 0; k < 60; ++k)
        e = e * e;
    // (-1)^(2^60) = 1. This finishes only because each shared operand is evaluated once per node
    // rather than once per path.
    EXPECT_EQ(e.calculate_expression_val(), 1.0);
    b.values[0] = 0.5;
    EXPECT_EQ(e.calculate_expression_val(), 0.0); // 2^-(2^60) underflows
    EXPECT_EQ(e.get_expression_val(), 0.0);
    EXPECT_EQ(e.variables(), (std::set<size_t>{0}));
}

TEST(ParamExpression, SharedNodesKeepEachExpressionsOwnCaches)
{
    Bound b({3.0, 4.0});
    ParamExpression e = b.x(0) * b.x(1);
    EXPECT_EQ(e.calculate_expression_val(), 12.0);
    const ParamExpression copy = e;
    ParamExpression above = e + 1.0;
    ParamExpression product = e * b.x(0);
    // above has not been evaluated, yet reads e's cached 12 plus 1.
    EXPECT_EQ(above.get_expression_val(), 13.0); // the operand's caches come along

    b.values[0] = 5.0;
    // With x0 = 5, above recomputes to 5·4 + 1 = 21, while e and copy keep their own cached 12.
    EXPECT_EQ(above.calculate_expression_val(), 21.0);
    // The others still read the caches of their own last evaluation.
    EXPECT_EQ(e.get_expression_val(), 12.0);
    EXPECT_EQ(copy.get_expression_val(), 12.0);
    // ...and so does a gradient taken from them: the product's operands read
    // e's cached 12 and the new x0 leaf's never-evaluated 0.
    product.calculate_gradient_val(1.0);
    EXPECT_EQ(b.p->gradient_at(0), 0.0 * 4.0 * 1.0 + 12.0);
    EXPECT_EQ(b.p->gradient_at(1), 0.0 * 3.0);
    // After evaluation the product is 20·5 = 100 and e gives 20, while copy still reads its own
    // 12.
    EXPECT_EQ(product.calculate_expression_val(), 100.0);
    EXPECT_EQ(e.calculate_expression_val(), 20.0);
    EXPECT_EQ(copy.get_expression_val(), 12.0);
}

TEST(ParamExpression, NodeListIsTheFlatFormOfTheTree)
{
    Bound b({1.5, -2.0});
    ParamExpression e = (b.x(0) * b.x(1) + 2.0) * b.x(0);
    e.calculate_expression_val();
    struct Node {
        ParamExpressionType type;
        double value;
        std::vector<size_t> operands;
    };
    const std::vector<Node> want = {
        {PLACEHOLDER, 1.5, {0}}, {PLACEHOLDER, -2.0, {1}}, {MULTIPLY, -3.0, {0, 1}},
        {OFFSET, 2.0, {2}},      {PLACEHOLDER, 1.5, {0}},  {MULTIPLY, -1.5, {3, 4}},
    };
    // The list is post-order: children come before their parent, and operands are positions in the
    // list. The repeated x0 appears twice (0 and 4). m_value holds the evaluated value for
    // placeholders and products: 1.5·-2 = -3, and (-3 + 2)·1.5 = -1.5. For the OFFSET it holds its
    // constant, 2.
    const auto got = e.exps();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].m_type, want[i].type) << i;
        EXPECT_EQ(got[i].m_value, want[i].value) << i;
        EXPECT_EQ(got[i].m_operands, want[i].operands) << i;
    }
}

TEST(ParamExpression, CopiesOfOneTreeEvaluateOnManyThreads)
{
    Bound b({0.25, 0.75});
    ParamExpression shared = b.x(0);
    for (int k = 0; k < 2000; ++k)
        shared = (k % 2 ? shared * 0.999 : shared + b.x(1)) + 0.5;
    // The expected value comes from a copy, so shared's own caches are untouched here.
    const double want = ParamExpression(shared).calculate_expression_val();
    std::vector<std::thread> threads;
    std::vector<double> got(8, 0.0);
    for (size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Each thread builds and evaluates its own expression over the shared tree, 20
                // times, and subtracts its offset t.
                ParamExpression mine = shared + static_cast<double>(t);
                got[t] = mine.calculate_expression_val() - static_cast<double>(t);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (double v : got)
        EXPECT_NEAR(v, want, 1e-9);
    // A copy carries the same cached value as shared.
    EXPECT_EQ(shared.get_expression_val(), ParamExpression(shared).get_expression_val());
}

namespace {

/// A value with its derivatives by elements 0 and 1, carried forward through
/// the same arithmetic: the reference for the reverse sweep over the graph.
struct Dual {
    // v is the value; d0 and d1 are the derivatives by elements 0 and 1.
    double v = 0.0;
    double d0 = 0.0;
    double d1 = 0.0;
};
Dual operator+(const Dual& a, const Dual& b)
{
    return {a.v + b.v, a.d0 + b.d0, a.d1 + b.d1};
}
Dual operator*(const Dual& a, const Dual& b)
{
    // The product rule, applied to each derivative.
    return {a.v * b.v, a.d0 * b.v + a.v * b.d0, a.d1 * b.v + a.v * b.d1};
}
Dual operator+(const Dual& a, double c)
{
    // Adding a number leaves the derivatives alone, and scaling by one multiplies them.
    return {a.v + c, a.d0, a.d1};
}
Dual operator*(const Dual& a, double c)
{
    return {a.v * c, a.d0 * c, a.d1 * c};
}

/// One step of each recurrence: the node made last is used twice by the next
/// step, as both operands of one product (0), by two different nodes (1), or
/// beside a second element shared by every step (2).
template <class T>
T shared_step(int kind, const T& e, const T& y)
{
    // Templated so the same step builds a ParamExpression and computes the Dual reference.
    switch (kind) {
    case 0:
        return e * e;
    case 1:
        return e * e * 0.5 + e * 0.25 + 0.25;
    default:
        return (e + y) * (e * 0.5);
    }
}

} // namespace

TEST(ParamExpression, SharedSubexpressionsAreEvaluatedAndDifferentiatedOnce)
{
    struct Values {
        double x, y;
    };
    struct Case {
        const char* what;
        int kind;
        Values shallow; ///< six steps, with the results computed before the graph walk
        double value, g0, g1;
        Values deep; ///< 64 steps: 2^64 paths from the root to element 0
    };
    // shallow holds the x, y values for six steps with pinned results. deep holds the values for
    // 64 steps, checked against the Dual result alone.
    const Case cases[] = {
        {"squaring", 0, {0.9, 0.4}, 0.001179018457773862, 0.083841312552808051, 0.0, {-1.0, 0.0}},
        {"square, halve, shift", 1, {0.3, 0.4}, 0.47591015776364171, 0.078290558012557881, 0.0, {0.3, 0.4}},
        {"two elements", 2, {0.5, 1.0}, 0.027101222882066657, 0.14389451984406548, 0.17310592382057696, {0.5, 1.0}},
    };
    // The tolerance is relative, so an expected 0 (g1 when only element 0 is used) must match
    // exactly.
    auto near = [](double got, double want) { return std::abs(got - want) <= 1e-12 * std::abs(want); };
    for (const Case& c : cases) {
        for (const int steps : {6, 64}) {
            const Values at = steps == 6 ? c.shallow : c.deep;
            Bound b({at.x, at.y});
            Bound swapped({at.y, at.x});
            ParamExpression e = b.x(0);
            const ParamExpression y = b.x(1);
            // Forward seeds: x carries d0 = 1 and y carries d1 = 1.
            Dual want{at.x, 1.0, 0.0};
            const Dual dy{at.y, 0.0, 1.0};
            for (int k = 0; k < steps; ++k) {
                e = shared_step(c.kind, e, y);
                want = shared_step(c.kind, want, dy);
            }
            // Six steps are also pinned to the results of the walk down every path.
            const Dual expected = steps == 6 ? Dual{c.value, c.g0, c.g1} : want;
            EXPECT_PRED2(near, want.v, expected.v) << c.what;
            EXPECT_PRED2(near, want.d0, expected.d0) << c.what;
            EXPECT_PRED2(near, want.d1, expected.d1) << c.what;
            EXPECT_EQ(e.variables(), c.kind == 2 ? (std::set<size_t>{0, 1}) : (std::set<size_t>{0})) << c.what;
            EXPECT_PRED2(near, e.calculate_expression_val(), expected.v) << c.what << ", " << steps << " steps";
            EXPECT_PRED2(near, e.get_expression_val(), expected.v) << c.what << ", " << steps << " steps";
            // An upstream of -2 scales both expected gradients.
            e.calculate_gradient_val(-2.0);
            EXPECT_PRED2(near, b.p->gradient_at(0), -2.0 * expected.d0) << c.what << ", " << steps << " steps";
            EXPECT_PRED2(near, b.p->gradient_at(1), -2.0 * expected.d1) << c.what << ", " << steps << " steps";

            // Re-targeted onto a tensor holding the two values the other way round.
            ParamExpression moved = e.another_object(swapped.p, {{0, 1}, {1, 0}});
            EXPECT_PRED2(near, moved.calculate_expression_val(), expected.v) << c.what << ", " << steps << " steps";
            moved.calculate_gradient_val(1.0);
            EXPECT_PRED2(near, swapped.p->gradient_at(1), expected.d0) << c.what << ", " << steps << " steps";
            EXPECT_PRED2(near, swapped.p->gradient_at(0), expected.d1) << c.what << ", " << steps << " steps";
        }
    }
}

TEST(ParamExpression, WrittenFormsOfSharedTreesAreCountedAndBounded)
{
    // The text and the node list write a node once for each path from the root: n
    // squarings write 2^(n+1) - 1 nodes from n + 1 distinct ones. The count is made
    // over the distinct nodes first, and a written form past 2^24 nodes is refused.
    const auto refusal = [](const char* operation, const std::string& nodes) {
        return std::string(operation) + ": writing " + nodes +
               " nodes, one for each path from an expression's root, is more than the 16777216 a written form "
               "may hold";
    };
    Bound b({0.5, 2.0});
    // squared(n) applies n squarings to x0.
    const auto squared = [&b](int times) {
        ParamExpression e = b.x(0);
        for (int k = 0; k < times; ++k)
            e = e * e;
        return e;
    };
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"small trees write what they always wrote",
         [&] {
             const ParamExpression e = (b.x(0) * b.x(1) + 2.0) * b.x(0);
             // This matches the six-entry list in NodeListIsTheFlatFormOfTheTree. Three squarings
             // write 2^4 - 1 = 15 nodes, and the text has eight factors.
             EXPECT_EQ(e.written_nodes(), 6u);
             EXPECT_EQ(e.exps().size(), 6u);
             EXPECT_EQ(e.to_string(), "(Param([0])*Param([1])+2)*Param([0])");
             const ParamExpression s = squared(3);
             EXPECT_EQ(s.written_nodes(), 15u);
             EXPECT_EQ(s.exps().size(), 15u);
             std::string eight = "Param([0])";
             for (int k = 1; k < 8; ++k)
                 eight += "*Param([0])";
             EXPECT_EQ(s.to_string(), eight);
             EXPECT_EQ(ParamExpression().written_nodes(), 0u);
         }},
        {"23 squarings write 2^24 - 1 nodes, within the bound",
         [&] { EXPECT_EQ(squared(23).written_nodes(), (size_t{1} << 24) - 1); }},
        {"24 squarings write 2^25 - 1 nodes: refused",
         [&] {
             const ParamExpression e = squared(24);
             // written_nodes still counts the 2^25 - 1 = 33554431 paths. to_string and exps
             // refuse, since that is over 2^24 = 16777216.
             EXPECT_EQ(e.written_nodes(), (size_t{1} << 25) - 1);
             expect_throw_message<std::length_error>([&] { e.to_string(); },
                                                     refusal("ParamExpression::to_string", "33554431"));
             expect_throw_message<std::length_error>([&] { e.exps(); }, refusal("ParamExpression::exps", "33554431"));
         }},
        {"40 squarings: refused at once",
         [&] {
             // 2^41 - 1 = 2199023255551 nodes are refused before anything is written.
             const ParamExpression e = squared(40);
             expect_throw_message<std::length_error>([&] { e.to_string(); },
                                                     refusal("ParamExpression::to_string", "2199023255551"));
             expect_throw_message<std::length_error>([&] { e.exps(); },
                                                     refusal("ParamExpression::exps", "2199023255551"));
         }},
        {"70 squarings: more paths than a size_t counts",
         [&] {
             const ParamExpression e = squared(70);
             // The count saturates at SIZE_MAX, and the message says "more than" SIZE_MAX - 1.
             EXPECT_EQ(e.written_nodes(), SIZE_MAX);
             expect_throw_message<std::length_error>(
                 [&] { e.to_string(); }, refusal("ParamExpression::to_string", "more than 18446744073709551614"));
         }},
        {"the text of a circuit counts every gate's expressions together",
         [&] {
             // 12 squarings write 8191 nodes; 2049 gates sharing them write 16783359.
             VariationalQuantumCircuit vqc;
             // A one-element tensor, so Param({0}) is valid.
             vqc.set_Param({1});
             ParamExpression e = vqc.Param(std::vector<size_t>{0});
             for (int k = 0; k < 12; ++k)
                 e = e * e;
             vqc << vgates::RX(0, e) << vgates::RY(1, e);
             // Two gates stay under the bound. Each line is the kind, q[qubit], and the expression
             // in parentheses.
             EXPECT_EQ(vqc.ansatz_template()->to_string(),
                       "RX q[0],(" + e.to_string() + ")\nRY q[1],(" + e.to_string() + ")\n");
             // Brings the gate count to 2049: 2049·8191 = 16783359, past 16777216.
             for (int k = 2; k < 2049; ++k)
                 vqc << vgates::RZ(0, e);
             ::testing::internal::CaptureStdout();
             // The circuit-wide count is refused before anything is printed, so captured stdout
             // stays empty.
             expect_throw_message<std::length_error>([&] { vqc.display_ansatz(); },
                                                     refusal("AnsatzKitTemplate::to_string", "16783359"));
             EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}
