// Gates given by a matrix on one to six targets, with and without controls,
// against the dense reference; the squared norm used for Kraus choices; the
// dagger helper and the vectorised-kernel slot.

#include "Core/QuantumMachine/CPUQVM/CPUSupportAvx2.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

// Checks the gate kernels that take a flat matrix on one to six targets, with or without controls,
// against the dense reference from expand. The check runs for double and float stores and for both
// dagger settings. For each table case a seeded random unitary and random six-qubit state are
// drawn. The caller's target list and matrix are then inspected, because apply_gate sorts the list
// in place and must leave the matrix as given. Later tests cover these cases: accumulation mode
// transposing the caller's matrix; a control that is also a target; rejection that leaves state
// and inputs untouched; get_expectation_value as a squared norm; dagger_square_matrix; and
// vectorised entry points that only throw.
struct MatrixGateCase {
    const char* name;
    std::vector<size_t> targets;   // as given, in any order
    std::vector<size_t> controls;
};

// Every index lies below kMultiQubitRegister and no control repeats a target, so expand builds a
// valid controlled unitary for each row; target counts run from 1 to 6 to reach every kernel
// width.
const MatrixGateCase kMatrixCases[] = {
    {"1 target, general path", {3}, {}},
    {"2 targets given descending, general path", {4, 1}, {}},
    {"2 targets under 2 controls", {2, 0}, {5, 3}},
    {"3 targets out of order", {2, 0, 1}, {}},
    {"3 targets under 1 control", {0, 4, 2}, {3}},
    {"4 targets descending without controls", {3, 2, 1, 0}, {}},
    {"4 targets descending under control 4", {3, 2, 1, 0}, {4}},
    {"5 targets scattered", {5, 0, 3, 1, 4}, {}},
    {"5 targets under 1 control", {4, 3, 1, 0, 5}, {2}},
    {"6 targets, the whole register", {5, 4, 3, 2, 1, 0}, {}},
};

// Six qubits is the largest target count in the table, so the last case covers the whole register.
constexpr size_t kMultiQubitRegister = 6;

template <class T>
void run_matrix_table(double tolerance)
{
    // Pre-incremented before every draw, so u and psi never share a seed: 10 cases, 2 dagger
    // settings and 2 draws use seeds 901 to 940.
    unsigned seed = 900;
    for (const auto& c : kMatrixCases) {
        for (bool dagger : {false, true}) {
            // Matrix side 2^k, e.g. 3 targets give an 8x8 unitary, 64 flat entries.
            const auto d = Eigen::Index{1} << c.targets.size();
            const Eigen::MatrixXcd u = random_unitary(d, ++seed);
            const Eigen::VectorXcd psi = random_state(kMultiQubitRegister, ++seed);
            QStateCPU<T> store;
            store.init_state(kMultiQubitRegister, to_std(psi), true);
            // Copied because the kernels sort the list they are given, which is checked below.
            std::vector<size_t> targets = c.targets;
            Flat f = to_flat(u);
            // Without controls the call goes to apply_gate; otherwise apply_control_gate takes the
            // control list as written, e.g. {5, 3}.
            if (c.controls.empty())
                store.apply_gate(targets, f, dagger);
            else
                store.apply_control_gate(targets, c.controls, f, dagger);

            // The sorted copy serves twice: as the order the caller's list must end in, and as the
            // bit order given to expand.
            std::vector<size_t> sorted = c.targets;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(targets, sorted) << c.name << ": the caller's list is sorted";
            // Even with dagger set, f must compare equal to the original, so the adjoint is never
            // written back into the caller's matrix.
            EXPECT_EQ(f, to_flat(u)) << c.name << ": the dagger works on a private copy";
            // Every path reads the matrix with the smallest target as local bit 0.
            const Eigen::MatrixXcd applied = dagger ? Eigen::MatrixXcd(u.adjoint()) : u;
            const Eigen::VectorXcd expected = expand(applied, sorted, c.controls, kMultiQubitRegister) * psi;
            // Each case reports its name and dagger flag so a failure identifies the row.
            EXPECT_LT(max_distance(store.current_state(), expected), tolerance) << c.name << " dagger=" << dagger;
        }
    }
}

} // namespace

