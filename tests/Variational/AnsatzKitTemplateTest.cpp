/*
 * Tests AnsatzKitTemplate, an ordered gate list whose variational gates are tied to one parameter
 * tensor. Appending the first variational gate, or constructing with a tensor, adopts and locks
 * that tensor, and set_parameter then throws until reset(). Conversion to a QCircuit either
 * appends or replaces the contents, forward or inverse (reversed order with each gate daggered).
 * It evaluates expressions from the tensor's data at call time. The tests compare circuits gate by
 * gate through GateView and check qubit and variable bookkeeping.
 */
#include "Variational/AnsatzKitTemplate.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Variational/VariationalGateBuilders.h"
#include "TestHelpers.h"
#include "VariationalTestSupport.h"

#include <Eigen/Dense>

using namespace Korvex3;
using VQCParamSystem::ParamExpression;
using VQCParamSystem::ParamPlaceholder;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::Tensor;
using Korvex3::testing::make;

namespace {

// These are the exact texts expected when the tensor is locked and when a gate's parameters do not
// match.
const char* const kLocked =
    "AnsatzKitTemplate : set_parameter , locked , please use reset() to unlock for reset parameter";
const char* const kTemplateMismatch = "AnsatzKitTemplate::append : parameters should be same. ";

/// Kind, targets, controls, parameters and dagger flag of each gate.
struct GateView {
    GateType kind;
    std::vector<size_t> targets;
    std::vector<size_t> controls;
    std::vector<double> params;
    bool dagger;
    // The defaulted equality lets whole gate lists be compared with EXPECT_EQ.
    bool operator==(const GateView&) const = default;
};

std::vector<GateView> view(const QCircuit& circuit)
{
    std::vector<GateView> out;
    for (const QGate& g : circuit.gate_operations(false))
        out.push_back({g.gate_type(), g.target_qubits(), g.control_qubits(), g.parameters(), g.is_dagger()});
    return out;
}

/// Matrix of a one-qubit circuit, built from each gate's own matrix.
Eigen::Matrix2cd one_qubit_unitary(const QCircuit& circuit)
{
    Eigen::Matrix2cd u = Eigen::Matrix2cd::Identity();
    for (const QGate& g : circuit.gate_operations(false))
        u = Eigen::Matrix2cd(g.matrix(true)) * u;
    return u;
}

} // namespace

TEST(AnsatzKitTemplate, EmptyTemplate)
{
    AnsatzKitTemplate t;
    EXPECT_EQ(t.size(), 0u);
    EXPECT_EQ(t.to_string(), "");
    EXPECT_TRUE(t.qubits().empty());
    EXPECT_FALSE(t.has_mutable_param());
    EXPECT_EQ(t.parameter(), nullptr);
    EXPECT_EQ(t.parameter_count(), 0u); // no tensor to read

    QCircuit c;
    c << make(H, {0});
    // Appending an empty template leaves the H in c, while the reset form clears c even with the
    // inverse flag set.
    t.to_qcircuit_by_append(c, false);
    EXPECT_EQ(view(c).size(), 1u);
    t.to_qcircuit_by_reset(c, true);
    EXPECT_TRUE(view(c).empty());
}

TEST(AnsatzKitTemplate, TensorLocking)
{
    Tensor a({1.0, 2.0, 3.0});
    Tensor b({1.0});
    // A tensor given at construction is locked at once, so set_parameter throws and the old tensor
    // stays.
    AnsatzKitTemplate t(a.p);
    EXPECT_EQ(t.parameter(), a.p);
    EXPECT_EQ(t.parameter_count(), 3u);
    expect_throw_message<std::runtime_error>([&] { t.set_parameter(b.p); }, kLocked);
    EXPECT_EQ(t.parameter(), a.p);
    // reset() drops the tensor and unlocks it, and the next set_parameter locks again.
    t.reset();
    EXPECT_EQ(t.parameter(), nullptr);
    t.set_parameter(b.p);
    EXPECT_EQ(t.parameter_count(), 1u);
    expect_throw_message<std::runtime_error>([&] { t.set_parameter(a.p); }, kLocked);
}

