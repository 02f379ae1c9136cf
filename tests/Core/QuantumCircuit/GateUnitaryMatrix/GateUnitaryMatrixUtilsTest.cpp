/*
 * Checks the helpers that lift a small gate matrix onto chosen qubits. These cover controlled
 * forms with the control on the high or low bit, and multi-controlled expansion over any control
 * and target lists. They also cover get_unitary_matrix_order, which returns the stored matrix or
 * its SWAP-conjugate depending on which listed qubit is larger. References come from the testing
 * helpers' projectors, Kronecker products and controlled_reference, and exact checks use tolerance
 * 0 or is_bit_equal. Argument errors, the binary-string expansion helpers and the permutation
 * singleton's fixed table are also covered.
 */
#include "Core/QuantumCircuit/GateMatrixTestHelpers.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "TestHelpers.h"

#include <string>

namespace Korvex3 {
namespace {

using testing::cd;
using testing::is_bit_equal;
using testing::is_near;
using Utils = GateUnitaryMatrixUtils;

// get_controlled_unitary takes the control as the high bit (left Kronecker factor),
// get_inverse_controlled_unitary as the low bit; both must match the projector sums exactly.
TEST(ControlledUnitary, HighBitOrLowBitControls)
{
    std::mt19937_64 engine(7);
    const Eigen::Matrix2cd u = testing::random_unitary2(engine);
    const Eigen::Matrix2cd p1 = testing::projector_one(), p0 = Eigen::Matrix2cd::Identity() - p1;
    EXPECT_TRUE(is_near(Utils::get_controlled_unitary(u), testing::kron(p0, Eigen::Matrix2cd::Identity()) +
                                                              testing::kron(p1, u),
                        0));
    EXPECT_TRUE(is_near(Utils::get_inverse_controlled_unitary(u),
                        testing::kron(Eigen::Matrix2cd::Identity(), p0) + testing::kron(u, p1), 0));
}

TEST(MultiControlledUnitary, OneTargetEqualsTheProjectorSum)
{
    struct Case {
        const char* what;
        std::vector<size_t> controls;
        size_t target;
    };
    // The cases mix controls above and below the target and unsorted control lists. A case with no
    // controls must reduce to U acting on the target alone.
    const std::vector<Case> cases = {
        {"no controls", {}, 4},
        {"control below target", {0}, 2},
        {"control above target", {5}, 1},
        {"two controls around the target", {3, 1}, 2},
        {"two controls below, listed descending", {2, 0}, 7},
        {"three controls above", {9, 6, 8}, 3},
    };
    std::mt19937_64 engine(11);
    for (const auto& c : cases) {
        // Each case draws a fresh U from one seeded engine, so cases differ but runs repeat.
        const Eigen::Matrix2cd u = testing::random_unitary2(engine);
        EXPECT_TRUE(is_near(Utils::get_multi_controlled_unitary(u, c.controls, {c.target}),
                            testing::controlled_reference(u, c.target, c.controls)))
            << c.what;
    }
}

TEST(MultiControlledUnitary, TwoTargetsFollowAscendingTargetOrder)
{
    // U = |0⟩⟨0|⊗A + |1⟩⟨1|⊗B acts with its high bit on the larger target.
    std::mt19937_64 engine(13);
    const Eigen::Matrix2cd a = testing::random_unitary2(engine), b = testing::random_unitary2(engine);
    const Eigen::Matrix2cd p1 = testing::projector_one(), p0 = Eigen::Matrix2cd::Identity() - p1;
    const Eigen::MatrixXcd u = testing::kron(p0, a) + testing::kron(p1, b);
    // Both target orders must give one matrix, so the order in which targets are listed never
    // decides which target gets U's high bit.
    for (const std::vector<size_t>& targets : {std::vector<size_t>{1, 3}, std::vector<size_t>{3, 1}}) {
        const std::vector<size_t> all = {0, 1, 3};
        // control 0; low target 1, high target 3
        const Eigen::MatrixXcd expected = testing::on_qubits(all, {}) - testing::on_qubits(all, {{0, p1}}) +
                                          testing::on_qubits(all, {{0, p1}, {3, p0}, {1, a}}) +
                                          testing::on_qubits(all, {{0, p1}, {3, p1}, {1, b}});
        EXPECT_TRUE(is_near(Utils::get_multi_controlled_unitary(u, {0}, targets), expected));
    }
}

TEST(MultiControlledUnitary, TwoControlsLeaveAllButTwoIndicesAlone)
{
    // X on qubit 2 with controls 0 and 1 touches only basis states 011 = 3 and 111 = 7, hence the
    // identity with rows 3 and 7 exchanged.
    const Eigen::MatrixXcd m = Utils::get_multi_controlled_unitary(GateUnitaryMatrix::X(), {0, 1}, {2});
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Identity(8, 8);
    expected.row(3).swap(expected.row(7));
    EXPECT_TRUE(is_bit_equal(m, expected));
}

TEST(MultiControlledUnitary, BadArgumentsAreReported)
{
    // Four inputs are refused: a non-square matrix, a 4×4 matrix for one target, a 2×2 matrix for
    // two targets (the size must be 2^targets), and a qubit named as both control and target.
    const std::string fn = "get_multi_controlled_unitary";
    testing::expect_reported_throw<std::runtime_error>(
        [] { Utils::get_multi_controlled_unitary(Eigen::MatrixXcd::Identity(2, 4), {0}, {1}); }, fn,
        "matrix U not square");
    testing::expect_reported_throw<std::runtime_error>(
        [] { Utils::get_multi_controlled_unitary(Eigen::MatrixXcd::Identity(4, 4), {0}, {1}); }, fn,
        "matrix U of size 4 does not fit 1 target qubits");
    testing::expect_reported_throw<std::runtime_error>(
        [] { Utils::get_multi_controlled_unitary(Eigen::MatrixXcd::Identity(2, 2), {}, {1, 2}); }, fn,
        "matrix U of size 2 does not fit 2 target qubits");
    testing::expect_reported_throw<std::runtime_error>(
        [] { Utils::get_multi_controlled_unitary(Eigen::MatrixXcd::Identity(2, 2), {3, 1}, {1}); }, fn,
        "qubit 1 is both a control and a target");
}

TEST(BinarySeries, ZerosTakeBothValuesInAscendingOrder)
{
    using V = std::vector<std::string>;
    // Each '0' takes both values and each '1' stays, listed in ascending order: "010" varies
    // positions 0 and 2, giving four strings. An input with no zeros, including the empty string,
    // comes back alone.
    EXPECT_EQ(generateBinarySeries("010"), (V{"010", "011", "110", "111"}));
    EXPECT_EQ(generateBinarySeries("11"), (V{"11"}));
    EXPECT_EQ(generateBinarySeries(""), (V{""}));
    EXPECT_EQ(generateBinarySeries("00"), (V{"00", "01", "10", "11"}));
    V out;
    // Starting from entry 1 of the position list, only position 2 varies, so position 0 keeps its
    // '0' and the 'x' is copied unchanged.
    generateCombinations("0x0", {0, 2}, 1, out);
    EXPECT_EQ(out, (V{"0x0", "0x1"}));
}

TEST(SingletonPermutation, HoldsTheElevenRows)
{
    const auto& p = SingletonPermutation::get_instance();
    // Two calls must yield the same address, so there is one shared instance; row(i) gives four
    // indices.
    EXPECT_EQ(&p, &SingletonPermutation::get_instance());
    const std::array<std::array<int, 4>, 11> expected = {{{0, 2, 1, 3},
                                                          {0, 2, 1, 3},
                                                          {4, 6, 5, 7},
                                                          {0, 1, 4, 5},
                                                          {2, 3, 6, 7},
                                                          {0, 2, 4, 6},
                                                          {1, 3, 5, 7},
                                                          {0, 4, 1, 5},
                                                          {2, 6, 3, 7},
                                                          {0, 4, 2, 6},
                                                          {1, 5, 3, 7}}};
    // Compares all eleven rows, including the first two, which are equal.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(p.row(i), expected[i]) << i;
}

TEST(UnitaryMatrixOrder, TwoQubitKindsFollowAscendingOrder)
{
    const Eigen::Matrix4cd sw = testing::swap_reference();
    const Eigen::Matrix4cd cu = GateUnitaryMatrix::CU(0.1, 0.2, 0.3, 0.4);
    const Eigen::Matrix4cd rzx = GateUnitaryMatrix::RZX(0.7);
    // control (first listed) is the larger qubit: the stored form
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix_order(QGate(CNOT, {3, 1}, {}), {}), GateUnitaryMatrix::CNOT()));
    // When the control is the smaller qubit, the stored matrix is conjugated by SWAP, which only
    // permutes entries, so tolerance 0 holds.
    EXPECT_TRUE(is_near(get_unitary_matrix_order(QGate(CNOT, {1, 3}, {}), {}), sw * GateUnitaryMatrix::CNOT() * sw, 0));
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix_order(QGate(CU, {3, 1}, {}), {0.1, 0.2, 0.3, 0.4}), cu));
    EXPECT_TRUE(is_near(get_unitary_matrix_order(QGate(CU, {1, 3}, {}), {0.1, 0.2, 0.3, 0.4}), sw * cu * sw, 0));
    // Z side (first listed) is the smaller qubit: the stored form
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix_order(QGate(RZX, {0, 1}, {}), {0.7}), rzx));
    EXPECT_TRUE(is_near(get_unitary_matrix_order(QGate(RZX, {1, 0}, {}), {0.7}), sw * rzx * sw, 0));
    // Symmetric kinds do not care.
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix_order(QGate(ISWAP, {5, 2}, {}), {}), GateUnitaryMatrix::ISWAP()));
}

