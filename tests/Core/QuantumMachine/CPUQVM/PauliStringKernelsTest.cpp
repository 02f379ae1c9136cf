// Pauli strings on state vectors against dense matrices built from Kronecker
// products of the 2×2 Pauli matrices: application in place and added with a
// complex coefficient, expectation values, overlaps of two states, sums of
// terms, the parity value of probabilities, the observable-width check and the
// refusals of arguments the kernels cannot serve; and the same bits on 1 and 3
// threads.

#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"
#include "DenseReference.h"
#include "Hamiltonian/PauliOperator.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace pauli_string_kernels_test {

constexpr size_t kQubits = 4;

/// The matrix of a string given one letter per qubit, qubit 0 first (qubit 0
/// is the least significant bit of a row or column index).
Eigen::MatrixXcd dense_string(const std::string& letters)
{
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(1, 1);
    for (char letter : letters)
        m = kron(pauli_matrix(letter), m);
    return m;
}

/// The same string as a term of the library's Pauli algebra ("X0 Y2").
HamiltonianPauli::PauliTerm term_of(const std::string& letters, cd coef)
{
    std::string text;
    for (size_t q = 0; q < letters.size(); ++q)
        if (letters[q] != 'I')
            text += (text.empty() ? "" : " ") + std::string(1, letters[q]) + std::to_string(q);
    return HamiltonianPauli::PauliTerm(text, coef);
}

struct StringCase {
    const char* what;
    std::string letters; ///< qubit 0 first
    cd coef;
};

// Strings with no, one and several Y letters (every power of i), flips on the
// lowest and the highest qubit, and diagonal strings.
const StringCase kStringCases[] = {
    {"identity", "IIII", {0.7, -0.2}},
    {"one X on the lowest qubit", "XIII", {0.3, 0.9}},
    {"one X on the highest qubit", "IIIX", {-1.1, 0.4}},
    {"one Y", "IYII", {0.5, 0.5}},
    {"one Z", "IIZI", {-0.25, 1.5}},
    {"Z string", "ZIZZ", {0.8, -0.6}},
    {"X and Z", "XZII", {1.0, 0.0}},
    {"two Y", "YIYI", {0.2, -1.3}},
    {"three Y and an X", "YYXY", {-0.9, -0.1}},
    {"four Y", "YYYY", {0.0, 1.0}},
    {"mixed on every qubit", "ZXYX", {0.6, 0.35}},
};

} // namespace pauli_string_kernels_test

namespace psk = pauli_string_kernels_test;

TEST(PauliStringKernels, MasksOfATerm)
{
    const PauliString p = PauliString::of(psk::term_of("XIYZ", 1.0));
    EXPECT_EQ(p.x, 0b0101u);
    EXPECT_EQ(p.z, 0b1100u);
    EXPECT_EQ(p.y_count(), 1u);
    EXPECT_EQ(p.support(), 0b1101u);
    EXPECT_FALSE(p.is_identity());
    EXPECT_TRUE(PauliString::of(psk::term_of("IIII", 2.0)).is_identity());

    expect_throw_message<std::invalid_argument>([] { PauliString::of(HamiltonianPauli::PauliTerm("X1 Z64", 1.0)); },
                                                "Pauli string: letters must be on qubits below 64");
}

