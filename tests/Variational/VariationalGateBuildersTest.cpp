/*
 * Checks the vgates builders. Each one wraps an underlying gate whose angle slots start at zero,
 * records the kind of the variational gate and the tensor parameter its expressions read, and
 * keeps numeric and expression angles in their given order. to_qgate() evaluates the expressions
 * at the tensor's current values, while to_string prints the expression form. Angles drawn from
 * two different tensors are refused.
 */
#include "Variational/VariationalGateBuilders.h"
#include "TestHelpers.h"
#include "VariationalTestSupport.h"

#include <Eigen/Dense>

#include <cmath>
#include <functional>

using namespace Korvex3;
using VQCParamSystem::ParamExpression;
using VQCParamSystem::ParamPlaceholder;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::Tensor;
using Korvex3::testing::kGateParamMismatch;

TEST(VariationalGateBuilders, EveryKindMakesItsGateWithOneZeroPerAngle)
{
    // One-element tensor at 0.7; `t.p` is its parameter, which every built gate must report.
    Tensor t({0.7});
    const ParamExpression e = t.x(0);
    struct Case {
        const char* what;
        std::function<VariationalQuantumGate()> build;
        // `made` is the kind of the underlying gate and `kind` that of the variational gate. They
        // differ only for the controlled rotations (CRX makes RX with kind CONTROLLED_RX), while
        // CR makes a plain CP.
        GateType made;
        const char* name;
        std::vector<size_t> targets;
        std::vector<size_t> controls;
        size_t angles;
        GateType kind;
    };
    const Case cases[] = {
        {"P", [&] { return vgates::P(1, e); }, P, "P", {1}, {}, 1, P},
        {"IDLE", [&] { return vgates::IDLE(1, e); }, IDLE, "IDLE", {1}, {}, 1, IDLE},
        {"RX", [&] { return vgates::RX(2, e); }, RX, "RX", {2}, {}, 1, RX},
        {"RY", [&] { return vgates::RY(2, e); }, RY, "RY", {2}, {}, 1, RY},
        {"RZ", [&] { return vgates::RZ(2, e); }, RZ, "RZ", {2}, {}, 1, RZ},
        {"U1", [&] { return vgates::U1(0, e); }, U1, "U1", {0}, {}, 1, U1},
        {"U2", [&] { return vgates::U2(0, e, 0.5); }, U2, "U2", {0}, {}, 2, U2},
        {"U2 number first", [&] { return vgates::U2(0, 0.5, e); }, U2, "U2", {0}, {}, 2, U2},
        {"RPHI", [&] { return vgates::RPHI(0, e, e); }, RPHI, "RPHI", {0}, {}, 2, RPHI},
        {"RPHI number first", [&] { return vgates::RPHI(0, 0.1, e); }, RPHI, "RPHI", {0}, {}, 2, RPHI},
        {"U3", [&] { return vgates::U3(0, e, 0.1, e); }, U3, "U3", {0}, {}, 3, U3},
        {"U3 one number", [&] { return vgates::U3(0, 0.1, e, 0.2); }, U3, "U3", {0}, {}, 3, U3},
        {"U4", [&] { return vgates::U4(0, e, 0.1, 0.2, 0.3); }, U4, "U4", {0}, {}, 4, U4},
        {"U4 three numbers", [&] { return vgates::U4(0, 0.1, 0.2, 0.3, e); }, U4, "U4", {0}, {}, 4, U4},
        {"CU", [&] { return vgates::CU(3, 1, e, e, e, e); }, CU, "CU", {3, 1}, {}, 4, CU},
        {"CU two numbers", [&] { return vgates::CU(3, 1, 0.1, 0.2, e, 0.3); }, CU, "CU", {3, 1}, {}, 4, CU},
        {"CP", [&] { return vgates::CP(0, 1, e); }, CP, "CP", {0, 1}, {}, 1, CP},
        {"CR", [&] { return vgates::CR(0, 1, e); }, CP, "CP", {0, 1}, {}, 1, CP},
        {"RXX", [&] { return vgates::RXX(0, 1, e); }, RXX, "RXX", {0, 1}, {}, 1, RXX},
        {"RYY", [&] { return vgates::RYY(0, 1, e); }, RYY, "RYY", {0, 1}, {}, 1, RYY},
        {"RZZ", [&] { return vgates::RZZ(0, 1, e); }, RZZ, "RZZ", {0, 1}, {}, 1, RZZ},
        {"RZX", [&] { return vgates::RZX(0, 1, e); }, RZX, "RZX", {0, 1}, {}, 1, RZX},
        {"CRX", [&] { return vgates::CRX(0, 1, e); }, RX, "RX", {1}, {0}, 1, CONTROLLED_RX},
        {"CRY", [&] { return vgates::CRY(2, 0, e); }, RY, "RY", {0}, {2}, 1, CONTROLLED_RY},
        {"CRZ", [&] { return vgates::CRZ(0, 1, e); }, RZ, "RZ", {1}, {0}, 1, CONTROLLED_RZ},
    };
    for (const auto& c : cases) {
        const VariationalQuantumGate g = c.build();
        EXPECT_EQ(g.gate_type(), c.kind) << c.what;
        EXPECT_TRUE(g.has_mutable_param()) << c.what;
        EXPECT_EQ(g.parameter(), t.p) << c.what;
        EXPECT_EQ(g.params().size(), c.angles) << c.what;
        EXPECT_EQ(g.gate().gate_type(), c.made) << c.what;
        EXPECT_EQ(g.gate().name(), c.name) << c.what;
        EXPECT_EQ(g.gate().target_qubits(), c.targets) << c.what;
        EXPECT_EQ(g.gate().control_qubits(), c.controls) << c.what;
        // Construction never evaluates the expressions: every underlying angle is 0 until
        // conversion.
        EXPECT_EQ(g.gate().parameters(), std::vector<double>(c.angles, 0.0)) << c.what;
    }
}