TEST(AnsatzKitTemplate, AppendingAdoptsAndChecksTheTensor)
{
    Tensor a({0.1});
    Tensor b({0.2});
    AnsatzKitTemplate t;
    t.append(make(H, {0}));
    t.append(VariationalQuantumGate(make(CNOT, {0, 1})));
    EXPECT_FALSE(t.has_mutable_param());
    EXPECT_EQ(t.parameter(), nullptr);
    t.set_parameter(b.p); // still unlocked by plain gates
    t.reset();

    // The first variational gate adopts tensor a and locks the template.
    t.append(vgates::RX(0, a.x(0)));
    EXPECT_TRUE(t.has_mutable_param());
    EXPECT_EQ(t.parameter(), a.p);
    expect_throw_message<std::runtime_error>([&] { t.set_parameter(b.p); }, kLocked);

    // Refused gates leave the template unchanged.
    expect_throw_message<std::runtime_error>([&] { t.append(vgates::RY(5, b.x(0))); }, kTemplateMismatch);
    // A variational gate that holds a plain number instead of tensor a is refused as well.
    VariationalQuantumGate numbers(make(RZ, {6}, {0}), {0.5}, RZ);
    expect_throw_message<std::runtime_error>([&] { t.append(numbers); }, kTemplateMismatch);
    // Only the RX remains, because reset cleared the H and CNOT gates.
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.qubits(), (std::vector<size_t>{0, 1})); // reset kept 0 and 1; 5 and 6 never came in
}

TEST(AnsatzKitTemplate, QubitsAndVariables)
{
    Tensor a({0.1, 0.2, 0.3});
    AnsatzKitTemplate t;
    t.append(vgates::RX(3, a.x(2)));
    t.append(make(H, {1}));
    // The product a[0]·a[2] makes both elements variables, so variables() is {0, 2}.
    t.append(vgates::CRZ(3, 1, a.x(0) * a.x(2)));
    EXPECT_EQ(t.qubits(), (std::vector<size_t>{1, 3}));
    EXPECT_EQ(t.variables(), (std::set<size_t>{0, 2}));
    // update_qubits merges new qubits sorted and without duplicates: {1, 3} plus {7, 1} gives {1,
    // 3, 7}.
    t.update_qubits({7, 1});
    EXPECT_EQ(t.qubits(), (std::vector<size_t>{1, 3, 7}));
    // reset() empties the gates and the tensor, but the qubits and variables survive.
    t.reset();
    EXPECT_EQ(t.size(), 0u);
    EXPECT_FALSE(t.has_mutable_param());
    EXPECT_EQ(t.qubits(), (std::vector<size_t>{1, 3, 7}));
    EXPECT_EQ(t.variables(), (std::set<size_t>{0, 2}));
}

TEST(AnsatzKitTemplate, AppendingACircuitFlattensIt)
{
    QCircuit inner;
    inner << make(H, {0}) << make(RZ, {1}, {0.5});
    // Daggering the inner circuit first checks that flattening keeps each gate's dagger flag and
    // order.
    inner.dagger_in_place();
    AnsatzKitTemplate t;
    t.append(inner);
    QCircuit out;
    t.to_qcircuit_by_reset(out, false);
    EXPECT_EQ(view(out), view(inner));
    EXPECT_EQ(t.qubits(), (std::vector<size_t>{0, 1}));
    EXPECT_FALSE(t.has_mutable_param());
}

TEST(AnsatzKitTemplate, ForwardAndInverseConversion)
{
    Tensor a({0.3, -1.1});
    AnsatzKitTemplate t;
    t.append(vgates::RX(0, a.x(0)));      // A
    t.append(vgates::CRY(0, 1, a.x(1)));  // B
    QCircuit c;
    t.to_qcircuit_by_append(c, false);
    const std::vector<GateView> forward = {
        {RX, {0}, {}, {0.3}, false},
        {RY, {1}, {0}, {-1.1}, false},
    };
    EXPECT_EQ(view(c), forward);
    // Inverse conversion reverses the order and sets the dagger flag on each gate, keeping the
    // angles unchanged.
    t.to_qcircuit_by_reset(c, true);
    const std::vector<GateView> inverse = {
        {RY, {1}, {0}, {-1.1}, true},
        {RX, {0}, {}, {0.3}, true},
    };
    EXPECT_EQ(view(c), inverse);
}

