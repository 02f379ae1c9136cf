// The operator of a real matrix summed string by string, against the operator
// that pushing the decomposition's two lists term by term builds: the same
// terms in the same id order, the same keys, letters and widths, coefficients
// to the bit and the same ids handed out next, on every vector level this CPU
// has, for matrices whose sums cancel, underflow or overflow.

#include "Hamiltonian/PauliStringSums.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/MatrixToPauli.h"
#include "SameOperator.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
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

namespace pauli_string_sums_test {

// A matrix given entry by entry, r and c its row and column.
struct StructuredCase {
    const char* name;
    size_t max_qubits;
    std::function<double(Eigen::Index, Eigen::Index, std::mt19937_64&)> entry;
    bool pairwise = false; // then M(r XOR 1, c XOR 1) = −M(r, c) for even r
};

Eigen::MatrixXd make_structured(const StructuredCase& c, size_t n, std::mt19937_64& rng)
{
    const Eigen::Index side = Eigen::Index(1) << n;
    Eigen::MatrixXd m(side, side);
    for (Eigen::Index r = 0; r < side; ++r)
        for (Eigen::Index col = 0; col < side; ++col)
            m(r, col) = c.entry(r, col, rng);
    if (c.pairwise && side > 1)
        for (Eigen::Index r = 0; r < side; r += 2)
            for (Eigen::Index col = 0; col < side; ++col)
                m(r ^ 1, col ^ 1) = -m(r, col);
    return m;
}

double hadamard_sign(Eigen::Index r, Eigen::Index c)
{
    return std::popcount(static_cast<uint64_t>(r & c)) % 2 ? -1.0 : 1.0;
}

} // namespace pauli_string_sums_test

TEST(PauliStringSums, HeavyCancellationGivesTheOperatorTheListsBuild)
{
    // Strings are stored and removed over and over while the pairs are
    // pushed (hundreds of times more often than strings are left), so the ids
    // are handed out and freed in long chains; the lane road and the complex
    // road (entries so large that the diagonal's sums overflow) alike.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<psst::StructuredCase> cases = {
        {"all ones: every pair stores half its strings and the next removes them", 6,
         [](Eigen::Index, Eigen::Index, std::mt19937_64&) { return 1.0; }},
        {"Hadamard", 6, [](Eigen::Index r, Eigen::Index c, std::mt19937_64&) { return psst::hadamard_sign(r, c); }},
        {"random, cancelling pairwise: half the strings end at zero", 6,
         [&](Eigen::Index, Eigen::Index, std::mt19937_64& rng) { return u(rng); }, true},
        {"all ones times 1e307: complex arithmetic, the diagonal overflows", 6,
         [](Eigen::Index, Eigen::Index, std::mt19937_64&) { return 1e307; }},
        {"Hadamard times 1e307, cancelling pairwise", 5,
         [](Eigen::Index r, Eigen::Index c, std::mt19937_64&) { return 1e307 * psst::hadamard_sign(r, c); }, true},
    };
    const auto level_before = vector_kernels::active_level();
    std::mt19937_64 rng(99);
    for (const auto& c : cases) {
        size_t cancellations = 0;
        for (size_t n = 0; n <= c.max_qubits; ++n) {
            if (Korvex3::testing::kSanitizedBuild && n > 5)
                continue;
            const Eigen::MatrixXd m = psst::make_structured(c, n, rng);
            const PauliOperator expected = psst::pushed_from_lists(m, &cancellations);
            for (const auto level : psst::levels_here()) {
                vector_kernels::set_level(level);
                Korvex3::testing::expect_same_operator(expected, PauliOperator(m),
                                                       std::string(c.name) + ", " + std::to_string(n) + " qubits, " +
                                                           vector_kernels::level_name(level));
            }
        }
        EXPECT_GT(cancellations, 1000u) << c.name;
    }
    vector_kernels::set_level(level_before);
}

