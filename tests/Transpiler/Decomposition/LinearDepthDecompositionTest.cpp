#include "Transpiler/Decomposition/LinearDepthDecomposition.h"

#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <Eigen/Eigenvalues>

#include <gtest/gtest.h>

#include <complex>
#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace linear_depth_test {

/// U on qubits.back() when every other listed qubit is 1, over the list (entry k is bit k).
Eigen::MatrixXcd multi_controlled(const Eigen::Matrix2cd& u, size_t n)
{
    const Eigen::Index dim = Eigen::Index{1} << n;
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(dim, dim);
    const Eigen::Index low = (dim >> 1) - 1;
    const Eigen::Index high = dim - 1;
    m(low, low) = u(0, 0);
    m(low, high) = u(0, 1);
    m(high, low) = u(1, 0);
    m(high, high) = u(1, 1);
    return m;
}

QCircuit circuit_of(const std::vector<QGate>& gates)
{
    QCircuit c;
    for (const QGate& g : gates)
        c << g;
    return c;
}

std::vector<size_t> sorted_unique(std::vector<size_t> q)
{
    std::sort(q.begin(), q.end());
    q.erase(std::unique(q.begin(), q.end()), q.end());
    return q;
}

/// Every gate is a one-target U4 or RX with exactly one control.
void expect_singly_controlled(const std::vector<QGate>& gates)
{
    for (const QGate& g : gates) {
        EXPECT_TRUE(g.gate_type() == GateType::U4 || g.gate_type() == GateType::RX) << g.name();
        EXPECT_EQ(g.target_qubits().size(), 1U);
        EXPECT_EQ(g.control_qubits().size(), 1U);
    }
}

} // namespace linear_depth_test

TEST(LinearDepthDecomposition, CnUIsTheMultiControlledGate)
{
    const std::vector<std::vector<size_t>> lists = {{1, 0}, {4, 0, 2}, {3, 5, 0, 1}, {2, 6, 4, 0, 3}};
    const size_t expected_counts[] = {1, 5, 17, 53};
    LinearDepthDecomposition ld;
    uint32_t seed = 1;
    for (size_t i = 0; i < lists.size(); ++i) {
        const auto& qubits = lists[i];
        SCOPED_TRACE(std::to_string(qubits.size()) + " qubits");
        const Eigen::Matrix2cd u = random_unitary(2, seed++);
        const QCircuit circuit = ld.CnU(qubits, u, false);
        const auto gates = circuit.gate_operations(false);
        EXPECT_EQ(gates.size(), expected_counts[i]);
        linear_depth_test::expect_singly_controlled(gates);
        const Eigen::MatrixXcd expected = linear_depth_test::multi_controlled(u, qubits.size());
        // The staircase phases cancel: equal without a global phase.
        EXPECT_LT((circuit_unitary_on(circuit, qubits) - expected).cwiseAbs().maxCoeff(), 1e-10);
        EXPECT_LT((circuit_unitary_on(ld.CnU(qubits, u, true), qubits) - expected.adjoint()).cwiseAbs().maxCoeff(),
                  1e-10);
    }
}

TEST(LinearDepthDecomposition, CnRxIsTheMultiControlledRxPi)
{
    LinearDepthDecomposition ld;
    const Eigen::Matrix2cd unused = Eigen::Matrix2cd::Identity();
    for (const std::vector<size_t>& qubits : {std::vector<size_t>{2, 0}, {0, 1, 2}, {3, 1, 0, 2}}) {
        const QCircuit circuit = ld.CnRx(qubits, unused);
        EXPECT_LT((circuit_unitary_on(circuit, qubits) -
                   linear_depth_test::multi_controlled(GateUnitaryMatrix::RX(3.141592653589793), qubits.size()))
                      .cwiseAbs()
                      .maxCoeff(),
                  1e-12);
    }
    const auto two = ld.CnRx({2, 0}, unused).gate_operations(false);
    ASSERT_EQ(two.size(), 1U);
    EXPECT_EQ(two[0].gate_type(), GateType::RX);
    EXPECT_DOUBLE_EQ(two[0].parameters()[0], 3.141592653589793);
    EXPECT_EQ(two[0].control_qubits(), (std::vector<size_t>{2}));
    EXPECT_TRUE(ld.Qn({2, 0}, unused, false).ops.empty());
    EXPECT_TRUE(ld.PnRx({2, 0}, unused, false).ops.empty());
    EXPECT_TRUE(ld.PnU({2, 0}, unused, true).ops.empty());

    // PnRx: q1 carries the smallest angle, q(n−2) π/2.
    const auto ladder = ld.PnRx({0, 1, 2, 3}, unused, false).gate_operations(false);
    ASSERT_EQ(ladder.size(), 2U);
    EXPECT_EQ(ladder[0].control_qubits(), (std::vector<size_t>{1}));
    EXPECT_DOUBLE_EQ(ladder[0].parameters()[0], 3.141592653589793 / 4);
    EXPECT_EQ(ladder[1].control_qubits(), (std::vector<size_t>{2}));
    EXPECT_DOUBLE_EQ(ladder[1].parameters()[0], 3.141592653589793 / 2);
}

