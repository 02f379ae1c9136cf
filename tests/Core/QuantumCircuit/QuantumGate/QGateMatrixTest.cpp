/*
 * Tests the two matrix forms of a QGate. matrix(false) and matrix_not_expanded return the kind's
 * own matrix and ignore controls and the dagger. matrix(true) builds the full unitary over all the
 * gate's qubits, with the smallest qubit as bit 0, and applies the controls and the dagger. It
 * also covers errors for kinds without a matrix or with too few parameters or qubits. Finally it
 * covers power(), which turns a one-target gate into a U4 whose matrix is the requested power of
 * its 2x2 matrix, keeping controls.
 */
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/GateMatrixTestHelpers.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TestHelpers.h"

#include <string>

namespace Korvex3 {
namespace {

using testing::cd;
using testing::is_bit_equal;
using testing::is_near;
using testing::is_unitary;
using V = std::vector<size_t>;
using GUM = GateUnitaryMatrix;

// Four parameters are enough for every parameterised kind, including the four-angle U4 and CU.
const std::vector<double> params4 = {0.3, -1.1, 2.4, 0.7};

/// Every kind with a matrix, made with enough qubits and parameters.
std::vector<QGate> one_gate_of_every_kind()
{
    std::vector<QGate> out;
    // Walks the raw values 2..39 as kinds. It skips GATE_KIND_14 (no name) and ORACLE (needs a
    // stored matrix). TOFFOLI gets three targets, two-qubit kinds plus P00 and P11 get two, and
    // the rest get one.
    for (int k = 2; k <= 39; ++k) {
        const auto type = static_cast<GateType>(k);
        if (type == GATE_KIND_14 || type == ORACLE)
            continue;
        const V targets = type == TOFFOLI ? V{3, 0, 5} : (is_double_gate(type) || type == P00 || type == P11) ? V{4, 1} : V{2};
        out.emplace_back(type, targets, params4);
    }
    // ECHO and IDLE are appended by hand with their own single parameter.
    out.emplace_back(ECHO, V{1}, std::vector<double>{0.5});
    out.emplace_back(IDLE, V{1}, std::vector<double>{4.0});
    return out;
}

TEST(GateMatrixOwnForm, IsTheKindsMatrixWithoutControlsOrDagger)
{
    for (QGate g : one_gate_of_every_kind()) {
        SCOPED_TRACE(g.name());
        // ECHO and IDLE, the entries at or above ECHO here, are compared with the 2x2 identity;
        // every other kind is compared with get_unitary_matrix on the same parameters.
        const Eigen::MatrixXcd own = g.gate_type() >= ECHO ? Eigen::MatrixXcd(GUM::I())
                                                           : get_unitary_matrix(g.gate_type(), params4);
        // Adding a control and the dagger must leave both unexpanded forms bit-identical to the
        // kind's own matrix.
        g.add_control_in_place(9).set_dagger(true);
        EXPECT_TRUE(is_bit_equal(g.matrix(false), own));
        EXPECT_TRUE(is_bit_equal(g.matrix_not_expanded(), own));
    }
}

TEST(GateMatrixExpandedForm, EveryKindIsUnitaryWithControlsAndDagger)
{
    for (QGate g : one_gate_of_every_kind()) {
        const GateType t = g.gate_type();
        // These four kinds are left out of the unitarity check; every other kind must stay unitary
        // with two added controls and the dagger.
        if (t == P0 || t == P1 || t == P00 || t == P11)
            continue;
        SCOPED_TRACE(g.name());
        g.add_control_in_place(V{6, 7}).set_dagger(true);
        const Eigen::MatrixXcd m = g.matrix(true);
        // The expanded size is 2^n, where n counts controls plus targets. For example, one target
        // plus controls 6 and 7 gives 8 rows.
        EXPECT_EQ(m.rows(), Eigen::Index{1} << g.qubits_num());
        EXPECT_TRUE(is_unitary(m));
    }
}

TEST(GateMatrixExpandedForm, ControlledOneQubitGateEqualsTheProjectorSum)
{
    struct Case {
        QGate gate;
        Eigen::Matrix2cd u;
    };
    const std::vector<Case> cases = {
        {gates::X(2), testing::pauli_x()},
        {gates::Y(2), testing::pauli_y()},
        {gates::H(2), testing::hadamard()},
        {gates::RX(2, 0.7), testing::pauli_rotation(testing::pauli_x(), 0.7)},
        {gates::RY(2, -1.3), testing::pauli_rotation(testing::pauli_y(), -1.3)},
        {gates::U3(2, 0.4, 1.2, -0.5), GUM::U3(0.4, 1.2, -0.5)},
        {gates::T(2), Eigen::Vector2cd(1, std::exp(cd(0, M_PI / 4))).asDiagonal()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate.name());
        // Control 0 lies below target 2 and control 5 lies above it, so both Kronecker orders are
        // exercised.
        for (size_t control : {0, 5}) {
            // |0⟩⟨0|⊗I + |1⟩⟨1|⊗U with the larger qubit on the left.
            const Eigen::Matrix2cd p1 = testing::projector_one(), p0 = Eigen::Matrix2cd::Identity() - p1;
            // The higher qubit is the left Kronecker factor. With control 5 > target 2 the
            // projectors go on the left; with control 0 the one-qubit matrix goes on the left.
            const Eigen::MatrixXcd expected = control > 2
                                                  ? testing::kron(p0, Eigen::Matrix2cd::Identity()) + testing::kron(p1, c.u)
                                                  : testing::kron(Eigen::Matrix2cd::Identity(), p0) + testing::kron(c.u, p1);
            EXPECT_TRUE(is_near(c.gate.control(V{control}).matrix(true), expected)) << "control " << control;
            // Daggering the controlled gate must give the adjoint of the whole matrix, which is U†
            // in the |1⟩ block.
            EXPECT_TRUE(is_near(c.gate.control(V{control}).dagger().matrix(true), expected.adjoint()))
                << "daggered, control " << control;
        }
    }
}

TEST(GateMatrixExpandedForm, XWithOneControl)
{
    // Control 0 is bit 0 and target 2 is bit 1, so X exchanges states 1 (01) and 3 (11), i.e. rows
    // 1 and 3 of the identity. With control 5 above the target, the result is the stored CNOT
    // constant.
    const Eigen::MatrixXcd low_control = gates::X(2).control(V{0}).matrix(true);
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Identity(4, 4);
    expected.row(1).swap(expected.row(3));
    EXPECT_TRUE(is_bit_equal(low_control, expected));
    EXPECT_TRUE(is_bit_equal(gates::X(2).control(V{5}).matrix(true), GUM::CNOT()));
}

TEST(GateMatrixExpandedForm, TwoControlsActOnlyWhereBothAreOne)
{
    std::mt19937_64 engine(3);
    const Eigen::Matrix2cd u = testing::random_unitary2(engine);
    // The target is qubit 4 and the controls are 6 and 1, handed over unsorted. Only states with
    // bits 0 and 2 set, indices 5 (101) and 7 (111), receive the u block, and the target bit 1
    // mixes them.
    const QGate g = QOracle({4}, u).control(V{6, 1});
    const Eigen::MatrixXcd m = g.matrix(true);
    ASSERT_EQ(m.rows(), 8);
    // qubits 1, 4, 6 are bits 0, 1, 2; controls at bits 0 and 2.
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Identity(8, 8);
    expected(5, 5) = u(0, 0);
    expected(5, 7) = u(0, 1);
    expected(7, 5) = u(1, 0);
    expected(7, 7) = u(1, 1);
    EXPECT_TRUE(is_bit_equal(m, expected));
    // Cross-checks the hand-built matrix against an independent reference builder.
    EXPECT_TRUE(is_near(m, testing::controlled_reference(u, 4, {6, 1})));
}

TEST(GateMatrixExpandedForm, DaggerIsAppliedOnlyToTheExpandedForm)
{
    const QGate sdg = gates::S(0).dagger();
    // The unexpanded form keeps S's own entry i, while the expanded form applies the dagger and
    // gives -i. H equals its adjoint, so both forms agree for it.
    EXPECT_EQ(sdg.matrix(false)(1, 1), cd(0, 1));
    EXPECT_EQ(sdg.matrix(true)(1, 1), cd(0, -1));
    const QGate hdg = gates::H(0).dagger();
    EXPECT_TRUE(is_bit_equal(hdg.matrix(false), GUM::H()));
    EXPECT_TRUE(is_bit_equal(hdg.matrix(true), GUM::H()));
}

TEST(GateMatrixExpandedForm, TwoQubitKindsInBothOrders)
{
    // Ascending form = own form when the own order already puts the qubits
    // in ascending significance, else SWAP·own·SWAP.
    const Eigen::Matrix4cd sw = testing::swap_reference();
    // Iterates the raw values from CNOT to SWAP inclusive, so every kind numbered between them is
    // checked with params4.
    for (int k = CNOT; k <= SWAP; ++k) {
        const auto type = static_cast<GateType>(k);
        SCOPED_TRACE(gate_type_name(type));
        for (const V& q : {V{3, 1}, V{1, 3}}) {
            const QGate g(type, q, params4);
            const Eigen::MatrixXcd own = g.matrix(false);
            // CNOT, CU and CP put their first qubit high; RZX puts it low.
            const bool first_is_low_in_own = type == RZX;
            const bool first_is_low_ascending = q[0] < q[1];
            // For example, CNOT on {3,1} has its first qubit high, as in its own form, so expected
            // is own. On {1,3} the order is reversed and SWAP conjugation applies.
            const Eigen::MatrixXcd expected = first_is_low_in_own == first_is_low_ascending ? own : sw * own * sw;
            // A tolerance of 0 demands exact equality.
            EXPECT_TRUE(is_near(g.matrix(true), expected, 0)) << q[0] << "," << q[1];
        }
    }
}

TEST(GateMatrixExpandedForm, CnotAndRzxFixedCases)
{
    EXPECT_TRUE(is_bit_equal(gates::CNOT(3, 1).matrix(true), GUM::CNOT()));
    Eigen::MatrixXcd low = Eigen::MatrixXcd::Zero(4, 4);
    // CNOT(1,3) has control qubit 1 as bit 0 and target qubit 3 as bit 1. X flips bit 1 when bit 0
    // is set, which exchanges states 1 and 3.
    low(0, 0) = low(1, 3) = low(2, 2) = low(3, 1) = 1;
    EXPECT_TRUE(is_bit_equal(gates::CNOT(1, 3).matrix(true), low));

    const double th = 0.9, c = std::cos(th / 2), s = std::sin(th / 2);
    EXPECT_TRUE(is_bit_equal(QGate(RZX, {0, 1}, {th}).matrix(true), GUM::RZX(th)));
    // Listing qubit 1 first yields the rotation exp(-i·th/2·Z⊗X). It has -i·sin(th/2) between
    // states 0 and 1, +i·sin(th/2) between states 2 and 3, and cos(th/2) on the diagonal.
    const Eigen::MatrixXcd swapped = QGate(RZX, {1, 0}, {th}).matrix(true);
    EXPECT_EQ(swapped(0, 1), cd(0, -s));
    EXPECT_EQ(swapped(1, 0), cd(0, -s));
    EXPECT_EQ(swapped(2, 3), cd(0, s));
    EXPECT_EQ(swapped(3, 2), cd(0, s));
    EXPECT_EQ(swapped(0, 0), cd(c, 0));
    EXPECT_TRUE(is_near(swapped, testing::pauli_rotation(testing::kron(testing::pauli_z(), testing::pauli_x()), th)));
}

TEST(GateMatrixExpandedForm, OracleQubitOrder)
{
    std::mt19937_64 engine(5);
    const Eigen::Matrix2cd a = testing::random_unitary2(engine), b = testing::random_unitary2(engine);
    // stored: first listed qubit is bit 0, so u = b ⊗ a puts a on the first qubit
    const Eigen::MatrixXcd u = testing::kron(b, a);
    // {2,4} is already ascending, so the stored matrix comes back unchanged; {4,2} exchanges the
    // two factors.
    EXPECT_TRUE(is_bit_equal(QOracle({2, 4}, u).matrix(true), u));
    EXPECT_TRUE(is_near(QOracle({4, 2}, u).matrix(true), testing::kron(a, b), 0));

    Eigen::MatrixXcd u8 = testing::kron(testing::kron(a, b), testing::hadamard());
    // With three targets the test expects both listings to expand to the same matrix, and the
    // unexpanded form is the stored matrix as given.
    EXPECT_TRUE(is_bit_equal(QOracle({5, 1, 3}, u8).matrix(true), QOracle({1, 3, 5}, u8).matrix(true)));
    EXPECT_TRUE(is_bit_equal(QOracle({5, 1, 3}, u8).matrix(false), u8));
}

TEST(GateMatrixExpandedForm, ToffoliFlipsItsThirdListedQubit)
{
    // The orders include descending and non-contiguous qubits, and the third listed qubit is
    // always the one flipped.
    for (const V& q : {V{0, 1, 2}, V{2, 1, 0}, V{1, 2, 0}, V{7, 3, 5}}) {
        SCOPED_TRACE(::testing::Message() << q[0] << "," << q[1] << "," << q[2]);
        const QGate toffoli(TOFFOLI, q, {});
        const Eigen::MatrixXcd expected = gates::X(q[2]).control(V{q[0], q[1]}).matrix(true);
        EXPECT_TRUE(is_bit_equal(toffoli.matrix(true), expected));
        // Building by name through create_gate must agree with the kind constructor.
        EXPECT_TRUE(is_bit_equal(create_gate("TOFFOLI", q, {}).matrix(true), expected));
        EXPECT_TRUE(is_near(expected, testing::controlled_reference(testing::pauli_x(), q[2], {q[0], q[1]}), 0));
        // The own form stays the stored constant: first listed qubit most significant.
        EXPECT_TRUE(is_bit_equal(toffoli.matrix(false), GUM::TOFFOLI()));
    }
}

TEST(GateMatrixExpandedForm, EchoAndIdleAreTheIdentity)
{
    for (GateType kind : {ECHO, IDLE}) {
        // The parameter 2.0 does not affect the matrix, and with one control on qubit 1 the
        // expanded form is the 4x4 identity.
        const QGate g(kind, {3}, {2.0});
        EXPECT_TRUE(is_bit_equal(g.matrix(false), Eigen::Matrix2cd::Identity()));
        EXPECT_TRUE(is_bit_equal(g.matrix(true), Eigen::Matrix2cd::Identity()));
        EXPECT_TRUE(is_bit_equal(QGate(kind, {3}, {1}, {2.0}).matrix(true), Eigen::Matrix4cd::Identity()));
    }
}

TEST(GateMatrixErrors, KindsWithoutAMatrix)
{
    // The two forms report from different functions with different messages; only the unexpanded
    // message appends the integer kind.
    for (GateType kind : {BARRIER, Measure}) {
        const QGate g(kind, {0}, {});
        testing::expect_reported_throw<std::runtime_error>([&] { g.matrix(true); }, "matrix_expanded",
                                                           "QGate::matrix() error gate identifier.");
        testing::expect_reported_throw<std::runtime_error>(
            [&] { g.matrix(false); }, "matrix_not_expanded",
            "QGate::matrix() error gate identifier : " + std::to_string(int(kind)));
    }
    // Retagging a valid RX with set_gate_type reaches kinds the constructor would not build,
    // controlled-family kinds included, and none of them has a matrix.
    for (GateType kind : {GATE_NOP, GATE_UNDEFINED, GATE_KIND_14, CONTROLLED_Y, CONTROLLED_RX, CONTROLLED_U3}) {
        QGate g(RX, {0}, {0.1});
        g.set_gate_type(kind);
        testing::expect_reported_throw<std::runtime_error>([&] { g.matrix(true); }, "matrix_expanded",
                                                           "QGate::matrix() error gate identifier.");
        testing::expect_reported_throw<std::runtime_error>(
            [&] { g.matrix(false); }, "matrix_not_expanded",
            "QGate::matrix() error gate identifier : " + std::to_string(int(kind)));
    }
}

TEST(GateMatrixErrors, MalformedGatesAreRefusedNotRead)
{
    // Parameter and target counts are checked before anything is read. RX needs one parameter and
    // CNOT needs two targets, and each form reports from its own function.
    testing::expect_reported_throw<std::runtime_error>([] { QGate(RX, {0}, {}).matrix(false); }, "get_unitary_matrix",
                                                       "too few parameters for gate type : 16 (1 needed, 0 given)");
    testing::expect_reported_throw<std::runtime_error>([] { QGate(RX, {0}, {}).matrix(true); },
                                                       "get_unitary_matrix_order",
                                                       "too few parameters for gate type : 16 (1 needed, 0 given)");
    testing::expect_reported_throw<std::runtime_error>([] { QGate(CNOT, {0}, {}).matrix(true); },
                                                       "get_unitary_matrix_order",
                                                       "too few target qubits for gate type : 26 (2 needed, 1 given)");
    // CZ with one target passes the count check that stops CNOT, and is refused later when its 4x4
    // matrix meets a single target.
    testing::expect_reported_throw<std::runtime_error>([] { QGate(CZ, {0}, {}).matrix(true); },
                                                       "get_multi_controlled_unitary",
                                                       "matrix U of size 4 does not fit 1 target qubits");
    // add_control does not compare against targets, so the overlap only surfaces when the gate is
    // expanded.
    testing::expect_reported_throw<std::runtime_error>([] { QGate(X, {0}, {}).add_control(size_t{0}).matrix(true); },
                                                       "get_multi_controlled_unitary",
                                                       "qubit 0 is both a control and a target");
}

TEST(GatePower, KnownRoots)
{
    // The square root of S comes back as a U4 on the same target, with a matrix near T within
    // is_near's tolerance.
    const QGate half_s = gates::S(3).power(0.5);
    EXPECT_EQ(half_s.gate_type(), U4);
    EXPECT_EQ(half_s.name(), "U4");
    EXPECT_EQ(half_s.target_qubits(), (V{3}));
    EXPECT_TRUE(is_near(half_s.matrix(false), GUM::T()));
    EXPECT_TRUE(is_near(gates::T(0).power(2).matrix(false), GUM::S()));
    EXPECT_TRUE(is_near(gates::H(0).power(1).matrix(false), GUM::H()));
    EXPECT_TRUE(is_near(gates::X(0).power(0.5).matrix(false) * gates::X(0).power(0.5).matrix(false), GUM::X()));
    EXPECT_TRUE(is_near(gates::Z(0).power(0.25).matrix(false), GUM::T()));
}

TEST(GatePower, RotationsScaleTheirAngle)
{
    // A rotation raised to a power equals the rotation by power·angle, for negative and fractional
    // powers too, within 1e-10.
    for (double th : {0.4, -1.7, 3.0})
        for (double a : {0.5, 2.0, -1.0, 0.3})
            for (const auto& make : {&gates::RX, &gates::RY, &gates::RZ}) {
                const QGate g = make(1, th);
                EXPECT_TRUE(is_near(g.power(a).matrix(false), make(1, a * th).matrix(false), 1e-10))
                    << g.name() << " " << th << "^" << a;
            }
}

TEST(GatePower, FollowsTheDaggerAndKeepsControls)
{
    // S† to the first power is S†, not S.
    const QGate sdg = gates::S(0).dagger();
    // power applies the dagger to the matrix and returns a non-daggered gate, so S† to the first
    // power stays S†.
    const QGate p = sdg.power(1);
    EXPECT_FALSE(p.is_dagger());
    EXPECT_TRUE(is_near(p.matrix(false), GUM::S_DAGGER()));
    EXPECT_TRUE(is_near(sdg.power(0.5).matrix(false), GUM::T_DAGGER()));

    const QGate controlled = gates::S(2).control(V{0, 4});
    // The controls are carried over unchanged, and only the target matrix is replaced by its root.
    const QGate root = controlled.power(0.5);
    EXPECT_EQ(root.control_qubits(), (V{0, 4}));
    EXPECT_TRUE(is_near(root.matrix(true), gates::T(2).control(V{0, 4}).matrix(true)));
}

TEST(GatePower, ManyTargetGatesComeBackUnchanged)
{
    // A gate with more than one target is returned as a copy, keeping its kind, parameters, dagger
    // flag and qubits.
    const QGate cu = QGate(CU, {1, 0}, {5}, params4).dagger();
    const QGate same = cu.power(0.3);
    EXPECT_EQ(same.gate_type(), CU);
    EXPECT_EQ(same.parameters(), params4);
    EXPECT_TRUE(same.is_dagger());
    EXPECT_EQ(same.qubits(), cu.qubits());
    EXPECT_EQ(gates::SWAP(0, 1).power(2).gate_type(), SWAP);
    EXPECT_EQ(gates::BARRIER({}).power(2).gate_type(), BARRIER);
}

TEST(GatePower, OracleUsesItsStoredMatrix)
{
    std::mt19937_64 engine(9);
    const Eigen::Matrix2cd u = testing::random_unitary2(engine);
    const QGate root = QOracle({2}, u).power(0.5);
    // Squaring the root must reproduce the stored oracle matrix.
    EXPECT_TRUE(is_near(root.matrix(false) * root.matrix(false), u, 1e-10));
}

TEST(GatePower, OneTargetTwoQubitKindIsRefused)
{
    // A two-qubit kind on one target has no 2x2 matrix to take a root of and is refused.
    testing::expect_reported_throw<std::runtime_error>([] { QGate(CNOT, {0}, {}).power(0.5); }, "power",
                                                       "QGate::power() needs a 2x2 gate matrix");
}

TEST(GatePower, OneQubitBarrierHasNoMatrix)
{
    // A one-target barrier is not returned unchanged like the multi-target kinds; it fails at the
    // matrix lookup instead.
    testing::expect_reported_throw<std::runtime_error>([] { gates::BARRIER({0}).power(0.5); }, "matrix_not_expanded",
                                                       "QGate::matrix() error gate identifier : 55");
}

} // namespace
} // namespace Korvex3