TEST(PauliStringSums, OneThreadAndManyGiveTheSameSums)
{
    // Up to 9 qubits: many blocks of rows, the hand-out behind the summing.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const std::vector<psst::StructuredCase> cases = {
        {"random", 8, [&](Eigen::Index, Eigen::Index, std::mt19937_64& rng) { return u(rng); }},
        {"all ones", 9, [](Eigen::Index, Eigen::Index, std::mt19937_64&) { return 1.0; }},
        {"random, cancelling pairwise", 8, [&](Eigen::Index, Eigen::Index, std::mt19937_64& rng) { return u(rng); },
         true},
        {"Hadamard times 1e307", 7,
         [](Eigen::Index r, Eigen::Index c, std::mt19937_64&) { return 1e307 * psst::hadamard_sign(r, c); }},
    };
    const int threads_before = omp_get_max_threads();
    std::mt19937_64 rng(5);
    for (const auto& c : cases) {
        const size_t n = Korvex3::testing::kSanitizedBuild ? 7 : c.max_qubits;
        const Eigen::MatrixXd m = psst::make_structured(c, n, rng);
        omp_set_num_threads(1);
        const auto one = HamiltonianPauli::sum_pauli_strings(m.data(), static_cast<size_t>(m.rows()));
        omp_set_num_threads(std::max(threads_before, 3));
        const auto many = HamiltonianPauli::sum_pauli_strings(m.data(), static_cast<size_t>(m.rows()));
        omp_set_num_threads(threads_before);
        EXPECT_EQ(many.highest_id, one.highest_id) << c.name;
        EXPECT_EQ(many.free_ids, one.free_ids) << c.name;
        ASSERT_EQ(many.terms.size(), one.terms.size()) << c.name;
        for (size_t i = 0; i < one.terms.size(); ++i) {
            const auto& a = one.terms[i];
            const auto& b = many.terms[i];
            EXPECT_TRUE(a.id == b.id && a.x == b.x && a.z == b.z &&
                        Korvex3::testing::same_bits_or_nan(a.coef.real(), b.coef.real()) &&
                        Korvex3::testing::same_bits_or_nan(a.coef.imag(), b.coef.imag()))
                << c.name << ", term " << i;
        }
    }
}

TEST(PauliStringSums, WhatCannotFitIsRefusedBeforeTheWorkAndLargeMatricesWithSmallAnswersAreNot)
{
    const std::string memory = std::to_string(memory_limit_bytes());
    const double dummy = 0.0; // never read: the refusal comes first
    struct Refusal {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"the sums of a 2^20 x 2^20 matrix", [&] { HamiltonianPauli::sum_pauli_strings(&dummy, size_t(1) << 20); },
         "sum_pauli_strings: a table of the Pauli strings of a 1048576 x 1048576 matrix needs 27487790694400 bytes "
         "(4^20 strings of 25 bytes), more than the " +
             memory + " bytes of memory of this machine"},
        {"the table for the operator constructor",
         [&] { HamiltonianPauli::PauliStringTable(&dummy, size_t(1) << 24, "PauliOperator::PauliOperator"); },
         "PauliOperator::PauliOperator: a table of the Pauli strings of a 16777216 x 16777216 matrix needs "
         "7036874417766400 bytes (4^24 strings of 25 bytes), more than the " +
             memory + " bytes of memory of this machine"},
        {"an operator of 2^40 terms of 12 letters",
         [] {
             HamiltonianPauli::require_pauli_terms_memory("PauliOperator::PauliOperator", size_t(1) << 40,
                                                          (size_t(1) << 40) * 12,
                                                          HamiltonianPauli::PauliTermsHeld::InOperator);
         },
         "PauliOperator::PauliOperator: an operator of 1099511627776 terms needs 1196268651020288 bytes "
         "(1099511627776 terms of 1088 bytes), more than the " +
             memory + " bytes of memory of this machine"},
        {"the same with 2^41 freed ids beside",
         [] {
             HamiltonianPauli::require_pauli_terms_memory(
                 "PauliOperator::PauliOperator", size_t(1) << 40, (size_t(1) << 40) * 12,
                 HamiltonianPauli::PauliTermsHeld::InOperator, size_t(1) << 41);
         },
         "PauliOperator::PauliOperator: an operator of 1099511627776 terms needs 1213860837064704 bytes "
         "(1099511627776 terms of 1088 bytes and 2199023255552 ids of 8 bytes), more than the " +
             memory + " bytes of memory of this machine"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        Korvex3::testing::expect_throw_message<std::length_error>(r.call, r.message);
    }

    // 4096 x 4096 (2048 under the sanitizers): 16.7 million strings summed,
    // 4096 left. The diagonal's strings are its Walsh–Hadamard transform over
    // the side; one entry M(0, side − 1) gives every string with all X letters.
    const size_t n = Korvex3::testing::kSanitizedBuild ? 11 : 12;
    const Eigen::Index side = Eigen::Index(1) << n;
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd diagonal = Eigen::MatrixXd::Zero(side, side);
    std::vector<double> transform(static_cast<size_t>(side));
    for (Eigen::Index j = 0; j < side; ++j)
        transform[static_cast<size_t>(j)] = diagonal(j, j) = u(rng);
    for (size_t h = 1; h < transform.size(); h *= 2)
        for (size_t i = 0; i < transform.size(); i += 2 * h)
            for (size_t j = i; j < i + h; ++j) {
                const double a = transform[j];
                const double b = transform[j + h];
                transform[j] = a + b;
                transform[j + h] = a - b;
            }
    const PauliOperator from_diagonal(diagonal);
    ASSERT_EQ(from_diagonal.term_map().size(), size_t(side));
    for (const auto& [id, term] : from_diagonal.term_map()) {
        uint64_t z = 0;
        for (const auto& [q, letter] : term.factors()) {
            ASSERT_TRUE(letter.is_Z());
            z |= uint64_t(1) << q;
        }
        EXPECT_NEAR(term.coef().real(), transform[z] / static_cast<double>(side), 1e-12) << z;
        EXPECT_EQ(term.coef().imag(), 0.0) << z;
    }

    Eigen::MatrixXd one_entry = Eigen::MatrixXd::Zero(side, side);
    one_entry(0, side - 1) = 1.5;
    const PauliOperator from_one_entry(one_entry);
    ASSERT_EQ(from_one_entry.term_map().size(), size_t(side));
    for (const auto& [id, term] : from_one_entry.term_map()) {
        EXPECT_EQ(term.factors().size(), n) << id;
        EXPECT_EQ(std::abs(term.coef()), 1.5 / static_cast<double>(side)) << id;
    }
}