TEST(PauliStringKernels, StringsMatchTheirDenseMatrices)
{
    // Registers below and above the kernels' run length (8 counters), the
    // letters cut or padded with I to fit.
    for (size_t n : {size_t{2}, size_t{3}, psk::kQubits, size_t{6}}) {
        const Eigen::VectorXcd psi = random_state(n, 17);
        const Eigen::VectorXcd other = random_state(n, 18);
        const Eigen::VectorXcd start = random_state(n, 19);
        for (const psk::StringCase& c : psk::kStringCases) {
            std::string letters = c.letters;
            letters.resize(n, 'I');
            SCOPED_TRACE(std::string(c.what) + " as " + letters);
            const Eigen::MatrixXcd m = psk::dense_string(letters);
            const PauliString p = PauliString::of(psk::term_of(letters, c.coef));

            std::vector<cd> applied = to_std(psi);
            apply_pauli_string(applied, p);
            EXPECT_LT(max_distance(applied, m * psi), 1e-14);

            std::vector<cd> out = to_std(start);
            add_pauli_string(to_std(psi), out, p, c.coef);
            EXPECT_LT(max_distance(out, start + c.coef * (m * psi)), 1e-14);

            const cd expectation = psi.dot(m * psi); // Eigen's dot conjugates the left side
            EXPECT_NEAR(expectation.imag(), 0.0, 1e-14);
            EXPECT_NEAR(pauli_expectation(to_std(psi), p), expectation.real(), 1e-14);

            const cd overlap = c.coef * other.dot(m * psi);
            EXPECT_NEAR(pauli_overlap_re(to_std(other), to_std(psi), p, c.coef), overlap.real(), 1e-14);
        }
    }
}

TEST(PauliStringKernels, SumsMatchTheDenseOperator)
{
    const Eigen::VectorXcd psi = random_state(psk::kQubits, 23);
    const Eigen::Index dim = psi.size();
    Eigen::MatrixXcd h = Eigen::MatrixXcd::Zero(dim, dim);
    double expected_value = 0.0;
    std::vector<WeightedPauliString> terms;
    for (const psk::StringCase& c : psk::kStringCases) {
        const Eigen::MatrixXcd m = psk::dense_string(c.letters);
        h += c.coef * m;
        expected_value += c.coef.real() * psi.dot(m * psi).real();
        terms.push_back({PauliString::of(psk::term_of(c.letters, c.coef)), c.coef});
    }

    std::vector<cd> out(static_cast<size_t>(dim), cd(0.0, 0.0));
    add_pauli_sum(to_std(psi), out, terms);
    EXPECT_LT(max_distance(out, h * psi), 1e-13);
    EXPECT_NEAR(pauli_sum_expectation(to_std(psi), terms), expected_value, 1e-13);

    // An operator's own terms, in its order, give the same sum.
    PauliOperator op;
    for (const psk::StringCase& c : psk::kStringCases)
        op.push_back(psk::term_of(c.letters, c.coef));
    EXPECT_NEAR(pauli_sum_expectation(to_std(psi), pauli_strings(op)), expected_value, 1e-13);
}

TEST(PauliStringKernels, TermsSharingAnXMaskGiveTheDenseValue)
{
    // Per X mask several strings, with every Y count mod 4 and diagonal ones,
    // interleaved with strings of a mask of their own and an identity; on
    // registers below and above the run length of a pass.
    const std::vector<std::pair<std::string, cd>> strings = {
        {"ZIZII", {0.4, 0.0}},  {"XXXXI", {0.3, 0.1}},  {"IZIII", {-0.7, 0.0}}, {"YXXXI", {0.2, 0.0}},
        {"YYXXI", {-0.6, 0.0}}, {"IIIIX", {0.9, 0.0}},  {"YYYXI", {0.5, 0.0}},  {"IIIII", {0.25, 0.0}},
        {"YYYYZ", {-1.1, 0.0}}, {"ZZZZZ", {0.35, 0.0}}, {"XYZIY", {0.8, 0.0}},  {"IIIIY", {-0.45, 0.0}},
    };
    for (size_t n : {size_t{2}, size_t{5}, size_t{9}}) {
        const Eigen::VectorXcd psi = random_state(n, 41);
        double expected = 0.0;
        std::vector<WeightedPauliString> terms;
        for (const auto& [letters5, coef] : strings) {
            std::string letters = letters5;
            letters.resize(n, 'I');
            expected += coef.real() * psi.dot(psk::dense_string(letters) * psi).real();
            terms.push_back({PauliString::of(psk::term_of(letters, coef)), coef});
        }
        EXPECT_NEAR(pauli_sum_expectation(to_std(psi), terms), expected, 1e-13) << n << " qubits";
    }
}

