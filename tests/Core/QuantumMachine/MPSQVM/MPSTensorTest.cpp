/*
 * Checks the site tensor of a matrix-product state: scaling its entries' columns or rows by bond
 * values and undoing that, contracting two tensors through a bond into one tensor of left-major
 * entries or into a single matrix, and splitting a two-site tensor into left, bond values and
 * right by singular value decomposition. Small helpers build matrices row by row and bond vectors
 * from literal lists. Each decomposition is checked by contracting its parts again and comparing
 * with the input. Refused calls must throw and leave their outputs untouched.
 */
#include "Core/QuantumMachine/MPSQVM/MPSTensor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace Korvex3 {
namespace {

using cd = std::complex<double>;

// Fills the matrix row by row, so {1, 2, 3, 4, 5, 6} in a 2 x 3 matrix puts 1, 2, 3 in row 0; the
// list must hold at least rows * cols values.
MPSMatrix mat(Eigen::Index rows, Eigen::Index cols, std::initializer_list<cd> values)
{
    MPSMatrix m(rows, cols);
    auto it = values.begin();
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            m(r, c) = *it++;
    return m;
}

// Copies the list into a bond vector of the same length, keeping the order.
MPSBondValues bond(std::initializer_list<double> values)
{
    MPSBondValues b(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double v : values)
        b[i++] = v;
    return b;
}

MPS_Tensor sample_tensor()
{
    // Two entries of 2 x 3, one of them with complex values, so column scaling reads three bond
    // values and row scaling reads two.
    return MPS_Tensor({mat(2, 3, {1, 2, 3, 4, 5, 6}), mat(2, 3, {cd(0, 1), 7, 8, 9, 10, cd(11, -2)})});
}

TEST(MPSTensorTest, NeutralBondChangesNothingAndReadsOneValue)
{
    MPS_Tensor t = sample_tensor();
    const MPS_Tensor before = t;
    // Only one value exists; reading column 1 or 2's value would run past it.
    t.handle_gamma_by_lambda(bond({1.0}), true, true);
    // Dividing rows by the same single 1.0 must also leave every entry exactly as it was, as the
    // EXPECT_EQ below demands.
    t.handle_gamma_by_lambda(bond({1.0}), false, false);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(t.data[i], before.data[i]);
}

TEST(MPSTensorTest, ScalesColumnsOrRowsAndUndoes)
{
    MPS_Tensor t = sample_tensor();
    const MPS_Tensor before = t;
    // Multiplies column j of each entry by value j: entry 1's (1, 2) gains a factor of 4 and entry
    // 0's (0, 1) a factor of 0.5.
    t.handle_gamma_by_lambda(bond({2.0, 0.5, 4.0}), true, true);
    EXPECT_EQ(t.data[1](1, 2), before.data[1](1, 2) * 4.0);
    EXPECT_EQ(t.data[0](0, 1), before.data[0](0, 1) * 0.5);
    // Now rows: row 1 gets 5.0 on top of the 2.0 its column 0 already got, so (1, 0) is ten times
    // its start.
    t.handle_gamma_by_lambda(bond({3.0, 5.0}), false, true);
    EXPECT_EQ(t.data[0](1, 0), before.data[0](1, 0) * 2.0 * 5.0);
    // Dividing rows and then columns by the same values undoes both steps up to rounding, hence
    // the 1e-14 bound rather than equality.
    t.handle_gamma_by_lambda(bond({3.0, 5.0}), false, false);
    t.handle_gamma_by_lambda(bond({2.0, 0.5, 4.0}), true, false);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_LT((t.data[i] - before.data[i]).norm(), 1e-14);
}

TEST(MPSTensorTest, ContractOrdersEntriesLeftMajor)
{
    const MPS_Tensor left({mat(1, 2, {1, 0}), mat(1, 2, {0, 1})});
    const MPS_Tensor right({mat(2, 1, {10, 20}), mat(2, 1, {30, 40})});
    // Each result entry is left entry i times the bond values on a diagonal times right entry j.
    const MPS_Tensor t = MPS_Tensor::contract(left, bond({0.5, 2.0}), right);
    ASSERT_EQ(t.data.size(), 4U);
    // (left value, right value) = (0,0), (0,1), (1,0), (1,1).
    EXPECT_EQ(t.data[0](0, 0), cd(5));
    EXPECT_EQ(t.data[1](0, 0), cd(15));
    EXPECT_EQ(t.data[2](0, 0), cd(40));
    EXPECT_EQ(t.data[3](0, 0), cd(80));
}

TEST(MPSTensorTest, ContractTwoDimensionsSumsProductsAndChecksShapes)
{
    const MPS_Tensor a({mat(1, 2, {1, 2}), mat(1, 2, {3, 4})});
    const MPS_Tensor b({mat(2, 1, {5, 6}), mat(2, 1, {7, 8})});
    // Preset to a 3 x 3 matrix of nines: the call must replace the result with the 1 x 1 sum, not
    // add to it or keep its shape.
    MPSMatrix result = MPSMatrix::Constant(3, 3, 9.0);
    MPS_Tensor::contract_2_dimensions(a, b, result);
    ASSERT_EQ(result.rows(), 1);
    ASSERT_EQ(result.cols(), 1);
    // The result is the sum over entries of left entry times right entry: 1*5 + 2*6 = 17 and 3*7 +
    // 4*8 = 53, giving 70.
    EXPECT_EQ(result(0, 0), cd(1 * 5 + 2 * 6 + 3 * 7 + 4 * 8));

    const MPS_Tensor three({mat(1, 3, {1, 2, 3}), mat(1, 3, {1, 2, 3}), mat(1, 3, {1, 2, 3})});
    // Kept to show that neither refused call below touches the result.
    const MPSMatrix kept = result;
    // Both mismatches at once: the shape is reported first.
    testing::expect_throw_message<std::runtime_error>(
        [&] { MPS_Tensor::contract_2_dimensions(three, b, result); }, "left_columns != right_rows");
    // Three entries against two, with shapes that do match: only the entry counts differ.
    const MPS_Tensor a3({mat(1, 2, {1, 2}), mat(1, 2, {3, 4}), mat(1, 2, {5, 6})});
    testing::expect_throw_message<std::runtime_error>(
        [&] { MPS_Tensor::contract_2_dimensions(a3, b, result); }, "left_size != right_size");
    EXPECT_EQ(result, kept);
}

// Four 1 x 1 entries, one amplitude per two-qubit basis state, with outer bonds of dimension 1.
MPS_Tensor two_site(cd t0, cd t1, cd t2, cd t3)
{
    return MPS_Tensor({mat(1, 1, {t0}), mat(1, 1, {t1}), mat(1, 1, {t2}), mat(1, 1, {t3})});
}

TEST(MPSTensorTest, DecomposeProductAndBellStates)
{
    MPS_Tensor left, right;
    MPSBondValues lambda;
    MPS_Tensor product = two_site(1, 0, 0, 0);
    // A product state has one nonzero singular value, so a single bond value of 1 survives.
    MPS_Tensor::decompose(product, left, lambda, right);
    ASSERT_EQ(lambda.size(), 1);
    EXPECT_NEAR(lambda[0], 1.0, 1e-15);

    const double h = 1.0 / std::sqrt(2.0);
    MPS_Tensor bell = two_site(h, 0, 0, h);
    // The Bell pair splits into two equal values of 1/sqrt(2), with one entry per qubit value on
    // each side.
    MPS_Tensor::decompose(bell, left, lambda, right);
    ASSERT_EQ(lambda.size(), 2);
    EXPECT_NEAR(lambda[0], h, 1e-15);
    EXPECT_NEAR(lambda[1], h, 1e-15);
    ASSERT_EQ(left.data.size(), 2U);
    ASSERT_EQ(right.data.size(), 2U);
    // Contracting the parts back must give the four amplitudes again.
    const MPS_Tensor back = MPS_Tensor::contract(left, lambda, right);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LT(std::abs(back.data[i](0, 0) - bell.data[i](0, 0)), 1e-14);
}

TEST(MPSTensorTest, DecomposeRoundTripOfWideTheta)
{
    MPS_Tensor theta;
    // A fixed seed keeps the random theta, and so the result, repeatable.
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g;
    for (int i = 0; i < 4; ++i) {
        MPSMatrix m(2, 3);
        for (Eigen::Index j = 0; j < m.size(); ++j)
            m.data()[j] = cd(g(rng), g(rng));
        theta.data.push_back(m);
    }
    // Left starts with three 5 x 5 entries to show that decompose replaces the outputs instead of
    // keeping their old size.
    MPS_Tensor left({MPSMatrix::Zero(5, 5), MPSMatrix::Zero(5, 5), MPSMatrix::Zero(5, 5)}), right;
    MPSBondValues lambda;
    MPS_Tensor::decompose(theta, left, lambda, right);
    EXPECT_EQ(left.data.size(), 2U);
    // Entries of 2 x 3 give four bond values here, and they come out in descending order, as the
    // loop below checks.
    EXPECT_EQ(lambda.size(), 4);
    for (Eigen::Index i = 0; i + 1 < lambda.size(); ++i)
        EXPECT_GE(lambda[i], lambda[i + 1]);
    const MPS_Tensor back = MPS_Tensor::contract(left, lambda, right);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LT((back.data[i] - theta.data[i]).norm(), 1e-12);
}

TEST(MPSTensorTest, SingularValueCutIsStrict)
{
    struct Case {
        double small;
        Eigen::Index kept;
    };
    // With a larger value of 1, a second value of exactly 1e-9 is dropped and one just above it is
    // kept, so only values above the cut survive.
    for (const Case c : {Case{1e-9, 1}, Case{1.0000001e-9, 2}}) {
        MPS_Tensor theta = two_site(1, 0, 0, c.small);
        MPS_Tensor left, right;
        MPSBondValues lambda;
        MPS_Tensor::decompose(theta, left, lambda, right);
        EXPECT_EQ(lambda.size(), c.kept) << c.small;
    }
}

TEST(MPSTensorTest, FailedDecompositionReportsAndKeepsOutputs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A zero tensor, a NaN and an infinity each make the decomposition fail.
    for (MPS_Tensor theta : {two_site(0, 0, 0, 0), two_site(nan, 0, 0, 1), two_site(1, inf, 0, 0)}) {
        // The outputs are preset to known values, and after the throw each must still hold them.
        MPS_Tensor left({MPSMatrix::Constant(1, 1, 3.0), MPSMatrix::Constant(1, 1, 4.0)});
        MPS_Tensor right = left;
        MPSBondValues lambda = bond({0.25});
        // The throw must carry the message svd  error and be reported under decompose.
        testing::expect_reported_throw<std::runtime_error>(
            [&] { MPS_Tensor::decompose(theta, left, lambda, right); }, "decompose", "svd  error");
        EXPECT_EQ(left.data[1](0, 0), cd(4.0));
        EXPECT_EQ(right.data[0](0, 0), cd(3.0));
        EXPECT_EQ(lambda[0], 0.25);
    }
}

} // namespace
} // namespace Korvex3