TEST(PauliStringSums, EntriesNearTheLargestDoubleGiveFiniteCoefficients)
{
    // Entries are scaled by a power of two where a value of a push could
    // overflow, and the values divided by as much less: the coefficients are
    // the exact ones, and strings that cancel are exactly zero (not stored).
    const double big = 1e308;
    const double largest = std::numeric_limits<double>::max();
    const double p1021 = std::ldexp(1.0, 1021);
    const auto matrix_of = [](const PauliOperator& op) -> Eigen::MatrixXd {
        return transPauliOperatorToMatrix(op).real();
    };
    const auto op_of = [](std::initializer_list<std::pair<const char*, double>> items) {
        PauliOperator op;
        for (const auto& [text, coef] : items)
            op.push_back(PauliTerm(text, coef));
        return op;
    };
    struct Case {
        const char* name;
        Eigen::MatrixXd matrix;
        PauliOperator expected;
    };
    const std::vector<Case> cases = {
        {"1e308 (I + X): I and X of 1e308", Eigen::MatrixXd::Constant(2, 2, big), op_of({{"", big}, {"X0", big}})},
        {"the 4 x 4 matrix of 1e308: (I + X) (I + X)", Eigen::MatrixXd::Constant(4, 4, big),
         op_of({{"", big}, {"X0", big}, {"X1", big}, {"X0 X1", big}})},
        {"the largest double times (I + X)", Eigen::MatrixXd::Constant(2, 2, largest),
         op_of({{"", largest}, {"X0", largest}})},
        {"1e308 Z: a diagonal of opposite entries", Eigen::Vector2d(big, -big).asDiagonal().toDenseMatrix(),
         op_of({{"Z0", big}})},
        {"1e308 (X0 X1 − Z0 Z1): entries 2e308 would overflow",
         Eigen::Matrix4d{{-big, 0, 0, big}, {0, big, big, 0}, {0, big, big, 0}, {big, 0, 0, -big}},
         op_of({{"X0 X1", big}, {"Z0 Z1", -big}})},
        // Below half the largest double the sums take the vector lanes.
        {"powers of two near 2^1021 on three qubits",
         matrix_of(op_of({{"X0 X1 X2", p1021 / 2}, {"Z0", -p1021 / 4}, {"X1 Z2", p1021 / 8}, {"", p1021 / 16}})),
         op_of({{"X0 X1 X2", p1021 / 2}, {"Z0", -p1021 / 4}, {"X1 Z2", p1021 / 8}, {"", p1021 / 16}})},
    };
    const auto level_before = vector_kernels::active_level();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = c.expected.data_dict_complex_coeff();
        const auto check = [&](const PauliOperator& op, const std::string& road) {
            EXPECT_EQ(op.data_dict_complex_coeff(), want) << road;
            EXPECT_EQ(op.max_qbit_idx(), size_t(std::bit_width(size_t(c.matrix.rows())) - 2)) << road;
        };
        for (const auto level : psst::levels_here()) {
            vector_kernels::set_level(level);
            check(PauliOperator(c.matrix), std::string("table, ") + vector_kernels::level_name(level));
        }
        vector_kernels::set_level(level_before);
        const MatrixToPauli lists(c.matrix);
        for (const double coef : lists.getQMcoe())
            EXPECT_TRUE(std::isfinite(coef)) << coef;
        check(psst::pushed_from_lists(c.matrix), "lists");
        const auto sums = HamiltonianPauli::sum_pauli_strings(c.matrix.data(), size_t(c.matrix.rows()));
        EXPECT_EQ(sums.terms.size(), want.size());
        for (const auto& t : sums.terms)
            EXPECT_TRUE(std::isfinite(t.coef.real()) && std::isfinite(t.coef.imag())) << t.coef;
    }
}

