// One- and two-qubit kernels against a dense reference: every kind the
// dispatchers serve, both qubit orders, 0 to 2 controls, dagger on and off, in
// both precisions; then the in-place edits of the caller's matrix, the
// accumulation paths and the failures.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "DenseReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

// Fixes the angles of the fixed kinds: T is phase(π/4), S is phase(π/2), and X1, Y1 and Z1 are
// rotations by π/2.
constexpr double kPi = 3.14159265358979323846;

// own_order is read only by the two-qubit table, where it picks which qubit the reference treats
// as the matrix's local bit 0. The one-qubit cases leave it false.
struct GateCase {
    const char* name;
    GateType kind;
    Flat matrix;       // in the gate's own order
    bool own_order;    // two-qubit: the first qubit is the high local bit
};

// Each listed matrix is what the reference applies. Kinds whose kernel does not read the matrix (S
// and H are run below with all-zero matrices) must therefore list their true matrix.
std::vector<GateCase> one_qubit_cases()
{
    // Shared by I, BARRIER and ECHO, which are expected to leave the state as it was.
    const Flat id = {1.0, 0.0, 0.0, 1.0};
    const double s = 1.0 / std::sqrt(2.0);
    const double th = 0.9, ph = -0.4;
    // RPHI with θ = 0.9 and φ = −0.4: cos(θ/2) on the diagonal, and −i·e^{∓iφ}·sin(θ/2) off it.
    const Flat rphi = {std::cos(th / 2), -kI * std::exp(-kI * ph) * std::sin(th / 2),
                       -kI * std::exp(kI * ph) * std::sin(th / 2), std::cos(th / 2)};
    return {
        {"P0", GateType::P0, {1.0, 0.0, 0.0, 0.0}, false},
        {"P1", GateType::P1, {0.0, 0.0, 0.0, 1.0}, false},
        {"I", GateType::I, id, false},
        {"X", GateType::X, {0.0, 1.0, 1.0, 0.0}, false},
        {"Y", GateType::Y, {0.0, -kI, kI, 0.0}, false},
        {"Z", GateType::Z, {1.0, 0.0, 0.0, -1.0}, false},
        {"X1", GateType::X1, rx(kPi / 2), false},
        {"Y1", GateType::Y1, ry(kPi / 2), false},
        {"Z1", GateType::Z1, rz(kPi / 2), false},
        {"H", GateType::H, {s, s, s, -s}, false},
        {"T", GateType::T, phase(kPi / 4), false},
        {"S", GateType::S, phase(kPi / 2), false},
        {"P", GateType::P, phase(0.7), false},
        {"RX", GateType::RX, rx(0.3), false},
        {"RY", GateType::RY, ry(1.1), false},
        {"RZ", GateType::RZ, rz(-0.8), false},
        {"RPHI", GateType::RPHI, rphi, false},
        {"U1", GateType::U1, phase(1.3), false},
        {"U2", GateType::U2, u3(kPi / 2, 0.25, -1.5), false},
        {"U3", GateType::U3, u3(0.4, 1.2, -0.5), false},
        {"U4", GateType::U4, to_flat(random_unitary(2, 11)), false},
        {"ORACLE", GateType::ORACLE, to_flat(random_unitary(2, 12)), false},
        {"BARRIER", GateType::BARRIER, id, false},
        {"ECHO", GateType::ECHO, id, false},
    };
}