TEST(AnsatzKitTemplate, InverseCircuitUndoesTheForwardOne)
{
    Tensor a({0.37});
    AnsatzKitTemplate t;
    t.append(vgates::RX(0, a.x(0)));
    t.append(make(H, {0}));
    // One element feeds several gates, including the affine 2·a + 1 and a U3 with one bound angle.
    t.append(vgates::RY(0, a.x(0) * 2.0 + 1.0));
    t.append(vgates::U3(0, 0.2, a.x(0), -0.4));
    QCircuit forward;
    QCircuit inverse;
    t.to_qcircuit_by_reset(forward, false);
    t.to_qcircuit_by_reset(inverse, true);
    const Eigen::Matrix2cd u = one_qubit_unitary(forward);
    // The forward product must be unitary, and inverse times forward must give the identity, both
    // to 1e-13.
    EXPECT_TRUE((u * u.adjoint()).isIdentity(1e-13));
    EXPECT_TRUE((one_qubit_unitary(inverse) * u).isIdentity(1e-13));
}

TEST(AnsatzKitTemplate, ConversionFollowsTheBoundData)
{
    Tensor a({0.5});
    AnsatzKitTemplate t;
    t.append(vgates::RZ(0, a.x(0) * 2.0));
    QCircuit c;
    t.to_qcircuit_by_reset(c, false);
    const auto first = view(c);
    t.to_qcircuit_by_reset(c, false);
    EXPECT_EQ(view(c), first);
    std::vector<double> next{-0.25};
    // Rebinding the data gives 2·(-0.25) = -0.5, so conversion reads the tensor when it is called.
    a.p->bind_data(next.data());
    t.to_qcircuit_by_reset(c, false);
    EXPECT_EQ(view(c), (std::vector<GateView>{{RZ, {0}, {}, {-0.5}, false}}));
}

TEST(AnsatzKitTemplate, RangeConversion)
{
    Tensor a({0.1, 0.2, 0.3});
    AnsatzKitTemplate t;
    for (size_t k = 0; k < 3; ++k)
        t.append(vgates::RX(k, a.x(k)));
    QCircuit c;
    // The range [1, 3) with inverse set gives gate 2 then gate 1, each daggered.
    t.to_qcircuit_by_append(c, true, 1, 3);
    EXPECT_EQ(view(c), (std::vector<GateView>{{RX, {2}, {}, {0.3}, true}, {RX, {1}, {}, {0.2}, true}}));
    c.clear();
    // The empty range [2, 2) adds nothing. An end past the size, or a start after the end, throws
    // std::out_of_range.
    t.to_qcircuit_by_append(c, false, 2, 2);
    EXPECT_TRUE(view(c).empty());
    expect_throw_message<std::out_of_range>([&] { t.to_qcircuit_by_append(c, false, 1, 4); }, "vector");
    expect_throw_message<std::out_of_range>([&] { t.to_qcircuit_by_append(c, false, 2, 1); }, "vector");
}

TEST(AnsatzKitTemplate, DaggerInPlaceTwiceRestores)
{
    Tensor a({0.1, 0.2});
    AnsatzKitTemplate t;
    t.append(vgates::RX(0, a.x(0)));
    t.append(make(CNOT, {0, 1}));
    t.append(vgates::RZ(1, a.x(1)));
    QCircuit before;
    t.to_qcircuit_by_reset(before, false);
    QCircuit inverse;
    t.to_qcircuit_by_reset(inverse, true);
    // After dagger_in_place the forward conversion equals the earlier inverse, and a second call
    // restores the original.
    t.dagger_in_place();
    QCircuit daggered;
    t.to_qcircuit_by_reset(daggered, false);
    EXPECT_EQ(view(daggered), view(inverse));
    t.dagger_in_place();
    QCircuit after;
    t.to_qcircuit_by_reset(after, false);
    EXPECT_EQ(view(after), view(before));
}

