// The operator of a real matrix summed string by string, against the operator
// that pushing the decomposition's two lists term by term builds: the same
// terms in the same id order, the same keys, letters and widths, coefficients
// to the bit and the same ids handed out next, on every vector level this CPU
// has, for matrices whose sums cancel, underflow or overflow.

#include "Hamiltonian/PauliStringSums.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Hamiltonian/MatrixToPauli.h"
#include "SameOperator.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

using namespace Korvex3;
using HamiltonianPauli::MatrixToPauli;
using HamiltonianPauli::PauliTerm;

namespace pauli_string_sums_test {

using C = std::complex<double>;

// `cancellations` counts the pushes that removed a term.
PauliOperator pushed_from_lists(const Eigen::MatrixXd& m, size_t* cancellations = nullptr)
{
    const MatrixToPauli lists(m);
    PauliOperator op;
    for (size_t i = 0; i < lists.getQMcoe().size(); ++i) {
        const size_t before = op.term_map().size();
        op.push_back(lists.getQMcir()[i] * C(lists.getQMcoe()[i], 0.0));
        if (cancellations && op.term_map().size() < before)
            ++*cancellations;
    }
    return op;
}

std::vector<vector_kernels::Level> levels_here()
{
    std::vector<vector_kernels::Level> out;
    for (int l = 0; l <= static_cast<int>(vector_kernels::detected_level()); ++l)
        out.push_back(static_cast<vector_kernels::Level>(l));
    return out;
}

struct MatrixCase {
    const char* name;
    size_t max_qubits;
    std::function<double(std::mt19937_64&)> entry;
    int symmetry;            // 0 none, +1 symmetric, −1 antisymmetric
    bool cancels = false;    // some string sums reach exactly zero and free their ids
    bool keeps_tiny = false; // rounding leaves some sums a hair from zero (relative to the entries)
};

Eigen::MatrixXd make_matrix(const MatrixCase& c, size_t n, std::mt19937_64& rng)
{
    const Eigen::Index side = Eigen::Index(1) << n;
    Eigen::MatrixXd m(side, side);
    for (Eigen::Index r = 0; r < side; ++r)
        for (Eigen::Index col = 0; col < side; ++col)
            m(r, col) = c.entry(rng);
    if (c.symmetry != 0)
        m = (m + c.symmetry * m.transpose()).eval();
    return m;
}

} // namespace pauli_string_sums_test

namespace psst = pauli_string_sums_test;

TEST(PauliStringSums, OperatorOfAMatrixIsTheOneTheListsBuild)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<psst::MatrixCase> cases = {
        {"uniform entries", 6, [](std::mt19937_64& r) { return std::uniform_real_distribution<double>(-1, 1)(r); }, 0},
        {"uniform, symmetric: real coefficients only", 5,
         [](std::mt19937_64& r) { return std::uniform_real_distribution<double>(-1, 1)(r); }, 1},
        {"uniform, antisymmetric", 5,
         [](std::mt19937_64& r) { return std::uniform_real_distribution<double>(-1, 1)(r); }, -1},
        {"small integers: sums cancel and ids are taken again", 6,
         [](std::mt19937_64& r) { return double(std::uniform_int_distribution<int>(-2, 2)(r)); }, 0, true},
        {"tenths: some sums cancel, some stop a rounding short of zero", 5,
         [](std::mt19937_64& r) { return std::uniform_int_distribution<int>(-3, 3)(r) * 0.1; }, 0, true, true},
        {"sparse integers: most pairs are skipped", 6,
         [](std::mt19937_64& r) {
             return std::bernoulli_distribution(0.1)(r) ? double(std::uniform_int_distribution<int>(-1, 1)(r)) : 0.0;
         },
         0, true},
        {"tiny entries: quotients underflow to subnormals and zero", 4,
         [](std::mt19937_64& r) { return std::uniform_int_distribution<int>(-3, 3)(r) * 1e-322; }, 0, true},
        {"huge entries: sums overflow", 3,
         [](std::mt19937_64& r) { return std::uniform_int_distribution<int>(-2, 2)(r) * 1e308; }, 0},
        {"infinities and NaN", 3,
         [&](std::mt19937_64& r) {
             const double pick[] = {inf, -inf, nan, 1.0, -0.5, 0.0};
             return pick[std::uniform_int_distribution<int>(0, 5)(r)];
         },
         0},
    };
    const auto level_before = vector_kernels::active_level();
    std::mt19937_64 rng(2024);
    for (const auto& c : cases) {
        size_t cancellations = 0;
        size_t tiny = 0;
        for (size_t n = 0; n <= c.max_qubits; ++n) {
            // The list-built reference costs 8^n strings; 64 × 64 takes seconds under the sanitizers.
            if (Korvex3::testing::kSanitizedBuild && n > 5)
                continue;
            const Eigen::MatrixXd m = psst::make_matrix(c, n, rng);
            const PauliOperator expected = psst::pushed_from_lists(m, &cancellations);
            double scale = 0.0; // the largest finite entry
            for (const double x : m.reshaped())
                scale = std::isfinite(x) ? std::max(scale, std::abs(x)) : scale;
            for (const auto& entry : expected.term_map())
                tiny += std::abs(entry.second.coef()) < 1e-14 * scale;
            for (const auto level : psst::levels_here()) {
                vector_kernels::set_level(level);
                Korvex3::testing::expect_same_operator(expected, PauliOperator(m),
                                                       std::string(c.name) + ", " + std::to_string(n) + " qubits, " +
                                                           vector_kernels::level_name(level));
            }
        }
        EXPECT_EQ(cancellations > 0, c.cancels) << c.name;
        EXPECT_EQ(tiny > 0, c.keeps_tiny) << c.name;
    }
    vector_kernels::set_level(level_before);
}