TEST(PauliStringKernels, IdentityTermOfTheSumCountsItsWeightWithoutAPass)
{
    // ⟨I⟩ is taken as 1, the value for the normalised states the callers hold.
    const std::vector<cd> psi = {cd(2.0, 0.0), cd(0.0, 0.0)};
    const std::vector<WeightedPauliString> terms = {{PauliString{}, cd(0.5, 3.0)}};
    EXPECT_EQ(pauli_sum_expectation(psi, terms), 0.5);
    EXPECT_EQ(pauli_expectation(psi, PauliString{}), 4.0);
}

TEST(PauliStringKernels, RealInnerProductAndParityValue)
{
    const Eigen::VectorXcd a = random_state(3, 31);
    const Eigen::VectorXcd b = random_state(3, 32);
    EXPECT_NEAR(real_inner(to_std(a), to_std(b)), a.dot(b).real(), 1e-15);

    // Probabilities of a 3-qubit register against the diagonal of Z ⊗ I ⊗ Z.
    const std::vector<double> probs = {0.1, 0.05, 0.2, 0.15, 0.025, 0.175, 0.125, 0.175};
    const Eigen::MatrixXcd zz = psk::dense_string("ZIZ");
    double expected = 0.0;
    for (size_t k = 0; k < probs.size(); ++k)
        expected += probs[k] * zz(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(k)).real();
    EXPECT_NEAR(parity_expectation(probs, 0b101), expected, 1e-15);
    EXPECT_EQ(parity_expectation({}, 0b101), 0.0);
}

TEST(PauliStringKernels, ObservableWidthCheckNamesTheHighestQubitOfAnOffendingTerm)
{
    const std::string two_qubits = "observable acts on qubit 2 but the circuit state has 2 qubits";
    const PauliOperator fits(HamiltonianPauli::PauliTerm("Z0 X1", 1.0));
    check_observable_width(fits, 2);
    check_observable_width(PauliOperator(HamiltonianPauli::PauliTerm(cd(1.0, 0.0))), 0);
    const PauliOperator wide(HamiltonianPauli::PauliTerm("Z0 X2", 1.0));
    expect_throw_message<std::runtime_error>([&] { check_observable_width(wide, 2); }, two_qubits);
    expect_throw_message<std::runtime_error>(
        [] { check_observable_width(HamiltonianPauli::PauliTerm("Y2", 1.0), 2); }, two_qubits);

    PauliOperator mixed;
    mixed.push_back(HamiltonianPauli::PauliTerm("Z0", 1.0));
    mixed.push_back(HamiltonianPauli::PauliTerm("X0 Y5", 1.0));
    expect_throw_message<std::runtime_error>([&] { check_observable_width(mixed, 3); },
                                             "observable acts on qubit 5 but the circuit state has 3 qubits");
}

TEST(PauliStringKernels, ArgumentsTheKernelsCannotServeAreRefusedBeforeAnyChange)
{
    const std::string power = "Pauli kernel: the state length must be a power of two";
    const std::string beyond = "Pauli kernel: the string acts on a qubit the state does not have";
    const std::string lengths = "Pauli kernel: the states must have equal lengths";
    const std::string overlap = "Pauli kernel: the output must not overlap the state";
    const PauliString x2 = PauliString::of(HamiltonianPauli::PauliTerm("X2", 1.0));
    const PauliString z0 = PauliString::of(HamiltonianPauli::PauliTerm("Z0", 1.0));

    std::vector<cd> three = {1.0, 2.0, 3.0};
    std::vector<cd> four = {1.0, 2.0, 3.0, 4.0};
    std::vector<cd> out(4, cd(7.0, 0.0));
    const std::vector<cd> four_before = four;
    const std::vector<cd> out_before = out;

    expect_throw_message<std::invalid_argument>([&] { apply_pauli_string(three, z0); }, power);
    expect_throw_message<std::invalid_argument>([&] { apply_pauli_string(std::span<cd>(), z0); }, power);
    expect_throw_message<std::invalid_argument>([&] { apply_pauli_string(four, x2); }, beyond);
    expect_throw_message<std::invalid_argument>([&] { pauli_expectation(four, x2); }, beyond);
    expect_throw_message<std::invalid_argument>([&] { pauli_overlap_re(four, three, z0, 1.0); }, lengths);
    expect_throw_message<std::invalid_argument>([&] { real_inner(four, three); }, lengths);
    expect_throw_message<std::invalid_argument>([&] { add_pauli_string(four, three, z0, 1.0); }, lengths);
    expect_throw_message<std::invalid_argument>([&] { add_pauli_string(four, four, z0, 1.0); }, overlap);
    // A later term out of range stops the sum before the first is added.
    const std::vector<WeightedPauliString> terms = {{z0, 1.0}, {x2, 1.0}};
    expect_throw_message<std::invalid_argument>([&] { add_pauli_sum(four, out, terms); }, beyond);
    expect_throw_message<std::invalid_argument>([&] { pauli_sum_expectation(four, terms); }, beyond);
    EXPECT_EQ(four, four_before);
    EXPECT_EQ(out, out_before);

    // Halves of one buffer do not overlap.
    std::vector<cd> both = {1.0, 2.0, 0.0, 0.0};
    add_pauli_string(std::span<const cd>(both).first(2), std::span<cd>(both).last(2), z0, 1.0);
    EXPECT_EQ(both, (std::vector<cd>{1.0, 2.0, 1.0, -2.0}));
}

