/*
 * Tests the adjoint-differentiation path of VariationalQuantumCircuit and the
 * ReverseEstimatorGradient engine behind it. Each test builds a circuit, binds angles through its
 * parameter, and checks the adjoint value and gradients against closed forms, central differences
 * over batch_expectation, or recorded numbers. Other tests drive the engine directly: split() must
 * run before segments() holds anything, and run_unique_V2 reuses the values an earlier call left
 * in the shared parameter. The OpenMP thread count and the vector kernel level are process-wide,
 * so the tests that change them restore them afterwards.
 */
#include "Variational/ReverseEstimatorGradient.h"

#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"

#include "EngineTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

using namespace engine_test;
using Korvex3::testing::expect_throw_message;

namespace {

// Gradient per tensor element and the expectation from a single adjoint call, both held by value.
struct GradientAndValue {
    std::vector<double> gradients;
    double value;
};

// One ADJOINT_DIFF pass over the circuit at the given angles; the record's parts are copied into
// the struct.
GradientAndValue adjoint(VariationalQuantumCircuit& vqc, const std::vector<double>& values, const PauliOperator& op)
{
    const auto record = vqc.get_gradients_and_expectation(values.data(), op, ADJOINT_DIFF);
    return {record.gradients(), record.expectation_val()};
}

// For RX(θ)|0>, <Z> = cos θ and d<Z>/dθ = −sin θ. The angles cover zero, π/2, π, values past π and
// negative values.
TEST(ReverseEstimatorGradient, SingleRotationGivesCosineAndMinusSine)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RX(0, vqc.Param(std::vector<size_t>{0}));
    const PauliOperator z0("Z");
    for (double theta : {0.0, 0.3, std::numbers::pi / 2, 2.0, std::numbers::pi, -1.234, 5.5}) {
        const GradientAndValue r = adjoint(vqc, {theta}, z0);
        EXPECT_NEAR(r.value, std::cos(theta), 1e-12) << theta;
        ASSERT_EQ(r.gradients.size(), 1u);
        EXPECT_NEAR(r.gradients[0], -std::sin(theta), 1e-12) << theta;
    }
}

TEST(ReverseEstimatorGradient, ControlledRotationActsOnlyWhenControlIsSet)
{
    // Z on qubit 1 only, the target of the CRX, with coefficient 1.
    const PauliOperator z1(std::vector<PauliOperator::Tuple3Complex>{{"Z", {1}, {1.0, 0.0}}});
    // With the control left at |0> the CRX does nothing: the target stays |0>, so the value is 1
    // and the gradient is 0.
    for (bool flip_control : {true, false}) {
        VariationalQuantumCircuit vqc;
        vqc.set_Param({1});
        if (flip_control)
            vqc << gates::X(0);
        vqc << vgates::CRX(0, 1, vqc.Param(std::vector<size_t>{0}));
        const double theta = 0.8;
        const GradientAndValue r = adjoint(vqc, {theta}, z1);
        EXPECT_NEAR(r.value, flip_control ? std::cos(theta) : 1.0, 1e-12);
        EXPECT_NEAR(r.gradients[0], flip_control ? -std::sin(theta) : 0.0, 1e-12);
    }
}

