/*
 * Tests for the variational gate, which wraps a QGate with a parameter list and a kind. Each list
 * entry is either a plain number or an expression over one shared placeholder tensor. Conversion
 * to a QGate evaluates the expressions against the data bound to the tensor at call time. The
 * tests also cover tensor consistency checks, text output, reset and assignment, retargeting onto
 * another tensor, and copies.
 */
#include "Variational/VariationalQuantumGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TestHelpers.h"
#include "VariationalTestSupport.h"

using namespace Korvex3;
using VQCParamSystem::ParamExpression;
using VQCParamSystem::ParamPlaceholder;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::Tensor;
using Korvex3::testing::make;
using Korvex3::testing::kGateParamMismatch;

namespace {

// Compares the gates field by field: kind, name, qubits, angles and dagger flag.
void expect_same_gate(const QGate& a, const QGate& b)
{
    EXPECT_EQ(a.gate_type(), b.gate_type());
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.target_qubits(), b.target_qubits());
    EXPECT_EQ(a.control_qubits(), b.control_qubits());
    EXPECT_EQ(a.parameters(), b.parameters());
    EXPECT_EQ(a.is_dagger(), b.is_dagger());
}

} // namespace

TEST(VariationalQuantumGate, DefaultGate)
{
    VariationalQuantumGate g;
    EXPECT_FALSE(g.has_mutable_param());
    EXPECT_EQ(g.gate_type(), GATE_UNDEFINED);
    EXPECT_EQ(g.parameter(), nullptr);
    EXPECT_TRUE(g.qubits().empty());
    // A default gate has no tensor, kind GATE_UNDEFINED and the name "unknown".
    EXPECT_EQ(g.gate().name(), "unknown");
}

TEST(VariationalQuantumGate, FixedGateWrapsItsQGate)
{
    const QGate rx = make(RX, {3}, {0.3});
    VariationalQuantumGate g(rx);
    EXPECT_FALSE(g.has_mutable_param());
    EXPECT_EQ(g.parameter(), nullptr);
    EXPECT_TRUE(g.variables().empty());
    EXPECT_EQ(g.gate_type(), RX);
    EXPECT_EQ(g.qubits(), (std::vector<size_t>{3}));
    expect_same_gate(g.to_qgate(), rx);
    std::vector<double> params{9.0};
    // For a fixed gate, the double overload replaces the vector's contents with the gate's own
    // angles (9.0 becomes 0.3). The list overload comes back empty.
    g.get_params(params);
    EXPECT_EQ(params, (std::vector<double>{0.3}));
    std::vector<VariationalParam> list{1.0};
    g.get_params(list);
    EXPECT_TRUE(list.empty());
}

TEST(VariationalQuantumGate, EmptyListTakesTheGatesOwnKind)
{
    // With an empty list, the kind argument is ignored and the wrapped gate's own kind (H) is
    // kept.
    VariationalQuantumGate g(make(H, {0}), {}, CONTROLLED_RX);
    EXPECT_EQ(g.gate_type(), H);
    EXPECT_FALSE(g.has_mutable_param());
}

TEST(VariationalQuantumGate, ListOfNumbersOnly)
{
    VariationalQuantumGate g(make(U3, {0}, {0, 0, 0}), {0.5, 0.25, -1.0}, U3);
    EXPECT_TRUE(g.has_mutable_param());
    EXPECT_EQ(g.parameter(), nullptr);
    // A list of numbers only still counts as mutable, and its values replace the zero angles of
    // the QGate. The double overload then returns an empty vector.
    EXPECT_EQ(g.to_qgate().parameters(), (std::vector<double>{0.5, 0.25, -1.0}));
    std::vector<double> params{7.0};
    g.get_params(params);
    EXPECT_TRUE(params.empty());
}

TEST(VariationalQuantumGate, ExpressionsMustShareOneTensor)
{
    Tensor a({1.0});
    Tensor b({2.0});
    const QGate u2 = make(U2, {0}, {0, 0});
    // The two expressions read different tensors, so construction fails.
    expect_throw_message<std::runtime_error>([&] { VariationalQuantumGate(u2, {a.x(0), b.x(0)}, U2); }, kGateParamMismatch);
    // A constant expression carries no tensor: refused after one that does...
    expect_throw_message<std::runtime_error>(
        [&] { VariationalQuantumGate(u2, {a.x(0), ParamExpression(1.0)}, U2); }, kGateParamMismatch);
    // ...accepted before one, whose tensor is then adopted.
    VariationalQuantumGate g(u2, {ParamExpression(1.0), a.x(0)}, U2);
    EXPECT_EQ(g.parameter(), a.p);
    EXPECT_EQ(g.variables(), (std::set<size_t>{0}));
    // Plain numbers never conflict.
    EXPECT_NO_THROW(VariationalQuantumGate(u2, {a.x(0), 0.5}, U2));
}

