/*
 * Tests the shared gate factory QGateImplementation::implement, together with the free builders in
 * gates:: and QOracle. implement copies kind, targets, controls and parameters into a QGate as
 * given; the one check shown is a target that also appears among the controls, which is reported
 * and thrown as runtime_error. The builders produce uncontrolled, non-daggered gates whose name
 * comes from the kind table, and QOracle keeps its matrix and qubit order.
 */
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TestHelpers.h"

#include <functional>

namespace Korvex3 {
namespace {

using V = std::vector<size_t>;
using D = std::vector<double>;

// Every test goes through the one shared instance.
QGate implement(GateType type, const V& targets, const V& controls, const D& params)
{
    return QGateImplementation::getInstance().implement(type, targets, controls, params);
}

TEST(Implement, MakesTheGateFromItsArguments)
{
    const QGate g = implement(CU, {4, 2}, {0, 1}, {0.1, 0.2, 0.3, 0.4});
    EXPECT_EQ(g.gate_type(), CU);
    EXPECT_EQ(g.name(), "CU");
    EXPECT_EQ(g.target_qubits(), (V{4, 2}));
    EXPECT_EQ(g.control_qubits(), (V{0, 1}));
    EXPECT_EQ(g.parameters(), (D{0.1, 0.2, 0.3, 0.4}));
    EXPECT_FALSE(g.is_dagger());
    // getInstance hands back the same object on every call.
    EXPECT_EQ(&QGateImplementation::getInstance(), &QGateImplementation::getInstance());
}

// Only the target/control overlap is checked. Repeated targets, repeated controls, controls on a
// barrier without targets, and parameter counts that do not suit the kind all pass through
// unchanged.
TEST(Implement, TestsOnlyTheOverlapOfTargetsAndControls)
{
    EXPECT_EQ(implement(CNOT, {4, 4}, {}, {}).target_qubits(), (V{4, 4}));
    EXPECT_TRUE(implement(BARRIER, {}, {1}, {}).target_qubits().empty());
    EXPECT_EQ(implement(RX, {0}, {}, {}).parameters(), D{});
    EXPECT_EQ(implement(RX, {0}, {}, {1, 2, 3}).parameters(), (D{1, 2, 3}));
    EXPECT_EQ(implement(X, {0}, {1, 1}, {}).control_qubits(), (V{1, 1}));
}

// The message names the first target, in target order, that is also a control. With targets {1,2}
// and controls {3,2,1}, target 1 is found before 2.
TEST(Implement, OverlapIsReportedForTheFirstTargetFound)
{
    testing::expect_reported_throw<std::runtime_error>([] { implement(CNOT, {1, 2}, {2}, {}); }, "implement",
                                                       "You have set same control and target qubit 2");
    testing::expect_reported_throw<std::runtime_error>([] { implement(CNOT, {1, 2}, {3, 2, 1}, {}); }, "implement",
                                                       "You have set same control and target qubit 1");
}

// An unnamed kind fails the name lookup. implement reports it once to stderr, prefixed with its
// own name, and rethrows a runtime_error carrying the same text.
TEST(Implement, UnnamedKindIsReportedOnceAsRuntimeError)
{
    ::testing::internal::CaptureStderr();
    testing::expect_throw_message<std::runtime_error>([] { implement(GATE_KIND_14, {0}, {}, {}); },
                                                      "map::at:  key not found");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" implement map::at:  key not found\n"), std::string::npos) << err;
    // One newline means a single report line, not one per call layer.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(GateBuilders, MakeTheirKindWithoutControls)
{
    struct Case {
        QGate gate;
        GateType kind;
        V targets;
        D params;
    };
    // The four-angle U4 overload defaults its target to qubit 0, and BARRIER accepts an empty
    // qubit list.
    const std::vector<Case> cases = {
        {gates::I(3), I, {3}, {}},
        {gates::X(3), X, {3}, {}},
        {gates::Y(3), Y, {3}, {}},
        {gates::Z(3), Z, {3}, {}},
        {gates::X1(3), X1, {3}, {}},
        {gates::H(3), H, {3}, {}},
        {gates::T(3), T, {3}, {}},
        {gates::S(3), S, {3}, {}},
        {gates::P(3, 0.5), P, {3}, {0.5}},
        {gates::RX(3, 0.5), RX, {3}, {0.5}},
        {gates::RY(3, 0.5), RY, {3}, {0.5}},
        {gates::RZ(3, 0.5), RZ, {3}, {0.5}},
        {gates::RPHI(3, 0.5, 0.6), RPHI, {3}, {0.5, 0.6}},
        {gates::U1(3, 0.5), U1, {3}, {0.5}},
        {gates::U3(3, 0.5, 0.6, 0.7), U3, {3}, {0.5, 0.6, 0.7}},
        {gates::U4(0.1, 0.2, 0.3, 0.4), U4, {0}, {0.1, 0.2, 0.3, 0.4}},
        {gates::U4(6, 0.1, 0.2, 0.3, 0.4), U4, {6}, {0.1, 0.2, 0.3, 0.4}},
        {gates::CNOT(5, 1), CNOT, {5, 1}, {}},
        {gates::CZ(1, 5), CZ, {1, 5}, {}},
        {gates::SWAP(2, 0), SWAP, {2, 0}, {}},
        {gates::BARRIER({4, 0, 2}), BARRIER, {4, 0, 2}, {}},
        {gates::BARRIER({}), BARRIER, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(gate_type_name(c.kind));
        EXPECT_EQ(c.gate.gate_type(), c.kind);
        // The name is always the kind's entry in the name table.
        EXPECT_EQ(c.gate.name(), gate_type_name(c.kind));
        EXPECT_EQ(c.gate.target_qubits(), c.targets);
        EXPECT_TRUE(c.gate.control_qubits().empty());
        EXPECT_EQ(c.gate.parameters(), c.params);
        EXPECT_FALSE(c.gate.is_dagger());
    }
}

// The 4x4 matrix swaps basis states 0 and 1. The same matrix on a single qubit is refused with a
// reported runtime_error.
TEST(QOracleMaker, StoresMatrixAndQubits)
{
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Zero(4, 4);
    u(0, 1) = u(1, 0) = u(2, 2) = u(3, 3) = 1;
    const QGate g = QOracle({3, 1}, u);
    EXPECT_EQ(g.gate_type(), ORACLE);
    EXPECT_EQ(g.target_qubits(), (V{3, 1}));
    EXPECT_EQ(g.matrix(false), u);
    testing::expect_reported_throw<std::runtime_error>([&] { QOracle({1}, u); }, "QGate", "Oracle gate arg error.");
}

} // namespace
} // namespace Korvex3