TEST(QStateCPUMatrixGates, MatchDenseReferenceDouble) { run_matrix_table<double>(1e-12); }
// A float store rounds each amplitude to about seven digits, hence a bound near 5e-6 instead of
// 1e-12.
TEST(QStateCPUMatrixGates, MatchDenseReferenceFloat) { run_matrix_table<float>(5e-6); }

// U adjoint times U is the identity, so the state must return to psi within 1e-14; reusing f for
// the second call relies on the first leaving it unchanged.
TEST(QStateCPUMatrixGates, DaggerThenPlainRestoresTheState)
{
    const Eigen::VectorXcd psi = random_state(4, 41);
    const Flat u = to_flat(random_unitary(8, 42));
    QStateCPU<double> store;
    store.init_state(4, to_std(psi), true);
    std::vector<size_t> targets = {0, 2, 3};
    Flat f = u;
    store.apply_gate(targets, f, true);
    store.apply_gate(targets, f, false);
    EXPECT_LT(max_distance(store.current_state(), psi), 1e-14);
}

TEST(QStateCPUMatrixGates, ControlledCyclicShiftChangesOnlyControlledAmplitudes)
{
    // Row-major permutation with a one at (r, r+7 mod 8): output r reads input r-1, so |7> goes to
    // |0> and |2> to |3>.
    Flat shift(64, 0.0);
    for (size_t r = 0; r < 8; ++r)
        shift[r * 8 + (r + 7) % 8] = 1.0;  // |c> -> |c+1 mod 8>
    // Amplitudes 0 to 15 are not normalised, so init_state is called with its check off.
    std::vector<cd> start(16);
    for (size_t i = 0; i < 16; ++i)
        start[i] = cd(static_cast<double>(i), 0.0);
    QStateCPU<double> store;
    store.init_state(4, start, false);
    std::vector<size_t> targets = {0, 1, 2};
    // Control qubit 3 is the top bit, so only indices 8 to 15 are permuted and 0 to 7 keep their
    // values.
    store.apply_control_gate(targets, {3}, shift, false);
    std::vector<cd> expected = start;
    // Controlled amplitude c moves to c+1 mod 8 in the upper half, e.g. start[15] ends at index 8;
    // exact equality holds because the matrix entries are only 0 and 1.
    for (size_t c = 0; c < 8; ++c)
        expected[8 + (c + 1) % 8] = start[8 + c];
    EXPECT_EQ(store.current_state(), expected);
}

TEST(QStateCPUMatrixGates, AccumulationFlagTransposesTheCallersMatrix)
{
    const Eigen::MatrixXcd u = random_unitary(8, 51);
    const Eigen::VectorXcd psi = random_state(3, 52);
    QStateCPU<double> store;
    store.init_state(3, to_std(psi), true);
    // With accumulation on, apply_gate transposes the caller's matrix in place and applies that
    // transpose.
    store.is_calc_unitary(true);
    // Given unsorted, but sorted to {0, 1, 2}, which is why expand below takes the ascending list.
    std::vector<size_t> targets = {1, 0, 2};
    Flat f = to_flat(u);
    store.apply_gate(targets, f, false);
    EXPECT_EQ(f, to_flat(u.transpose()));
    EXPECT_LT(max_distance(store.current_state(), expand(u.transpose(), {0, 1, 2}, {}, 3) * psi), 1e-13);
}

TEST(QStateCPUMatrixGates, ControlThatIsATargetChangesNothing)
{
    const Eigen::VectorXcd psi = random_state(4, 61);
    QStateCPU<double> store;
    store.init_state(4, to_std(psi), true);
    std::vector<size_t> targets = {0, 1, 2};
    Flat f = to_flat(random_unitary(8, 62));
    // Control 1 is also a target, so the call must leave psi bit for bit, hence the exact 0.0
    // comparison.
    store.apply_control_gate(targets, {1}, f, false);
    EXPECT_EQ(max_distance(store.current_state(), psi), 0.0);
}