namespace pauli_string_kernels_test {

/// Every kernel on a register large enough to split over the team; the
/// values in the order they were taken.
struct ThreadRun {
    std::vector<cd> applied;
    std::vector<cd> added;
    std::vector<double> values;
};

ThreadRun run_on_threads(int threads)
{
    omp_set_num_threads(threads);
    constexpr size_t n = 17;
    const std::vector<cd> psi = to_std(random_state(n, 41));
    const std::vector<cd> other = to_std(random_state(n, 42));
    const std::vector<WeightedPauliString> terms = {
        {PauliString::of(HamiltonianPauli::PauliTerm("X0 Y5 Z16", 1.0)), cd(0.3, -0.7)},
        {PauliString::of(HamiltonianPauli::PauliTerm("Z2 Z9", 1.0)), cd(-1.2, 0.1)},
        {PauliString::of(HamiltonianPauli::PauliTerm("Y16", 1.0)), cd(0.4, 0.4)},
        {PauliString{}, cd(0.5, 0.0)},
    };
    ThreadRun run;
    run.applied = psi;
    apply_pauli_string(run.applied, terms[0].string);
    run.added.assign(psi.size(), cd(0.0, 0.0));
    add_pauli_sum(psi, run.added, terms);
    run.values.push_back(pauli_sum_expectation(psi, terms));
    for (const WeightedPauliString& t : terms)
        run.values.push_back(pauli_overlap_re(other, psi, t.string, t.coef));
    run.values.push_back(real_inner(psi, other));
    return run;
}

} // namespace pauli_string_kernels_test

TEST(PauliStringKernels, SharedMaskSumsDoNotDependOnTheNumberOfThreads)
{
    const std::vector<cd> psi = to_std(random_state(17, 43));
    std::vector<WeightedPauliString> terms;
    for (const char* text : {"Z0 Z3", "X1 X16", "Z5", "Y1 Y16 Z2", "X1 Y16", "Z16 Z0"})
        terms.push_back({PauliString::of(HamiltonianPauli::PauliTerm(text, 1.0)), cd(0.3, 0.0)});
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const double serial = pauli_sum_expectation(psi, terms);
    omp_set_num_threads(3);
    const double parallel = pauli_sum_expectation(psi, terms);
    omp_set_num_threads(before);
    EXPECT_EQ(serial, parallel);
}

TEST(PauliStringKernels, ResultsDoNotDependOnTheNumberOfThreads)
{
    const int before = omp_get_max_threads();
    const psk::ThreadRun serial = psk::run_on_threads(1);
    const psk::ThreadRun parallel = psk::run_on_threads(3);
    omp_set_num_threads(before);
    EXPECT_TRUE(serial.applied == parallel.applied);
    EXPECT_TRUE(serial.added == parallel.added);
    EXPECT_EQ(serial.values, parallel.values);
}