TEST(UnitaryMatrixOrder, ReadsTheParametersItIsGivenNotTheGates)
{
    // The gate stores 0.5, but the result uses the 1.5 passed in, so the given list overrides the
    // gate's own parameters.
    const QGate rx(RX, {0}, {0.5});
    EXPECT_TRUE(is_bit_equal(get_unitary_matrix_order(rx, {1.5}), GateUnitaryMatrix::RX(1.5)));
}

TEST(UnitaryMatrixOrder, BadKindsAndMissingInputsAreReported)
{
    const std::string fn = "get_unitary_matrix_order";
    for (GateType kind : {GATE_NOP, GATE_UNDEFINED, GATE_KIND_14, CONTROLLED_RX, BARRIER, IDLE}) {
        // Each case builds an X gate and then changes only its kind, so the throw comes from the
        // kind check; the message carries the kind as an integer.
        QGate g(X, {0}, {});
        g.set_gate_type(kind);
        testing::expect_reported_throw<std::runtime_error>([&] { get_unitary_matrix_order(g, {1.0}); }, fn,
                                                           "invalid gate type : " + std::to_string(int(kind)));
    }
    // A two-qubit kind given one qubit reports the counts needed and given, as CP with no angle
    // does for parameters.
    testing::expect_reported_throw<std::runtime_error>(
        [] { get_unitary_matrix_order(QGate(CNOT, {1}, {}), {}); }, fn,
        "too few target qubits for gate type : 26 (2 needed, 1 given)");
    testing::expect_reported_throw<std::runtime_error>([] { get_unitary_matrix_order(QGate(CP, {0, 1}, {}), {}); },
                                                       fn, "too few parameters for gate type : 29 (1 needed, 0 given)");
}

} // namespace
} // namespace Korvex3