TEST(PauliStringSums, OneEntryLeavesEveryStringItsProductWithSignedZeros)
{
    // With one entry each string gets one value, c times its phase i^(number
    // of Y), so the sign of every zero part shows; on 6 qubits the phases take
    // all their forms, (1, −0) and (−1, −0) included (four and six Y).
    const auto level_before = vector_kernels::active_level();
    const Eigen::Index side = 64;
    for (const Eigen::Index col : {0, 1, 5, 21, 42, 58, 63}) {
        for (const double value : {1.5, -1.5}) {
            Eigen::MatrixXd m = Eigen::MatrixXd::Zero(side, side);
            m(side - 1 - col, col) = value; // the pair differs in all qubits at col = 0
            const PauliOperator expected = psst::pushed_from_lists(m);
            for (const auto level : psst::levels_here()) {
                vector_kernels::set_level(level);
                Korvex3::testing::expect_same_operator(expected, PauliOperator(m),
                                                       "entry " + std::to_string(value) + " in column " +
                                                           std::to_string(col) + ", " +
                                                           vector_kernels::level_name(level));
            }
        }
    }
    vector_kernels::set_level(level_before);
}

TEST(PauliStringSums, OperatorOfAMatrixHasThatMatrix)
{
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (size_t n = 1; n <= 6; ++n) {
        const Eigen::Index side = Eigen::Index(1) << n;
        Eigen::MatrixXd m(side, side);
        for (Eigen::Index r = 0; r < side; ++r)
            for (Eigen::Index c = 0; c < side; ++c)
                m(r, c) = u(rng);
        const PauliOperator op(m);
        EXPECT_EQ(op.term_map().size(), size_t(side * side)) << n;
        const Eigen::MatrixXcd back = transPauliOperatorToMatrix(op);
        EXPECT_LT((back.real() - m).cwiseAbs().maxCoeff(), 1e-12) << n;
        EXPECT_LT(back.imag().cwiseAbs().maxCoeff(), 1e-12) << n;
    }
}

TEST(PauliStringSums, CancelledStringsFreeTheirIdsForTheNextNewOnes)
{
    // Pairs (0, 1) and (2, 3) both differ in qubit 0, weights M(1, 0) = M(3, 2)
    // = 1: each adds ±1/4 to X0, Y0, X0 Z1 and Y0 Z1 (ids 1 to 4), the second
    // with signs (+, +, −, −), so X0 Z1 and Y0 Z1 cancel and free ids 3 and 4.
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(4, 4);
    m(1, 0) = 1.0;
    m(3, 2) = 1.0;
    const auto pairs = HamiltonianPauli::sum_pauli_strings(m.data(), 4);
    ASSERT_EQ(pairs.terms.size(), 2u);
    EXPECT_EQ(pairs.terms[0].id, 1u);
    EXPECT_EQ(pairs.terms[0].x, 1u);
    EXPECT_EQ(pairs.terms[0].z, 0u);
    EXPECT_EQ(pairs.terms[0].coef, C(0.5, 0.0));
    EXPECT_EQ(pairs.terms[1].id, 2u);
    EXPECT_EQ(pairs.terms[1].z, 1u);
    EXPECT_EQ(pairs.terms[1].coef, C(0.0, 0.5));
    EXPECT_EQ(pairs.free_ids, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(pairs.highest_id, 4u);

    // The diagonal M(0, 0) = 1 then stores I, Z0, Z1 and Z0 Z1 (1/4 each), the
    // first two on the freed ids, most recently freed first.
    m(0, 0) = 1.0;
    const auto all = HamiltonianPauli::sum_pauli_strings(m.data(), 4);
    std::vector<std::pair<size_t, uint64_t>> diagonal; // (id, z) of the strings without X part
    for (const auto& t : all.terms)
        if (t.x == 0)
            diagonal.emplace_back(t.id, t.z);
    EXPECT_EQ(diagonal, (std::vector<std::pair<size_t, uint64_t>>{{3, 1}, {4, 0}, {5, 2}, {6, 3}}));
    EXPECT_TRUE(all.free_ids.empty());
    EXPECT_EQ(all.highest_id, 6u);
    Korvex3::testing::expect_same_operator(psst::pushed_from_lists(m), PauliOperator(m), "two pairs and the diagonal");
}
