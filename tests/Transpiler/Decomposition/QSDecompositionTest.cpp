/*
 * Tests the synthesis of a 2^n×2^n unitary into a circuit of gates on one or two qubits, in both
 * Shannon and cosine-sine modes. Most tests build a target with random_unitary and synthesise it
 * through qsd_test::synthesize. They then rebuild the circuit's matrix on the same qubit list with
 * circuit_unitary_on and compare it with the target up to a global phase. Other tests call the
 * internal steps _qs_demultiplex, _demultiplex and _cosine_sine_decomposition directly, checking
 * their structure, their factors or their error messages. Each helper call builds a fresh
 * QSDecomposition, so cases share no decomposer state.
 */
#include "Transpiler/Decomposition/QSDecomposition.h"

#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Utils/UniformlyControlledGates.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/Optimization/OptimizationTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace qsd_test {

// Builds a new decomposer for each call. The defaults are Shannon mode and keep_order true, under
// which the circuit matches the target when read back with circuit_unitary_on on the same qubit
// list.
QCircuit synthesize(const Eigen::MatrixXcd& m, const std::vector<size_t>& qubits,
                    DecompositionMode mode = DecompositionMode::QSD, bool keep_order = true)
{
    QSDecomposition qsd;
    return qsd.synthesize_qcircuit(m, qubits, mode, keep_order);
}

/// Every gate acts on one or two qubits of `qubits`.
void expect_small_gates_on(const QCircuit& circuit, const std::vector<size_t>& qubits)
{
    // Walks the gates returned by gate_operations(false), including those inside nested circuits.
    // A gate on three or more qubits, or on a qubit outside the list, fails the test and is
    // reported by name.
    for (const QGate& g : circuit.gate_operations(false)) {
        EXPECT_LE(g.qubits_num(), 2U) << g.name();
        for (size_t q : g.qubits())
            EXPECT_NE(std::find(qubits.begin(), qubits.end(), q), qubits.end()) << g.name() << " on " << q;
    }
}

// Sorts the qubits so the comparison does not depend on the order in which the circuit registered
// them.
std::vector<size_t> sorted_qubits(const QCircuit& circuit)
{
    std::vector<size_t> q = circuit.qubits();
    std::sort(q.begin(), q.end());
    return q;
}

} // namespace qsd_test

// The qubit lists hold one to five qubits, unsorted and not contiguous, so {6, 2, 5, 0} gives a
// 16×16 target. Seeds differ by mode (the mode's value times 100) and by list (one more each
// time), so no two cases share a matrix.
TEST(QSDecomposition, RandomUnitariesOnOneToFiveQubits)
{
    const std::vector<std::vector<size_t>> lists = {{3}, {4, 0}, {0, 1, 2}, {6, 2, 5, 0}, {1, 7, 3, 0, 4}};
    for (DecompositionMode mode : {DecompositionMode::QSD, DecompositionMode::CSD}) {
        uint32_t seed = static_cast<uint32_t>(mode) * 100;
        for (const auto& qubits : lists) {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + ", " + std::to_string(qubits.size()) +
                         " qubits");
            // Shifting Eigen::Index{1} gives 2^size in the index type, for example 1 << 5 = 32
            // rows for the five-qubit list.
            const Eigen::MatrixXcd target = random_unitary(Eigen::Index{1} << qubits.size(), ++seed);
            const QCircuit circuit = qsd_test::synthesize(target, qubits, mode);
            qsd_test::expect_small_gates_on(circuit, qubits);
            EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, qubits), target), 1e-8);
        }
    }
}