TEST(QStateCPUMatrixGates, InvalidArgumentsAreRejectedBeforeAnyChange)
{
    const Eigen::VectorXcd psi = random_state(3, 71);
    QStateCPU<double> store;
    store.init_state(3, to_std(psi), true);
    // Accumulation is on so that any transpose reaching f before a throw would show in the check
    // on f below.
    store.is_calc_unitary(true);
    const Flat u = to_flat(random_unitary(8, 72));

    std::vector<size_t> repeated = {0, 1, 1};
    Flat f = u;
    expect_reported_throw<std::runtime_error>([&] { store.apply_gate(repeated, f, false); }, "apply_gate",
                                              "Repeated qubit positions found.");
    // Index 3 is outside a three-qubit register.
    std::vector<size_t> beyond = {0, 1, 3};
    expect_reported_throw<std::runtime_error>([&] { store.apply_gate(beyond, f, false); }, "apply_gate",
                                              "qubit index out of range.");
    std::vector<size_t> none;
    expect_reported_throw<std::runtime_error>([&] { store.apply_gate(none, f, false); }, "apply_gate",
                                              "gate.qubits_num() == 0.");
    std::vector<size_t> three = {0, 1, 2};
    // 16 entries where 3 targets need 64.
    Flat short_matrix(16, 1.0);
    expect_throw_message<std::runtime_error>([&] { store.apply_gate(three, short_matrix, false); },
                                             "apply_gate requires a 8x8 matrix (64 elements)");
    std::vector<size_t> two = {0, 1};
    // The three-qubit kernel, called directly, checks its own target count.
    expect_reported_throw<std::runtime_error>([&] { store._three_qubit_gate(two, f, false, {}); },
                                              "_three_qubit_gate", "target qubits number error.");
    // None of the rejected calls may transpose f, sort the repeated list or touch the amplitudes.
    EXPECT_EQ(f, u);
    EXPECT_EQ(repeated, (std::vector<size_t>{0, 1, 1}));
    EXPECT_EQ(max_distance(store.current_state(), psi), 0.0);
}

// ---- squared norm of a matrix applied to the state ----------------------------------

TEST(QStateCPUMatrixGates, ExpectationValueIsTheNormOfTheTransposeApplied)
{
    const Eigen::VectorXcd psi = random_state(4, 81);
    // Random complex entries, not a unitary, so the squared norm is generally not 1 and shows
    // whether the transpose was used.
    const Eigen::MatrixXcd k1 = Eigen::MatrixXcd::Random(2, 2);
    const Eigen::MatrixXcd k2 = Eigen::MatrixXcd::Random(4, 4);
    struct Case { std::vector<size_t> qubits; Eigen::MatrixXcd matrix; std::vector<size_t> local; };
    // Each case lists the qubits passed in and the ascending order used to build the reference.
    const Case cases[] = {
        {{2}, k1, {2}},
        {{1, 3}, k2, {1, 3}},
        {{3, 1}, k2, {1, 3}},  // read with the smaller qubit as local bit 0 either way
    };
    for (const auto& c : cases) {
        for (bool accumulate : {false, true}) {
            QStateCPU<double> store;
            store.init_state(4, to_std(psi), true);
            store.is_calc_unitary(accumulate);
            Flat f = to_flat(c.matrix);
            const double value = store.get_expectation_value(c.qubits, f);
            // With accumulation on, the kernels transpose once more.
            const Eigen::MatrixXcd a = accumulate ? c.matrix : Eigen::MatrixXcd(c.matrix.transpose());
            const double expected = (expand(a, c.local, {}, 4) * psi).squaredNorm();
            EXPECT_NEAR(value, expected, 1e-12);
            // The call only reads: both the matrix and the state come back unchanged.
            EXPECT_EQ(f, to_flat(c.matrix));
            EXPECT_EQ(max_distance(store.current_state(), psi), 0.0);
        }
    }

    QStateCPU<float> single;
    single.init_state(4, to_std(psi), true);
    Flat f = to_flat(k2);
    // Float store on qubits {0, 2}, tolerance widened to 1e-5.
    EXPECT_NEAR(single.get_expectation_value({0, 2}, f), (expand(k2.transpose(), {0, 2}, {}, 4) * psi).squaredNorm(),
                1e-5);
}