TEST(ReverseEstimatorGradient, DaggeredRotationsGetTheAdjointsDerivative)
{
    // RX(θ)† = RX(−θ): <Z> = cos θ still, and <Y> = sin θ instead of −sin θ.
    const PauliOperator y0("Y");
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    VariationalQuantumGate g = vgates::RX(0, vqc.Param(std::vector<size_t>{0}));
    // Daggering negates the angle, so the derivative must carry the sign flip: <Y> of RX(−θ)|0> is
    // sin θ, with derivative cos θ.
    g.dagger_in_place();
    vqc << g;
    for (double theta : {0.2, 1.1, -2.5}) {
        const GradientAndValue r = adjoint(vqc, {theta}, y0);
        EXPECT_NEAR(r.value, std::sin(theta), 1e-12);
        EXPECT_NEAR(r.gradients[0], std::cos(theta), 1e-12);
    }

    // Controlled form: control set by X, CRY(θ)† on the target.
    const PauliOperator x1(std::vector<PauliOperator::Tuple3Complex>{{"X", {1}, {1.0, 0.0}}});
    VariationalQuantumCircuit cvqc;
    cvqc.set_Param({1});
    // Sets the control so that the daggered CRY acts on qubit 1.
    cvqc << gates::X(0);
    VariationalQuantumGate cg = vgates::CRY(0, 1, cvqc.Param(std::vector<size_t>{0}));
    cg.dagger_in_place();
    cvqc << cg;
    for (double theta : {0.2, 1.1, -2.5}) {
        const GradientAndValue r = adjoint(cvqc, {theta}, x1);
        // RY(−θ)|0> = cos(θ/2)|0> − sin(θ/2)|1>, so <X> = −2 sin(θ/2) cos(θ/2) = −sin θ, and its
        // derivative is −cos θ.
        EXPECT_NEAR(r.value, -std::sin(theta), 1e-12);
        EXPECT_NEAR(r.gradients[0], -std::cos(theta), 1e-12);
    }
}

// `values` is taken by value, so the caller's angles are left untouched. The step of 1e-5 leaves
// an error near h² ≈ 1e-10, well inside the 1e-7 tolerance the tests use.
double central_difference(VariationalQuantumCircuit& vqc, std::vector<double> values, size_t k, const PauliOperator& op)
{
    const double h = 1e-5;
    const double x = values[k];
    values[k] = x + h;
    const double up = batch_expectation(vqc, values, op);
    values[k] = x - h;
    const double down = batch_expectation(vqc, values, op);
    return (up - down) / (2 * h);
}

class RandomTemplate : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomTemplate, GradientsMatchFiniteDifferencesAndValueMatchesBatch)
{
    const unsigned seed = GetParam();
    // The register width cycles through 4..6 with the seed: seed 1 gives 5 qubits, 2 gives 6, 3
    // gives 4.
    const size_t n = 4 + seed % 3;
    const size_t m = 5;
    VariationalQuantumCircuit vqc;
    vqc.set_Param({m});
    build_random_template(vqc, n, m, seed);
    const PauliOperator op = mixed_hamiltonian(n);

    // The angles are drawn uniformly in [−3, 3) from a generator seeded at seed + 100.
    std::mt19937 rng(seed + 100);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> values(m);
    for (double& v : values)
        v = angle(rng);

    const GradientAndValue r = adjoint(vqc, values, op);
    // The adjoint value must agree to 1e-12 with batch_expectation, which computes it separately.
    EXPECT_NEAR(r.value, batch_expectation(vqc, values, op), 1e-12);
    ASSERT_EQ(r.gradients.size(), m);
    for (size_t k = 0; k < m; ++k)
        EXPECT_NEAR(r.gradients[k], central_difference(vqc, values, k, op), 1e-7) << "element " << k;
}

// Six seeds, covering each register width twice.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomTemplate, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

/// Per layer a run of RY, RZ and RX on every qubit (one element each, the RZ
/// angle doubled), then a CNOT ring; `layers` × 3 × n elements.
void build_rotation_runs(VariationalQuantumCircuit& vqc, size_t n, size_t layers)
{
    // Element index = (layer·3 + kind)·n + q. For example, n = 5, layer 1, RZ (kind 1) on qubit 2
    // gives (3 + 1)·5 + 2 = 22.
    vqc.set_Param({layers * 3 * n});
    auto at = [&](size_t layer, size_t kind, size_t q) {
        // Builds a fresh one-element expression for the computed index.
        return vqc.Param(std::vector<size_t>{(layer * 3 + kind) * n + q});
    };
    for (size_t layer = 0; layer < layers; ++layer) {
        for (size_t q = 0; q < n; ++q)
            vqc << vgates::RY(q, at(layer, 0, q)) << vgates::RZ(q, at(layer, 1, q) * 2.0)
                << vgates::RX(q, at(layer, 2, q));
        // The CNOT ring q → (q+1) mod n entangles every qubit with its neighbour, so the gradients
        // are no longer those of a product state.
        for (size_t q = 0; q < n; ++q)
            vqc << gates::CNOT(q, (q + 1) % n);
    }
}

