// The amplitude store itself: initial states and restarts, measurement with
// collapse (statistics under fixed seeds), outcome distributions, index
// insertion, phase members and the unitary accumulation used by gate fusion.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

// Drives QStateCPU as a plain amplitude store. The tests cover loading, holding and restarting an
// initial state, and input checks that reject bad data without side effects. They also cover
// measurement with collapse under seeded or forced random draws, marginal distributions from
// pmeasure, and the bit-insertion helper _insert. The U1 and P phase members are tested, along
// with the row-major identity layout that gate fusion multiplies into. Measurement tests seed the
// calling thread's simulator_random_engine first so counts repeat from run to run, and the forced
// all-zero engine is reseeded afterwards so later tests on the thread start from a normal state.
// Float results are widened to complex doubles for comparison, and the fusion test reads its block
// back as a matrix.
template <class T>
std::vector<cd> widened(QStateCPU<T>& store)
{
    // Widening float to double is exact, so float results can be compared for equality with cd
    // vectors.
    std::vector<cd> out;
    for (const auto& a : store.current_state())
        out.emplace_back(a.real(), a.imag());
    return out;
}

/// Puts the calling thread's engine in the all-zero state (with a zero position
/// for readers that take one), whose next outputs are 0.
void zero_engine()
{
    // Operator>> fills the engine from these zeros; the assert below stops the test if the stream
    // ran short and the read failed.
    std::ostringstream text;
    for (int i = 0; i < 313; ++i)
        text << "0 ";
    std::istringstream in(text.str());
    in >> simulator_random_engine();
    ASSERT_FALSE(in.fail());
}

} // namespace

// ---- initial states -----------------------------------------------------------------