// Targets a little off unitary are synthesised as their polar factor, the nearest unitary, in both
// modes.
TEST(QSDecomposition, TargetsOffUnitaryByRoundingGiveTheirNearestUnitary)
{
    struct Case {
        const char* what;
        Eigen::MatrixXcd target;
        std::vector<size_t> qubits;
    };
    const Case cases[] = {
        {"one qubit, entries rounded to 8 decimals", rounded(random_unitary(2, 110), 8), {2}},
        {"two qubits, one entry moved by 1e-9", moved(random_unitary(4, 111), 2, 1, 1e-9), {1, 0}},
        {"three qubits, entries rounded to 8 decimals", rounded(random_unitary(8, 112), 8), {0, 1, 2}},
        {"four qubits, one entry moved by 1e-9", moved(random_unitary(16, 113), 7, 12, 1e-9), {5, 3, 0, 6}},
        {"five qubits, one entry moved by 3e-7 i",
         moved(random_unitary(32, 114), 30, 4, Complex(0.0, 3e-7)),
         {0, 1, 2, 3, 4}},
    };
    for (DecompositionMode mode : {DecompositionMode::QSD, DecompositionMode::CSD}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(static_cast<int>(mode)));
            const QCircuit circuit = qsd_test::synthesize(c.target, c.qubits, mode);
            qsd_test::expect_small_gates_on(circuit, c.qubits);
            const Eigen::MatrixXcd u = circuit_unitary_on(circuit, c.qubits);
            // The circuit matches the polar factor to 1e-10 and stays within 1e-6 of the perturbed
            // target itself.
            EXPECT_LT(distance_up_to_phase(u, polar_factor(c.target)), 1e-10);
            EXPECT_LT(distance_up_to_phase(u, c.target), 1e-6);
        }
    }
    // Just beyond the tolerance the target is refused as before.
    const Eigen::MatrixXcd far = moved(random_unitary(8, 115), 3, 3, 1e-5);
    // A single entry moved by 1e-5 takes the target past the 1e-6 tolerance, so synthesis throws
    // the unitarity message instead of projecting.
    expect_throw_message<std::runtime_error>([&] { qsd_test::synthesize(far, {0, 1, 2}); }, "is not a unitary matrix");
}

// Ten qubits give a 1024×1024 target. Rather than form the circuit's full matrix, the test applies
// the gates to a few states and compares the result with the target applied to the same states.
TEST(QSDecomposition, TenQubitRandomUnitaryKeepsItsBlocksUnitary)
{
#if defined(__SANITIZE_ADDRESS__)
    // One to two minutes in an optimised build; the memory paths are those of the
    // smaller syntheses, which the sanitizers do run.
    GTEST_SKIP() << "too slow under the sanitizers";
#endif
    // Rounding of the eigen-solvers, left in the blocks, grew level by level
    // until a 4×4 block was refused.
    const size_t n = 10;
    std::vector<size_t> qubits(n);
    // Qubits 0 to 9 in order, so the target's index bits line up with the list.
    std::iota(qubits.begin(), qubits.end(), size_t{0});
    const Eigen::MatrixXcd target = random_unitary(Eigen::Index{1} << n, 7);
    const std::vector<QGate> gates = qsd_test::synthesize(target, qubits).gate_operations(false);
    // Two random states stand in for the 1024 columns.
    const Eigen::MatrixXcd states = optimization_testing::random_states(n, 2, 9).colwise().normalized();
    const Eigen::MatrixXcd got = optimization_testing::apply_sequence(gates, qubits, states);
    // Each column of the result is compared with the matching column of target·states up to phase.
    // Keeping the error under 1e-8 after ten recursion levels needs every intermediate block to
    // stay unitary.
    EXPECT_LT(optimization_testing::max_distance_up_to_phase(got, target * states), 1e-8);
}

TEST(QSDecomposition, SimulatedUnitaryAgrees)
{
    const Eigen::MatrixXcd target = random_unitary(8, 7);
    const QCircuit circuit = qsd_test::synthesize(target, {0, 1, 2});
    // Checks the circuit's own matrix() against the target, rather than the matrix built by
    // circuit_unitary_on.
    EXPECT_LT(distance_up_to_phase(circuit.matrix(), target), 1e-8);
}

TEST(QSDecomposition, ReversedOrderMakesTheFirstQubitMostSignificant)
{
    const Eigen::MatrixXcd target = random_unitary(8, 8);
    // keep_order false changes only how the qubit list maps to the target's index bits.
    const QCircuit circuit = qsd_test::synthesize(target, {0, 1, 2}, DecompositionMode::QSD, false);
    // Reading the circuit back on {2, 1, 0} reverses significance, so this matches the target only
    // if qubit 0 was taken as the most significant bit.
    EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, {2, 1, 0}), target), 1e-8);
}

TEST(QSDecomposition, ResultRegistersOnlyItsQubits)
{
    // Qubits {5, 9, 7} register exactly those three. The identity registers none because it emits
    // no gates, and a 2×2 target registers only its single qubit.
    EXPECT_EQ(qsd_test::sorted_qubits(qsd_test::synthesize(random_unitary(8, 9), {5, 9, 7})),
              (std::vector<size_t>{5, 7, 9}));
    EXPECT_TRUE(qsd_test::synthesize(Eigen::MatrixXcd::Identity(8, 8), {5, 9, 7}).qubits().empty());
    EXPECT_EQ(qsd_test::sorted_qubits(qsd_test::synthesize(random_unitary(2, 10), {6})), (std::vector<size_t>{6}));
}