// Two-qubit kinds. own_order is true where the first qubit is the matrix's high local bit, and
// false where it is the low one.
std::vector<GateCase> two_qubit_cases()
{
    const double s = 1.0 / std::sqrt(2.0);
    // CU's matrix is the identity with a random 2×2 in the lower-right block. It acts on the low
    // local bit only when the high local bit is set.
    Eigen::MatrixXcd cu = Eigen::MatrixXcd::Identity(4, 4);
    cu.block(2, 2, 2, 2) = random_unitary(2, 21);
    // MS is s on the diagonal and −i·s on the anti-diagonal, that is s·(I − i·X⊗X) with s = 1/√2.
    const Flat ms = {s, 0.0, 0.0, -kI * s, 0.0, s, -kI * s, 0.0, 0.0, -kI * s, s, 0.0, -kI * s, 0.0, 0.0, s};
    return {
        {"P00", GateType::P00, to_flat(kron(unit2(0, 0), unit2(0, 0))), false},
        {"P11", GateType::P11, to_flat(kron(unit2(1, 1), unit2(1, 1))), false},
        {"CNOT", GateType::CNOT, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}, true},
        {"CZ", GateType::CZ, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1}, true},
        {"CU", GateType::CU, to_flat(cu), true},
        {"CP", GateType::CP, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, std::exp(kI * 0.6)}, true},
        {"MS", GateType::MS, ms, false},
        {"RYY", GateType::RYY, two_pauli_rotation(pauli_matrix('Y'), pauli_matrix('Y'), 0.7), false},
        {"RXX", GateType::RXX, two_pauli_rotation(pauli_matrix('X'), pauli_matrix('X'), -1.2), false},
        {"RZZ", GateType::RZZ, two_pauli_rotation(pauli_matrix('Z'), pauli_matrix('Z'), 0.45), false},
        // Not symmetric: shows that the general kernel takes the first qubit as the low bit.
        {"RZX", GateType::RZX, two_pauli_rotation(pauli_matrix('X'), pauli_matrix('Z'), 0.8), false},
        {"ISWAP", GateType::ISWAP, {1, 0, 0, 0, 0, 0, kI, 0, 0, kI, 0, 0, 0, 0, 0, 1}, true},
        {"SQISWAP", GateType::SQISWAP, {1, 0, 0, 0, 0, s, kI * s, 0, 0, kI * s, s, 0, 0, 0, 0, 1}, true},
        {"SWAP", GateType::SWAP, {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, true},
        {"ORACLE", GateType::ORACLE, to_flat(random_unitary(4, 22)), false},
    };
}

// Five qubits: at most two are used by a two-qubit gate, which leaves three free for controls.
constexpr size_t kKernelQubits = 5;

/// Control lists of 0, 1 and 2 qubits drawn from those the gate does not use.
std::vector<std::vector<size_t>> control_sets(const std::vector<size_t>& used)
{
    // Lists the qubits not in `used`, in ascending order.
    std::vector<size_t> free;
    for (size_t q = 0; q < kKernelQubits; ++q)
        if (std::find(used.begin(), used.end(), q) == used.end())
            free.push_back(q);
    // For used {1,3} the free list is {0,2,4}, which gives {}, {4} and {0,4}.
    return {{}, {free.back()}, {free.front(), free.back()}};
}

// 24 kinds × 3 target positions (lowest, middle, highest) × 3 control lists × 2 dagger settings =
// 432 runs, each on its own seeded state.
template <class T>
void run_one_qubit_table(double tolerance)
{
    unsigned seed = 100;
    for (const auto& g : one_qubit_cases()) {
        for (size_t q : {size_t{0}, size_t{2}, size_t{4}}) {
            for (const auto& controls : control_sets({q})) {
                for (bool dagger : {false, true}) {
                    const Eigen::VectorXcd psi = random_state(kKernelQubits, ++seed);
                    QStateCPU<T> store;
                    store.init_state(kKernelQubits, to_std(psi), true);
                    // Working copies. The store may rewrite the matrix in place (see the dagger
                    // tests below), and the reference must read the untouched g.matrix.
                    Flat f = g.matrix;
                    std::vector<size_t> ctl = controls;
                    if (ctl.empty())
                        store.apply_single_gate(q, f, dagger, g.kind);
                    else
                        store.apply_single_gate_with_control(q, ctl, f, dagger, g.kind);
                    // The reference forms the adjoint by itself and does not depend on what the
                    // store did to f.
                    Eigen::MatrixXcd m = to_matrix(g.matrix);
                    if (dagger)
                        m = m.adjoint().eval();
                    // The expected state is the reference operator over the whole five-qubit
                    // register applied to psi.
                    const Eigen::VectorXcd expected = expand(m, {q}, controls, kKernelQubits) * psi;
                    EXPECT_LT(max_distance(store.current_state(), expected), tolerance)
                        << g.name << " q=" << q << " controls=" << controls.size() << " dagger=" << dagger;
                }
            }
        }
    }
}