// Draws `count` angles in [−3, 3); the same seed gives the same angles, so tests can recompute
// them.
std::vector<double> seeded_angles(size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<double> values(count);
    for (double& v : values)
        v = angle(rng);
    return values;
}

TEST(ReverseEstimatorGradient, RunsOfRotationsOnOneQubitMatchFiniteDifferences)
{
    // Five qubits: the runs on qubits 0 and 1 sit inside a vector register's
    // lanes, the others above them.
    const size_t n = 5;
    VariationalQuantumCircuit vqc;
    build_rotation_runs(vqc, n, 2);
    const PauliOperator op = mixed_hamiltonian(n);
    // 2 layers × 3 kinds × 5 qubits = 30 elements.
    const std::vector<double> values = seeded_angles(2 * 3 * n, 31);
    const GradientAndValue r = adjoint(vqc, values, op);
    EXPECT_NEAR(r.value, batch_expectation(vqc, values, op), 1e-12);
    ASSERT_EQ(r.gradients.size(), values.size());
    for (size_t k = 0; k < values.size(); ++k)
        EXPECT_NEAR(r.gradients[k], central_difference(vqc, values, k, op), 1e-7) << "element " << k;
}

TEST(ReverseEstimatorGradient, ValueAndGradientsAreTheSameOnOneAndThreeThreads)
{
    // Fifteen qubits: every pass is long enough for the team.
    const size_t n = 15;
    VariationalQuantumCircuit vqc;
    build_rotation_runs(vqc, n, 1);
    const PauliOperator op = mixed_hamiltonian(n);
    const std::vector<double> values = seeded_angles(3 * n, 32);
    // The thread count is global, so it is saved here and restored after both runs.
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const GradientAndValue serial = adjoint(vqc, values, op);
    omp_set_num_threads(3);
    const GradientAndValue parallel = adjoint(vqc, values, op);
    omp_set_num_threads(before);
    // These are exact comparisons: the parallel sweep must give bit-identical results to the
    // serial one, not just close ones.
    EXPECT_EQ(serial.value, parallel.value);
    EXPECT_EQ(serial.gradients, parallel.gradients);
}

TEST(ReverseEstimatorGradient, DeepChainOfRotationsMatchesTheClosedForm)
{
    // RY gates on one qubit add their angles, and the qubits stay a product
    // state: <Z0 + Z1 Z3 / 2> = cos t0 + cos t1 cos t3 / 2 for the angle sums t.
    constexpr size_t kGates = 2000;
    constexpr size_t kQubits = 4;
    VariationalQuantumCircuit vqc;
    vqc.set_Param({kGates});
    // Gate i uses element i on qubit i mod 4, so each qubit's angle sum is every fourth element.
    for (size_t i = 0; i < kGates; ++i)
        vqc << vgates::RY(i % kQubits, vqc.Param(std::vector<size_t>{i}));
    const std::vector<double> values = seeded_angles(kGates, 77);
    double t[kQubits] = {};
    for (size_t i = 0; i < kGates; ++i)
        t[i % kQubits] += values[i];
    // Qubit 2 appears in no term, so the gradients of its gates (i mod 4 = 2) are exactly 0.
    const PauliOperator op(std::unordered_map<std::string, std::complex<double>>{{"Z0", 1.0}, {"Z1 Z3", 0.5}});

    const GradientAndValue r = adjoint(vqc, values, op);
    EXPECT_NEAR(r.value, std::cos(t[0]) + 0.5 * std::cos(t[1]) * std::cos(t[3]), 1e-10);
    const double want[kQubits] = {-std::sin(t[0]), -0.5 * std::sin(t[1]) * std::cos(t[3]), 0.0,
                                  -0.5 * std::cos(t[1]) * std::sin(t[3])};
    ASSERT_EQ(r.gradients.size(), kGates);
    // ASSERT stops at the first mismatch instead of reporting up to 2000 failures.
    for (size_t i = 0; i < kGates; ++i)
        ASSERT_NEAR(r.gradients[i], want[i % kQubits], 1e-10) << "gate " << i;

    // Each segment knows only its own gate's element and qubit, not those of
    // the segments before it.
    ReverseEstimatorGradient engine(vqc.ansatz_template(), vqc.parameter());
    engine.split();
    // Every gate is parameterised, so there is one cut per gate and each segment holds just that
    // gate.
    ASSERT_EQ(engine.segments().size(), kGates);
    for (size_t k = 0; k < kGates; ++k) {
        const AnsatzKitTemplate& segment = engine.segments()[k].segment_template;
        ASSERT_EQ(segment.size(), 1u) << k;
        ASSERT_EQ(segment.variables(), std::set<size_t>{k}) << k;
        ASSERT_EQ(segment.qubits(), std::vector<size_t>{k % kQubits}) << k;
    }
}