TEST(VariationalQuantumGate, ConversionEvaluatesAtTheBoundValues)
{
    Tensor t({0.3, -0.7});
    // Worked values: 0.3*2+1 = 1.6 and -0.7*0.3 = -0.21.
    VariationalQuantumGate g(make(U2, {1}, {0, 0}), {t.x(0) * 2.0 + 1.0, t.x(1) * t.x(0)}, U2);
    EXPECT_EQ(g.variables(), (std::set<size_t>{0, 1}));
    const QGate first = g.to_qgate();
    EXPECT_EQ(first.gate_type(), U2);
    EXPECT_EQ(first.target_qubits(), (std::vector<size_t>{1}));
    EXPECT_DOUBLE_EQ(first.parameters()[0], 1.6);
    EXPECT_DOUBLE_EQ(first.parameters()[1], -0.21);
    expect_same_gate(g.to_qgate(), first);

    std::vector<double> next{1.0, 2.0};
    // After binding new data, the next conversion reads it: 1*2+1 = 3 and 2*1 = 2.
    t.p->bind_data(next.data());
    EXPECT_EQ(g.to_qgate().parameters(), (std::vector<double>{3.0, 2.0}));
}

TEST(VariationalQuantumGate, ConversionKeepsDaggerAndControls)
{
    Tensor t({0.4});
    VariationalQuantumGate g(make(RY, {2}, {0}).add_control(0), {t.x(0)}, CONTROLLED_RY);
    g.dagger_in_place();
    const QGate q = g.to_qgate();
    EXPECT_EQ(q.gate_type(), RY); // the kind field plays no part in the conversion
    EXPECT_EQ(q.control_qubits(), (std::vector<size_t>{0}));
    EXPECT_EQ(q.target_qubits(), (std::vector<size_t>{2}));
    EXPECT_TRUE(q.is_dagger());
    EXPECT_EQ(q.parameters(), (std::vector<double>{0.4}));
    // Applying dagger twice clears the flag again.
    g.dagger_in_place();
    EXPECT_FALSE(g.to_qgate().is_dagger());
}