TEST(LinearDepthDecomposition, ThreeQubitCnUSequence)
{
    LinearDepthDecomposition ld;
    const Eigen::Matrix2cd u = random_unitary(2, 20);
    const size_t a = 5, b = 1, t = 3;
    const auto gates = ld.CnU({a, b, t}, u, false).gate_operations(false);
    ASSERT_EQ(gates.size(), 5U);
    struct Step {
        GateType type;
        size_t control, target;
        bool dagger;
    };
    const Step steps[] = {{GateType::RX, a, b, true},
                          {GateType::U4, b, t, true},
                          {GateType::RX, a, b, false},
                          {GateType::U4, a, t, false},
                          {GateType::U4, b, t, false}};
    // The roots square to U.
    const Eigen::Matrix2cd root = gates[3].matrix(false);
    EXPECT_LT((root * root - u).cwiseAbs().maxCoeff(), 1e-12);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gates[i].gate_type(), steps[i].type);
        EXPECT_EQ(gates[i].control_qubits(), (std::vector<size_t>{steps[i].control}));
        EXPECT_EQ(gates[i].target_qubits(), (std::vector<size_t>{steps[i].target}));
        EXPECT_EQ(gates[i].is_dagger(), steps[i].dagger);
    }
}

TEST(LinearDepthDecomposition, DecomposedGatesKeepTheirMatrix)
{
    const double pi = 3.141592653589793;
    struct Case {
        const char* name;
        QGate gate;
        bool singly_controlled;
    };
    auto with = [](QGate g, std::vector<size_t> controls, bool dagger = false) {
        g.control_in_place(controls);
        g.set_dagger(dagger);
        return g;
    };
    const Case cases[] = {
        {"X with two controls", with(gates::X(3), {5, 1}), true},
        {"Y daggered", with(QGate(GateType::Y, {0}, {}), {2}, true), true},
        {"H with three controls", with(gates::H(2), {0, 4, 1}), true},
        {"T daggered", with(gates::T(1), {0, 2}, true), true},
        {"RPHI", with(gates::RPHI(0, 0.4, -1.2), {3, 2}), true},
        {"U3 daggered", with(gates::U3(2, 0.3, 1.1, -0.7), {0, 1}, true), true},
        {"U4", with(gates::U4(4, 0.2, 0.5, 1.3, -0.4), {1, 0}), true},
        {"U2", with(QGate(GateType::U2, {1}, {0.7, -0.2}), {0, 2}), true},
        {"CNOT with a control", with(gates::CNOT(4, 2), {0}), true},
        {"CZ with a control", with(gates::CZ(1, 3), {2}), true},
        {"CU daggered", with(QGate(GateType::CU, {2, 0}, {0.3, 0.9, -0.4, 1.7}), {1}, true), true},
        {"CP daggered", with(QGate(GateType::CP, {0, 3}, {0.8}), {1}, true), true},
        {"SWAP", with(gates::SWAP(0, 2), {1}), true},
        {"SWAP daggered, reversed", with(gates::SWAP(3, 0), {1, 2}, true), true},
        {"ISWAP", with(QGate(GateType::ISWAP, {2, 0}, {}), {1}), true},
        {"ISWAP daggered", with(QGate(GateType::ISWAP, {0, 1}, {}), {2}, true), true},
        {"SQISWAP", with(QGate(GateType::SQISWAP, {0, 2}, {}), {1}), true},
        {"SQISWAP daggered", with(QGate(GateType::SQISWAP, {1, 0}, {}), {2}, true), true},
        {"two-qubit CNOT", gates::CNOT(3, 1), true},
        {"P with controls (Shannon)", with(gates::P(2, 0.6), {0, 1}), false},
        {"TOFFOLI (Shannon)", QGate(GateType::TOFFOLI, {0, 2, 1}, {}), false},
        {"TOFFOLI with a control (Shannon)", with(QGate(GateType::TOFFOLI, {3, 0, 2}, {}), {1}), false},
        {"MS with a control (Shannon)", with(QGate(GateType::MS, {2, 0}, {}), {1}), false},
        {"RZX daggered (Shannon)", with(QGate(GateType::RZX, {1, 0}, {0.9}), {2}, true), false},
        {"oracle (Shannon)", QOracle({4, 1, 2}, random_unitary(8, 30)), false},
        {"X1 with a control", with(QGate(GateType::X1, {1}, {}), {0}), true},
        {"S, U1 angles", with(gates::U1(0, pi / 3), {2, 1}), true},
    };
    LinearDepthDecomposition ld;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QGate> out = ld.decompose(c.gate);
        if (c.singly_controlled)
            linear_depth_test::expect_singly_controlled(out);
        const std::vector<size_t> qubits = linear_depth_test::sorted_unique(c.gate.qubits());
        EXPECT_LT(distance_up_to_phase(circuit_unitary_on(linear_depth_test::circuit_of(out), qubits),
                                       c.gate.matrix(true)),
                  1e-8);
    }
}

