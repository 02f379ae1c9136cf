/*
 * Tests MatrixToPauli, which splits a real 2^n × 2^n matrix into Pauli strings with coefficients.
 * It also covers its bit helpers, transPauliOperatorToMatrix, reverse_qbit_order, and the refusals
 * of dense forms too large for memory. transPauliOperatorToMatrix yields the transpose of the
 * usual Kronecker matrix from DenseReference.h (the row-as-image form). The decomposition reads
 * matrices in that same form, so the round trip operator → matrix → operator gives back the
 * operator. Cases of the memory test run only where their need exceeds memory_limit_bytes().
 */
#include "Hamiltonian/MatrixToPauli.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/PauliEvolution.h"

#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace Korvex3;
namespace kt = Korvex3::testing;
using HamiltonianPauli::MatrixToPauli;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

namespace {

// One expected decomposition result: the coefficient in getQMcoe, the sparse letters of the
// matching term in getQMcir, and the coefficient that term carries itself.
struct Entry {
    double coef;
    const char* letters; // sparse text of the term
    C own;               // the term's own coefficient
};

// Compares position by position with exact equality; every expected value here is a half, a
// quarter, ±1 or ±i.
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

// Fills row by row from a list of side × side values; for example, side 2 with {0, 1, 0, 0} puts
// the 1 at (0, 1).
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
    // With the usual Pauli matrices, 0.5·X + (−0.5)·(i·Y) sums to [[0, 0], [1, 0]]. The 1 sits at
    // (1, 0), the transpose of the input, which is the row-as-image form.
    expect_decomposition(real_matrix(2, {0, 1, 0, 0}), {{0.5, "X0", {1, 0}}, {-0.5, "Y0", {0, 1}}});
    expect_decomposition(real_matrix(2, {0, 0, 1, 0}), {{0.5, "X0", {1, 0}}, {0.5, "Y0", {0, 1}}});
    expect_decomposition(real_matrix(2, {1, 0, 0, -1}), {{1.0, "Z0", {1, 0}}});
    expect_decomposition(real_matrix(2, {1, 0, 0, 1}), {{1.0, "", {1, 0}}});
    // 0.5·XX puts 0.5 on the whole anti-diagonal, and −0.5·YY adds 0.5 at the corners and −0.5 in
    // the middle, leaving 1 only at (0, 3) and (3, 0).
    expect_decomposition(real_matrix(4, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}),
                         {{0.5, "X0 X1", {1, 0}}, {0.5, "Y0 Y1", {-1, 0}}});
    expect_decomposition(real_matrix(4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}),
                         {{0.25, "X0 X1", {1, 0}}, {-0.25, "Y0 X1", {0, 1}}, {0.25, "X0 Y1", {0, 1}},
                          {-0.25, "Y0 Y1", {-1, 0}}});
}

TEST(MatrixToPauli, ShapeIsCheckedBeforeReading)
{
    // A size that is not a power of two, an empty matrix and a non-square one are each refused
    // with the same message.
    for (auto [rows, cols] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{2, 1}})
        kt::expect_throw_message<std::runtime_error>(
            [&] { MatrixToPauli d(Eigen::MatrixXd::Zero(rows, cols)); },
            "The input matrix is not a 2^n-dimensional square matrix!");
}