TEST(QStateCPUStore, LoadsAndRestartsFromAHeldState)
{
    QStateCPU<double> store;
    // The third argument turns on the length and norm checks; the state is also held for later
    // restarts.
    store.init_state(2, {0.6, 0.0, 0.0, 0.8}, true);
    EXPECT_TRUE(store.is_init_state());
    EXPECT_EQ(store.init_state_qubits_num(), 2u);
    Flat x = {0.0, 1.0, 1.0, 0.0};
    store.apply_single_gate(0, x, false, GateType::X);
    // With no arguments the store restarts from the held amplitudes, undoing the X gate.
    store.init_state();
    EXPECT_EQ(store.current_state(), (std::vector<cd>{0.6, 0.0, 0.0, 0.8}));

    // Once holding is off, a restart gives |00> and the held qubit count drops to 0.
    store.disable_holding_init_state();
    store.init_state();
    EXPECT_EQ(store.current_state(), (std::vector<cd>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(store.init_state_qubits_num(), 0u);
}

TEST(QStateCPUStore, EmptyStateGivesGroundStateAndDropsTheHeldOne)
{
    QStateCPU<float> store;
    store.init_state(1, {0.0, 1.0}, true);
    // An empty amplitude list yields the ground state of the given width and discards the
    // previously held state.
    store.init_state(3, {}, true);
    EXPECT_FALSE(store.is_init_state());
    EXPECT_EQ(store.qubits_num(), 3u);
    std::vector<cd> expected(8, 0.0);
    expected[0] = 1.0;
    EXPECT_EQ(widened(store), expected);
}

TEST(QStateCPUStore, RejectedInitialStateChangesNothing)
{
    struct Case { const char* name; size_t n; std::vector<cd> state; bool check; const char* message; };
    // Two-qubit cases need four amplitudes; the second row shows the length check still runs with
    // the check flag false.
    const Case cases[] = {
        {"three amplitudes for two qubits", 2, {1.0, 0.0, 0.0}, true, "Error: init_state size."},
        {"length check runs without the norm check", 2, {1.0, 0.0}, false, "Error: init_state size."},
        {"norm 2", 2, {1.0, 1.0, 0.0, 0.0}, true, "Error: init_state state."},
        {"not a number", 1, {std::nan(""), 0.0}, true, "Error: init_state state."},
    };
    for (const auto& c : cases) {
        QStateCPU<double> store;
        // A valid held state is loaded first so that any partial change from the rejected call
        // would be visible.
        store.init_state(1, {0.0, 1.0}, true);
        expect_throw_message<std::runtime_error>([&] { store.init_state(c.n, c.state, c.check); }, c.message);
        EXPECT_EQ(store.qubits_num(), 1u) << c.name;
        EXPECT_TRUE(store.is_init_state()) << c.name;
        EXPECT_EQ(store.current_state(), (std::vector<cd>{0.0, 1.0})) << c.name;
        // Restarting shows the held copy, not just the live amplitudes, survived the failed call.
        store.init_state();
        EXPECT_EQ(store.current_state(), (std::vector<cd>{0.0, 1.0})) << c.name << ": the held state is the old one";
    }

    QStateCPU<double> unchecked;
    // With the check off, a state of squared norm 2 is taken as is.
    unchecked.init_state(2, {1.0, 1.0, 0.0, 0.0}, false);
    EXPECT_EQ(unchecked.current_state(), (std::vector<cd>{1.0, 1.0, 0.0, 0.0}));
}

TEST(QStateCPUStore, RestartAgainstTheCount)
{
    QStateCPU<double> store;
    store.init_state(2, {0.0, 1.0, 0.0, 0.0}, true);
    // A count above the held state's two qubits makes the restart throw.
    store.set_qubits_num(3);
    expect_reported_throw<std::runtime_error>([&] { store.init_state(); }, "init_state",
                                              "init_state qubits num error.");
    // A smaller count does not throw; the restart sets the count back to the held state's 2.
    store.set_qubits_num(1);
    store.init_state();
    EXPECT_EQ(store.qubits_num(), 2u);
    EXPECT_EQ(store.current_state(), (std::vector<cd>{0.0, 1.0, 0.0, 0.0}));
}

TEST(QStateCPUStore, VerifyState)
{
    QStateCPU<double> store;
    // 0.36 + 0.64 sums to 1, so a purely imaginary amplitude passes.
    store._verify_state({0.6, cd(0.0, 0.8)});
    // 0.36 + 0.36 = 0.72 fails the norm check.
    expect_throw_message<std::runtime_error>([&] { store._verify_state({0.6, 0.6}); }, "Error: init_state state.");
}

TEST(QStateCPUStore, StateVectorAndConversions)
{
    QStateCPU<double> store;
    store.init_state(1, {0.6, 0.8}, true);
    // For a double store the amplitudes are handed out, leaving current_state empty while
    // qubits_num stays 1; a restart refills it.
    EXPECT_EQ(store.get_state_vector(), (std::vector<cd>{0.6, 0.8}));
    EXPECT_TRUE(store.current_state().empty());
    EXPECT_EQ(store.qubits_num(), 1u);
    store.init_state();
    EXPECT_EQ(store.current_state().size(), 2u);

    QStateCPU<float> single;
    single.init_state(1, {0.6, 0.8}, true);
    const auto widened_state = single.get_state_vector();
    // The float store returns a widened copy, so the first value is 0.6 rounded to float and not
    // 0.6 itself.
    EXPECT_EQ(widened_state[0], cd(static_cast<float>(0.6), 0.0));
    EXPECT_EQ(single.current_state().size(), 2u);  // the float store keeps its amplitudes
    const auto narrowed = single.convert({cd(0.1, 0.2)});
    EXPECT_EQ(narrowed[0], std::complex<float>(0.1f, 0.2f));
    // A one-qubit store reports a single thread even when 8 are offered.
    EXPECT_EQ(single._omp_thread_num(8), 1u);
}

// ---- measurement -----------------------------------------------------------------------

TEST(QStateCPUStore, MeasurementFrequenciesAndCollapse)
{
    // Qubit 1 reads 1 with probability 0.3.
    const double a = std::sqrt(0.7 / 2), b = std::sqrt(0.3 / 2);
    // Qubit 1 is bit 1, so outcome 1 keeps indices 2 and 3 with weight 2b^2 = 0.3. After collapse
    // each survivor divides by sqrt(0.3), giving 1/sqrt(2) as expected below.
    const std::vector<cd> psi = {a, a, b, cd(0.0, b)};
    simulator_random_engine().seed(20261212);
    int ones = 0;
    // At 4000 shots the bound below is 5 * sqrt(0.3 * 0.7 / 4000), about 0.036.
    constexpr int kShots = 4000;
    for (int s = 0; s < kShots; ++s) {
        // A fresh store for every shot, because the previous shot collapsed its state.
        QStateCPU<double> store;
        store.init_state(2, psi, true);
        const bool one = store.apply_measure(1);
        ones += one;
        const auto& st = store.current_state();
        const std::vector<cd> expected =
            one ? std::vector<cd>{0.0, 0.0, 1.0 / std::sqrt(2.0), cd(0.0, 1.0 / std::sqrt(2.0))}
                : std::vector<cd>{1.0 / std::sqrt(2.0), 1.0 / std::sqrt(2.0), 0.0, 0.0};
        ASSERT_LT(max_distance(st, Eigen::Map<const Eigen::VectorXcd>(expected.data(), 4)), 1e-15);
    }
    // Five standard deviations of a binomial count.
    EXPECT_NEAR(static_cast<double>(ones) / kShots, 0.3, 5 * std::sqrt(0.21 / kShots));
}

TEST(QStateCPUStore, FloatMeasurementFrequencies)
{
    simulator_random_engine().seed(77);
    // Outcome 1 has probability 0.75, so the bound is 5 * sqrt(0.1875 / 4000), about 0.034.
    const std::vector<cd> psi = {std::sqrt(0.25), std::sqrt(0.75)};
    int ones = 0;
    constexpr int kShots = 4000;
    for (int s = 0; s < kShots; ++s) {
        QStateCPU<float> store;
        store.init_state(1, psi, true);
        ones += store.apply_measure(0);
    }
    EXPECT_NEAR(static_cast<double>(ones) / kShots, 0.75, 5 * std::sqrt(0.75 * 0.25 / kShots));
}

TEST(QStateCPUStore, CertainOutcomesAreNeverSwapped)
{
    QStateCPU<double> ground;
    ground.init_state(1, {}, true);
    // Fifty draws on |0> must all read 0 and leave the state exactly as it was.
    for (int s = 0; s < 50; ++s)
        EXPECT_FALSE(ground.apply_measure(0));
    EXPECT_EQ(ground.current_state(), (std::vector<cd>{1.0, 0.0}));

    // A draw of exactly 0 must not pick the outcome of probability 0.
    zero_engine();
    // Confirms the forced engine really yields 0.0; that draw is used up, so the engine is zeroed
    // again before measuring.
    ASSERT_EQ(simulator_uniform(), 0.0);
    zero_engine();
    QStateCPU<double> excited;
    excited.init_state(1, {0.0, cd(0.0, 1.0)}, true);
    // The only outcome with weight is 1, and collapse keeps the phase i with magnitude 1 exactly.
    EXPECT_TRUE(excited.apply_measure(0));
    EXPECT_EQ(excited.current_state(), (std::vector<cd>{0.0, cd(0.0, 1.0)}));
    // Reseeded so the all-zero engine does not leak into later tests on this thread.
    simulator_random_engine().seed(1);
}

TEST(QStateCPUStore, MeasureListAndReset)
{
    QStateCPU<double> store;
    // Index 5 has bits 0 and 2 set.
    store.init_state(3, {0, 0, 0, 0, 0, 1, 0, 0}, true);  // |101>
    // Results come back in list order: qubit 2, then qubit 1, then qubit 0.
    EXPECT_EQ(store.apply_measure(std::vector<size_t>{2, 1, 0}), (std::vector<uint64_t>{1, 0, 1}));
    EXPECT_TRUE(store.apply_measure(std::vector<size_t>{}).empty());

    // Qubit 0 read 1, so reset reports true and clears it, moving the amplitude from index 5 to 4.
    EXPECT_TRUE(store.reset(0));
    std::vector<cd> expected(8, 0.0);
    expected[4] = 1.0;
    EXPECT_EQ(store.current_state(), expected);
    // Qubit 1 already reads 0: false, and the state is unchanged.
    EXPECT_FALSE(store.reset(1));
    EXPECT_EQ(store.current_state(), expected);
}

TEST(QStateCPUStore, OutcomeDistributions)
{
    QStateCPU<double> store;
    store.init_state(2, {0.0, 1.0, 0.0, 0.0}, true);  // qubit 0 is 1
    std::vector<double> probs;
    std::vector<size_t> qubits = {1, 0};
    // The first listed qubit is bit 0 of the outcome index. Qubit 1 reads 0 and qubit 0 reads 1,
    // so all weight lands on index 2, binary 10.
    store.pmeasure(qubits, probs);
    EXPECT_EQ(probs, (std::vector<double>{0, 0, 1, 0}));
    // A second call adds to probs instead of clearing it, giving 2, and leaves the caller's qubit
    // list unsorted.
    store.pmeasure(qubits, probs);
    EXPECT_EQ(probs, (std::vector<double>{0, 0, 2, 0}));
    EXPECT_EQ(qubits, (std::vector<size_t>{1, 0}));

    std::vector<size_t> none;
    std::vector<double> total;
    // No qubits gives one outcome holding the total probability.
    store.pmeasure(none, total);
    EXPECT_EQ(total, (std::vector<double>{1.0}));

    // A random state against sums taken by hand from the reference vector.
    const Eigen::VectorXcd psi = random_state(4, 5);
    QStateCPU<float> single;
    single.init_state(4, to_std(psi), true);
    std::vector<size_t> pick = {3, 1};
    std::vector<double> got;
    single.pmeasure(pick, got);
    std::vector<double> want(4, 0.0);
    for (Eigen::Index i = 0; i < psi.size(); ++i)
        want[((i >> 3) & 1) | (((i >> 1) & 1) << 1)] += std::norm(psi(i));
    for (size_t d = 0; d < 4; ++d)
        EXPECT_NEAR(got[d], want[d], 1e-6);
}

// ---- index insertion ---------------------------------------------------------------

TEST(QStateCPUStore, IndexInsertion)
{
    using S = QStateCPU<double>;
    // 5 is 101; a zero inserted at bit 1 keeps the low bit and shifts 10 up to 100, giving 1001 =
    // 9.
    EXPECT_EQ(S::_insert(5, 1), 9);
    // The positions' order does not change the result.
    EXPECT_EQ(S::_insert(7, 2, 0), S::_insert(7, 0, 2));
    EXPECT_EQ(S::_insert(0, 0, 1, 2), 0);
    // Zeros at 0, 1 and 2 push the single set bit up to bit 3.
    EXPECT_EQ(S::_insert(1, 0, 1, 2), 8);
    EXPECT_EQ(S::_insert(3, 0, 2, 4, 5), 0b1010);  // the two bits of 3 land on the free positions 1 and 3
    EXPECT_EQ(S::_insert(1, 0, 1, 2, 3, 4), 32);

    // The list form sorts the caller's list in place.
    std::vector<size_t> list = {4, 0, 2};
    EXPECT_EQ(S::_insert(3, list), S::_insert(3, 0, 2, 4));
    EXPECT_EQ(list, (std::vector<size_t>{0, 2, 4}));
    // 64-bit: registers above 31 qubits keep their high bits.
    std::vector<size_t> high = {40};
    // Bit 40 becomes bit 41, so the arithmetic stays 64-bit.
    EXPECT_EQ(S::_insert(int64_t{1} << 40, high), int64_t{1} << 41);
    std::vector<size_t> ascending = {1, 3, 5};
    // Matches the two-position form on 1 and 3, so with a count of 2 the entry 5 takes no part.
    EXPECT_EQ(S::_insert(ascending, 2, 0b111), S::_insert(0b111, 1, 3));

    // Counting 0 .. 2^(n-k) - 1 visits exactly the indices with zeros at the positions, in order.
    std::vector<int64_t> visited;
    // Eight values because two of five bits are fixed at zero: 0, 1, 4, 5, 16, 17, 20, 21.
    for (int64_t i = 0; i < 8; ++i)
        visited.push_back(S::_insert(i, 1, 3));
    std::vector<int64_t> expected;
    for (int64_t i = 0; i < 32; ++i)
        if ((i & 0b1010) == 0)
            expected.push_back(i);
    EXPECT_EQ(visited, expected);
}

// ---- phase members -----------------------------------------------------------------

TEST(QStateCPUStore, PhaseMembers)
{
    const double s = 1.0 / std::sqrt(2.0);
    for (bool dagger : {false, true}) {
        QStateCPU<double> store;
        store.init_state(2, {0.5, 0.5, 0.5, 0.5}, true);
        // U1 on qubit 1 multiplies indices 2 and 3 by exp(0.3i), or by its conjugate when dagger
        // is set.
        store.U1(1, 0.3, dagger);
        const cd e = std::exp(cd(0.0, dagger ? -0.3 : 0.3));
        EXPECT_LT(max_distance(store.current_state(),
                               Eigen::Vector4cd(cd(0.5), cd(0.5), 0.5 * e, 0.5 * e)),
                  1e-15);
        QStateCPU<double> other;
        other.init_state(1, {s, s}, true);
        other.P(0, 0.3, dagger);
        EXPECT_LT(std::abs(other.current_state()[1] - s * e), 1e-15);
    }
    QStateCPU<double> store;
    store.init_state(1, {0.6, 0.8}, true);
    Flat m = {cd(9.0, 9.0), 0.0, 0.0, cd(0.0, 1.0)};  // f[0] is never read
    // With dagger set, m[3] is conjugated in place to -i, and amplitude 1 is multiplied by it: 0.8
    // becomes -0.8i.
    store._U1(0, m, true);
    EXPECT_EQ(m[3], cd(0.0, -1.0));
    EXPECT_EQ(store.current_state(), (std::vector<cd>{0.6, cd(0.0, -0.8)}));
}

// ---- unitary accumulation --------------------------------------------------------------

TEST(QStateCPUStore, MatrixStateIsTheIdentityInRowMajorLayout)
{
    QStateCPU<double> store;
    // Four qubits hold a 4x4 identity in row-major order, ones at r*4+r.
    store.init_matrix_state(4, {});
    std::vector<cd> expected(16, 0.0);
    for (size_t k : {0, 5, 10, 15})
        expected[k] = 1.0;
    EXPECT_EQ(store.current_state(), expected);
    store.init_matrix_state(3, {});
    expected.assign(8, 0.0);
    // For three qubits the eight amplitudes have ones only at 0 and 3.
    expected[0] = expected[3] = 1.0;
    EXPECT_EQ(store.current_state(), expected);
    // A non-empty second argument leaves both the amplitudes and the qubit count as they were.
    store.init_matrix_state(2, {1.0});
    EXPECT_EQ(store.current_state(), expected);
    EXPECT_EQ(store.qubits_num(), 3u);
}

TEST(QStateCPUStore, SingleFusionOnTheIdentityGivesTheMatrix)
{
    QStateCPU<double> store;
    store.init_matrix_state(2, {});
    Flat m = {cd(1, 2), cd(3, 4), cd(5, 6), cd(7, 8)};
    // On a 2x2 identity, multiplying by m on the right yields m itself.
    store.single_qubit_gate_fusion(0, m);
    EXPECT_EQ(store.current_state(), m);
}

namespace {

/// The accumulated k-qubit block matrix of a store in the row-major layout.
Eigen::MatrixXcd accumulated(QStateCPU<double>& store, Eigen::Index d)
{
    // On a double store this empties the store's own amplitudes, so the store is not used
    // afterwards.
    const auto v = store.get_state_vector();
    Eigen::MatrixXcd u(d, d);
    for (Eigen::Index r = 0; r < d; ++r)
        for (Eigen::Index c = 0; c < d; ++c)
            u(r, c) = v[static_cast<size_t>(r * d + c)];
    return u;
}

} // namespace

TEST(QStateCPUStore, FusionAccumulatesTheProductOfTheBlock)
{
    // Three-qubit block: the fusion members multiply from the right by the
    // gate's matrix; the state kernels act on the column bits, which right-
    // multiplies by the transpose.
    const Eigen::MatrixXcd a = random_unitary(2, 1);
    const Eigen::MatrixXcd b = random_unitary(4, 2);
    const Eigen::MatrixXcd c = random_unitary(4, 3);
    const Eigen::MatrixXcd d = random_unitary(8, 4);
    const Eigen::MatrixXcd x = pauli_matrix('X');

    QStateCPU<double> store;
    // Six qubits give an 8x8 block: 64 amplitudes, row r at offset 8r.
    store.init_matrix_state(6, {});
    Flat fa = to_flat(a), fb = to_flat(b), fc = to_flat(c), fd = to_flat(d), fx = to_flat(x);
    store.single_qubit_gate_fusion(1, fa);
    store.triple_qubit_gate_fusion(2, 0, fb);   // the smaller qubit is local bit 0
    store.double_qubit_gate_fusion(2, 1, fc);   // the given order: qubit 2 is local bit 0
    // Left empty: the CNOT gate type supplies the matrix, written out below as cnot_own.
    Flat cnot;
    store.apply_double_gate(0, 2, cnot, false, GateType::CNOT);
    store.apply_single_gate(1, fx, false, GateType::X);
    std::vector<size_t> all = {2, 0, 1};
    store.apply_gate(all, fd, false);

    // Swaps local states 2 and 3. With qubit 2 as local bit 0 in the expand call below, qubit 0
    // controls and qubit 2 flips, matching apply_double_gate(0, 2).
    const Eigen::MatrixXcd cnot_own = to_matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});
    // The factors follow the call order left to right: fusion calls enter as given and the kernel
    // calls as transposes.
    const Eigen::MatrixXcd expected = expand(a, {1}, {}, 3) * expand(b, {0, 2}, {}, 3) *
                                      expand(c, {2, 1}, {}, 3) * expand(cnot_own, {2, 0}, {}, 3).transpose() *
                                      expand(x, {1}, {}, 3).transpose() * expand(d, {0, 1, 2}, {}, 3).transpose();
    EXPECT_LT((accumulated(store, 8) - expected).cwiseAbs().maxCoeff(), 1e-13);
}