TEST(VariationalQuantumGate, Texts)
{
    auto t = std::make_shared<Parameter>();
    t->set_dims_info({2, 2});
    const ParamExpression x01(ParamPlaceholder{t, 1});
    // Element {1,0} of the 2x2 tensor is flat index 1*2+0 = 2, now labelled "theta". Index 1 has
    // no label and prints as Param([0,1]).
    t->pos_at(std::vector<size_t>{1, 0}, "theta");
    const ParamExpression theta(ParamPlaceholder{t, 2});

    VariationalQuantumGate h(make(H, {1}));
    VariationalQuantumGate hd(make(H, {1}));
    hd.dagger_in_place();
    VariationalQuantumGate cr(make(H, {0, 1}), {theta}, CP); // the kind field names it
    VariationalQuantumGate rphi(make(RPHI, {0}, {0, 0}), {theta, 0.5}, RPHI);
    VariationalQuantumGate crx(make(RX, {1}, {0}).add_control(0), {x01 * 2.0}, CONTROLLED_RX);
    VariationalQuantumGate fixed(make(RX, {2}, {0.5}).add_control(0).add_control(3));
    VariationalQuantumGate numbers(make(RZ, {0}, {0}), {-1.25}, RZ);

    struct Case { const VariationalQuantumGate* gate; unsigned precision; const char* text; };
    // Numbers are printed with the given precision and labelled placeholders by their label.
    // Controls enclose the dagger block.
    const Case cases[] = {
        {&h, 8, "H q[1]\n"},
        {&hd, 8, "DAGGER\nH q[1]\nENDDAGGER\n"},
        {&cr, 8, "CR q[0],q[1],(theta)\n"},
        {&rphi, 8, "RPhi q[0],(theta,0.50000000)\n"},
        {&crx, 8, "CONTROL q[0]\nRX q[1],(2*Param([0,1]))\nENDCONTROL\n"},
        {&fixed, 3, "CONTROL q[0],q[3]\nRX q[2],(0.500)\nENDCONTROL\n"},
        {&numbers, 2, "RZ q[0],(-1.25)\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.gate->to_string(c.precision), c.text);

    VariationalQuantumGate both(make(RX, {1}, {0}).add_control(0), {x01}, CONTROLLED_RX);
    both.dagger_in_place();
    EXPECT_EQ(both.to_string(8), "CONTROL q[0]\nDAGGER\nRX q[1],(Param([0,1]))\nENDDAGGER\nENDCONTROL\n");
}

TEST(VariationalQuantumGate, ResetKeepsVariablesAndAssignmentTakesTheNewKind)
{
    Tensor t({0.1, 0.2});
    VariationalQuantumGate g(make(RX, {0}, {0}), {t.x(1)}, RX);
    // reset clears the gate, kind and tensor, but the variable set {1} survives.
    g.reset();
    EXPECT_FALSE(g.has_mutable_param());
    EXPECT_EQ(g.gate_type(), GATE_UNDEFINED);
    EXPECT_EQ(g.parameter(), nullptr);
    EXPECT_EQ(g.gate().name(), "unknown");
    EXPECT_EQ(g.variables(), (std::set<size_t>{1}));

    VariationalQuantumGate h(make(RX, {0}, {0}), {t.x(0)}, CONTROLLED_RX);
    // Assigning a QGate takes its kind and drops the tensor, yet the variables stay {0}.
    h = make(CNOT, {0, 1});
    EXPECT_EQ(h.gate_type(), CNOT);
    EXPECT_FALSE(h.has_mutable_param());
    EXPECT_EQ(h.parameter(), nullptr);
    EXPECT_EQ(h.qubits(), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(h.variables(), (std::set<size_t>{0}));
}

TEST(VariationalQuantumGate, ParamsOutputIsACopyOfTheList)
{
    Tensor t({0.1});
    VariationalQuantumGate g(make(U2, {0}, {0, 0}), {t.x(0), 0.75}, U2);
    std::vector<VariationalParam> list;
    // The list is copied in order, and each entry keeps its alternative (expression or number).
    g.get_params(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::get<ParamExpression>(list[0]).to_string(), "Param([0])");
    EXPECT_EQ(std::get<double>(list[1]), 0.75);
}

TEST(VariationalQuantumGate, RetargetingOntoAnotherTensor)
{
    Tensor from({0.1, 0.2});
    Tensor to({5.0, 6.0, 7.0});
    VariationalQuantumGate g(make(U2, {0}, {0, 0}), {from.x(1) * 3.0, 0.5}, U2);
    // The map sends index 1 to 2 and 0 to 0. The expression becomes 3 * to[2] = 21, and the
    // constant 0.5 is kept.
    VariationalQuantumGate r = g.another_object(to.p, {{1, 2}, {0, 0}});
    EXPECT_EQ(r.parameter(), to.p);
    EXPECT_EQ(r.variables(), (std::set<size_t>{2}));
    EXPECT_EQ(r.gate_type(), U2);
    EXPECT_EQ(r.to_qgate().parameters(), (std::vector<double>{21.0, 0.5}));
    // The source keeps its tensor and indices.
    EXPECT_EQ(g.parameter(), from.p);
    EXPECT_EQ(g.variables(), (std::set<size_t>{1}));

    VariationalQuantumGate fixed(make(H, {2}));
    // A fixed gate retargeted with an empty map still has no tensor.
    VariationalQuantumGate rf = fixed.another_object(to.p, {});
    EXPECT_EQ(rf.parameter(), nullptr);
    EXPECT_EQ(rf.gate_type(), H);
}

TEST(VariationalQuantumGate, CopiesShareTheTensorButNotTheExpressions)
{
    Tensor t({0.25});
    VariationalQuantumGate g(make(RX, {0}, {0}), {t.x(0)}, RX);
    VariationalQuantumGate copy = g;
    // Setting dagger on the copy leaves the original unchanged, while both still point at the same
    // tensor.
    copy.dagger_in_place();
    EXPECT_EQ(copy.parameter(), g.parameter());
    EXPECT_FALSE(g.to_qgate().is_dagger());
    EXPECT_TRUE(copy.to_qgate().is_dagger());
}

TEST(VariationalQuantumGate, ConversionKeepsARetaggedKind)
{
    // A controlled rotation retagged with an unnamed kind keeps kind and name.
    Tensor t({0.6});
    QGate retagged = make(RX, {1}, {0}).add_control(0);
    retagged.set_gate_type(CONTROLLED_RX);
    VariationalQuantumGate g(retagged, {t.x(0)}, CONTROLLED_RX);
    const QGate q = g.to_qgate();
    // The retagged kind passes through conversion, while the name stays RX.
    EXPECT_EQ(q.gate_type(), CONTROLLED_RX);
    EXPECT_EQ(q.name(), "RX");
    EXPECT_EQ(q.control_qubits(), (std::vector<size_t>{0}));
    EXPECT_EQ(q.parameters(), (std::vector<double>{0.6}));
}