TEST(MatrixToPauli, BinaryHelpers)
{
    // ASCII2BIN writes the least significant bit first: 6 = 110 in binary becomes {0, 1, 1}.
    EXPECT_EQ(MatrixToPauli::ASCII2BIN(0), std::vector<int>{0});
    EXPECT_EQ(MatrixToPauli::ASCII2BIN(6), (std::vector<int>{0, 1, 1}));
    // convert2FullBinaryIndex pads both numbers to n bits, most significant first, the opposite of
    // ASCII2BIN's order: with n = 3, 1 becomes 001 and 6 becomes 110.
    EXPECT_EQ(MatrixToPauli::convert2FullBinaryIndex(3, 1, 6),
              (std::pair<std::vector<int>, std::vector<int>>{{0, 0, 1}, {1, 1, 0}}));
    EXPECT_EQ(MatrixToPauli::convert2FullBinaryIndex(2, 0, 3),
              (std::pair<std::vector<int>, std::vector<int>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(MatrixToPauli::convert2Coefficient({}, {}), std::vector<int>{1});
    // No bits give the single sign 1 and one bit pair gives two signs, so the list doubles with
    // each bit.
    EXPECT_EQ(MatrixToPauli::convert2Coefficient({1}, {0}), (std::vector<int>{1, -1}));
    const std::vector<int> bits31(31, 0);
    // The test expects 31 bits to be refused with length_error by both helpers rather than
    // attempted.
    EXPECT_THROW(MatrixToPauli::convert2Coefficient(bits31, bits31), std::length_error);
    EXPECT_THROW(MatrixToPauli::convert2PauliOperator(bits31, bits31, std::vector<size_t>(31)), std::length_error);
}

TEST(MatrixToPauli, OuterProductExpansionIsTheOuterProduct)
{
    // 2^−n Σ sign_k · term_k equals |a⟩⟨b| in the row-as-image form.
    const size_t n = 3;
    // All 64 pairs (a, b) of basis indices on 3 qubits.
    for (uint64_t a = 0; a < 8; ++a) {
        for (uint64_t b = 0; b < 8; ++b) {
            const auto bits = MatrixToPauli::convert2FullBinaryIndex(n, a, b);
            const auto [terms, signs] = MatrixToPauli::convert2PauliOperator(bits.first, bits.second, {0, 1, 2});
            PauliOperator op;
            for (size_t k = 0; k < terms.size(); ++k)
                op.push_back(terms[k] * C(signs[k] / 8.0, 0));
            Eigen::MatrixXcd expected = Eigen::MatrixXcd::Zero(8, 8);
            // In row-as-image form, |a⟩⟨b| appears transposed, with its 1 at row b, column a.
            expected(static_cast<Eigen::Index>(b), static_cast<Eigen::Index>(a)) = 1.0;
            EXPECT_TRUE(transPauliOperatorToMatrix(op).isApprox(expected)) << a << "," << b;
        }
    }
}

TEST(MatrixToPauli, OperatorMatrixIsTheTransposedKroneckerMatrix)
{
    const PauliOperator y(PauliTerm("Y0", 1.0));
    Eigen::Matrix2cd expected_y;
    // This is the usual Y transposed: [[0, −i], [i, 0]] becomes [[0, i], [−i, 0]].
    expected_y << C(0, 0), C(0, 1), C(0, -1), C(0, 0);
    EXPECT_TRUE(transPauliOperatorToMatrix(y).isApprox(expected_y));

    const PauliOperator z1(PauliTerm("Z1", 2.0));
    // Qubit 1 is the more significant bit, so indices 0 and 1 (bit 1 clear) get +2, and indices 2
    // and 3 get −2.
    EXPECT_TRUE(transPauliOperatorToMatrix(z1).isApprox(Eigen::Vector4cd(2, 2, -2, -2).asDiagonal().toDenseMatrix()));

    std::mt19937_64 rng(3);
    for (size_t n = 1; n <= 4; ++n) {
        const auto coef = [](std::mt19937_64& r, const std::string&) { return kt::random_complex(r); };
        const PauliOperator op = kt::random_operator(rng, n, 8, coef);
        // The reference is the usual Kronecker matrix, transposed into the row-as-image form.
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
            // For example, a draw of 3 gives 0.375, returned as 0.375 for "XZ" and as 0.375i for
            // "YZ", which has one Y.
            const double v = eighths(r) / 8.0;
            return std::count(label.begin(), label.end(), 'Y') % 2 ? C(0, v) : C(v, 0);
        };
        const PauliOperator op = kt::random_operator(rng, n, 3 * n, coef);
        const Eigen::MatrixXcd m = transPauliOperatorToMatrix(op);
        // The read-back below passes only the real part, so the imaginary part must be zero for it
        // to describe the same matrix.
        ASSERT_TRUE(m.imag().isZero());
        const PauliOperator back(Eigen::MatrixXd(m.real()));
        EXPECT_TRUE(back == op) << op.to_string_without_I(false) << "\n" << back.to_string_without_I(false);
        // Beyond term equality, the rebuilt operator must give the same matrix again.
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
    // On 2 qubits, reversal swaps indices 1 (01) and 2 (10) and fixes 0 and 3, so m(1, 2) = 12
    // must show up at rev(2, 1).
    const int perm[4] = {0, 2, 1, 3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rev(perm[r], perm[c]), m(r, c));

    const Eigen::Matrix2cd two = Eigen::Matrix2cd::Random();
    // One qubit has nothing to reverse, so the 2 × 2 matrix comes back as it was.
    EXPECT_EQ(reverse_qbit_order(Eigen::MatrixXcd(two)), Eigen::MatrixXcd(two));
    EXPECT_NO_THROW(reverse_qbit_order(Eigen::MatrixXd(Eigen::MatrixXd::Zero(256, 256))));

    // Reversal is the same operator with qubit q renamed N − 1 − q.
    const PauliOperator op(std::vector<std::string>{"X0 Z2", "Y1"}, std::vector<C>{C(1, 1), 2.0});
    const PauliOperator renamed(std::vector<std::string>{"X2 Z0", "Y1"}, std::vector<C>{C(1, 1), 2.0});
    // Here N = 3: qubit 0 becomes 2, qubit 2 becomes 0, and qubit 1 stays.
    EXPECT_TRUE(reverse_qbit_order(transPauliOperatorToMatrix(op)).isApprox(transPauliOperatorToMatrix(renamed)));

    const std::string message = "<Code Pos>Korvex3::reverse_qbit_order\n<Requirement>The input matrix src'shape should be "
                                "(2^N,2^N),where N>=1 and N<=sizeof(size_t) \n<Problem>The input matrix src'shape isn't "
                                "(2^N,2^N).\n";
    // The test expects 1 × 1 (N = 0), non-square, 6 (not a power of two) and 512 = 2^9 to be
    // refused, while 256 = 2^8 passed above; both matrix kinds give the same message.
    for (auto [rows, cols] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{6, 6}, std::pair{512, 512}}) {
        kt::expect_throw_message<std::runtime_error>(
            [&] { reverse_qbit_order(Eigen::MatrixXd(Eigen::MatrixXd::Zero(rows, cols))); }, message);
        kt::expect_throw_message<std::runtime_error>(
            [&] { reverse_qbit_order(Eigen::MatrixXcd(Eigen::MatrixXcd::Zero(rows, cols))); }, message);
    }
}

TEST(MatrixToPauli, DenseFormsThatCannotFitAreRefusedWithTheBytesTheyNeed)
{
    const uint64_t memory = memory_limit_bytes();
    const std::string tail = ", more than the " + std::to_string(memory) + " bytes of memory of this machine";
    const auto op_of = [](const char* text) { return PauliOperator(PauliTerm(text, 1.0)); };
    const auto matrix_of = [](PauliOperator op) { transPauliOperatorToMatrix(op); };
    struct Case {
        const char* name;
        double bytes; // what the form needs: run only where it cannot fit
        std::function<void()> call;
        std::string message;
    };
    // Each byte count is entries × 16. Z16 reaches qubit 16, so it needs 17 qubits and 2^17 × 2^17
    // × 16 = 2^38 = 274877906944 bytes.
    const std::vector<Case> cases = {
        {"Z16", 274877906944.0, [&] { matrix_of(op_of("Z16")); },
         "transPauliOperatorToMatrix: a matrix on 17 qubits needs 274877906944 bytes (2^17 x 2^17 entries of 16 "
         "bytes)" +
             tail},
        {"X19", 17592186044416.0, [&] { matrix_of(op_of("X19")); },
         "transPauliOperatorToMatrix: a matrix on 20 qubits needs 17592186044416 bytes (2^20 x 2^20 entries of 16 "
         "bytes)" +
             tail},
        {"X29", 18446744073709551616.0, [&] { matrix_of(op_of("X29")); },
         "transPauliOperatorToMatrix: a matrix on 30 qubits needs 18446744073709551616 bytes (2^30 x 2^30 entries of "
         "16 bytes)" +
             tail},
        {"Z0 widened to qubit 29", 18446744073709551616.0,
         [&] {
             PauliOperator op = op_of("Z0");
             // Widening the operator to qubit 29 makes even Z0 need a 30-qubit matrix.
             op.set_max_qbit_idx(29);
             matrix_of(op);
         },
         "transPauliOperatorToMatrix: a matrix on 30 qubits needs 18446744073709551616 bytes (2^30 x 2^30 entries of "
         "16 bytes)" +
             tail},
        // Beside the matrices: the state as a vector, the product and its copy
        // returned, and the operator's text (at most 102 characters, and up to
        // three times that while it grows).
        {"the diagnostic evolution prints the matrix's transpose too", 35184422420786.0,
         [&] { evolve_state_by_pauli_operator_v1(std::vector<C>(size_t(1) << 20), op_of("Z19")); },
         "evolve_state_by_pauli_operator_v1: a matrix on 20 qubits with its transposed copy needs 35184422420786 "
         "bytes (2 x 2^20 x 2^20 entries of 16 bytes and 3 x 2^20 entries of 16 bytes and 306 bytes of text)" +
             tail},
        // Qubit 29 placed on qubit 100000: every key reaches word 3125.
        {"the 2^30 strings of |0⟩⟨0| reaching qubit 100000", 54872502173696.0,
         [] {
             std::vector<size_t> qubits(30);
             for (size_t q = 0; q < qubits.size(); ++q)
                 qubits[q] = q == 29 ? 100000 : q;
             MatrixToPauli::convert2PauliOperator(std::vector<int>(30), std::vector<int>(30), qubits);
         },
         "MatrixToPauli::convert2PauliOperator: a list of 1073741824 terms needs 54872502173696 bytes (1073741824 "
         "terms of 51104 bytes)" +
             tail},
        {"the 2^30 strings of |0⟩⟨0| on 30 qubits", 1185410973696.0,
         [] {
             std::vector<size_t> qubits(30);
             for (size_t q = 0; q < qubits.size(); ++q)
                 qubits[q] = q;
             MatrixToPauli::convert2PauliOperator(std::vector<int>(30), std::vector<int>(30), qubits);
         },
         "MatrixToPauli::convert2PauliOperator: a list of 1073741824 terms needs 1185410973696 bytes (1073741824 "
         "terms of 1104 bytes)" +
             tail},
        // Every pair of the all-ones matrix keeps the half of its strings that
        // meet a XOR b in an even number of qubits: 1024 · 2048 · 2047 / 2 + the
        // 2048 diagonal ones, with 8.25 letters each on average; beside them one
        // pair's 2048 strings of at most 11 letters, and the entries, signs and values.
        {"the lists of the all-ones 2048 x 2048 matrix", 1545470050304.0,
         [] { MatrixToPauli lists(Eigen::MatrixXd::Ones(2048, 2048)); },
         "MatrixToPauli::matrixDecompositionNew: a list of 2146437120 terms needs 1545470050304 bytes (2146437120 "
         "terms of 720 bytes and 2048 terms of 848 bytes and 33587200 bytes of the matrix's entries, the lists held "
         "so far and one pair's signs and values)" +
             tail},
    };
    for (const auto& c : cases) {
        // Where the need fits in memory the call would build the form, so only the refusals are
        // checked.
        if (c.bytes <= static_cast<double>(memory))
            continue; // it fits here: building it is right
        SCOPED_TRACE(c.name);
        // The whole message is compared, byte count included, so a changed size formula shows up
        // here.
        kt::expect_throw_message<std::length_error>(c.call, c.message);
    }

    // Above 30 qubits the older refusal stands, before any size is worked out.
    kt::expect_throw_message<std::runtime_error>(
        [&] { matrix_of(op_of("X30")); },
        "\nError:\n\t<Code Pos>transPauliOperatorToMatrix\n\t<Requirement>the operator must act on at most 30 "
        "qubits\n\t<Problem>Here,it acts on 31 qubits.\n");
}