/// Four qubits, every differentiable kind in turn on 12 elements, each used
/// four times, with affine angles, CNOTs and H between them.
void build_mixed_rotations(VariationalQuantumCircuit& vqc)
{
    vqc.set_Param({12});
    // Gate k uses element k mod 12, qubit k mod 4 and kind k mod 6. Since 12 is a multiple of both
    // 4 and 6, each element keeps the same kind and qubit across its four uses; for example,
    // element 3 is always a CRX from qubit 3 onto qubit 0.
    for (size_t k = 0; k < 48; ++k) {
        const size_t q = k % 4;
        const ParamExpression e = vqc.Param(std::vector<size_t>{k % 12});
        // The RY angle is halved and the RZ angle is offset by 0.25, so the chain rule through
        // affine expressions is exercised.
        switch (k % 6) {
        case 0:
            vqc << vgates::RX(q, e);
            break;
        case 1:
            vqc << vgates::RY(q, e * 0.5);
            break;
        case 2:
            vqc << vgates::RZ(q, e + 0.25);
            break;
        case 3:
            vqc << vgates::CRX(q, (q + 1) % 4, e);
            break;
        case 4:
            vqc << vgates::CRY(q, (q + 2) % 4, e);
            break;
        default:
            vqc << vgates::CRZ(q, (q + 3) % 4, e);
            break;
        }
        // A CNOT follows k = 4, 9, 14, …; an H follows k = 3, 10, 17, …
        if (k % 5 == 4)
            vqc << gates::CNOT(q, (q + 1) % 4);
        if (k % 7 == 3)
            vqc << gates::H(q);
    }
}

TEST(ReverseEstimatorGradient, SmallCircuitsKeepTheirValuesAndMatchFiniteDifferences)
{
    // Each case pairs a circuit builder and its angles with recorded adjoint results. The test
    // checks those results to 1e-12 and also checks them against central differences.
    struct Case {
        const char* what;
        std::function<void(VariationalQuantumCircuit&)> build;
        std::vector<double> values;
        double value;
        std::vector<double> gradients;
    };
    const Case cases[] = {
        {"random template, seed 9",
         [](VariationalQuantumCircuit& vqc) {
             vqc.set_Param({5});
             build_random_template(vqc, 4, 5, 9);
         },
         seeded_angles(5, 109),
         0.20473018036468282,
         {-0.18380081560952022, 0.022445521634266111, -0.094556000484404351, 0.46083118617869995,
          0.040461061873785426}},
        {"48 rotations of every kind",
         build_mixed_rotations,
         seeded_angles(12, 48),
         0.14721326007139279,
         {0.13868128954760012, -0.23493183933186423, -0.054256355176092022, 0.26164212822859811, -0.24399047830014917,
          -0.058369554239263662, -0.22460952549261914, -0.0022918872455999148, -0.070784868619221453,
          -0.15743680220052961, -0.23552247801251353, -0.02474549605182914}},
    };
    const PauliOperator op = mixed_hamiltonian(4);
    for (const Case& c : cases) {
        VariationalQuantumCircuit vqc;
        c.build(vqc);
        const GradientAndValue r = adjoint(vqc, c.values, op);
        EXPECT_NEAR(r.value, c.value, 1e-12) << c.what;
        ASSERT_EQ(r.gradients.size(), c.gradients.size()) << c.what;
        for (size_t k = 0; k < c.gradients.size(); ++k) {
            EXPECT_NEAR(r.gradients[k], c.gradients[k], 1e-12) << c.what << " element " << k;
            EXPECT_NEAR(r.gradients[k], central_difference(vqc, c.values, k, op), 1e-7) << c.what << " element " << k;
        }
    }
}