TEST(QSDecomposition, NearIdentityGivesNothing)
{
    for (Eigen::Index dim : {2, 4, 8, 16}) {
        Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(dim, dim);
        // Entry (0,0) = 1 + 5e-8i is very close to the identity, and the synthesis must still emit
        // no operations at all.
        m(0, 0) = Complex(1.0, 5e-8);
        std::vector<size_t> qubits;
        // Adds q while 2^q < dim, so the loop yields log2(dim) qubits; dim 8 gives 0, 1, 2.
        for (Eigen::Index q = 0; (Eigen::Index{1} << q) < dim; ++q)
            qubits.push_back(static_cast<size_t>(q));
        EXPECT_TRUE(qsd_test::synthesize(m, qubits).ops.empty()) << dim;
    }
}

TEST(QSDecomposition, SmallMatricesGoToTheirSynthesisers)
{
    const Eigen::MatrixXcd one = random_unitary(2, 11);
    const QCircuit single = qsd_test::synthesize(one, {4});
    ASSERT_EQ(single.ops.size(), 1U);
    // A 2×2 target becomes exactly one gate whose parameters equal those of U4_from_matrix on the
    // same qubit.
    EXPECT_EQ(std::get<QGate>(single.ops[0]).parameters(), U4_from_matrix(4, one).parameters());

    const Eigen::MatrixXcd two = random_unitary(4, 12);
    // A 4×4 target becomes one nested circuit. Its gates must match, in type and parameters, the
    // shared two-qubit decomposer's output on the same ordered pair {4, 1}.
    const QCircuit pair = qsd_test::synthesize(two, {4, 1});
    ASSERT_EQ(pair.ops.size(), 1U);
    const auto nested = std::get<QCircuit>(pair.ops[0]).gate_operations(false);
    const auto direct = TwoQubitBasisDecomposer::getInstance().decompose(two, {4, 1}).gate_operations(false);
    ASSERT_EQ(nested.size(), direct.size());
    for (size_t i = 0; i < nested.size(); ++i) {
        EXPECT_EQ(nested[i].gate_type(), direct[i].gate_type());
        EXPECT_EQ(nested[i].parameters(), direct[i].parameters());
    }

    // A 1×1 unitary is a phase: nothing to emit.
    EXPECT_TRUE(qsd_test::synthesize(Eigen::MatrixXcd::Constant(1, 1, std::polar(1.0, 0.4)), {}).ops.empty());
}

TEST(QSDecomposition, BlockDiagonalSkipsTheCosineSineSplit)
{
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Zero(8, 8);
    m.topLeftCorner(4, 4) = random_unitary(4, 13);
    m.bottomRightCorner(4, 4) = random_unitary(4, 14);
    // With the off-diagonal blocks zero, all cosine-sine angles are zero, and no RY rotation may
    // appear in the output.
    const QCircuit circuit = qsd_test::synthesize(m, {0, 1, 2});
    EXPECT_EQ(count_gates(circuit, GateType::RY), 0U);
    // W, the uniformly controlled RZ on the last qubit, V.
    ASSERT_EQ(circuit.ops.size(), 3U);
    // Every gate of the middle multiplexor targets qubit 2, the last listed qubit.
    for (const QGate& g : std::get<QCircuit>(circuit.ops[1]).gate_operations(false))
        EXPECT_EQ(g.target_qubits().back(), 2U);
    EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, {0, 1, 2}), m), 1e-9);
}

TEST(QSDecomposition, HermitianPairTakesTheSelfAdjointSolver)
{
    // U0·U1† = diag(1, 1, −1, 1) is exactly Hermitian: angle −π for −1 (root i), 0 for +1.
    Eigen::MatrixXcd d = Eigen::MatrixXcd::Identity(4, 4);
    d(2, 2) = -1.0;
    QSDecomposition qsd;
    ::testing::internal::CaptureStdout();
    // The pair (I, d) goes straight to _qs_demultiplex, and the captured standard output must be
    // empty.
    const QCircuit circuit = qsd._qs_demultiplex({Eigen::MatrixXcd::Identity(4, 4), d}, {0, 1, 2});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(circuit.ops.size(), 3U);
    // Eigenvalues ascending: −1 first.
    const auto expected = ucrz_decomposition({0, 1}, 2, {-3.141592653589793, 0, 0, 0}).gate_operations(false);
    const auto middle = std::get<QCircuit>(circuit.ops[1]).gate_operations(false);
    ASSERT_EQ(middle.size(), expected.size());
    for (size_t i = 0; i < middle.size(); ++i)
        EXPECT_EQ(middle[i].parameters(), expected[i].parameters());
    Eigen::MatrixXcd full = Eigen::MatrixXcd::Identity(8, 8);
    full.bottomRightCorner(4, 4) = d;
    EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, {0, 1, 2}), full), 1e-12);
}