TEST(PauliStringSums, StoredStringsAreJudgedWhileTheyAreSummed)
{
    // A random 128 x 128 matrix stores every one of its 16384 strings; row 0
    // alone stores the 127 x 128 strings of its pairs in the first block of
    // rows, of 32. The letters judged are those of the X parts (128 strings of
    // each X part x < 128, with 448 X letters over all x), and all of them are
    // counted for a refusal's message.
    std::mt19937_64 rng(8);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Eigen::MatrixXd m(128, 128);
    for (Eigen::Index i = 0; i < m.size(); ++i)
        m.data()[i] = u(rng);
    struct Seen {
        size_t strings;
        size_t letters;
        unsigned __int128 table_bytes;
    };
    struct Case {
        const char* name;
        size_t limit; // strings the check lets through
    };
    const Case cases[] = {{"refused at the first judgement, after one block of rows", 1000},
                          {"refused midway", 12000},
                          {"never refused: the last judgement sees the answer", SIZE_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Seen> seen;
        size_t counted = 0; // all the letters, counted for the refusal
        const auto build = [&] {
            return std::make_unique<HamiltonianPauli::PauliStringTable>(
                m.data(), 128, "test",
                [&](size_t strings, const HamiltonianPauli::StoredPauliLetters& letters,
                    unsigned __int128 table_bytes) {
                    seen.push_back({strings, letters.at_least, table_bytes});
                    if (strings > c.limit) {
                        counted = letters.count();
                        throw std::length_error("test: " + std::to_string(strings) + " strings, " +
                                                std::to_string(counted) + " letters");
                    }
                });
        };
        if (c.limit == SIZE_MAX) {
            const auto table = build();
            ASSERT_EQ(seen.size(), 33u); // each block, then the diagonal
            EXPECT_EQ(seen.back().strings, table->term_count());
            EXPECT_EQ(seen.back().letters, 128u * 448u);
            EXPECT_LT(seen.back().letters, table->letter_count());
        } else {
            std::string what;
            try {
                (void)build();
            } catch (const std::length_error& e) {
                what = e.what();
            }
            ASSERT_GE(seen.size(), 1u);
            const Seen& bound = seen.back();
            EXPECT_EQ(what,
                      "test: " + std::to_string(bound.strings) + " strings, " + std::to_string(counted) + " letters");
            EXPECT_GT(bound.strings, c.limit);
            EXPECT_GT(counted, bound.letters);
            EXPECT_LT(seen.size(), 33u);
            if (c.limit == 1000) {
                EXPECT_EQ(seen.size(), 1u);
            }
        }
        // 8 bytes of a sum, one of its zero sign, and 4 of each of the two id tables per string.
        for (const Seen& s : seen)
            EXPECT_TRUE(s.table_bytes == (unsigned __int128)(16384 * 17));
    }
}
