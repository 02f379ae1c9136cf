/*
 * Tests QStateMPS, a chain of site tensors joined by bond values (lambdas) with a two-way map
 * between qubits and sites (qubit_ordering gives the qubit at each site, qubit_location the site
 * of each qubit). Each test builds a state with the helpers, drives it through one public entry
 * point (gates, site moves, initial states, measurement, copies) and then compares
 * get_state_vector with a dense reference, with the CPU state-vector store, or with hand-worked
 * amplitudes. chain_consistent is checked after steps that may move sites, so that a broken map is
 * caught even when the amplitudes still agree. Failing calls are expected to throw and leave the
 * ordering and amplitudes exactly as they were.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "MPSReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// X on qubit q of the all-zeros chain must give basis index 1 << q, which fixes qubit q as bit q
// of the flat index; for example, q = 2 gives index 4.
TEST(QStateMPSGateTest, AllZerosChain)
{
    QStateMPS s = zeros(4);
    EXPECT_TRUE(chain_consistent(s));
    expect_vectors_near(s.get_state_vector(), basis(4, 0), 1e-15);
    for (const auto& b : s.lambdas)
        EXPECT_TRUE(is_neutral_bond(b));
    for (size_t q = 0; q < 4; ++q) {
        QStateMPS t = zeros(4);
        auto x = pauli_x();
        t.apply_single_gate(q, x, false);
        expect_vectors_near(t.get_state_vector(), basis(4, size_t{1} << q), 1e-15);
    }
}

/// Random circuits of every gate form, checked amplitude by amplitude against
/// the dense reference, with the ordering checked after every gate.
TEST(QStateMPSGateTest, RandomCircuitsMatchDenseReference)
{
    // n = 3 + seed % 6, so seed 5 gives 8 qubits and seed 6 gives 3, and each size from 3 to 8 is
    // used twice.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        std::mt19937_64 rng(seed);
        const size_t n = 3 + seed % 6; // 3 .. 8 qubits
        QStateMPS s = zeros(n);
        CVec ref = basis(n, 0);
        auto pick = [&](size_t k) { return testing::random_qubits(n, k, rng); };
        for (int g = 0; g < 30; ++g) {
            // Forms 4 and 5 both go through apply_gate, so that path is drawn twice as often as
            // the others. The dagger flag is set on about one gate in three.
            const int form = static_cast<int>(rng() % 7);
            const bool dagger = rng() % 3 == 0;
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " gate " << g << " form " << form);
            if (form == 0) {
                auto q = pick(1);
                const Eigen::MatrixXcd u = testing::random_unitary(2, rng);
                auto f = to_flat(u);
                s.apply_single_gate(q[0], f, dagger);
                // The reference applies u.adjoint() itself, so any error in the store's handling
                // of dagger shows up as a mismatch.
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(u.adjoint()) : u, q);
            } else if (form == 1) {
                auto q = pick(2);
                const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
                auto f = to_flat(u);
                s.apply_double_gate(q[0], q[1], f, dagger);
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(u.adjoint()) : u, q);
            } else if (form == 2) {
                // nc runs from 1 to min(3, n - 1), so the controls and the target always fit in n
                // distinct qubits; n = 3 allows only one or two controls.
                const size_t nc = 1 + rng() % std::min<size_t>(3, n - 1);
                auto q = pick(nc + 1);
                // The first nc picked qubits are the controls and the last is the target, which is
                // the same qubit order testing::controlled(u, nc) expects when the reference
                // applies it to q.
                std::vector<size_t> controls(q.begin(), q.begin() + static_cast<long>(nc));
                const Eigen::MatrixXcd u = testing::random_unitary(2, rng);
                auto f = to_flat(u);
                s.apply_single_gate_with_control(q.back(), controls, f, dagger);
                const Eigen::MatrixXcd e = testing::controlled(u, nc);
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(e.adjoint()) : e, q);
            } else if (form == 3) {
                auto q = pick(3);
                std::vector<size_t> controls{q[0]};
                const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
                auto f = to_flat(u);
                s.apply_double_gate_with_control(q[1], q[2], controls, f, dagger);
                const Eigen::MatrixXcd e = testing::controlled(u, 1);
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(e.adjoint()) : e, q);
            } else if (form == 4 || form == 5) {
                // k is capped at n, so a 3-qubit chain always gets a 3-qubit gate; the unitary
                // then has dimension 1 << k, from 8 to 32.
                const size_t k = std::min<size_t>(n, 3 + rng() % 3); // 3 .. 5 qubits
                auto q = pick(k);
                const Eigen::MatrixXcd u = testing::random_unitary(Eigen::Index{1} << k, rng);
                auto f = to_flat(u);
                s.apply_gate(q, f, dagger);
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(u.adjoint()) : u, q);
            } else {
                // One control plus a 3-qubit target needs four distinct qubits. On smaller chains
                // the gate is skipped, and so is the consistency check, since nothing was applied.
                if (n < 4)
                    continue;
                auto q = pick(4);
                std::vector<size_t> controls{q[0]};
                std::vector<size_t> targets(q.begin() + 1, q.end());
                const Eigen::MatrixXcd u = testing::random_unitary(8, rng);
                auto f = to_flat(u);
                s.apply_control_gate(targets, controls, f, dagger);
                const Eigen::MatrixXcd e = testing::controlled(u, 1);
                ref = dense_apply(ref, dagger ? Eigen::MatrixXcd(e.adjoint()) : e, q);
            }
            // ASSERT ends the seed at the first gate that breaks the site map, so later failures
            // are not reported as if they were independent.
            ASSERT_TRUE(chain_consistent(s));
        }
        // The amplitudes are compared only once, after all 30 gates, with a tolerance wide enough
        // for the rounding that builds up over the circuit.
        expect_vectors_near(s.get_state_vector(), ref, 1e-10);
    }
}

TEST(QStateMPSGateTest, AgreesWithStateVectorStore)
{
    // H on every qubit, then CNOTs between distant pairs and phases: the same
    // gates through the state-vector store's named kernels.
    const size_t n = 6;
    QStateMPS s = zeros(n);
    QStateCPU<double> cpu;
    cpu.init_state(n, {}, false);
    // Each pair is far apart on the chain or given in reversed order, such as {0, 5} and {4, 1},
    // so the CNOTs act on qubits that are not neighbouring sites.
    const std::vector<std::pair<size_t, size_t>> pairs{{0, 5}, {4, 1}, {2, 3}, {5, 2}, {3, 0}};
    for (size_t q = 0; q < n; ++q) {
        auto h = hadamard();
        s.apply_single_gate(q, h, false, H);
        auto h2 = hadamard();
        cpu.apply_single_gate(q, h2, false, H);
    }
    for (auto [c, t] : pairs) {
        auto m = cnot();
        s.apply_double_gate(c, t, m, false, CNOT);
        auto m2 = cnot();
        cpu.apply_double_gate(c, t, m2, false, CNOT);
        // The T gate is diag(1, e^{iπ/4}). Each store is given its own copy of this gate and of
        // every other matrix, so the two stores never share an argument.
        std::vector<cd> tgate{1, 0, 0, std::polar(1.0, M_PI / 4)};
        s.apply_single_gate(t, tgate, false, T);
        std::vector<cd> tgate2 = tgate;
        cpu.apply_single_gate(t, tgate2, false, T);
    }
    expect_vectors_near(s.get_state_vector(), cpu.get_state_vector(), 1e-10);
}

TEST(QStateMPSGateTest, CnotFlipsTargetOnEitherSide)
{
    // The pairs put the control both below and above the target, at distance 3 and at distance 1.
    for (auto [c, t] : {std::pair<size_t, size_t>{0, 3}, {3, 0}, {1, 2}, {2, 1}}) {
        for (size_t control_value : {0U, 1U}) {
            QStateMPS s = zeros(4);
            if (control_value != 0) {
                auto x = pauli_x();
                s.apply_single_gate(c, x, false);
            }
            auto m = cnot();
            s.apply_double_gate(c, t, m, false);
            // With the control set, both bits are on; for example c = 3, t = 0 gives index 8 | 1 =
            // 9.
            const size_t expected = control_value != 0 ? (size_t{1} << c) | (size_t{1} << t) : 0;
            expect_vectors_near(s.get_state_vector(), basis(4, expected), 1e-12);
            EXPECT_TRUE(chain_consistent(s));
        }
    }
}

TEST(QStateMPSGateTest, TwoQubitGateGathersSecondQubitNextToFirst)
{
    QStateMPS s = zeros(4);
    auto m = cnot();
    // Qubit 0 stays at site 0 and qubit 3 is brought to site 1 next to it, not the other way
    // round.
    s.execute_two_qubit_gate(0, 3, testing::to_matrix_rowmajor(m));
    EXPECT_EQ(s.qubit_location[0], 0U);
    EXPECT_EQ(s.qubit_location[3], 1U);
    EXPECT_TRUE(chain_consistent(s));
}

TEST(QStateMPSGateTest, SwapExchangesOnlyTheTwoSites)
{
    QStateMPS s = zeros(4);
    auto h = hadamard();
    s.apply_single_gate(0, h, false);
    auto m = cnot();
    s.apply_double_gate(0, 1, m, false);
    auto x = pauli_x();
    s.apply_single_gate(2, x, false);
    const CVec before = s.get_state_vector();
    // Swapping sites 0 and 3 exchanges only those two entries of the ordering. The state vector
    // stays the same because it is read back through the map.
    s.swap_qubits_location(0, 3);
    EXPECT_EQ(s.qubit_ordering, (std::vector<size_t>{3, 1, 2, 0}));
    EXPECT_TRUE(chain_consistent(s));
    expect_vectors_near(s.get_state_vector(), before, 1e-12);
    // Moving the qubit at site 0 to site 2 shifts the qubits in between down by one: {3, 1, 2, 0}
    // becomes {1, 2, 3, 0}.
    s.change_qubits_location(0, 2);
    EXPECT_EQ(s.qubit_ordering, (std::vector<size_t>{1, 2, 3, 0}));
    expect_vectors_near(s.get_state_vector(), before, 1e-12);
    s.move_all_qubits_to_sorted_ordering();
    EXPECT_EQ(s.qubit_ordering, (std::vector<size_t>{0, 1, 2, 3}));
    expect_vectors_near(s.get_state_vector(), before, 1e-12);
}

TEST(QStateMPSGateTest, MovesPastTheChainAreRefusedAndChangeNothing)
{
    QStateMPS s = zeros(3);
    auto h = hadamard();
    s.apply_single_gate(0, h, false);
    auto m = cnot();
    s.apply_double_gate(0, 2, m, false);
    const CVec before = s.get_state_vector();
    const std::vector<size_t> ordering = s.qubit_ordering;
    // swap selects swap_qubits_location or change_qubits_location. The message names the first
    // index that lies outside the chain, and SIZE_MAX is printed as a full decimal number.
    const struct {
        bool swap;
        size_t a, b;
        const char* message;
    } cases[] = {
        {true, 0, 7, "swap_qubits_location: site 7 is outside the chain of 3 sites"},
        {true, 3, 0, "swap_qubits_location: site 3 is outside the chain of 3 sites"},
        {true, 5, 5, "swap_qubits_location: site 5 is outside the chain of 3 sites"},
        {false, 9, 0, "change_qubits_location: site 9 is outside the chain of 3 sites"},
        {false, 1, 3, "change_qubits_location: site 3 is outside the chain of 3 sites"},
        {false, SIZE_MAX, SIZE_MAX, "change_qubits_location: site 18446744073709551615 is outside the chain of 3 sites"},
    };
    for (const auto& c : cases) {
        testing::expect_throw_message<std::out_of_range>(
            [&] { c.swap ? s.swap_qubits_location(c.a, c.b) : s.change_qubits_location(c.a, c.b); }, c.message);
        EXPECT_EQ(s.qubit_ordering, ordering) << c.message;
        EXPECT_TRUE(chain_consistent(s));
        // A tolerance of 0.0 asks for bit-identical amplitudes, so a refused move may not touch
        // any tensor.
        expect_vectors_near(s.get_state_vector(), before, 0.0);
    }
    // The last site is still a valid end.
    s.swap_qubits_location(2, 0);
    s.change_qubits_location(0, 2);
    expect_vectors_near(s.get_state_vector(), before, 1e-12);
}

TEST(QStateMPSGateTest, CentralizeGathersAroundLowerMedian)
{
    QStateMPS s = zeros(7);
    std::vector<size_t> sorted, centralized;
    // The sorted qubits {0, 3, 6} are gathered around the lower median, qubit 3. It stays at site
    // 3, and qubits 0 and 6 are placed at sites 2 and 4.
    s.centralize_and_sort_qubits({6, 0, 3}, sorted, centralized);
    EXPECT_EQ(sorted, (std::vector<size_t>{0, 3, 6}));
    EXPECT_EQ(centralized, (std::vector<size_t>{2, 3, 4}));
    EXPECT_EQ(s.qubit_location[0], 2U);
    EXPECT_EQ(s.qubit_location[3], 3U);
    EXPECT_EQ(s.qubit_location[6], 4U);
    EXPECT_TRUE(chain_consistent(s));

    QStateMPS t = zeros(5);
    std::vector<size_t> values{4, 1}, target(2), order{0, 1, 2, 3, 4};
    // values {4, 1} are placed in list order at the right end, qubit 4 at site 3 and qubit 1 at
    // site 4. The order argument is rewritten to the new ordering, which must equal
    // qubit_ordering.
    t.move_qubits_to_right_end(values, target, order);
    EXPECT_EQ(target, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(order, (std::vector<size_t>{0, 2, 3, 4, 1}));
    EXPECT_EQ(t.qubit_ordering, order);
}

TEST(QStateMPSGateTest, DaggerAppliesConjugateTransposeAlsoWithControls)
{
    const std::vector<cd> s_gate{1, 0, 0, cd(0, 1)};
    QStateMPS a = zeros(2);
    auto h0 = hadamard(), h1 = hadamard();
    a.apply_single_gate(0, h0, false);
    a.apply_single_gate(1, h1, false);
    auto sg = s_gate;
    // After H on both qubits every amplitude is 0.5. S dagger multiplies the amplitudes with qubit
    // 0 set by -i, so index 1 becomes -0.5i.
    a.apply_single_gate(0, sg, true);
    const CVec v = a.get_state_vector();
    EXPECT_LT(std::abs(v[1] - cd(0, -0.5)), 1e-12);

    std::vector<size_t> controls{1};
    auto sc = s_gate;
    a.apply_single_gate_with_control(0, controls, sc, true);
    // The call appends the target to the caller's controls vector, so a vector that is reused
    // afterwards also carries the target.
    EXPECT_EQ(controls, (std::vector<size_t>{1, 0}));
    const CVec w = a.get_state_vector();
    // Index 3, where both the control and the target are set, picks up a second factor of -i.
    // Index 1 has the control clear and keeps -0.5i.
    EXPECT_LT(std::abs(w[3] - cd(-0.5, 0)), 1e-12); // -i * -i
    EXPECT_LT(std::abs(w[1] - cd(0, -0.5)), 1e-12);
}

TEST(QStateMPSGateTest, HeldAmplitudesBuildReversedChain)
{
    std::mt19937_64 rng(3);
    const size_t n = 4;
    CVec amps(16);
    std::normal_distribution<double> g;
    double norm = 0;
    for (auto& a : amps) {
        a = cd(g(rng), g(rng));
        norm += std::norm(a);
    }
    for (auto& a : amps)
        a /= std::sqrt(norm);
    QStateMPS s;
    // The true flag asks for the amplitudes to be checked, and they are normalized first so that
    // they pass. The three-argument call then builds the chain from the held amplitudes.
    s.init_state(0, amps, true);
    s.init_state(0, 0, n);
    for (size_t q = 0; q < n; ++q)
        EXPECT_EQ(s.qubit_location[q], n - 1 - q);
    EXPECT_TRUE(chain_consistent(s));
    expect_vectors_near(s.get_state_vector(), amps, 1e-12);
    // Held for every rebuild.
    auto x = pauli_x();
    s.apply_single_gate(0, x, false);
    // The call with no arguments rebuilds from the held amplitudes and discards the X gate applied
    // just before.
    s.init_state();
    expect_vectors_near(s.get_state_vector(), amps, 1e-12);
    s.move_all_qubits_to_sorted_ordering();
    EXPECT_EQ(s.qubit_ordering, (std::vector<size_t>{0, 1, 2, 3}));
    expect_vectors_near(s.get_state_vector(), amps, 1e-12);
}

TEST(QStateMPSGateTest, OneQubitChainFromHeldAmplitudes)
{
    QStateMPS s;
    s.init_state(0, {cd(0.6, 0), cd(0, 0.8)}, true);
    s.init_state(0, 0, 1);
    // A single site has no bond, so lambdas is empty. Each physical index k holds a 1x1 matrix
    // with amplitude k.
    ASSERT_EQ(s.site_tensors.size(), 1U);
    EXPECT_TRUE(s.lambdas.empty());
    ASSERT_EQ(s.site_tensors[0].data.size(), 2U);
    ASSERT_EQ(s.site_tensors[0].data[0].size(), 1);
    EXPECT_EQ(s.site_tensors[0].data[0](0, 0), cd(0.6, 0));
    EXPECT_EQ(s.site_tensors[0].data[1](0, 0), cd(0, 0.8));
    expect_vectors_near(s.get_state_vector(), {cd(0.6, 0), cd(0, 0.8)}, 1e-15);
    auto h = hadamard();
    s.apply_single_gate(0, h, false);
    // H maps (a, b) to kH·(a + b, a − b); with a = 0.6 and b = 0.8i this gives (0.6 + 0.8i)kH and
    // (0.6 − 0.8i)kH.
    expect_vectors_near(s.get_state_vector(), {cd(0.6 * kH, 0.8 * kH), cd(0.6 * kH, -0.8 * kH)}, 1e-15);
}

TEST(QStateMPSGateTest, InitialStateErrors)
{
    QStateMPS s;
    const CVec held{kH, kH};
    s.init_state(0, held, true);
    // A rejected state keeps the one held before.
    testing::expect_reported_throw<std::runtime_error>([&] { s.init_state(0, {1, 1}, true); }, "init_state",
                                                       "state error");
    EXPECT_EQ(s.held_init_state, held);
    // Without the check a norm of 2 is held unchanged.
    s.init_state(0, {1, 1, 1, 1}, false);
    EXPECT_EQ(s.held_init_state.size(), 4U);
    s.init_state(0, 0, 2);
    expect_vectors_near(s.get_state_vector(), {1, 1, 1, 1}, 1e-12);

    // The held state has 4 amplitudes but 3 qubits need 8. The failed build leaves qubits_num and
    // the chain as they were.
    testing::expect_reported_throw<std::runtime_error>(
        [&] { s.init_state(0, 0, 3); }, "init_state", "init_state: initial state size 4 does not match 3 qubits");
    EXPECT_EQ(s.qubits_num, 2U);
    expect_vectors_near(s.get_state_vector(), {1, 1, 1, 1}, 1e-12);

    // An empty state drops the held one.
    s.init_state(0, CVec{}, true);
    s.init_state();
    expect_vectors_near(s.get_state_vector(), basis(2, 0), 1e-15);
}

TEST(QStateMPSGateTest, FailedSplitsLeaveTheStateAsBefore)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QStateMPS s = zeros(4);
    auto h = hadamard();
    s.apply_single_gate(0, h, false);
    auto m = cnot();
    s.apply_double_gate(0, 2, m, false);
    // The copy keeps the full chain from before, so both the ordering and the amplitudes can be
    // compared exactly after each failure.
    const QStateMPS before = s;

    std::vector<cd> bad(16, 0.0);
    // A NaN entry makes the decomposition of the two-qubit gate fail.
    bad[0] = nan;
    testing::expect_reported_throw<std::runtime_error>([&] { s.apply_double_gate(1, 3, bad, false); },
                                                       "decompose", "svd  error");
    EXPECT_EQ(s.qubit_ordering, before.qubit_ordering);
    expect_vectors_near(s.get_state_vector(), before.get_state_vector(), 0.0);

    // An all-zero 8x8 gate on the scattered qubits {3, 0, 1} fails inside init_matrix_state. The
    // chain of 4 sites must still have its 3 bonds.
    std::vector<cd> bad8(64, 0.0);
    testing::expect_reported_throw<std::runtime_error>(
        [&] {
            std::vector<size_t> q{3, 0, 1};
            s.apply_gate(q, bad8, false);
        },
        "init_matrix_state", "svd error");
    EXPECT_EQ(s.qubit_ordering, before.qubit_ordering);
    EXPECT_EQ(s.lambdas.size(), 3U);
    expect_vectors_near(s.get_state_vector(), before.get_state_vector(), 0.0);

    // A 1x8 zero row describes three qubits, and the failed call must keep the 4-qubit state.
    MPSMatrix zero_row = MPSMatrix::Zero(1, 8);
    testing::expect_reported_throw<std::runtime_error>([&] { s.init_matrix_state(3, zero_row); },
                                                       "init_matrix_state", "svd error");
    EXPECT_EQ(s.qubits_num, 4U);
    expect_vectors_near(s.get_state_vector(), before.get_state_vector(), 0.0);
}

TEST(QStateMPSGateTest, PmeasureFollowsListOrder)
{
    QStateMPS s = zeros(3);
    auto x = pauli_x();
    s.apply_single_gate(2, x, false);
    std::vector<double> probs;
    // Listed qubit j is bit j of the outcome. Qubit 2 is 1 and qubit 0 is 0, so all the
    // probability is at outcome 1 out of 2^2 = 4.
    s.pmeasure({2, 0}, probs);
    ASSERT_EQ(probs.size(), 4U);
    EXPECT_NEAR(probs[1], 1.0, 1e-14);

    // A random state, qubits scattered along the chain: marginals by hand.
    std::mt19937_64 rng(11);
    QStateMPS r = zeros(5);
    CVec ref = basis(5, 0);
    // Gates on distant and reversed pairs scatter the qubits along the chain before the
    // measurement.
    for (auto q : std::vector<std::vector<size_t>>{{0, 4}, {3, 1}, {2, 0}, {4, 1}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        r.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    const std::vector<size_t> listed{3, 0, 4};
    r.pmeasure(listed, probs);
    std::vector<double> expected(8, 0.0);
    // Each dense amplitude adds its norm to the outcome built by copying bit listed[j] of i into
    // bit j.
    for (size_t i = 0; i < ref.size(); ++i) {
        size_t y = 0;
        for (size_t j = 0; j < listed.size(); ++j)
            y |= ((i >> listed[j]) & 1U) << j;
        expected[y] += std::norm(ref[i]);
    }
    for (size_t y = 0; y < 8; ++y)
        EXPECT_NEAR(probs[y], expected[y], 1e-12);
}

TEST(QStateMPSGateTest, ResetAndCopyChangeNothing)
{
    QStateMPS s = zeros(3);
    auto h = hadamard();
    s.apply_single_gate(1, h, false);
    const CVec v = s.get_state_vector();
    // For this state, reset(1) leaves every amplitude bit-identical.
    s.reset(1);
    expect_vectors_near(s.get_state_vector(), v, 0.0);
    s.init_state(s);
    expect_vectors_near(s.get_state_vector(), v, 0.0);
    QStateMPS c;
    c.held_init_state = {1, 0};
    // Copying the chain from s leaves c's own two held amplitudes in place.
    c.init_state(s);
    EXPECT_EQ(c.held_init_state.size(), 2U);
    expect_vectors_near(c.get_state_vector(), v, 0.0);
    const MPSMatrix m = MPSMatrix::Constant(2, 2, 2.0);
    // The matrix is all 2.0 and the bond values are (1, 3), so entry (1, 1) is scaled by bond
    // value 1: 2 · 3 = 6.
    const MPSMatrix scaled = QStateMPS::mul_v_by_s(m, (MPSBondValues(2) << 1.0, 3.0).finished());
    EXPECT_EQ(scaled(1, 1), cd(6.0));
}

} // namespace
} // namespace Korvex3