TEST(ReverseEstimatorGradient, ProductAngleUsesThisCallsValuesAfterAnEarlierCall)
{
    // θ·φ: the product rule reads the operands' values, which must be this
    // call's, not those of the call before.
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    // The gate angle is the product of elements 0 and 1.
    vqc << vgates::RX(0, vqc.Param(std::vector<size_t>{0}) * vqc.Param(std::vector<size_t>{1}));
    const PauliOperator z0("Z");
    const std::vector<double> first{0.4, 1.7};
    // The result of the first call is discarded; only its effect on state carried in the circuit
    // matters here.
    adjoint(vqc, first, z0);
    const std::vector<double> second{1.3, -0.6};
    const GradientAndValue r = adjoint(vqc, second, z0);
    const double angle = second[0] * second[1];
    // d cos(θφ)/dθ = −sin(θφ)·φ and d/dφ = −sin(θφ)·θ, both evaluated at the second call's values.
    EXPECT_NEAR(r.gradients[0], -std::sin(angle) * second[1], 1e-12);
    EXPECT_NEAR(r.gradients[1], -std::sin(angle) * second[0], 1e-12);
}

TEST(ReverseEstimatorGradient, AngleOfSixtyFourSquaringsIsDifferentiated)
{
    // e = x^(2^64): 1 at x = ±1, with de/dx = 2^64·x; <Z> = cos e.
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    ParamExpression e = vqc.Param(std::vector<size_t>{0});
    // Each squaring doubles the exponent, so 64 squarings give x^(2^64).
    for (int k = 0; k < 64; ++k)
        e = e * e;
    vqc << vgates::RX(0, e);
    const PauliOperator z0("Z");
    for (double x : {1.0, -1.0}) {
        const GradientAndValue r = adjoint(vqc, {x}, z0);
        EXPECT_NEAR(r.value, std::cos(1.0), 1e-12) << x;
        // ldexp(x, 64) = x·2^64 ≈ ±1.8e19, so the tolerance is relative to the expected value.
        const double want = -std::sin(1.0) * std::ldexp(x, 64);
        EXPECT_NEAR(r.gradients[0], want, 1e-12 * std::abs(want)) << x;
    }
}

TEST(ReverseEstimatorGradient, ImaginaryCoefficientsDoNotEnterTheGradient)
{
    // i·X0 has expectation 0 for every θ, so its gradient is 0.
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RX(0, vqc.Param(std::vector<size_t>{0}));
    // A single X0 term with a purely imaginary coefficient i.
    const PauliOperator op(std::vector<PauliOperator::Tuple3Complex>{{"X", {0}, {0.0, 1.0}}});
    const GradientAndValue r = adjoint(vqc, {0.7}, op);
    EXPECT_NEAR(r.value, 0.0, 1e-14);
    EXPECT_NEAR(r.gradients[0], 0.0, 1e-14);
}

TEST(ReverseEstimatorGradient, ObservableOnMissingQubitIsRefused)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RX(0, vqc.Param(std::vector<size_t>{0})) << gates::CNOT(0, 1);
    // The XX term reaches qubit 2, but the gates touch only qubits 0 and 1.
    const PauliOperator op(std::vector<PauliOperator::Tuple3Complex>{{"XX", {0, 2}, {1.0, 0.0}}});
    const std::vector<double> values{0.5};
    expect_throw_message<std::runtime_error>([&] { vqc.get_gradients(values.data(), op, ADJOINT_DIFF); },
                                             "observable acts on qubit 2 but the circuit state has 2 qubits");
    // After the throw, the parameter's gradient and expectation are still 0, so the failed call
    // wrote no partial result into the parameter.
    EXPECT_EQ(vqc.parameter()->gradient_at(0), 0.0);
    EXPECT_EQ(vqc.parameter()->expectation_val(), 0.0);
}

