/*
 * Tests QGate as a record. It covers construction from a kind or a matrix, with the name fixed at
 * construction from the kind table, and the dagger and control editors. The plain editors return a
 * new gate and leave the source alone, while the _in_place ones change the gate and return it for
 * chaining. It also covers copying and moving, and the setters that replace qubits or parameters
 * while keeping everything else. qubits() lists controls before targets.
 */
#include "Core/QuantumCircuit/GateMatrixTestHelpers.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TestHelpers.h"

#include <type_traits>
#include <utility>

namespace Korvex3 {
namespace {

using V = std::vector<size_t>;

TEST(QGateRecord, KindConstructorFillsTheRecord)
{
    const QGate g(CNOT, {2, 5}, {7}, {0.5});
    EXPECT_EQ(g.gate_type(), CNOT);
    EXPECT_EQ(g.name(), "CNOT");
    EXPECT_EQ(g.operation_kind(), 0);
    EXPECT_FALSE(g.is_dagger());
    EXPECT_EQ(g.target_qubits(), (V{2, 5}));
    EXPECT_EQ(g.control_qubits(), (V{7}));
    // qubits() is the controls followed by the targets, each in stored order: {7} then {2,5}.
    EXPECT_EQ(g.qubits(), (V{7, 2, 5}));
    EXPECT_EQ(g.qubits_num(), 3u);
    EXPECT_EQ(g.parameters(), (std::vector<double>{0.5}));

    const QGate plain(RX, {3}, {1.0});
    EXPECT_TRUE(plain.control_qubits().empty());
    EXPECT_EQ(plain.name(), "RX");
}

TEST(QGateRecord, DefaultGateIsUndefined)
{
    // A default gate has kind GATE_UNDEFINED and the name "unknown", no qubits and no dagger.
    const QGate g;
    EXPECT_EQ(g.gate_type(), GATE_UNDEFINED);
    EXPECT_EQ(g.name(), "unknown");
    EXPECT_EQ(g.qubits_num(), 0u);
    EXPECT_FALSE(g.is_dagger());
}

TEST(QGateRecord, KindsWithoutANameCannotBeConstructed)
{
    // None of these values has a name, so both constructors throw from the table lookup and no
    // such gate can be built directly.
    for (int k : {14, 40, 47, 54, 59, -1}) {
        SCOPED_TRACE(k);
        testing::expect_throw_message<std::out_of_range>([k] { QGate(static_cast<GateType>(k), {0}, {}); },
                                                         "map::at:  key not found");
        testing::expect_throw_message<std::out_of_range>([k] { QGate(static_cast<GateType>(k), {0}, {1}, {}); },
                                                         "map::at:  key not found");
    }
}

TEST(QGateRecord, DaggerFlagOperations)
{
    QGate g(S, {0}, {});
    const QGate d = g.dagger();
    EXPECT_TRUE(d.is_dagger());
    EXPECT_FALSE(g.is_dagger());
    // dagger() toggles the flag, so applying it twice gives a non-daggered gate.
    EXPECT_FALSE(d.dagger().is_dagger());
    // dagger_in_place toggles the gate itself, while set_dagger assigns the flag, so calling
    // set_dagger(true) on a daggered gate keeps it daggered.
    EXPECT_EQ(&g.dagger_in_place(), &g);
    EXPECT_TRUE(g.is_dagger());
    EXPECT_EQ(&g.set_dagger(true), &g);
    EXPECT_TRUE(g.is_dagger());
    g.set_dagger(false);
    EXPECT_FALSE(g.is_dagger());
    EXPECT_EQ(d.name(), "S");
}

TEST(QGateRecord, ControlReplacesTheList)
{
    const QGate g(RX, {0}, {1, 2}, {0.1});
    // control() replaces the whole list, even with an empty one, and leaves the source gate
    // unchanged.
    EXPECT_TRUE(g.control(V{}).control_qubits().empty());
    EXPECT_EQ(g.control(V{4, 3}).control_qubits(), (V{4, 3}));
    EXPECT_EQ(g.control_qubits(), (V{1, 2}));
    QGate h = g;
    EXPECT_EQ(&h.control_in_place({9}), &h);
    EXPECT_EQ(h.control_qubits(), (V{9}));
    EXPECT_EQ(h.name(), "RX");
}

TEST(QGateRecord, MarkersAndPseudoGatesTakeNoControls)
{
    // Markers and pseudo-gates refuse controls in both the copying and in-place forms. The message
    // is built from the gate's name, and the control list stays empty.
    for (GateType kind : {BARRIER, Measure, ECHO, IDLE}) {
        QGate g(kind, {0}, {});
        const std::string message = "Gate " + g.name() + " not support control.";
        testing::expect_throw_message<std::runtime_error>([&] { (void)g.control(V{1}); }, message);
        testing::expect_throw_message<std::runtime_error>([&] { g.control_in_place({1}); }, message);
        EXPECT_TRUE(g.control_qubits().empty());
    }
    // The refusal depends on the kind. A gate retagged to a controlled-family kind accepts a
    // control, and its name stays the one set at construction.
    QGate retagged(RX, {0}, {0.2});
    retagged.set_gate_type(CONTROLLED_RX);
    EXPECT_EQ(retagged.control(V{1}).control_qubits(), (V{1}));
    EXPECT_EQ(retagged.name(), "RX");
}

TEST(QGateRecord, SingleControlChecksTheFirstTargetOnly)
{
    // The single-qubit overload compares only with the first target: 3 is refused, while 4, the
    // second target, is accepted.
    const QGate g(CZ, {3, 4}, {});
    testing::expect_throw_message<std::runtime_error>([&] { (void)g.control(size_t{3}); }, "Control error!!!!");
    const QGate c = g.control(size_t{4});
    EXPECT_EQ(c.control_qubits(), (V{4}));
    EXPECT_EQ(c.target_qubits(), (V{3, 4}));
    // The single-qubit overload replaces existing controls rather than appending to them.
    EXPECT_EQ(QGate(RX, {0}, {1, 2}, {0.1}).control(size_t{5}).control_qubits(), (V{5}));
}

TEST(QGateRecord, SingleControlOnAGateWithoutTargets)
{
    // With no targets there is nothing to compare against, so any single control is accepted.
    const QGate barrier(BARRIER, {}, {});
    EXPECT_EQ(barrier.control(size_t{2}).control_qubits(), (V{2}));
}

TEST(QGateRecord, AddControlSkipsDuplicatesAndLeavesTheSourceAlone)
{
    QGate g(X, {0}, {1, 2}, {});
    // add_control appends only qubits not already present, including repeats inside the added
    // list, and keeps first-seen order. For example, {4,2,4,5} adds only 4 and 5.
    EXPECT_EQ(g.add_control(size_t{1}).control_qubits(), (V{1, 2}));
    EXPECT_EQ(g.add_control(size_t{3}).control_qubits(), (V{1, 2, 3}));
    EXPECT_EQ(g.add_control(V{4, 2, 4, 5}).control_qubits(), (V{1, 2, 4, 5}));
    // no check against the targets
    EXPECT_EQ(g.add_control(size_t{0}).control_qubits(), (V{1, 2, 0}));
    EXPECT_EQ(g.control_qubits(), (V{1, 2}));

    // The in-place forms modify and return the same gate, and clear_control empties the list.
    EXPECT_EQ(&g.add_control_in_place(size_t{6}), &g);
    EXPECT_EQ(&g.add_control_in_place(V{6, 7}), &g);
    EXPECT_EQ(g.control_qubits(), (V{1, 2, 6, 7}));
    EXPECT_EQ(&g.clear_control(), &g);
    EXPECT_TRUE(g.control_qubits().empty());
    EXPECT_EQ(g.name(), "X");
}

TEST(QGateRecord, CopyAndMove)
{
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(4, 4);
    u(0, 0) = testing::cd(0, 1);
    // The matrix constructor makes an oracle. Its copy keeps the stored matrix, the added control
    // (listed first by qubits()) and the dagger flag.
    QGate oracle(u, {1, 2});
    oracle.add_control_in_place(0).set_dagger(true);
    const QGate copy = oracle;
    EXPECT_TRUE(testing::is_bit_equal(copy.matrix_not_expanded(), u));
    EXPECT_EQ(copy.qubits(), (V{0, 1, 2}));
    EXPECT_TRUE(copy.is_dagger());

    QGate rx(RX, {3}, {4}, {0.25});
    QGate moved(std::move(rx));
    EXPECT_EQ(moved.parameters(), (std::vector<double>{0.25}));
    // A moved-from gate keeps its qubits, name, kind and dagger flag.
    EXPECT_EQ(rx.name(), "RX");
    EXPECT_EQ(rx.gate_type(), RX);
    EXPECT_EQ(rx.qubits(), (V{4, 3}));

    QGate target;
    target = std::move(moved);
    EXPECT_EQ(target.name(), "RX");
    EXPECT_EQ(target.parameters(), (std::vector<double>{0.25}));
    // Move assignment likewise leaves the source's qubits in place.
    EXPECT_EQ(moved.qubits(), (V{4, 3}));
}

// Growing containers of gates (and of the program elements holding them) must move them.
static_assert(std::is_nothrow_move_constructible_v<QGate>);
static_assert(std::is_nothrow_move_assignable_v<QGate>);

TEST(QGateRecord, SetQubitsReplacesBothListsAndKeepsTheRest)
{
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(4, 4);
    u(3, 3) = testing::cd(0, -1);
    QGate oracle(u, {1, 2});
    oracle.add_control_in_place(0).set_dagger(true);
    // set_qubits replaces targets and controls wholesale without deduplicating, and keeps the
    // kind, dagger flag and stored matrix.
    oracle.set_qubits({4, 5}, {7, 7});
    EXPECT_EQ(oracle.target_qubits(), (V{4, 5}));
    // repeated controls are kept as given
    EXPECT_EQ(oracle.control_qubits(), (V{7, 7}));
    EXPECT_EQ(oracle.qubits(), (V{7, 7, 4, 5}));
    EXPECT_EQ(oracle.gate_type(), ORACLE);
    EXPECT_TRUE(oracle.is_dagger());
    EXPECT_TRUE(testing::is_bit_equal(oracle.matrix_not_expanded(), u));

    QGate rz(RZ, {0}, {0.5});
    // An empty control list is accepted, and the parameters and name are untouched.
    rz.set_qubits({3}, {});
    EXPECT_EQ(rz.qubits(), (V{3}));
    EXPECT_EQ(rz.parameters(), (std::vector<double>{0.5}));
    EXPECT_EQ(rz.name(), "RZ");
}

TEST(QGateRecord, SetParametersReplacesTheListAndKeepsTheRest)
{
    // A controlled one-qubit gate retagged with a kind that has no name of its own.
    QGate crx(RX, {2}, {0}, {0.5});
    // set_gate_type changes the kind but not the name fixed at construction.
    crx.set_gate_type(CONTROLLED_RX);
    crx.set_dagger(true);
    // set_parameters takes a list of any length, with no check against the kind's parameter count.
    crx.set_parameters({-1.25, 3.0});
    EXPECT_EQ(crx.parameters(), (std::vector<double>{-1.25, 3.0}));
    EXPECT_EQ(crx.gate_type(), CONTROLLED_RX);
    EXPECT_EQ(crx.name(), "RX");
    EXPECT_TRUE(crx.is_dagger());
    EXPECT_EQ(crx.qubits(), (V{0, 2}));

    QGate rphi(RPHI, {1}, {0.5, 0.25});
    rphi.set_parameters({});
    EXPECT_TRUE(rphi.parameters().empty());
}

TEST(QGateOracle, AcceptsOnlySquareMatricesOfTheQubitCount)
{
    // The matrix must be square with 2^n rows, where n is the number of qubits; a 1x1 matrix on no
    // qubits fits because 2^0 = 1.
    EXPECT_NO_THROW(QGate(Eigen::MatrixXcd::Identity(4, 4), {0, 1}));
    EXPECT_NO_THROW(QGate(Eigen::MatrixXcd::Identity(8, 8), {5, 1, 3}));
    EXPECT_NO_THROW(QGate(Eigen::MatrixXcd::Identity(1, 1), {}));
    const QGate g(Eigen::MatrixXcd::Identity(2, 2), {4});
    EXPECT_EQ(g.gate_type(), ORACLE);
    EXPECT_EQ(g.name(), "ORACLE");
    EXPECT_TRUE(g.parameters().empty());
    EXPECT_TRUE(g.control_qubits().empty());

    struct Case {
        const char* what;
        Eigen::Index rows, cols;
        V qubits;
    };
    // 0x0 on no qubits is square but lacks the one row 2^0 requires. Every refusal is reported
    // from "QGate".
    const std::vector<Case> refused = {
        {"2x4 on one qubit", 2, 4, {0}},
        {"4x4 on one qubit", 4, 4, {0}},
        {"3x3 on one qubit", 3, 3, {0}},
        {"0x0 on no qubit", 0, 0, {}},
        {"2x2 on two qubits", 2, 2, {0, 1}},
    };
    for (const auto& c : refused)
        testing::expect_reported_throw<std::runtime_error>(
            [&] { QGate(Eigen::MatrixXcd::Identity(c.rows, c.cols), c.qubits); }, "QGate", "Oracle gate arg error.");
}

} // namespace
} // namespace Korvex3