TEST(QStateCPUMatrixGates, ExpectationValueSmallCases)
{
    const double s = 1.0 / std::sqrt(2.0);
    QStateCPU<double> plus;
    // Equal superposition; the projector on |1> is its own transpose and keeps half the weight,
    // 0.5.
    plus.init_state(1, {s, s}, true);
    Flat proj1 = {0.0, 0.0, 0.0, 1.0};
    EXPECT_NEAR(plus.get_expectation_value({0}, proj1), 0.5, 1e-15);

    QStateCPU<double> zero;
    zero.init_state(1, {}, true);
    // Row-major |0><1|; its transpose |1><0| maps the ground state to |1>, giving exactly 1, while
    // lower's transpose sends |0> to zero.
    Flat raise = {0.0, 1.0, 0.0, 0.0};   // its transpose maps |0> to |1>
    Flat lower = {0.0, 0.0, 1.0, 0.0};
    EXPECT_EQ(zero.get_expectation_value({0}, raise), 1.0);
    EXPECT_EQ(zero.get_expectation_value({0}, lower), 0.0);

    Flat m(64, 1.0);
    // Three qubits on a one-qubit store.
    expect_reported_throw<std::runtime_error>([&] { zero.get_expectation_value({0, 1, 2}, m); },
                                              "get_expectation_value", "get_expectation_value error");
}

TEST(QStateCPUMatrixGates, DaggerSquareMatrix)
{
    Flat m = {cd(1, 1), cd(2, 2), cd(3, 3), cd(4, 4)};
    // Conjugates every entry and swaps the off-diagonal pair: (2+2i) and (3+3i) trade places as
    // 2-2i and 3-3i.
    QStateCPU<double>::dagger_square_matrix(m, true);
    EXPECT_EQ(m, (Flat{cd(1, -1), cd(3, -3), cd(2, -2), cd(4, -4)}));
    // With the flag false the matrix is left as it is.
    QStateCPU<double>::dagger_square_matrix(m, false);
    EXPECT_EQ(m, (Flat{cd(1, -1), cd(3, -3), cd(2, -2), cd(4, -4)}));

    Flat three = {1.0, 2.0, 3.0};
    // Three entries cannot form a square matrix, which is reported only when the flag asks for the
    // adjoint.
    expect_throw_message<std::runtime_error>([&] { QStateCPU<float>::dagger_square_matrix(three, true); },
                                             "Matrix size is not a perfect square.");
    QStateCPU<float>::dagger_square_matrix(three, false);  // not looked at
    EXPECT_EQ(three, (Flat{1.0, 2.0, 3.0}));
}

TEST(QStateCPUMatrixGates, VectorisedSlotReportsNoSupportAndOnlyFails)
{
    // No AVX2 support here, so every vectorised entry point throws before looking at its
    // arguments, whatever their sizes.
    EXPECT_FALSE(is_supported_avx2());
    std::vector<cd> state(8);
    std::vector<size_t> targets = {0, 1, 2};
    Flat m(64);
    CPUAvx2<std::vector<cd>, double> simd;
    expect_reported_throw<std::runtime_error>(
        [&] { simd._three_qubit_gate_simd(state, targets, m, false, 3, {}); }, "_three_qubit_gate_simd",
        "can not use avx2");
    expect_reported_throw<std::runtime_error>(
        [&] { simd._four_qubit_gate_simd(state, targets, m, false, 3, {}); }, "_four_qubit_gate_simd",
        "can not use avx2");
    CPUAvx2<std::vector<std::complex<float>>, float> simd_float;
    std::vector<std::complex<float>> state_float(8);
    expect_reported_throw<std::runtime_error>(
        [&] { simd_float._five_qubit_gate_simd(state_float, targets, m, false, 3, {}); }, "_five_qubit_gate_simd",
        "can not use avx2");
}