TEST(QSDecomposition, DegenerateMultiplexorsStayExact)
{
    // Controlled gates: the demultiplexed product has repeated eigenvalues.
    const Eigen::MatrixXcd q = random_unitary(4, 15);
    Eigen::VectorXcd phases(4);
    phases << std::polar(1.0, 0.3), std::polar(1.0, 0.3), std::polar(1.0, -1.1), std::polar(1.0, -1.1);
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(8, 8);
    // q·diag(phases)·q† has each of two phases twice, so demultiplexing meets repeated
    // eigenvalues.
    m.bottomRightCorner(4, 4) = q * phases.asDiagonal() * q.adjoint();
    Eigen::MatrixXcd toffoli_like = Eigen::MatrixXcd::Identity(8, 8);
    // Swaps basis states 6 and 7, another target whose blocks share eigenvalues.
    toffoli_like.block(6, 6, 2, 2) << 0, 1, 1, 0;
    for (const Eigen::MatrixXcd& target : {m, toffoli_like}) {
        ::testing::internal::CaptureStdout();
        const QCircuit circuit = qsd_test::synthesize(target, {0, 1, 2});
        ::testing::internal::GetCapturedStdout();
        EXPECT_LT(distance_up_to_phase(circuit_unitary_on(circuit, {0, 1, 2}), target), 1e-8);
    }
}

TEST(QSDecomposition, ModesEndInTheirOwnSynthesisers)
{
    const Eigen::MatrixXcd target = random_unitary(8, 16);
    // Cosine-sine mode: uniformly controlled gates down to 2×2, no two-qubit blocks.
    EXPECT_EQ(count_gates(qsd_test::synthesize(target, {0, 1, 2}, DecompositionMode::CSD), GateType::CZ), 0U);
    // Shannon mode: the two-qubit blocks act on the first two qubits.
    const QCircuit shannon = qsd_test::synthesize(target, {0, 1, 2});
    EXPECT_GT(count_gates(shannon, GateType::CZ), 0U);
    for (const QGate& g : shannon.gate_operations(false))
        if (g.gate_type() == GateType::CZ) {
            // Each CZ's qubits, sorted, must be {0, 1}.
            auto t = g.target_qubits();
            std::sort(t.begin(), t.end());
            EXPECT_EQ(t, (std::vector<size_t>{0, 1}));
        }
}

TEST(QSDecomposition, CosineSineFactorsRebuildTheMatrix)
{
    const Eigen::MatrixXcd u = random_unitary(8, 17);
    Eigen::MatrixXcd l1, l2, r1, r2;
    // thetas starts with 42.0 to show that the call appends its four angles after the existing
    // entries rather than clearing the vector.
    std::vector<double> thetas{42.0};
    QSDecomposition::_cosine_sine_decomposition(u, l1, l2, thetas, r1, r2);
    ASSERT_EQ(thetas.size(), 5U);
    EXPECT_EQ(thetas[0], 42.0);
    Eigen::MatrixXcd c = Eigen::MatrixXcd::Zero(4, 4);
    Eigen::MatrixXcd s = Eigen::MatrixXcd::Zero(4, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(thetas[static_cast<size_t>(i) + 1], 0.0);
        // Each angle must lie in [0, π/2], so its cosine and sine are both non-negative.
        EXPECT_LE(thetas[static_cast<size_t>(i) + 1], 3.141592653589793 / 2);
        c(i, i) = std::cos(thetas[static_cast<size_t>(i) + 1]);
        s(i, i) = std::sin(thetas[static_cast<size_t>(i) + 1]);
    }
    Eigen::MatrixXcd left = Eigen::MatrixXcd::Zero(8, 8);
    left.topLeftCorner(4, 4) = l1;
    left.bottomRightCorner(4, 4) = l2;
    Eigen::MatrixXcd right = Eigen::MatrixXcd::Zero(8, 8);
    right.topLeftCorner(4, 4) = r1;
    right.bottomRightCorner(4, 4) = r2;
    Eigen::MatrixXcd middle(8, 8);
    // The middle factor is [[C, −S], [S, C]], and left·middle·right must rebuild u to 1e-12.
    middle << c, -s, s, c;
    EXPECT_LT((left * middle * right - u).cwiseAbs().maxCoeff(), 1e-12);
    for (const auto* f : {&l1, &l2, &r1, &r2})
        EXPECT_TRUE(f->isUnitary(1e-12));
}