TEST(VariationalGateBuilders, RotationConvertsAtTheCurrentValue)
{
    Tensor t({0.4});
    // Evaluates to 2·0.4 + 1 = 1.8 at the tensor's current value.
    const ParamExpression e = t.x(0) * 2.0 + 1.0;
    VariationalQuantumGate g = vgates::RX(2, e);
    EXPECT_EQ(g.qubits(), (std::vector<size_t>{2}));
    const QGate q = g.to_qgate();
    EXPECT_EQ(q.gate_type(), RX);
    EXPECT_EQ(q.target_qubits(), (std::vector<size_t>{2}));
    ASSERT_EQ(q.parameters().size(), 1u);
    EXPECT_DOUBLE_EQ(q.parameters()[0], 1.8);
    // The converted gate is the rotation exp(-i a X / 2) at a = 2*0.4 + 1.
    const double a = 1.8;
    Eigen::Matrix2cd expected;
    expected << std::cos(a / 2), std::complex<double>(0, -std::sin(a / 2)),
        std::complex<double>(0, -std::sin(a / 2)), std::cos(a / 2);
    EXPECT_TRUE(q.matrix(true).isApprox(expected, 1e-14));
}

TEST(VariationalGateBuilders, ControlledRotation)
{
    auto p = std::make_shared<Parameter>();
    p->set_dims_info({1});
    const ParamExpression e(ParamPlaceholder{p, 0});
    VariationalQuantumGate g = vgates::CRX(0, 1, e);
    EXPECT_EQ(g.gate_type(), CONTROLLED_RX);
    // The control comes before the target in qubits(), even though the converted gate separates
    // them.
    EXPECT_EQ(g.qubits(), (std::vector<size_t>{0, 1})); // control first
    const QGate q = g.to_qgate();
    EXPECT_EQ(q.gate_type(), RX);
    EXPECT_EQ(q.target_qubits(), (std::vector<size_t>{1}));
    EXPECT_EQ(q.control_qubits(), (std::vector<size_t>{0}));
    // The controlled form prints as a CONTROL block around the uncontrolled rotation.
    EXPECT_EQ(g.to_string(8), "CONTROL q[0]\nRX q[1],(Param([0]))\nENDCONTROL\n");
}

TEST(VariationalGateBuilders, CrAndCpAreTheSameGate)
{
    Tensor t({0.3});
    VariationalQuantumGate cr = vgates::CR(1, 0, t.x(0));
    VariationalQuantumGate cp = vgates::CP(1, 0, t.x(0));
    EXPECT_EQ(cr.gate_type(), cp.gate_type());
    EXPECT_EQ(cr.to_string(8), cp.to_string(8));
    // CR keeps its own printed name while converting to a gate named CP.
    EXPECT_EQ(cr.to_string(8), "CR q[1],q[0],(Param([0]))\n");
    EXPECT_EQ(cr.to_qgate().parameters(), cp.to_qgate().parameters());
    EXPECT_EQ(cr.to_qgate().name(), "CP");
}

TEST(VariationalGateBuilders, MixedAnglesKeepTheirOrder)
{
    Tensor t({0.125});
    VariationalQuantumGate g = vgates::U3(0, 0.5, 0.25, t.x(0));
    ASSERT_EQ(g.params().size(), 3u);
    EXPECT_EQ(std::get<double>(g.params()[0]), 0.5);
    EXPECT_EQ(std::get<double>(g.params()[1]), 0.25);
    EXPECT_TRUE(std::holds_alternative<ParamExpression>(g.params()[2]));
    // Numeric slots keep their positions, and the expression slot takes the tensor's 0.125.
    EXPECT_EQ(g.to_qgate().parameters(), (std::vector<double>{0.5, 0.25, 0.125}));
    // Prints the kind as RPhi and numbers with 8 decimals.
    EXPECT_EQ(vgates::RPHI(0, t.x(0), 0.5).to_string(8), "RPhi q[0],(Param([0]),0.50000000)\n");
}

TEST(VariationalGateBuilders, AnglesOverDifferentTensorsAreRefused)
{
    Tensor a({0.1});
    Tensor b({0.2});
    // Wrapping b's expression in VariationalParam does not get round the check; a plain number is
    // accepted.
    expect_throw_message<std::runtime_error>([&] { vgates::U2(0, a.x(0), VariationalParam(b.x(0))); }, kGateParamMismatch);
    EXPECT_NO_THROW(vgates::U2(0, a.x(0), VariationalParam(0.3)));
    expect_throw_message<std::runtime_error>([&] { vgates::CU(0, 1, a.x(0), 0.1, 0.2, b.x(0)); }, kGateParamMismatch);
}