TEST(AnsatzKitTemplate, AppendingATemplateToItselfDoublesIt)
{
    Tensor a({0.1});
    AnsatzKitTemplate t;
    t.append(vgates::RX(0, a.x(0)));
    t.append(make(H, {1}));
    // Self-append copies the two existing gates once, giving four.
    t.append(t);
    EXPECT_EQ(t.size(), 4u);
    EXPECT_EQ(t.to_string(), "RX q[0],(Param([0]))\nH q[1]\nRX q[0],(Param([0]))\nH q[1]\n");

    AnsatzKitTemplate other;
    // Appending into an empty template adopts the source's tensor.
    other.append(t);
    EXPECT_EQ(other.size(), 4u);
    EXPECT_EQ(other.parameter(), a.p);
}

TEST(AnsatzKitTemplate, AppendingATemplateStopsAtTheFailingGate)
{
    Tensor a({0.1});
    Tensor b({0.2});
    AnsatzKitTemplate src;
    src.append(make(H, {0}));
    src.append(vgates::RX(1, b.x(0)));
    src.append(make(X, {2}));
    AnsatzKitTemplate t(a.p);
    // H goes in, then the RX bound to b fails against a, so X is never reached.
    expect_throw_message<std::runtime_error>([&] { t.append(src); }, kTemplateMismatch);
    EXPECT_EQ(t.size(), 1u); // the gate in front of the failing one stays
}

TEST(AnsatzKitTemplate, TextIsTheGatesTextsAtPrecisionEight)
{
    AnsatzKitTemplate t;
    t.append(make(RX, {0}, {0.5}));
    t.append(make(CNOT, {0, 1}));
    // Numbers print with eight decimals, for example 0.5 as 0.50000000, one gate per line.
    EXPECT_EQ(t.to_string(), "RX q[0],(0.50000000)\nCNOT q[0],q[1]\n");
}

TEST(AnsatzKitTemplate, RetargetingRebuildsTheTemplate)
{
    Tensor from({0.1, 0.2});
    Tensor to({1.0, 2.0, 3.0});
    AnsatzKitTemplate t(from.p);
    t.append(make(H, {4}));
    t.append(vgates::RX(0, from.x(0)));
    t.append(vgates::RY(1, from.x(1)));
    // The map moves element 0 to 2 and element 1 to 0, so RX reads to[2] = 3.0, RY reads to[0] =
    // 1.0, and H is kept.
    const AnsatzKitTemplate r = t.another_object(to.p, {{0, 2}, {1, 0}});
    EXPECT_EQ(r.parameter(), to.p);
    EXPECT_TRUE(r.has_mutable_param());
    EXPECT_EQ(r.variables(), (std::set<size_t>{0, 2}));
    EXPECT_EQ(r.qubits(), (std::vector<size_t>{0, 1, 4}));
    AnsatzKitTemplate copy = r;
    // A copy keeps the lock on its tensor.
    expect_throw_message<std::runtime_error>([&] { copy.set_parameter(from.p); }, kLocked);
    QCircuit c;
    copy.to_qcircuit_by_reset(c, false);
    EXPECT_EQ(view(c), (std::vector<GateView>{
                           {H, {4}, {}, {}, false}, {RX, {0}, {}, {3.0}, false}, {RY, {1}, {}, {1.0}, false}}));
}

TEST(AnsatzKitTemplate, ConversionErrorsPassThroughAfterClearing)
{
    Tensor a({0.1, 0.2});
    AnsatzKitTemplate t;
    t.append(vgates::RX(0, a.x(0)));
    t.append(vgates::RX(1, a.x(1)));
    a.p->set_dims_info({1}); // element 1 no longer exists
    QCircuit c;
    c << make(H, {5});
    // The second RX throws. By then c has been cleared and holds only the first RX, so the old H
    // is gone.
    expect_throw_message<std::out_of_range>([&] { t.to_qcircuit_by_reset(c, false); }, "vector");
    EXPECT_EQ(view(c), (std::vector<GateView>{{RX, {0}, {}, {0.1}, false}}));
}