TEST(QSDecomposition, InputErrors)
{
    QSDecomposition qsd;
    // The lambda casts an integer to DecompositionMode. Integer 4 hits the mode error, while 2 and
    // 3 get past it to the later checks.
    auto fails = [&qsd](const Eigen::MatrixXcd& m, std::vector<size_t> qubits, int mode, const std::string& message) {
        expect_throw_message<std::runtime_error>(
            [&] { qsd.synthesize_qcircuit(m, qubits, static_cast<DecompositionMode>(mode), true); }, message);
    };
    Eigen::MatrixXcd off = Eigen::MatrixXcd::Identity(4, 4);
    off(0, 0) = 1.001;
    // The mode is checked first.
    fails(Eigen::MatrixXcd::Identity(6, 6), {1, 1}, 4, "supports qsd or csd");
    fails(random_unitary(4, 18), {3, 3}, 2, "input repeated qubits, need check");
    fails(random_unitary(4, 18), {0, 1, 2}, 2, "matrix dim not matching qubits size");
    fails(Eigen::MatrixXcd::Identity(6, 6), {0, 1}, 3, "matrix dim need 2**qnum");
    // A 0×0 matrix is refused whether it comes with no qubits or with one. A 1×1 phase with no
    // qubits is accepted in SmallMatricesGoToTheirSynthesisers.
    fails(Eigen::MatrixXcd(0, 0), {}, 2, "matrix dim need 2**qnum");
    fails(Eigen::MatrixXcd(0, 0), {0}, 2, "matrix dim need 2**qnum");
    fails(off, {0, 1}, 2, "is not a unitary matrix");
    fails(Eigen::MatrixXcd::Identity(4, 2), {0, 1}, 2, "is not a unitary matrix");
    // A 1×1 entry of 2 is not of modulus 1, so it fails the unitarity check.
    fails(Eigen::MatrixXcd::Constant(1, 1, 2.0), {}, 2, "is not a unitary matrix");
    // A failed call leaves the fields as they were.
    EXPECT_EQ(qsd.mode, DecompositionMode::QSD);
    EXPECT_FALSE(qsd.keep_order);
}

TEST(QSDecomposition, StepErrors)
{
    QSDecomposition qsd;
    // Three blocks instead of the two that _qs_demultiplex accepts.
    expect_throw_message<std::runtime_error>(
        [&] { qsd._qs_demultiplex({random_unitary(2, 1), random_unitary(2, 2), random_unitary(2, 3)}, {0, 1}); },
        "um_vec size != 2 ");
    // Sets an unsupported mode directly on the field, bypassing the checks of synthesize_qcircuit.
    qsd.mode = static_cast<DecompositionMode>(4);
    expect_reported_throw<std::runtime_error>(
        [&] { qsd._demultiplex({random_unitary(2, 1), random_unitary(2, 2)}, {0, 1}); }, "_demultiplex",
        "QSDecomposition DecompositionMode error.");

    // The right half does not match the left: R2 from A01 cannot rebuild A11.
    Eigen::MatrixXcd bad = Eigen::MatrixXcd::Zero(4, 4);
    bad.topLeftCorner(2, 2) = 0.6 * Eigen::MatrixXcd::Identity(2, 2);
    // 0.6² + 0.8² = 1, so the left half has orthonormal columns and the failure arises only from
    // the right half.
    bad.bottomLeftCorner(2, 2) = 0.8 * Eigen::MatrixXcd::Identity(2, 2);
    bad.bottomRightCorner(2, 2).setIdentity();
    Eigen::MatrixXcd l1, l2, r1, r2;
    std::vector<double> thetas;
    expect_reported_throw<std::runtime_error>(
        [&] { QSDecomposition::_cosine_sine_decomposition(bad, l1, l2, thetas, r1, r2); },
        "_cosine_sine_decomposition", "csd fail!");

    // Blocks whose ratio is not unitary cannot be demultiplexed.
    qsd.mode = DecompositionMode::QSD;
    expect_reported_throw<std::runtime_error>(
        [&] { qsd._qs_demultiplex({2.0 * Eigen::MatrixXcd::Identity(2, 2), Eigen::MatrixXcd::Identity(2, 2)}, {0, 1}); },
        "_qs_demultiplex", "Demultiplexing of unitary not correct!");
}