TEST(LinearDepthDecomposition, DecomposeShapes)
{
    LinearDepthDecomposition ld;
    QGate swap = gates::SWAP(2, 4);
    swap.control_in_place({0});
    EXPECT_EQ(ld.decompose(swap).size(), 15U);

    // A CNOT with an extra control expands over (control, CNOT control, CNOT target).
    QGate cnot = gates::CNOT(1, 2);
    cnot.control_in_place({7});
    const auto expanded = ld.decompose(cnot);
    const auto direct = ld.CnU({7, 1, 2}, GateUnitaryMatrix::X(), false).gate_operations(false);
    ASSERT_EQ(expanded.size(), direct.size());
    for (size_t i = 0; i < expanded.size(); ++i) {
        EXPECT_EQ(expanded[i].qubits(), direct[i].qubits());
        EXPECT_EQ(expanded[i].parameters(), direct[i].parameters());
    }

    QGate identity = gates::I(2);
    identity.control_in_place({0, 1});
    EXPECT_TRUE(ld.decompose(identity).empty());
    EXPECT_TRUE(ld.decompose(gates::BARRIER({0, 1, 2})).empty());

    // Fewer than two qubits: the gate itself.
    for (const QGate& g : {gates::X(3), gates::I(1), gates::RZ(0, 0.4).dagger(), gates::BARRIER({5})}) {
        const auto out = ld.decompose(g);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].gate_type(), g.gate_type());
        EXPECT_EQ(out[0].qubits(), g.qubits());
        EXPECT_EQ(out[0].is_dagger(), g.is_dagger());
        EXPECT_EQ(out[0].parameters(), g.parameters());
    }
}

TEST(LinearDepthDecomposition, ShortListsAreRefused)
{
    LinearDepthDecomposition ld;
    const Eigen::Matrix2cd u = GateUnitaryMatrix::X();
    for (const std::vector<size_t>& qubits : {std::vector<size_t>{}, std::vector<size_t>{3}}) {
        const std::string got = ", got " + std::to_string(qubits.size());
        expect_throw_message<std::invalid_argument>(
            [&] { ld.CnU(qubits, u, false); }, "LinearDepthDecomposition::CnU: needs at least two qubits" + got);
        expect_throw_message<std::invalid_argument>(
            [&] { ld.Qn(qubits, u, false); }, "LinearDepthDecomposition::Qn: needs at least two qubits" + got);
        expect_throw_message<std::invalid_argument>(
            [&] { ld.PnU(qubits, u, false); }, "LinearDepthDecomposition::PnU: needs at least two qubits" + got);
        expect_throw_message<std::invalid_argument>(
            [&] { ld.CnRx(qubits, u); }, "LinearDepthDecomposition::CnRx: needs at least two qubits" + got);
    }
    expect_throw_message<std::runtime_error>([&] { root_matrix(2, 2, u, 2); }, "Control error!!!!");
}

