/*
 * Tests the measurement, sampling, expectation-value and density-matrix read-outs of the
 * matrix-product-state store against dense references. Reference states are built by applying the
 * same gates to a basis vector with dense_apply, or to the state-vector store, as ghz_cpu does.
 * ghz builds entangled chains whose gates reach from qubit 0 to distant qubits, so the tests also
 * cover layouts that are out of the sorted ordering. Before each random step,
 * simulator_random_engine is reseeded, which makes sampled outcomes repeatable and lets one run's
 * draws be replayed against another.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "MPSReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace Korvex3 {
namespace {

using testing::kH;
using testing::zeros;
using testing::hadamard;
using testing::pauli_x;
using testing::cnot;

using testing::basis;
using testing::cd;
using testing::chain_consistent;
using testing::CVec;
using testing::dense_apply;
using testing::expect_vectors_near;
using testing::to_flat;
using testing::to_matrix_rowmajor;

/// GHZ state on n qubits, with the CNOTs reaching from qubit 0 to distant
/// qubits so the chain ends up out of the sorted ordering.
QStateMPS ghz(size_t n)
{
    QStateMPS s = zeros(n);
    auto h = hadamard();
    s.apply_single_gate(0, h, false);
    // Counts down with an unsigned index: for n = 4 the CNOTs act on (0,3), (0,2) and (0,1), and
    // the loop stops once q wraps to 0.
    for (size_t q = n - 1; q >= 1; --q) {
        auto m = cnot();
        s.apply_double_gate(0, q, m, false);
    }
    return s;
}

// Runs the same H and CNOT sequence as ghz on the state-vector store, passing each gate's type
// tag, to give the reference statistics.
QStateCPU<double> ghz_cpu(size_t n)
{
    QStateCPU<double> s;
    s.init_state(n, {}, false);
    auto h = hadamard();
    s.apply_single_gate(0, h, false, H);
    for (size_t q = n - 1; q >= 1; --q) {
        auto m = cnot();
        s.apply_double_gate(0, q, m, false, CNOT);
    }
    return s;
}

/// Frequencies of joint outcomes, keyed by the outcome list read as bits
/// (entry i is bit i).
template <class Rows>
std::map<size_t, double> frequencies(const Rows& rows)
{
    std::map<size_t, double> f;
    for (const auto& row : rows) {
        size_t key = 0;
        // Example: row {1, 0, 1} gives key 1 + 4 = 5, so entry i lands on bit i.
        for (size_t i = 0; i < row.size(); ++i)
            key |= static_cast<size_t>(row[i]) << i;
        // Each row adds 1/rows.size(), so the frequencies of all keys sum to 1 up to rounding.
        f[key] += 1.0 / static_cast<double>(rows.size());
    }
    return f;
}

void expect_same_statistics(size_t n, int shots)
{
    std::vector<size_t> qubits(n);
    std::iota(qubits.begin(), qubits.end(), size_t{0});

    // The two stores are seeded differently so their samples are independent and only the
    // distributions are compared.
    simulator_random_engine().seed(2024);
    QStateMPS mps = ghz(n);
    const auto mps_rows = mps.measure_all_noncollapsing(qubits, shots);

    simulator_random_engine().seed(4048);
    const QStateCPU<double> cpu = ghz_cpu(n);
    std::vector<std::vector<uint64_t>> cpu_rows;
    for (int s = 0; s < shots; ++s) {
        // apply_measure collapses the state, so each shot measures a fresh copy of the uncollapsed
        // GHZ state.
        QStateCPU<double> copy = cpu;
        cpu_rows.push_back(copy.apply_measure(qubits));
    }
    auto fm = frequencies(mps_rows);
    auto fc = frequencies(cpu_rows);
    // The all-ones key, e.g. 63 for n = 6; a GHZ state yields only keys 0 and this one, which the
    // two size checks require.
    const size_t ones = (size_t{1} << n) - 1;
    EXPECT_EQ(fm.size(), 2U);
    EXPECT_EQ(fc.size(), 2U);
    // Each frequency has standard deviation 0.5/sqrt(shots); 5 of them for the difference.
    const double bound = 5.0 * std::sqrt(2.0 * 0.25 / shots);
    EXPECT_NEAR(fm[0], fc[0], bound);
    EXPECT_NEAR(fm[ones], fc[ones], bound);
    EXPECT_NEAR(fm[0] + fm[ones], 1.0, 1e-12);
}

TEST(QStateMPSMeasureTest, BellAndGhzStatisticsMatchStateVector)
{
    expect_same_statistics(2, 2000);
    expect_same_statistics(6, 1000);
}

TEST(QStateMPSMeasureTest, NoncollapsingSamplingKeepsTheState)
{
    simulator_random_engine().seed(5);
    QStateMPS s = ghz(2);
    const CVec before = s.get_state_vector();
    const auto rows = s.measure_all_noncollapsing({0, 1}, 1000);
    ASSERT_EQ(rows.size(), 1000U);
    for (const auto& r : rows)
        EXPECT_EQ(r[0], r[1]);
    expect_vectors_near(s.get_state_vector(), before, 1e-12);
    // Zero shots must give no rows, and a negative count must raise std::length_error.
    EXPECT_TRUE(s.measure_all_noncollapsing({0, 1}, 0).empty());
    EXPECT_THROW(s.measure_all_noncollapsing({0, 1}, -1), std::length_error);
}

TEST(QStateMPSMeasureTest, EachSampledRowIsACollapsingMeasureOfACopy)
{
    // The same draws give the same rows as measuring a fresh copy per shot, whether
    // the chain is out of the sorted ordering or a qubit is listed twice.
    struct Case {
        const char* what;
        size_t n;
        std::vector<size_t> qubits;
    };
    // Each case lists the qubits in an order and multiplicity that apply_measure must reproduce
    // row by row, including the repeated qubit 2.
    const Case cases[] = {
        {"a GHZ chain out of the sorted ordering", 4, {0, 1, 2, 3}},
        {"a qubit listed twice", 3, {2, 0, 2}},
        {"part of the qubits", 5, {4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStateMPS s = ghz(c.n);
        auto h = hadamard();
        // H on the last qubit stops that qubit's outcome from simply copying the others, so the
        // rows carry more than two patterns.
        s.apply_single_gate(c.n - 1, h, false);
        constexpr int kShots = 40;
        simulator_random_engine().seed(77);
        const auto rows = s.measure_all_noncollapsing(c.qubits, kShots);
        // Reseeding to the same value makes the per-copy measurements consume the same draws in
        // the same order as the sampler did.
        simulator_random_engine().seed(77);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kShots));
        for (const auto& row : rows) {
            QStateMPS copy = s;
            EXPECT_EQ(row, copy.apply_measure(c.qubits));
        }
        // Sampling must not leave the stored chain inconsistent, even though every shot in the
        // loop measured a copy.
        EXPECT_TRUE(chain_consistent(s));
    }
}

TEST(QStateMPSMeasureTest, CollapseOnBellPair)
{
    for (uint64_t seed : {1U, 2U, 3U, 4U, 5U, 6U}) {
        simulator_random_engine().seed(seed);
        QStateMPS s = ghz(2);
        const int a = s.apply_measure(size_t{0});
        // After qubit 0 collapses the Bell pair, qubit 1 is determined and must agree, whatever
        // the seed.
        const int b = s.apply_measure(size_t{1});
        EXPECT_EQ(a, b);
        const CVec v = s.get_state_vector();
        // Index 3 is |11> and index 0 is |00>; the surviving amplitude must have modulus 1.
        EXPECT_NEAR(std::abs(v[a != 0 ? 3 : 0]), 1.0, 1e-12);
        // Both qubits collapsed leaves a product state, so every bond must have shrunk to one
        // value.
        for (const auto& l : s.lambdas)
            EXPECT_EQ(l.size(), 1);
    }
}

TEST(QStateMPSMeasureTest, DeterministicOutcomes)
{
    QStateMPS s = zeros(3);
    // A product basis state measures 0 with certainty and must keep its bonds passing
    // is_neutral_bond.
    EXPECT_EQ(s.apply_measure(size_t{1}), 0);
    for (const auto& l : s.lambdas)
        EXPECT_TRUE(is_neutral_bond(l));
    auto x = pauli_x();
    s.apply_single_gate(1, x, false);
    // After X, qubit 1 is |1>, so both measuring entries must return 1 for any draw.
    EXPECT_EQ(s.qubit_measure(1), 1);
    EXPECT_EQ(s.measure_one_collapsing(1), 1);
    // Rounding puts p0 a hair away from 1 after H H; outcome 1 has probability 0.
    for (uint64_t seed = 0; seed < 200; ++seed) {
        simulator_random_engine().seed(seed);
        QStateMPS t = zeros(1);
        auto h1 = hadamard(), h2 = hadamard();
        t.apply_single_gate(0, h1, false);
        t.apply_single_gate(0, h2, false);
        // Across 200 seeds, outcome 1, whose probability is only rounding error, must never be
        // picked, and the state left behind must stay finite.
        ASSERT_EQ(t.apply_measure(size_t{0}), 0);
        const CVec v = t.get_state_vector();
        EXPECT_TRUE(std::isfinite(v[0].real()) && std::isfinite(v[1].real()));
    }
}

/// A measurement after gates that left the chain out of order projects the
/// measured qubit and leaves the rest of the state right.
TEST(QStateMPSMeasureTest, MeasureAfterDistantGatesProjectsTheRightQubit)
{
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        std::mt19937_64 rng(seed);
        const size_t n = 5;
        QStateMPS s = zeros(n);
        CVec ref = basis(n, 0);
        for (auto q : std::vector<std::vector<size_t>>{{0, 4}, {3, 1}, {4, 2}, {1, 0}}) {
            const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
            auto f = to_flat(u);
            s.apply_double_gate(q[0], q[1], f, false);
            ref = dense_apply(ref, u, q);
        }
        // The gates on (0,4), (3,1), (4,2) and (1,0) must leave the chain unsorted before the
        // measurement.
        ASSERT_NE(s.qubit_ordering, (std::vector<size_t>{0, 1, 2, 3, 4}));
        const size_t q = seed % n;
        simulator_random_engine().seed(seed);
        const int outcome = s.apply_measure(q);
        EXPECT_TRUE(chain_consistent(s));
        // After the measurement, the chain is expected to be back in the sorted ordering.
        EXPECT_EQ(s.qubit_ordering, (std::vector<size_t>{0, 1, 2, 3, 4}));
        double p = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            // Projects the dense reference: amplitudes whose bit q differs from the outcome are
            // zeroed, while p sums the kept norm for renormalising.
            if (((i >> q) & 1U) != static_cast<size_t>(outcome))
                ref[i] = 0;
            p += std::norm(ref[i]);
        }
        ASSERT_GT(p, 0.0);
        for (auto& a : ref)
            a /= std::sqrt(p);
        expect_vectors_near(s.get_state_vector(), ref, 1e-10);
        // The bonds are the Schmidt values of the collapsed state: the Z
        // expectation of every qubit matches the dense one.
        for (size_t r = 0; r < n; ++r) {
            double z = 0;
            for (size_t i = 0; i < ref.size(); ++i)
                z += (((i >> r) & 1U) != 0 ? -1.0 : 1.0) * std::norm(ref[i]);
            EXPECT_NEAR(s.expectation_value_pauli({r}).real(), z, 1e-10) << "qubit " << r;
        }
    }
}

TEST(QStateMPSMeasureTest, OutcomeFrequencyOfEntangledQubit)
{
    std::mt19937_64 rng(77);
    QStateMPS s = zeros(4);
    CVec ref = basis(4, 0);
    for (auto q : std::vector<std::vector<size_t>>{{0, 3}, {2, 1}, {3, 2}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        s.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    // p1 is the probability that qubit 2 reads 1: the norm over indices 4-7 and 12-15.
    double p1 = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        if (((i >> 2) & 1U) != 0)
            p1 += std::norm(ref[i]);
    simulator_random_engine().seed(99);
    const int shots = 2000;
    const auto rows = s.measure_all_noncollapsing({2}, shots);
    double ones = 0;
    for (const auto& r : rows)
        ones += static_cast<double>(r[0]);
    // Five binomial standard deviations; for p1 = 0.5 and 2000 shots the bound is about 0.056.
    EXPECT_NEAR(ones / shots, p1, 5.0 * std::sqrt(p1 * (1 - p1) / shots));
}

TEST(QStateMPSMeasureTest, ExpectationValueErrors)
{
    QStateMPS s = zeros(3);
    // Row-major 2x2 identity.
    std::vector<cd> flat{1, 0, 0, 1};
    // An empty list and a three-qubit list paired with a one-qubit matrix must both be reported
    // with the same message.
    testing::expect_reported_throw<std::runtime_error>([&] { s.get_expectation_value({}, flat); },
                                                       "get_expectation_value", "expectation_value param error");
    testing::expect_reported_throw<std::runtime_error>([&] { s.get_expectation_value({0, 1, 2}, flat); },
                                                       "get_expectation_value", "expectation_value param error");
    const MPSMatrix k4 = MPSMatrix::Identity(4, 4);
    // A repeated qubit in the pair is expected to be reported from insert.
    testing::expect_reported_throw<std::runtime_error>([&] { s.double_expectation_value({2, 2}, k4); }, "insert",
                                                       "insert error");
    MPS_Tensor t({MPSMatrix::Ones(1, 1), MPSMatrix::Zero(1, 1)});
    // H is not among the letters contract_with_self accepts.
    testing::expect_throw_message<std::invalid_argument>([&] { QStateMPS::contract_with_self(t, H); },
                                                         "illegal gate for contract_with_self");
}

TEST(QStateMPSMeasureTest, ExpectationValuesUseTheTranspose)
{
    QStateMPS s = zeros(2);
    std::vector<cd> raise{0, 1, 0, 0};
    std::vector<cd> lower{0, 0, 1, 0};
    // Read row-major, raise is [[0,1],[0,0]]; its transpose maps |0> to |1>, so the squared norm
    // is 1, while the transpose of lower annihilates |0> and gives 0.
    EXPECT_NEAR(s.get_expectation_value({0}, raise), 1.0, 1e-15);
    EXPECT_NEAR(s.get_expectation_value({0}, lower), 0.0, 1e-15);

    // Two qubits: swapping the list equals exchanging the matrix's index bits.
    std::mt19937_64 rng(5);
    QStateMPS r = zeros(4);
    CVec ref = basis(4, 0);
    for (auto q : std::vector<std::vector<size_t>>{{0, 2}, {3, 1}, {1, 0}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        r.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    Eigen::MatrixXcd k = Eigen::MatrixXcd::Random(4, 4);
    // Exchanges local indices 1 (01) and 2 (10), which is the same as swapping the two qubits'
    // index bits.
    const int p[4] = {0, 2, 1, 3};
    Eigen::MatrixXcd swapped(4, 4);
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            swapped(a, b) = k(p[a], p[b]);
    const MPSMatrix km = k, ks = swapped;
    const double v = r.double_expectation_value({1, 3}, km);
    EXPECT_NEAR(v, r.double_expectation_value({3, 1}, ks), 1e-12);
    // The expected value is the squared norm of the state after the transposed matrix, with qubit
    // 1 as the first listed qubit, matching the list {1, 3}.
    const CVec applied = dense_apply(ref, k.transpose(), {1, 3});
    double expected = 0;
    for (const auto& a : applied)
        expected += std::norm(a);
    EXPECT_NEAR(v, expected, 1e-10);
    const Eigen::MatrixXcd k2 = Eigen::MatrixXcd::Random(2, 2);
    // The same transpose rule for a single qubit, checked on qubit 3.
    const CVec one = dense_apply(ref, k2.transpose(), {3});
    double expected1 = 0;
    for (const auto& a : one)
        expected1 += std::norm(a);
    EXPECT_NEAR(r.single_expectation_value({3}, MPSMatrix(k2)), expected1, 1e-10);
}

TEST(QStateMPSMeasureTest, PauliExpectation)
{
    QStateMPS s = zeros(3);
    EXPECT_NEAR(s.expectation_value_pauli({1}).real(), 1.0, 1e-15);
    auto x = pauli_x();
    s.apply_single_gate(1, x, false);
    EXPECT_NEAR(s.expectation_value_pauli({1}).real(), -1.0, 1e-15);
    auto h = hadamard();
    s.apply_single_gate(2, h, false);
    EXPECT_NEAR(std::abs(s.expectation_value_pauli({2})), 0.0, 1e-15);

    // One Z per listed qubit: <Z0 Z1> = 1 on a Bell pair, <Z0 Z1 Z2> on a random state.
    QStateMPS bell = ghz(2);
    EXPECT_NEAR(bell.expectation_value_pauli({0, 1}).real(), 1.0, 1e-12);
    std::mt19937_64 rng(8);
    QStateMPS r = zeros(5);
    CVec ref = basis(5, 0);
    for (auto q : std::vector<std::vector<size_t>>{{0, 4}, {3, 1}, {2, 0}, {1, 4}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        r.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    for (const auto& listed : std::vector<std::vector<size_t>>{{0, 2}, {4, 1, 3}, {2}}) {
        double z = 0;
        for (size_t i = 0; i < ref.size(); ++i) {
            int parity = 0;
            for (size_t q : listed)
                parity ^= static_cast<int>((i >> q) & 1U);
            z += (parity != 0 ? -1.0 : 1.0) * std::norm(ref[i]);
        }
        const std::complex<double> got = r.expectation_value_pauli(listed);
        EXPECT_NEAR(got.real(), z, 1e-10);
        EXPECT_NEAR(got.imag(), 0.0, 1e-10);
    }
}

TEST(QStateMPSMeasureTest, PauliLettersOnATensor)
{
    // A one-site tensor with components 2 for |0> and 3 for |1>.
    MPS_Tensor t({MPSMatrix::Constant(1, 1, 2.0), MPSMatrix::Constant(1, 1, 3.0)});
    MPS_Tensor y = t;
    QStateMPS::contract_with_self(y, Y);
    // Y = [[0,-i],[i,0]] applied to (2, 3) gives (-3i, 2i).
    EXPECT_EQ(y.data[0](0, 0), cd(0, -3));
    EXPECT_EQ(y.data[1](0, 0), cd(0, 2));
    MPS_Tensor xz = t;
    QStateMPS::contract_with_self(xz, X);
    QStateMPS::contract_with_self(xz, Z);
    // X swaps the pair to (3, 2), then Z negates the |1> part, giving (3, -2).
    EXPECT_EQ(xz.data[0](0, 0), cd(3));
    EXPECT_EQ(xz.data[1](0, 0), cd(-2));
}

TEST(QStateMPSMeasureTest, DensityMatrices)
{
    QStateMPS s = zeros(3);
    const MPSMatrix rho0 = s.density_matrix({0});
    EXPECT_EQ(rho0(0, 0), cd(1));
    // |000> reduced to qubit 0 has only the single 1 at (0,0), so the entry sum is exactly 1.
    EXPECT_EQ(rho0.cwiseAbs().sum(), 1.0);
    auto x = pauli_x();
    s.apply_single_gate(0, x, false);
    for (const auto& listed : std::vector<std::vector<size_t>>{{0, 1}, {1, 0}}) {
        const MPSMatrix rho = s.density_matrix(listed);
        // Qubit 0 set and qubit 1 clear reads as local index binary 10 = 2 under either listing
        // order.
        EXPECT_NEAR(std::abs(rho(2, 2)), 1.0, 1e-14);
        EXPECT_NEAR(rho.cwiseAbs().sum(), 1.0, 1e-14);
    }
    QStateMPS bell = ghz(2);
    const MPSMatrix rb = bell.density_matrix({0, 1});
    // The Bell pair's coherences sit in the corners at 0.5, while qubit 1 alone is maximally
    // mixed, with 0.5 on its diagonal.
    EXPECT_NEAR(rb(0, 3).real(), 0.5, 1e-12);
    EXPECT_NEAR(rb(3, 0).real(), 0.5, 1e-12);
    EXPECT_NEAR(bell.density_matrix({1})(0, 0).real(), 0.5, 1e-12);
}

TEST(QStateMPSMeasureTest, GateOnThreeQubitsWithDagger)
{
    QStateMPS s = zeros(3);
    for (size_t q = 0; q < 3; ++q) {
        auto h = hadamard();
        s.apply_single_gate(q, h, false);
    }
    std::vector<cd> phases(64, 0.0);
    // A diagonal 8x8 with phase 0.1 * i at flat position i*8 + i.
    for (size_t i = 0; i < 8; ++i)
        phases[i * 8 + i] = std::polar(1.0, 0.1 * static_cast<double>(i));
    std::vector<size_t> qubits{2, 0, 1};
    // With the dagger flag set, the conjugate phases are applied, hence the minus sign in the
    // expected amplitudes below.
    s.apply_gate(qubits, phases, true);
    const CVec v = s.get_state_vector();
    for (size_t i = 0; i < 8; ++i) {
        // Gate index: qubit 2 high, then 0, then 1.
        const size_t local = (((i >> 2) & 1U) << 2) | ((i & 1U) << 1) | ((i >> 1) & 1U);
        EXPECT_LT(std::abs(v[i] - std::polar(1.0 / std::sqrt(8.0), -0.1 * static_cast<double>(local))), 1e-12);
    }
}

/// A Kraus-like step (a scaled projector through the general entry) leaves
/// bond values from which later measurements read the right probabilities.
TEST(QStateMPSMeasureTest, NonUnitaryStepKeepsProbabilitiesRight)
{
    std::mt19937_64 rng(21);
    QStateMPS s = zeros(4);
    CVec ref = basis(4, 0);
    for (auto q : std::vector<std::vector<size_t>>{{0, 1}, {1, 2}, {2, 3}, {0, 3}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        s.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    double p = 0;
    for (size_t i = 0; i < ref.size(); ++i)
        if (((i >> 1) & 1U) == 0)
            p += std::norm(ref[i]);
    // Keeps only the part of qubit 1 that is 0 and scales it by 1/sqrt(p), so the result has norm
    // 1 although the matrix is not unitary.
    Eigen::MatrixXcd k = Eigen::MatrixXcd::Zero(2, 2);
    k(0, 0) = 1.0 / std::sqrt(p);
    auto flat = to_flat(k);
    std::vector<size_t> q{1};
    s.apply_gate(q, flat, false);
    ref = dense_apply(ref, k, {1});
    expect_vectors_near(s.get_state_vector(), ref, 1e-10);
    for (size_t r = 0; r < 4; ++r) {
        double z = 0;
        for (size_t i = 0; i < ref.size(); ++i)
            z += (((i >> r) & 1U) != 0 ? -1.0 : 1.0) * std::norm(ref[i]);
        // Each qubit's Z expectation comes from the chain's bond values, so it would drift from
        // the dense value if the non-unitary step left them stale.
        EXPECT_NEAR(s.expectation_value_pauli({r}).real(), z, 1e-10) << "qubit " << r;
    }
}

} // namespace
} // namespace Korvex3