TEST(ReverseEstimatorGradient, RegistersThatCannotFitOrExistAreRefused)
{
    VariationalQuantumCircuit wide;
    wide.set_Param({1});
    // Qubit 40 forces a 41-qubit state.
    wide << vgates::RY(40, wide.Param(std::vector<size_t>{0}));
    const std::vector<double> values{0.5};
    try {
        wide.get_gradients(values.data(), PauliOperator("Z"), ADJOINT_DIFF);
        // This is reached only if no exception was thrown.
        ADD_FAILURE() << "a 41-qubit sweep ran";
    } catch (const std::length_error& e) {
        // rfind(…, 0) == 0 checks that the message starts with this text. 2 copies × 2^41
        // amplitudes × 16 bytes = 2^46 = 70368744177664.
        EXPECT_EQ(std::string(e.what()).rfind("run_unique: a state of 41 qubits needs 70368744177664 bytes (2 copies of "
                                              "2^41 amplitudes of 16 bytes), more than the ",
                                              0),
                  0u)
            << e.what();
    }

    VariationalQuantumCircuit none;
    none.set_Param({1});
    // The largest size_t as a qubit index cannot give any register size, and is refused with
    // out_of_range.
    none << vgates::RY(std::numeric_limits<size_t>::max(), none.Param(std::vector<size_t>{0}));
    EXPECT_THROW(none.get_gradients(values.data(), PauliOperator("Z"), ADJOINT_DIFF), std::out_of_range);
}

TEST(ReverseEstimatorGradient, TemplateWithoutParameterisedGatesStillGivesTheValue)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    vqc << gates::X(0);
    const std::vector<double> values{0.1, 0.2};
    // With no parameterised gate every gradient is 0, but the value is still computed: X|0> = |1>,
    // so <Z> = −1.
    const auto record = vqc.get_gradients_and_expectation(values.data(), PauliOperator("Z"), ADJOINT_DIFF);
    EXPECT_EQ(record.gradients(), (std::vector<double>{0.0, 0.0}));
    EXPECT_NEAR(record.expectation_val(), -1.0, 1e-15);
    // An operator with no terms also yields all-zero gradients.
    EXPECT_TRUE(vqc.get_gradients(values.data(), PauliOperator(), ADJOINT_DIFF).gradients() ==
                (std::vector<double>{0.0, 0.0}));
}

TEST(ReverseEstimatorGradient, GradientsWithoutExpectationLeaveTheAccumulatorAtZero)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RY(0, vqc.Param(std::vector<size_t>{0}));
    const std::vector<double> values{0.9};
    // get_gradients skips the expectation, so the parameter's expectation accumulator must stay at
    // 0.
    vqc.get_gradients(values.data(), PauliOperator("Z"), ADJOINT_DIFF);
    EXPECT_EQ(vqc.parameter()->expectation_val(), 0.0);
}

TEST(ReverseEstimatorGradient, EmptyOperatorGivesZeroEverywhere)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RY(0, vqc.Param(std::vector<size_t>{0}));
    const std::vector<double> values{0.9};
    // With no terms in the operator, both the value and the gradient are 0.
    const auto record = vqc.get_gradients_and_expectation(values.data(), PauliOperator(), ADJOINT_DIFF);
    EXPECT_EQ(record.expectation_val(), 0.0);
    EXPECT_EQ(record.gradients()[0], 0.0);
}

TEST(ReverseEstimatorGradient, NonDifferentiableKindIsNamed)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    // The U3 shares element 0 with the RY; the throw must name the kind that has no derivative
    // rule.
    vqc << vgates::RY(0, vqc.Param(std::vector<size_t>{0})) << vgates::U3(0, vqc.Param(std::vector<size_t>{0}), 0.1, 0.2);
    const std::vector<double> values{0.9};
    expect_throw_message<std::runtime_error>(
        [&] { vqc.get_gradients(values.data(), PauliOperator("Z"), ADJOINT_DIFF); },
        "Cannot implement gradient for GateType:U3");
}

