#include "Hamiltonian/MatrixToPauli.h"

#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <random>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::MatrixToPauli;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

namespace {

struct Entry {
    double coef;
    const char* letters; // sparse text of the term
    C own;               // the term's own coefficient
};

void expect_decomposition(const Eigen::MatrixXd& m, const std::vector<Entry>& expected)
{
    const MatrixToPauli d(m);
    ASSERT_EQ(d.getQMcoe().size(), expected.size());
    ASSERT_EQ(d.getQMcir().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.getQMcoe()[i], expected[i].coef) << i;
        EXPECT_EQ(d.getQMcir()[i].data_2tuple_complex_coeff().first, expected[i].letters) << i;
        EXPECT_EQ(d.getQMcir()[i].coef(), expected[i].own) << i;
    }
}

Eigen::MatrixXd real_matrix(int side, std::initializer_list<double> values)
{
    Eigen::MatrixXd m(side, side);
    auto it = values.begin();
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            m(r, c) = *it++;
    return m;
}

} // namespace

TEST(MatrixToPauli, SmallDecompositions)
{
    expect_decomposition(real_matrix(2, {0, 1, 0, 0}), {{0.5, "X0", {1, 0}}, {-0.5, "Y0", {0, 1}}});
    expect_decomposition(real_matrix(2, {0, 0, 1, 0}), {{0.5, "X0", {1, 0}}, {0.5, "Y0", {0, 1}}});
    expect_decomposition(real_matrix(2, {1, 0, 0, -1}), {{1.0, "Z0", {1, 0}}});
    expect_decomposition(real_matrix(2, {1, 0, 0, 1}), {{1.0, "", {1, 0}}});
    expect_decomposition(real_matrix(4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
                         {{0.5, "X0 X1", {1, 0}}, {0.5, "Y0 Y1", {-1, 0}}});
    expect_decomposition(real_matrix(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
                         {{0.25, "X0 X1", {1, 0}}, {-0.25, "Y0 X1", {0, 1}}, {0.25, "X0 Y1", {0, 1}},
                          {-0.25, "Y0 Y1", {-1, 0}}});
}

TEST(MatrixToPauli, ShapeIsCheckedBeforeReading)
{
    for (auto [rows, cols] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{2, 1}})
        kt::expect_throw_message<std::runtime_error>(
            [&] { MatrixToPauli d(Eigen::MatrixXd::Zero(rows, cols)); },
            "The input matrix is not a 2^n-dimensional square matrix!");
}

TEST(MatrixToPauli, BinaryHelpers)
{
    EXPECT_EQ(MatrixToPauli::ASCII2BIN(0), std::vector<int>{0});
    EXPECT_EQ(MatrixToPauli::ASCII2BIN(6), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(MatrixToPauli::convert2FullBinaryIndex(3, 1, 6),
              (std::pair<std::vector<int>, std::vector<int>>{{0, 0, 1}, {1, 1, 0}}));
    EXPECT_EQ(MatrixToPauli::convert2FullBinaryIndex(2, 0, 3),
              (std::pair<std::vector<int>, std::vector<int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(MatrixToPauli::convert2Coefficient({}, {}), std::vector<int>{1});
    EXPECT_EQ(MatrixToPauli::convert2Coefficient({1}, {0}), (std::vector<int>{1, -1}));
    const std::vector<int> bits31(31, 0);
    EXPECT_THROW(MatrixToPauli::convert2Coefficient(bits31, bits31), std::length_error);
    EXPECT_THROW(MatrixToPauli::convert2PauliOperator(bits31, bits31, std::vector<size_t>(31)), std::length_error);
}

TEST(MatrixToPauli, OuterProductExpansionIsTheOuterProduct)
{
    // 2^−n Σ sign_k · term_k equals |a⟩⟨b| in the row-as-image form.
    const size_t n = 3;
    for (uint64_t a = 0; a < 8; ++a) {
        for (uint64_t b = 0; b < 8; ++b) {
            const auto bits = MatrixToPauli::convert2FullBinaryIndex(n, a, b);
            const auto [terms, signs] = MatrixToPauli::convert2PauliOperator(bits.first, bits.second, {0, 1, 2});
            PauliOperator op;
            for (size_t k = 0; k < terms.size(); ++k)
                op.push_back(terms[k] * C(signs[k] / 8.0, 0));
            Eigen::MatrixXcd expected = Eigen::MatrixXcd::Zero(8, 8);
            expected(static_cast<Eigen::Index>(b), static_cast<Eigen::Index>(a)) = 1.0;
            EXPECT_TRUE(transPauliOperatorToMatrix(op).isApprox(expected)) << a << "," << b;
        }
    }
}

TEST(MatrixToPauli, OperatorMatrixIsTheTransposedKroneckerMatrix)
{
    const PauliOperator y(PauliTerm("Y0", 1.0));
    Eigen::Matrix2cd expected_y;
    expected_y << C(0, 0), C(0, 1), C(0, -1), C(0, 0);
    EXPECT_TRUE(transPauliOperatorToMatrix(y).isApprox(expected_y));

    const PauliOperator z1(PauliTerm("Z1", 2.0));
    EXPECT_TRUE(transPauliOperatorToMatrix(z1).isApprox(Eigen::Vector4cd(2, 2, -2, -2).asDiagonal().toDenseMatrix()));

    std::mt19937_64 rng(3);
    for (size_t n = 1; n <= 4; ++n) {
        const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
        const PauliOperator op = kt::random_operator(rng, n, 8, coef);
        const Eigen::MatrixXcd expected = kt::operator_matrix(op, n).transpose();
        EXPECT_TRUE(transPauliOperatorToMatrix(op).isApprox(expected, 1e-12)) << n;
    }
}

TEST(MatrixToPauli, RandomOperatorSurvivesTheRoundTrip)
{
    // Coefficients are multiples of 1/8 so every sum is exact, real on strings
    // with an even number of Y and imaginary on odd ones, which makes the
    // row-as-image matrix real.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> eighths(-16, 16);
    for (size_t n = 1; n <= 4; ++n) {
        const auto coef = [&](std::mt19937_64& r, const std::string& label) {
            const double v = eighths(r) / 8.0;
            return std::count(label.begin(), label.end(), 'Y') % 2 ? C(0, v) : C(v, 0);
        };
        const PauliOperator op = kt::random_operator(rng, n, 3 * n, coef);
        const Eigen::MatrixXcd m = transPauliOperatorToMatrix(op);
        ASSERT_TRUE(m.imag().isZero());
        const PauliOperator back(Eigen::MatrixXd(m.real()));
        EXPECT_TRUE(back == op) << op.to_string_without_I(false) << "\n" << back.to_string_without_I(false);
        EXPECT_TRUE(transPauliOperatorToMatrix(back).isApprox(m));
    }
}

TEST(MatrixToPauli, ReverseQubitOrder)
{
    Eigen::MatrixXd m(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(r, c) = 10 * r + c;
    const Eigen::MatrixXd rev = reverse_qbit_order(m);
    const int perm[4] = {0, 2, 1, 3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rev(perm[r], perm[c]), m(r, c));

    const Eigen::Matrix2cd two = Eigen::Matrix2cd::Random();
    EXPECT_EQ(reverse_qbit_order(Eigen::MatrixXcd(two)), Eigen::MatrixXcd(two));
    EXPECT_NO_THROW(reverse_qbit_order(Eigen::MatrixXd(Eigen::MatrixXd::Zero(256, 256))));

    // Reversal is the same operator with qubit q renamed N − 1 − q.
    const PauliOperator op(std::vector<std::string>{"X0 Z2", "Y1"}, std::vector<C>{C(1, 1), 2.0});
    const PauliOperator renamed(std::vector<std::string>{"X2 Z0", "Y1"}, std::vector<C>{C(1, 1), 2.0});
    EXPECT_TRUE(reverse_qbit_order(transPauliOperatorToMatrix(op)).isApprox(transPauliOperatorToMatrix(renamed)));

    const std::string message = "<Code Pos>Korvex3::reverse_qbit_order\n<Requirement>The input matrix src'shape should be "
                                "(2^N,2^N),where N>=1 and N<=sizeof(size_t) \n<Problem>The input matrix src'shape isn't "
                                "(2^N,2^N).\n";
    for (auto [rows, cols] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{6, 6}, std::pair{512, 512}}) {
        kt::expect_throw_message<std::runtime_error>(
            [&] { reverse_qbit_order(Eigen::MatrixXd(Eigen::MatrixXd::Zero(rows, cols))); }, message);
        kt::expect_throw_message<std::runtime_error>(
            [&] { reverse_qbit_order(Eigen::MatrixXcd(Eigen::MatrixXcd::Zero(rows, cols))); }, message);
    }
}
