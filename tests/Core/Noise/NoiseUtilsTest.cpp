/*
 * Checks the NoiseUtils helpers that build and simplify noise channels. These are probability-sum
 * checks, tolerant matrix comparison, merging of Kraus lists, tensor products of Pauli maps,
 * matrices and probability lists, the row-major product, and the rotation-gate test. Cases are
 * mostly tables run in a loop with SCOPED_TRACE, so a failure names its case. A local kronecker,
 * built from index arithmetic, gives the reference that NoiseUtils::tensor is compared against.
 * Several cases pin the order of the checks by choosing inputs that break two rules at once and
 * naming the message that must win.
 */
#include "Core/Noise/NoiseUtils.h"

#include "NoiseTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace Korvex3 {
namespace {

using namespace noise_testing;
using Korvex3::testing::expect_throw_message;
using NoiseUtils::operator*;

// Taking the library's own tolerance keeps the boundary cases in step if that constant changes.
constexpr double kTol = NoiseUtils::kTolerance;

TEST(NoiseUtils, AssertProbsEqualToOneUsesInclusiveTolerance)
{
    // A sum of 1 + kTol/2 is still accepted. The empty list sums to 0 and is refused.
    NoiseUtils::assert_probs_equal_to_one({0.25, 0.75});
    NoiseUtils::assert_probs_equal_to_one({0.5, 0.5 + kTol / 2});
    expect_throw_message<std::runtime_error>([] { NoiseUtils::assert_probs_equal_to_one({0.5, 0.4}); },
                                             "The sum of probabilities is not equal to 1");
    expect_throw_message<std::runtime_error>([] { NoiseUtils::assert_probs_equal_to_one({}); },
                                             "The sum of probabilities is not equal to 1");
}

// A real part off by exactly kTol still compares equal. An imaginary part off by 2·kTol does not.
// Lists of different lengths are never equal, and two empty lists are.
TEST(NoiseUtils, MatrixEqualComparesPartsWithinTolerance)
{
    struct Case {
        const char* what;
        FlatMatrix a, b;
        bool equal;
    };
    const Case cases[] = {
        {"identical", kX, kX, true},
        {"real part off by the tolerance", kX, {0.0, 1.0 + kTol, 1.0, 0.0}, true},
        {"imaginary part off by twice the tolerance", kX, {0.0, {1.0, 2 * kTol}, 1.0, 0.0}, false},
        {"different lengths", kX, FlatMatrix(16, 0.0), false},
        {"both empty", {}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoiseUtils::matrix_equal(c.a, c.b), c.equal) << c.what;
}

TEST(NoiseUtils, UniqueVectorSortsAndDropsDuplicates)
{
    std::vector<size_t> v{5, 2, 5, 0, 2};
    // Sorts ascending and drops repeats in place, so {5, 2, 5, 0, 2} becomes {0, 2, 5}.
    NoiseUtils::unique_vector(v);
    EXPECT_EQ(v, (std::vector<size_t>{0, 2, 5}));
}

// Only positive real multiples of one matrix merge, with coefficient √(Σ c²): 2I and 3I give
// √13·I. A factor of −1 or i keeps the matrices apart. Matrices whose entries are all within kTol
// of zero are dropped, and so is an empty matrix. A merged matrix stays where its first copy was:
// X and 3X become √10·X at index 0, and Z and Y keep their order.
TEST(NoiseUtils, OptimizeKarusMatrices)
{
    const FlatMatrix zero(4, 0.0);
    const FlatMatrix tiny{kTol, {0.0, -kTol}, 0.0, 0.0};
    struct Case {
        const char* what;
        KarusMatrices in, out;
    };
    const Case cases[] = {
        {"positive multiples merge", {scaled(kI, 2.0), scaled(kI, 3.0)}, {scaled(kI, std::sqrt(13.0))}},
        {"opposite signs stay apart", {kI, scaled(kI, -1.0)}, {kI, scaled(kI, -1.0)}},
        {"phases stay apart", {kX, scaled(kX, {0.0, 1.0})}, {kX, scaled(kX, {0.0, 1.0})}},
        {"zero matrix removed", {zero, kX}, {kX}},
        {"entries within tolerance count as zero", {tiny, kZ, {}}, {kZ}},
        {"empty list", {}, {}},
        {"zero matrices only", {zero, zero}, {}},
        {"merge keeps first position and the rest in order",
         {kX, scaled(kZ, 2.0), scaled(kX, 3.0), kY},
         {scaled(kX, std::sqrt(10.0)), scaled(kZ, 2.0), kY}},
        {"three multiples merge into one", {kY, kY, kY}, {scaled(kY, std::sqrt(3.0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KarusMatrices m = c.in;
        NoiseUtils::optimize_karus_matrices(m);
        expect_karus_near(m, c.out);
    }
}

// 0.3X and 0.4X merge to 0.5X, which leaves three matrices: 0.5X, 0.5Z and √0.5·I. Since X†X = Z†Z
// = I, Σ K†K = (0.25 + 0.25 + 0.5)·I = I.
TEST(NoiseUtils, OptimizeKeepsTheChannel)
{
    // Merging c1·M and c2·M into √(c1² + c2²)·M keeps Σ K†K.
    KarusMatrices m{scaled(kX, 0.3), scaled(kZ, 0.5), scaled(kX, 0.4), scaled(kI, std::sqrt(1 - 0.09 - 0.25 - 0.16))};
    NoiseUtils::optimize_karus_matrices(m);
    ASSERT_EQ(m.size(), 3u);
    Eigen::Matrix2cd sum = Eigen::Matrix2cd::Zero();
    for (const auto& k : m)
        sum += row_major(k).adjoint() * row_major(k);
    EXPECT_TRUE(sum.isApprox(Eigen::Matrix2cd::Identity(), 1e-12));
}

TEST(NoiseUtils, TensorMap)
{
    const PauliMap a{{"X", 0.1}, {"I", 0.9}};
    // Keys are concatenated as first then second, and weights multiply, so XI gets 0.1·0.9 = 0.09
    // and II gets 0.9·0.9 = 0.81.
    const PauliMap t = NoiseUtils::tensor_map(a, a);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_DOUBLE_EQ(t.at("XX"), 0.01);
    EXPECT_DOUBLE_EQ(t.at("XI"), 0.09);
    EXPECT_DOUBLE_EQ(t.at("IX"), 0.09);
    EXPECT_DOUBLE_EQ(t.at("II"), 0.81);

    const PauliMap b{{"Z", 0.5}};
    const PauliMap ab = NoiseUtils::tensor_map(a, b);
    // With b holding only Z, only the XZ and IZ keys exist. ZX is absent because the first map's
    // letter always leads.
    EXPECT_DOUBLE_EQ(ab.at("XZ"), 0.05);
    EXPECT_EQ(ab.count("ZX"), 0u);
}

/// Kronecker product built entry by entry from row and column digits.
FlatMatrix kronecker(const FlatMatrix& a, const FlatMatrix& b)
{
    const size_t na = dimension_of(a), nb = dimension_of(b), n = na * nb;
    FlatMatrix out(n * n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            out[r * n + c] = a[(r / nb) * na + c / nb] * b[(r % nb) * nb + c % nb];
    return out;
}

TEST(NoiseUtils, TensorIsKroneckerWithFirstOperandMoreSignificant)
{
    const FlatMatrix xi = NoiseUtils::tensor(kX, kI);
    FlatMatrix expected(16, 0.0);
    for (size_t i : {2, 7, 8, 13})
        expected[i] = 1.0;
    expect_matrix_near(xi, expected);

    const FlatMatrix a{{1, 2}, {3, -1}, {0.5, 0}, {-2, 4}};
    const FlatMatrix b{{0, 1}, 7, {-3, 0.25}, {1, 1}};
    expect_matrix_near(NoiseUtils::tensor(a, b), kronecker(a, b));
    expect_matrix_near(NoiseUtils::tensor(b, a), kronecker(b, a));
    const FlatMatrix ab = NoiseUtils::tensor(a, b);
    // Multiplying a 4×4 by a 2×2 checks factors of unequal size, which gives an 8×8 result.
    expect_matrix_near(NoiseUtils::tensor(ab, a), kronecker(ab, a));

    EXPECT_TRUE(NoiseUtils::tensor({}, kX).empty());
    // A length that is no square has no rows and columns to interleave.
    expect_throw_message<std::runtime_error>([] { NoiseUtils::tensor(FlatMatrix(5), kX); }, "karus matrix size error");
}

TEST(NoiseUtils, GetTensorMatrices)
{
    const KarusMatrices a{kX, scaled(kZ, 0.5)};
    const KarusMatrices b{kI, kY};
    const KarusMatrices t = NoiseUtils::get_tensor_matrices(a, b);
    // The first list drives the outer loop, so result i·|b| + j is a[i]⊗b[j].
    expect_karus_near(t, {kronecker(kX, kI), kronecker(kX, kY), kronecker(scaled(kZ, 0.5), kI),
                          kronecker(scaled(kZ, 0.5), kY)});

    // Products that are positive multiples of one another merge.
    const KarusMatrices merged = NoiseUtils::get_tensor_matrices({kX, kX}, {kI});
    expect_karus_near(merged, {scaled(kronecker(kX, kI), std::sqrt(2.0))});

    EXPECT_TRUE(NoiseUtils::get_tensor_matrices({}, b).empty());
    EXPECT_TRUE(NoiseUtils::get_tensor_matrices(a, {}).empty());

    // The second call has an empty first list but still throws, so a non-2×2 matrix in either list
    // is refused before an empty list can return empty.
    const FlatMatrix big(16, 1.0);
    expect_throw_message<std::runtime_error>([&] { NoiseUtils::get_tensor_matrices({big}, a); },
                                             "karus matrices size error");
    expect_throw_message<std::runtime_error>([&] { NoiseUtils::get_tensor_matrices({}, {kX, big}); },
                                             "karus matrices size error");
}

TEST(NoiseUtils, GetKarusErrorQubitNum)
{
    // The qubit count comes from the common matrix size. A 9-entry list is pinned at 1. Mixed
    // sizes and an empty list are refused.
    EXPECT_EQ(NoiseUtils::get_karus_error_qubit_num({kX}), 1u);
    EXPECT_EQ(NoiseUtils::get_karus_error_qubit_num({FlatMatrix(16), FlatMatrix(16)}), 2u);
    EXPECT_EQ(NoiseUtils::get_karus_error_qubit_num({FlatMatrix(9)}), 1u);
    expect_throw_message<std::runtime_error>([] { NoiseUtils::get_karus_error_qubit_num({}); },
                                             "karus matrices is empty");
    expect_throw_message<std::runtime_error>([] { NoiseUtils::get_karus_error_qubit_num({kX, FlatMatrix(16)}); },
                                             "matrices param error");
}

TEST(NoiseUtils, GetTensorProbs)
{
    // Entry i·2 + j is a[i]·b[j], so 0.5·0.25 = 0.125 and 0.5·0.75 = 0.375.
    const auto p = NoiseUtils::get_tensor_probs({0.5, 0.5}, {0.25, 0.75});
    ASSERT_EQ(p.size(), 4u);
    const double expected[] = {0.125, 0.375, 0.125, 0.375};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(p[i], expected[i]);

    struct Case {
        const char* what;
        std::vector<double> a, b;
        const char* message;
    };
    // The two empty cases also differ in size, yet report the sum message, so each list's sum is
    // checked before the sizes are compared.
    const Case cases[] = {
        {"sizes differ", {1.0}, {0.5, 0.5}, "probs size error"},
        {"first empty", {}, {1.0}, "The sum of probabilities is not equal to 1"},
        {"second empty", {1.0}, {}, "The sum of probabilities is not equal to 1"},
        {"first does not sum to one", {0.5, 0.6}, {0.5, 0.5}, "The sum of probabilities is not equal to 1"},
        {"second does not sum to one", {0.5, 0.5}, {0.5, 0.4}, "The sum of probabilities is not equal to 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::runtime_error>([&] { NoiseUtils::get_tensor_probs(c.a, c.b); }, c.message);
    }
}

TEST(NoiseUtils, MatrixProductIsRowMajorProduct)
{
    const FlatMatrix a{{1, 2}, {3, -1}, {0.5, 0}, {-2, 4}};
    const FlatMatrix b{{0, 1}, 7, {-3, 0.25}, {1, 1}};
    // Operands are read row-major and the product keeps their order, so a * b means the matrix
    // product a·b.
    expect_matrix_near(a * b, flat(row_major(a) * row_major(b)));
    expect_matrix_near(kX * kZ, flat(row_major(kX) * row_major(kZ)));
    // X·Z and Z·X differ by a sign: the order of the operands is kept.
    expect_matrix_near(kX * kZ, scaled(kZ * kX, -1.0));

    FlatMatrix a4(16), b4(16);
    for (size_t i = 0; i < 16; ++i) {
        a4[i] = {static_cast<double>(i), 1.0 - static_cast<double>(i) / 3};
        b4[i] = {std::cos(static_cast<double>(i)), std::sin(2.0 * static_cast<double>(i))};
    }
    // The looser 1e-10 allows for rounding in sums of larger 4×4 complex entries.
    expect_matrix_near(a4 * b4, flat(row_major(a4) * row_major(b4)), 1e-10);

    EXPECT_TRUE((FlatMatrix{} * FlatMatrix{}).empty());
    // Factors of different sides are refused rather than padded.
    expect_throw_message<std::runtime_error>([&] { (void)(kX * a4); }, "karus matrix size error");
}

TEST(NoiseUtils, GetComposeKarusMatrices)
{
    const KarusMatrices a{kX, scaled(kZ, 0.5)};
    const KarusMatrices b{kY};
    // An empty side makes compose return the other list as it was.
    expect_karus_near(NoiseUtils::get_compose_karus_matrices({}, b), b);
    expect_karus_near(NoiseUtils::get_compose_karus_matrices(a, {}), a);
    // The first list is the outer loop and its matrix stands on the left of each product.
    expect_karus_near(NoiseUtils::get_compose_karus_matrices(a, b), {kX * kY, scaled(kZ, 0.5) * kY});
    expect_karus_near(NoiseUtils::get_compose_karus_matrices(b, a), {kY * kX, kY * scaled(kZ, 0.5)});
    // I·I and X·X are equal products and merge; X·I and I·X likewise.
    expect_karus_near(NoiseUtils::get_compose_karus_matrices({kI, kX}, {kI, kX}),
                      {scaled(kI, std::sqrt(2.0)), scaled(kX, std::sqrt(2.0))});
}

// The test prints the enum value with each failure. RX, RY, RZ and CP count as rotations. P, RPHI,
// U1 and the others here do not.
TEST(NoiseUtils, IsRotationGate)
{
    for (GateType t : {RX, RY, RZ, CP})
        EXPECT_TRUE(NoiseUtils::is_rotation_gate(t)) << t;
    for (GateType t : {P, RPHI, U1, X, CNOT, RZZ, GATE_NOP})
        EXPECT_FALSE(NoiseUtils::is_rotation_gate(t)) << t;
}

} // namespace
} // namespace Korvex3