TEST(ReverseEstimatorGradient, EmptyTemplateFailsInTheStateLoad)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    const std::vector<double> values{0.9};
    ::testing::internal::CaptureStderr();
    // With no gates the state has zero qubits (one amplitude), which the state load refuses.
    expect_throw_message<std::runtime_error>(
        [&] { vqc.get_gradients(values.data(), PauliOperator("Z"), ADJOINT_DIFF); },
        "init_state: state size 1 is too small (expect at least 2 amplitudes)");
    ::testing::internal::GetCapturedStderr();
}

TEST(ReverseEstimatorGradient, SplitCutsAtEveryParameterisedGate)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({2});
    // Expected cuts: [H, RX] and [CNOT, RY, H, X]. Each segment ends at its parameterised gate,
    // and the trailing gates join the last segment.
    vqc << gates::H(0) << vgates::RX(0, vqc.Param(std::vector<size_t>{0})) << gates::CNOT(0, 1) << vgates::RY(1, vqc.Param(std::vector<size_t>{1})) << gates::H(1) << gates::X(0);
    ReverseEstimatorGradient engine(vqc.ansatz_template(), vqc.parameter());
    // The engine is fresh before split() has run.
    EXPECT_TRUE(engine.fresh());
    engine.split();
    ASSERT_EQ(engine.segments().size(), 2u);
    EXPECT_EQ(engine.segments()[0].segment_template.size(), 2u);
    EXPECT_EQ(engine.segments()[1].segment_template.size(), 4u);
    // The second segment's expression reads element 1, the RY's.
    EXPECT_EQ(engine.segments()[1].expression.placeholder_idx(), 1u);

    ReverseEstimatorGradient copy(engine);
    EXPECT_EQ(copy.segments().size(), 2u);
    EXPECT_EQ(copy.circuit_template(), engine.circuit_template());
    ReverseEstimatorGradient moved(std::move(copy));
    EXPECT_EQ(moved.segments().size(), 2u);
    // Moving out of `copy` leaves it with no circuit template.
    EXPECT_EQ(copy.circuit_template(), nullptr);

    VariationalQuantumCircuit plain;
    plain << gates::H(0);
    ReverseEstimatorGradient none(plain.ansatz_template(), plain.parameter());
    none.split();
    EXPECT_TRUE(none.segments().empty());
    // split() clears the fresh flag even when there is nothing to cut.
    EXPECT_FALSE(none.fresh());
}

TEST(ReverseEstimatorGradient, UnboundEngineAndSideOperations)
{
    ReverseEstimatorGradient engine;
    // split() on an unbound engine gives no segments and does not throw; only run_unique refuses.
    engine.split();
    EXPECT_TRUE(engine.segments().empty());
    expect_throw_message<std::runtime_error>(
        [&] { engine.run_unique(PauliOperator("Z"), true); },
        "ReverseEstimatorGradient::run_unique : no circuit template or parameter is bound");

    VariationalQuantumCircuit vqc;
    vqc.set_Param({1});
    vqc << vgates::RX(0, vqc.Param(std::vector<size_t>{0}));
    const std::vector<double> values{0.4};
    // This call stores the angle 0.4 in the shared parameter; the engine built next reuses it.
    vqc.get_gradients_and_expectation(values.data(), PauliOperator("Z"), ADJOINT_DIFF);
    ReverseEstimatorGradient bound(vqc.ansatz_template(), vqc.parameter());
    // run_unique_V2 writes the gradient and expectation straight into the bound parameter.
    bound.run_unique_V2(PauliOperator("Z"));
    EXPECT_NEAR(vqc.parameter()->gradient_at(0), -std::sin(0.4), 1e-12);
    EXPECT_NEAR(vqc.parameter()->expectation_val(), std::cos(0.4), 1e-12);

    // Adds op·state into the output: Z on (a, b) is (a, −b).
    std::vector<std::complex<double>> out{{1.0, 0.0}, {0.0, 0.0}};
    bound.evolve_by_operator(PauliOperator("Z"), {{0.5, 0.0}, {0.0, 2.0}}, out);
    // Element by element: (1,0) + (0.5,0) = (1.5,0) and (0,0) + (−(0,2)) = (0,−2).
    EXPECT_EQ(out, (std::vector<std::complex<double>>{{1.5, 0.0}, {0.0, -2.0}}));
}