// 15 kinds × 4 ordered pairs × 3 control lists × 2 dagger settings = 360 runs.
template <class T>
void run_two_qubit_table(double tolerance)
{
    unsigned seed = 500;
    // Both orders of a non-adjacent pair, an adjacent pair, and a descending pair that includes
    // the top qubit.
    const std::pair<size_t, size_t> pairs[] = {{1, 3}, {3, 1}, {0, 1}, {4, 2}};
    for (const auto& g : two_qubit_cases()) {
        for (const auto& [q0, q1] : pairs) {
            for (const auto& controls : control_sets({q0, q1})) {
                for (bool dagger : {false, true}) {
                    const Eigen::VectorXcd psi = random_state(kKernelQubits, ++seed);
                    QStateCPU<T> store;
                    store.init_state(kKernelQubits, to_std(psi), true);
                    Flat f = g.matrix;
                    std::vector<size_t> ctl = controls;
                    if (ctl.empty())
                        store.apply_double_gate(q0, q1, f, dagger, g.kind);
                    else
                        store.apply_double_gate_with_control(q0, q1, ctl, f, dagger, g.kind);
                    Eigen::MatrixXcd m = to_matrix(g.matrix);
                    if (dagger)
                        m = m.adjoint().eval();
                    // Local bit 0 of the matrix: the second qubit in the gate's own
                    // order, the first one for the general kernel.
                    const std::vector<size_t> local = g.own_order ? std::vector<size_t>{q1, q0}
                                                                  : std::vector<size_t>{q0, q1};
                    const Eigen::VectorXcd expected = expand(m, local, controls, kKernelQubits) * psi;
                    EXPECT_LT(max_distance(store.current_state(), expected), tolerance)
                        << g.name << " (" << q0 << "," << q1 << ") controls=" << controls.size()
                        << " dagger=" << dagger;
                }
            }
        }
    }
}

} // namespace

// Same tolerances as the gate-model tables: 1e-12 for double and 2e-6 for float.
TEST(QStateCPUKernels, OneQubitKindsMatchDenseReferenceDouble) { run_one_qubit_table<double>(1e-12); }
TEST(QStateCPUKernels, OneQubitKindsMatchDenseReferenceFloat) { run_one_qubit_table<float>(2e-6); }
TEST(QStateCPUKernels, TwoQubitKindsMatchDenseReferenceDouble) { run_two_qubit_table<double>(1e-12); }
TEST(QStateCPUKernels, TwoQubitKindsMatchDenseReferenceFloat) { run_two_qubit_table<float>(2e-6); }

// ---- exact small cases ------------------------------------------------------------