TEST(LinearDepthDecomposition, RootsOfMultiplesOfTheIdentityAndFullTurnsAreExact)
{
    const double pi = 3.141592653589793;
    const Eigen::Matrix2cd identity = Eigen::Matrix2cd::Identity();
    const std::complex<double> phase = std::polar(1.0, 0.7);
    Eigen::Matrix2cd diagonal = Eigen::Matrix2cd::Zero();
    diagonal(0, 0) = std::polar(1.0, -2.3);
    diagonal(1, 1) = std::polar(1.0, 1.1);
    struct Case {
        const char* name;
        Eigen::Matrix2cd u;
        bool distinct_eigenvalues; // then the principal root is unique and checked
    };
    const Case cases[] = {
        {"I", identity, false},
        {"-I", -identity, false},
        {"e^{0.7i} I", phase * identity, false},
        {"RX(2pi)", GateUnitaryMatrix::RX(2 * pi), false},
        {"RY(2pi)", GateUnitaryMatrix::RY(2 * pi), false},
        {"RZ(2pi)", GateUnitaryMatrix::RZ(2 * pi), false},
        {"RX(4pi)", GateUnitaryMatrix::RX(4 * pi), false},
        {"RY(4pi)", GateUnitaryMatrix::RY(4 * pi), false},
        {"RZ(4pi)", GateUnitaryMatrix::RZ(4 * pi), false},
        {"diagonal", diagonal, true},
        {"random 1", random_unitary(2, 70), true},
        {"random 2", random_unitary(2, 71), true},
    };
    for (const Case& c : cases) {
        // The constructions use 2^e roots, up to 2^4 for five controls.
        for (int k : {1, 2, 4, 8, 16}) {
            SCOPED_TRACE(std::string(c.name) + ", k = " + std::to_string(k));
            const QGate gate = root_matrix(1, 0, c.u, k);
            EXPECT_EQ(gate.control_qubits(), (std::vector<size_t>{0}));
            const Eigen::Matrix2cd r = gate.matrix(false);
            EXPECT_LT((r.adjoint() * r - identity).cwiseAbs().maxCoeff(), 1e-12);
            Eigen::Matrix2cd power = identity;
            for (int i = 0; i < k; ++i)
                power *= r;
            EXPECT_LT((power - c.u).cwiseAbs().maxCoeff(), 1e-12);
            // Halving the index squares the root: the staircases rely on the roots being powers of one another.
            const Eigen::Matrix2cd half = root_matrix(1, 0, c.u, 2 * k).matrix(false);
            EXPECT_LT((half * half - r).cwiseAbs().maxCoeff(), 1e-12);
            if (c.distinct_eigenvalues) {
                // The principal root, built from the eigenvalues' principal logarithms.
                Eigen::ComplexEigenSolver<Eigen::Matrix2cd> eig(c.u);
                Eigen::Vector2cd mu;
                for (int j = 0; j < 2; ++j)
                    mu(j) = std::polar(1.0, std::arg(eig.eigenvalues()(j)) / k);
                const Eigen::Matrix2cd v = eig.eigenvectors();
                EXPECT_LT((r - v * mu.asDiagonal() * v.inverse()).cwiseAbs().maxCoeff(), 1e-12);
            }
        }
    }
    // Away from the branch cut a scalar's principal root is the scalar's.
    const Eigen::Matrix2cd r = root_matrix(1, 0, phase * identity, 4).matrix(false);
    EXPECT_LT((r - std::polar(1.0, 0.7 / 4) * identity).cwiseAbs().maxCoeff(), 1e-14);
}