TEST(EstimatorGradientResult, PartsAndText)
{
    EstimatorGradientResult r;
    // Two gradient rows, the second empty, to check that empty rows survive both splits and the
    // printout.
    r.m_gradients = {{{1.0, 2.0}, {3.0, -4.0}}, {}};
    EXPECT_EQ(r.real_gradients(), (std::vector<std::vector<double>>{{1.0, 3.0}, {}}));
    EXPECT_EQ(r.imag_gradients(), (std::vector<std::vector<double>>{{2.0, -4.0}, {}}));
    ::testing::internal::CaptureStdout();
    // "REAL" prints only real parts; "both" prints (real,imag) pairs. Every row ends with a
    // trailing comma.
    r.show_data("REAL");
    r.show_data("both");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Showing gradients in EstimatorGradientResult\nm_gradients.size():2\n[\n[1,3,]\n[]\n]\n"
              "Showing gradients in EstimatorGradientResult\nm_gradients.size():2\n[\n[(1,2),(3,-4),]\n[]\n]\n");
}

} // namespace

// Gradients of random ansätze as the engine gave them before its sweep took
// several steps per pass: every kernel level this CPU has gives them to 1e-12.
// Each ansatz holds every differentiable kind (controlled and daggered ones
// too), expressions, elements shared by several gates and runs of rotations on
// neighbouring qubits, below and above the lanes of a register.
TEST(ReverseEstimatorGradient, EveryKernelLevelGivesTheRecordedGradients)
{
    struct Case {
        unsigned seed;
        size_t n;
        double value;
        std::vector<double> gradients;
    };
    const Case cases[] = {
        {11, 3, 0.054153236493725776, {0.52388712192039288, 0.86582788127413868, -0.91261380150941629, -0.57666886672968964, -0.21256702499253727, -0.25473476402316064}},
        {12, 5, -0.018097513975283148, {-0.21281059154335891, -0.042352603667355805, 0.10322267517044058, -0.25025934055605414, -0.19803711985398137, -0.18154126754194161}},
        {13, 6, 0.18119527498411692, {-0.034649296162017826, -0.27099658136130089, -0.084007079540104973, -0.46316924041930713, -0.022185170610785204, 0.30456413043129288}},
        {14, 7, 0.018270260245096488, {-0.42926624950317038, 0.096701379322556513, 0.3432083006590112, 0.68433474635901859, -0.067587600329979347, -0.66080305579681753}},
        {15, 8, 0.23852440650311482, {-0.093713780351891568, -0.018791039186589389, 0.016635433739372915, 0.012220942776598478, -0.0088626618078220983, 0.11775152110794709}},
    };
    // The kernel level is global, so it is saved here and restored after the loop.
    const vector_kernels::Level before = vector_kernels::active_level();
    // Runs every level from the lowest up to and including the one detected on this CPU.
    for (int l = 0; l <= static_cast<int>(vector_kernels::detected_level()); ++l) {
        const auto level = static_cast<vector_kernels::Level>(l);
        vector_kernels::set_level(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(vector_kernels::level_name(level)) + ", seed " + std::to_string(c.seed));
            const size_t m = c.gradients.size();
            VariationalQuantumCircuit vqc;
            vqc.set_Param({m});
            build_random_ansatz(vqc, c.n, m, c.seed);
            // Angles come from seed + 50; the operator is sized to each case's register.
            const GradientAndValue r = adjoint(vqc, seeded_angles(m, c.seed + 50), mixed_hamiltonian(c.n));
            EXPECT_NEAR(r.value, c.value, 1e-12);
            ASSERT_EQ(r.gradients.size(), m);
            for (size_t k = 0; k < m; ++k)
                EXPECT_NEAR(r.gradients[k], c.gradients[k], 1e-12) << "element " << k;
        }
    }
    vector_kernels::set_level(before);
}