TEST(QStateCPUKernels, ControlledXOnTwoQubitsExchangesOnlyTheSelectedPair)
{
    struct Case { const char* name; std::vector<size_t> controls; std::vector<cd> expected; };
    const std::vector<cd> start = {0.1, 0.2, 0.3, 0.4};
    // Qubit 0 is the low index bit, so X on qubit 0 pairs 0↔1 and 2↔3. Control qubit 1 keeps only
    // the pair whose bit 1 is set, which is 2↔3.
    const Case cases[] = {
        {"control 1 exchanges 2 and 3", {1}, {0.1, 0.2, 0.4, 0.3}},
        {"no control exchanges both pairs", {}, {0.2, 0.1, 0.4, 0.3}},
        {"control equal to the target changes nothing", {0}, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto& c : cases) {
        QStateCPU<double> store;
        store.init_state(2, start, false);
        Flat f = {0.0, 1.0, 1.0, 0.0};
        auto controls = c.controls;
        // The kind, not only the matrix, selects the kernel; the matrix here is X's own.
        store.apply_single_gate_with_control(0, controls, f, false, GateType::X);
        EXPECT_EQ(store.current_state(), c.expected) << c.name;
    }
}

TEST(QStateCPUKernels, TwoQubitNamedKernelsOnSmallRegisters)
{
    struct Case {
        const char* name;
        size_t n, q0, q1;
        std::vector<size_t> controls;
        GateType kind;
        std::vector<size_t> swapped;  // the exchanged pair, or the negated amplitude alone
    };
    // In the last case, with three qubits and control qubit 1, the swapped pair must have bit 1
    // set and bits 0 and 2 different: 3 (011) and 6 (110).
    const Case cases[] = {
        {"CNOT(0,1) moves 1 to 3", 2, 0, 1, {}, GateType::CNOT, {1, 3}},
        {"CNOT(1,0) exchanges 2 and 3", 2, 1, 0, {}, GateType::CNOT, {2, 3}},
        {"SWAP(0,1) exchanges 1 and 2", 2, 0, 1, {}, GateType::SWAP, {1, 2}},
        {"CZ(0,1) negates 3", 2, 0, 1, {}, GateType::CZ, {3}},
        {"SWAP(0,2) under control 1 exchanges 3 and 6", 3, 0, 2, {1}, GateType::SWAP, {3, 6}},
    };
    for (const auto& c : cases) {
        // Every amplitude differs, (i+1) + 0.5i·i, so a wrong exchange or a wrong sign is visible
        // to exact equality.
        std::vector<cd> start(size_t{1} << c.n);
        for (size_t i = 0; i < start.size(); ++i)
            start[i] = cd(static_cast<double>(i + 1), 0.5 * static_cast<double>(i));
        std::vector<cd> expected = start;
        if (c.swapped.size() == 2)
            std::swap(expected[c.swapped[0]], expected[c.swapped[1]]);
        else
            expected[c.swapped[0]] = -expected[c.swapped[0]];
        QStateCPU<double> store;
        store.init_state(c.n, start, false);
        // An all-zero matrix: these cases depend on the named kernels only moving or negating
        // amplitudes without reading f.
        Flat f(16);
        auto controls = c.controls;
        store.apply_double_gate_with_control(c.q0, c.q1, controls, f, false, c.kind);
        EXPECT_EQ(store.current_state(), expected) << c.name;
    }
}

// Through ORACLE the first qubit is local bit 0, so the high bit, the CNOT's control, is qubit 1.
// Index 2 (qubit 1 set) therefore moves to index 3.
TEST(QStateCPUKernels, OracleTakesFirstQubitAsLowBitUnlikeNamedKernels)
{
    // The own-order CNOT matrix through the general kernel is a CNOT whose
    // control is the second qubit.
    const Flat cnot = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    QStateCPU<double> store;
    store.init_state(2, {0.0, 0.0, 1.0, 0.0}, true);  // qubit 1 set
    Flat f = cnot;
    store.apply_double_gate(0, 1, f, false, GateType::ORACLE);
    EXPECT_EQ(store.current_state(), (std::vector<cd>{0.0, 0.0, 0.0, 1.0}));
}

// CU reads only f[10], f[11], f[14] and f[15]. With that block set to X, CU(2,0) must give exactly
// what CNOT(2,0) gives.
TEST(QStateCPUKernels, ControlledUWithXBlockEqualsCnotWhateverTheOtherEntries)
{
    const Eigen::VectorXcd psi = random_state(3, 7);
    QStateCPU<double> a, b;
    a.init_state(3, to_std(psi), true);
    b.init_state(3, to_std(psi), true);
    Flat f(16, cd(9.0, -9.0));  // entries outside the lower-right block are never read
    f[10] = 0.0; f[11] = 1.0; f[14] = 1.0; f[15] = 0.0;
    a.apply_double_gate(2, 0, f, false, GateType::CU);
    Flat unused;
    // CNOT gets an empty matrix, so its kernel cannot depend on one.
    b.apply_double_gate(2, 0, unused, false, GateType::CNOT);
    EXPECT_EQ(a.current_state(), b.current_state());
}

// S then S† multiplies by i and then by −i. Each product only swaps and negates parts, so the
// state comes back bit for bit. H·H involves rounding of 1/√2 and needs a tolerance.
TEST(QStateCPUKernels, SelfInverseSequencesRestoreTheState)
{
    const Eigen::VectorXcd psi = random_state(3, 8);
    QStateCPU<double> store;
    store.init_state(3, to_std(psi), true);
    const auto start = store.current_state();
    // S and H do not read these zeros.
    Flat f(4);
    store.apply_single_gate(1, f, false, GateType::S);
    store.apply_single_gate(1, f, true, GateType::S);
    EXPECT_EQ(store.current_state(), start);  // S then S-dagger is exact
    store.apply_single_gate(1, f, false, GateType::H);
    store.apply_single_gate(1, f, false, GateType::H);
    EXPECT_LT(max_distance(store.current_state(), psi), 1e-15);
}

// ---- the caller's matrix ----------------------------------------------------------

TEST(QStateCPUKernels, DaggerEditsTheCallersMatrixInPlace)
{
    // Distinct entries show which ones the dagger step conjugates or moves. For the general kind,
    // f[1] and f[2] are exchanged and all four entries are conjugated.
    const Flat general = {cd(1, 2), cd(3, 4), cd(5, 6), cd(7, 8)};
    struct Case { const char* name; GateType kind; Flat expected; };
    const Case cases[] = {
        {"general kind: conjugate transpose", GateType::U4, {cd(1, -2), cd(5, -6), cd(3, -4), cd(7, -8)}},
        {"T: f[3] conjugated", GateType::T, {cd(1, 2), cd(3, 4), cd(5, 6), cd(7, -8)}},
        {"U1: f[3] conjugated", GateType::U1, {cd(1, 2), cd(3, 4), cd(5, 6), cd(7, -8)}},
        {"P: f[3] conjugated", GateType::P, {cd(1, 2), cd(3, 4), cd(5, 6), cd(7, -8)}},
        {"RZ: f[0] and f[3] conjugated", GateType::RZ, {cd(1, -2), cd(3, 4), cd(5, 6), cd(7, -8)}},
        {"X: untouched", GateType::X, general},
        {"I: untouched", GateType::I, general},
    };
    // A float store still edits the caller's double matrix.
    for (const auto& c : cases) {
        QStateCPU<float> store;
        // Empty amplitudes start the register at |0⟩, as the state check below relies on.
        store.init_state(1, {}, true);
        Flat f = general;
        store.apply_single_gate(0, f, true, c.kind);
        EXPECT_EQ(f, c.expected) << c.name;
    }

    // Passing the edited vector again with dagger set restores it and applies the gate.
    QStateCPU<double> store;
    store.init_state(1, {}, true);
    Flat f = rx(0.5);
    // The first call turns f into rx(0.5)† and applies it. The second turns it back into rx(0.5)
    // and applies that, so the state returns to |0⟩ with amplitude 0 at 1.
    store.apply_single_gate(0, f, true, GateType::RX);
    store.apply_single_gate(0, f, true, GateType::RX);
    EXPECT_EQ(f, rx(0.5));
    EXPECT_LT(std::abs(store.current_state()[0] - cd(1.0, 0.0)), 1e-15);
}

TEST(QStateCPUKernels, TwoQubitDaggerEdits)
{
    Flat f(16);
    // f[i] = i + (i+100)·i, so every entry is distinct.
    for (int i = 0; i < 16; ++i)
        f[i] = cd(i, i + 100);
    QStateCPU<double> store;
    store.init_state(2, {}, true);

    Flat cu = f;
    // With dagger, CU takes the adjoint of its lower-right block only: f[10] and f[15] are
    // conjugated, and f[11] and f[14] are exchanged and conjugated.
    store.apply_double_gate(0, 1, cu, true, GateType::CU);
    Flat expected = f;
    expected[10] = std::conj(f[10]);
    expected[11] = std::conj(f[14]);
    expected[14] = std::conj(f[11]);
    expected[15] = std::conj(f[15]);
    EXPECT_EQ(cu, expected);

    Flat iswap = f;
    // ISWAP with dagger writes −i into f[6] and f[9] and leaves the other entries as they were.
    store.apply_double_gate(0, 1, iswap, true, GateType::ISWAP);
    expected = f;
    expected[6] = expected[9] = cd(0, -1);
    EXPECT_EQ(iswap, expected);

    Flat general = f;
    // RXX goes through the general path, which takes the full conjugate transpose.
    store.apply_double_gate(0, 1, general, true, GateType::RXX);
    EXPECT_EQ(to_matrix(general), to_matrix(f).adjoint());
}

// |1⟩ times e^{0.1i} puts the narrowed entry into amplitude 1 unchanged. Equality with cos(0.1)
// and sin(0.1) cast to float shows that the entries are narrowed before they are used.
TEST(QStateCPUKernels, FloatStoreAppliesEntriesNarrowedToFloat)
{
    QStateCPU<float> store;
    store.init_state(1, {0.0, 1.0}, true);
    Flat f = phase(0.1);
    store.apply_single_gate(0, f, false, GateType::U1);
    const auto a1 = store.current_state()[1];
    EXPECT_EQ(a1.real(), static_cast<float>(std::cos(0.1)));
    EXPECT_EQ(a1.imag(), static_cast<float>(std::sin(0.1)));
    EXPECT_EQ(f, phase(0.1));  // the caller keeps its double values
}

TEST(QStateCPUKernels, VectorizeMatrixTransposes)
{
    // {1,2,3,4} read as a 2×2 comes back as its transpose {1,3,2,4}.
    EXPECT_EQ(QStateCPU<double>::vectorize_matrix({1, 2, 3, 4}), (Flat{1, 3, 2, 4}));
    EXPECT_EQ(QStateCPU<double>::vectorize_matrix({1, 2, 3, 4, 5}), (Flat{1, 3, 2, 4, 0}));
    EXPECT_TRUE(QStateCPU<double>::vectorize_matrix({}).empty());
}

// ---- accumulation flag ------------------------------------------------------------

TEST(QStateCPUKernels, AccumulationFlagAppliesTheTransposeForEveryKind)
{
    // With is_calc_unitary(true) the single-qubit path applies the transpose of the given matrix
    // for every kind tried. With dagger set it applies the transpose's adjoint, the element-wise
    // conjugate.
    const Eigen::VectorXcd psi = random_state(3, 31);
    const Eigen::MatrixXcd u = random_unitary(2, 32);
    struct Case { GateType kind; bool dagger; };
    // CNOT and Measure would fail outside the accumulation path.
    for (const Case c : {Case{GateType::X, false}, Case{GateType::CNOT, false}, Case{GateType::Measure, true},
                         Case{GateType::RZ, true}}) {
        QStateCPU<double> store;
        store.init_state(3, to_std(psi), true);
        store.is_calc_unitary(true);
        Flat f = to_flat(u);
        store.apply_single_gate(1, f, c.dagger, c.kind);
        // With dagger the transpose is conjugate-transposed: the element-wise conjugate.
        const Eigen::MatrixXcd applied = c.dagger ? Eigen::MatrixXcd(u.conjugate()) : Eigen::MatrixXcd(u.transpose());
        EXPECT_LT(max_distance(store.current_state(), expand(applied, {1}, {}, 3) * psi), 1e-13)
            << static_cast<int>(c.kind);
    }

    // On two qubits the flag leaves f itself transposed, and the transpose acts with qubit 2 as
    // local bit 0. This holds for SWAP and for X, a kind the two-qubit dispatcher refuses without
    // the flag.
    const Eigen::MatrixXcd u4 = random_unitary(4, 33);
    for (GateType kind : {GateType::SWAP, GateType::X}) {
        QStateCPU<double> store;
        store.init_state(3, to_std(psi), true);
        store.is_calc_unitary(true);
        Flat f = to_flat(u4);
        store.apply_double_gate(2, 0, f, false, kind);
        EXPECT_EQ(f, to_flat(u4.transpose()));
        EXPECT_LT(max_distance(store.current_state(), expand(u4.transpose(), {2, 0}, {}, 3) * psi), 1e-13);
    }

    // CNOT keeps its exchange whatever the flag.
    QStateCPU<double> store;
    // Index 1 has qubit 0 set, the control of CNOT(0,1), so the amplitude moves to index 3.
    store.init_state(2, {0.0, 1.0, 0.0, 0.0}, true);
    store.is_calc_unitary(true);
    Flat f;
    store.apply_double_gate(0, 1, f, false, GateType::CNOT);
    EXPECT_EQ(store.current_state(), (std::vector<cd>{0.0, 0.0, 0.0, 1.0}));
}

// ---- failures ---------------------------------------------------------------------

TEST(QStateCPUKernels, KindsWithoutKernelFailAndChangeNothing)
{
    // Each of these kinds has no single-qubit kernel. The call throws with the kind's integer in
    // the message and leaves f as it was, even though dagger is set.
    QStateCPU<double> store;
    const std::vector<cd> start = {0.5, 0.5, 0.5, 0.5};
    store.init_state(2, start, true);
    for (GateType kind : {GateType::CNOT, GateType::Measure, GateType::IDLE, GateType::GATE_NOP}) {
        Flat f = {cd(1, 1), 2.0, 3.0, 4.0};
        const Flat before = f;
        expect_throw_message<std::runtime_error>([&] { store.apply_single_gate(0, f, true, kind); },
                                                 "Error: gate type: " + std::to_string(static_cast<int>(kind)));
        EXPECT_EQ(f, before);
    }
    // X, TOFFOLI and Measure are refused by the two-qubit dispatcher the same way.
    for (GateType kind : {GateType::X, GateType::TOFFOLI, GateType::Measure}) {
        Flat f(16, 1.0);
        expect_throw_message<std::runtime_error>([&] { store.apply_double_gate(0, 1, f, true, kind); },
                                                 "Error: gate type: " + std::to_string(static_cast<int>(kind)));
    }
    // After all the refused calls the amplitudes are still the starting ones.
    EXPECT_EQ(store.current_state(), start);
}

// A 4-entry matrix given to a kind that needs 16 entries is refused with dagger set, and f keeps
// its values. The check fires both through the dispatcher and on a direct _CP call.
TEST(QStateCPUKernels, ShortMatricesAreRejectedBeforeAnyEdit)
{
    QStateCPU<double> store;
    store.init_state(2, {}, true);
    const Flat four = {1.0, 0.0, 0.0, cd(0.0, 1.0)};

    Flat f = four;
    expect_throw_message<std::runtime_error>([&] { store.apply_double_gate(0, 1, f, true, GateType::CP); },
                                             "_CP requires a 4x4 matrix (16 elements)");
    EXPECT_EQ(f, four);
    std::vector<size_t> controls = {};
    expect_throw_message<std::runtime_error>([&] { store._CP(0, 1, f, true, controls); },
                                             "_CP requires a 4x4 matrix (16 elements)");
    expect_throw_message<std::runtime_error>([&] { store.apply_double_gate(0, 1, f, true, GateType::CU); },
                                             "_CU requires a 4x4 matrix (16 elements)");
    Flat two = {1.0, 0.0};
    expect_throw_message<std::runtime_error>([&] { store.apply_single_gate(0, two, true, GateType::RX); },
                                             "_single_qubit_normal_unitary requires a 2x2 matrix (4 elements)");
    EXPECT_EQ(two, (Flat{1.0, 0.0}));
    // Every call threw, so the register is still |00⟩.
    EXPECT_EQ(store.current_state(), (std::vector<cd>{1.0, 0.0, 0.0, 0.0}));
}

TEST(QStateCPUKernels, InvalidQubitsAreReportedInsteadOfWrittenOutOfRange)
{
    QStateCPU<double> store;
    store.init_state(2, {}, true);
    Flat f1 = {0.0, 1.0, 1.0, 0.0};
    Flat f2(16, 1.0);
    // Qubit 2 is out of range on a two-qubit register. Each report names the kernel, "_X" here,
    // and the reason.
    expect_reported_throw<std::runtime_error>([&] { store.apply_single_gate(2, f1, false, GateType::X); }, "_X",
                                              "qubit index out of range.");
    expect_reported_throw<std::runtime_error>([&] { store.apply_double_gate(1, 1, f2, false, GateType::CNOT); },
                                              "_CNOT", "Repeated qubit positions found.");
    expect_reported_throw<std::runtime_error>([&] { store.apply_double_gate(0, 5, f2, false, GateType::RZZ); },
                                              "_double_qubit_normal_unitary", "qubit index out of range.");

    // Built with 3 but never given a state through init_state, so a gate reports the uninitialised
    // state.
    QStateCPU<double> empty(3);
    expect_reported_throw<std::runtime_error>([&] { empty.apply_single_gate(0, f1, false, GateType::H); }, "_H",
                                              "state is not initialized.");
}

// ---- threads ------------------------------------------------------------------------

namespace {

/// A register large enough for the loops to split over threads, driven through
/// every loop form; returns the final amplitudes and the squared norms taken.
template <class T>
std::pair<std::vector<std::complex<T>>, std::vector<double>> run_large(int threads)
{
    // The thread count set here stays in force after the call returns, and the test restores it.
    omp_set_num_threads(threads);
    // 16 qubits, 65536 amplitudes, so the loops have enough work to split over threads.
    constexpr size_t n = 16;
    QStateCPU<T> store;
    store.init_state(n, to_std(random_state(n, 1234)), true);
    std::vector<double> norms;
    Flat u2 = to_flat(random_unitary(2, 1));
    Flat u4 = to_flat(random_unitary(4, 2));
    Flat u8 = to_flat(random_unitary(8, 3));
    Flat u64 = to_flat(random_unitary(64, 4));
    std::vector<size_t> controls = {15};
    // q = 0, 7 and 15 put the target at the bottom, middle and top. For q = 15 the partners wrap:
    // (15+5)%16 = 4, (15+3)%16 = 2, and the three-qubit gate uses {15, 1, 8}.
    for (size_t q : {size_t{0}, size_t{7}, size_t{15}}) {
        Flat f = u2;
        store.apply_single_gate(q, f, false, GateType::U3);
        f = u4;
        store.apply_double_gate(q, (q + 5) % n, f, true, GateType::RXX);
        Flat none;
        store.apply_double_gate((q + 3) % n, q, none, false, GateType::CNOT);
        store.apply_single_gate(q, none, false, GateType::H);
        f = phase(0.3);
        // (q+1)%16 takes the values 1, 8 and 0, so the target never equals control qubit 15.
        store.apply_single_gate_with_control((q + 1) % n, controls, f, false, GateType::U1);
        std::vector<size_t> three = {q, (q + 2) % n, (q + 9) % n};
        f = u8;
        store.apply_gate(three, f, false);
        f = u2;
        norms.push_back(store.get_expectation_value({q}, f));
    }
    std::vector<size_t> six = {0, 3, 5, 8, 11, 14};
    Flat f = u64;
    store.apply_gate(six, f, false);
    std::vector<double> probs;
    std::vector<size_t> qubits = {2, 9};
    store.pmeasure(qubits, probs);
    norms.insert(norms.end(), probs.begin(), probs.end());
    // Reseeding the shared engine before the measurement makes both runs draw the same outcome.
    simulator_random_engine().seed(99);
    norms.push_back(store.apply_measure(4));
    return {store.current_state(), norms};
}

} // namespace

// Equality is exact: every amplitude and every collected value must match bit for bit between 1
// and 3 threads, in both precisions.
TEST(QStateCPUKernels, ResultsDoNotDependOnTheNumberOfThreads)
{
    const int before = omp_get_max_threads();
    const auto serial = run_large<double>(1);
    const auto parallel = run_large<double>(3);
    EXPECT_TRUE(serial.first == parallel.first);
    EXPECT_EQ(serial.second, parallel.second);
    const auto serial_float = run_large<float>(1);
    const auto parallel_float = run_large<float>(3);
    EXPECT_TRUE(serial_float.first == parallel_float.first);
    EXPECT_EQ(serial_float.second, parallel_float.second);
    omp_set_num_threads(before);
}
