/*
 * Tests AnsatzKitResultOld, which stores a batch of circuits with a shape through set_data. It
 * computes one Pauli-operator or Hamiltonian expectation per circuit, or one value at a
 * multi-index, and expval_at reads back the stored values. Without noise the values are exact.
 * With a noise model it samples shots after measuring each term in its basis, warning once per
 * circuit that has no measures. A backend text other than "CPU" falls back to the CPU and prints a
 * notice to stderr.
 */
#include "Variational/AnsatzKitResultOld.h"

#include "Core/Noise/StandardErrors.h"
#include "EngineTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace engine_test;
using Korvex3::testing::expect_throw_message;

namespace {

using Terms = std::vector<PauliOperator::Tuple3Complex>;

// Wraps one circuit as a batch of shape {1}, so it is addressed by the index {0}.
AnsatzKitResultOld single(QCircuit circuit)
{
    AnsatzKitResultOld r;
    std::vector<QCircuit> circuits{std::move(circuit)};
    r.set_data(std::move(circuits), {1});
    return r;
}

QCircuit circuit_of(std::initializer_list<QGate> gates)
{
    QCircuit c;
    for (const QGate& g : gates)
        c << g;
    return c;
}

/// A model that is enabled but changes nothing: a zero-probability flip.
NoiseModel silent_noise()
{
    NoiseModel model;
    // A flip probability of 0 keeps the results exact, yet the model still counts as present and
    // sends calls down the noisy path.
    model.add_all_qubit_quantum_error(pauli_x_error(0.0), GateType::H);
    return model;
}

TEST(AnsatzKitResultOld, EmptyResult)
{
    AnsatzKitResultOld r;
    // With nothing stored, the batch overload returns an empty vector, while indexed reads throw
    // std::out_of_range.
    EXPECT_TRUE(r.expval_pauli_operator(PauliOperator("Z"), 1, NoiseModel(), 1, "CPU").empty());
    expect_throw_message<std::out_of_range>([&] { r.expval_at({}); }, "vector");
    expect_throw_message<std::out_of_range>([&] { r.at({}); }, "vector");
}

TEST(AnsatzKitResultOld, ExactValuesAgainstProductStates)
{
    // RY(a) on qubit 0 gives <X> = sin a and <Z> = cos a. RX(b) on qubit 1 gives <Y> = -sin b.
    // RX(c) on qubit 2 gives <Z> = cos c.
    const double a = 0.7, b = -1.2, c = 2.1;
    AnsatzKitResultOld r = single(circuit_of({gates::RY(0, a), gates::RX(1, b), gates::RX(2, c)}));
    struct Case {
        const char* name;
        Terms terms;
        double expected;
    };
    // Only the real part of a weight counts: 1.5 + 2i scales by 1.5, and the identity term 2 + 3i
    // adds 2.
    const std::vector<Case> cases = {
        {"X0 Y1 Z2, complex weight", {{"XYZ", {0, 1, 2}, {1.5, 2.0}}}, 1.5 * std::sin(a) * -std::sin(b) * std::cos(c)},
        {"Y1 alone", {{"Y", {1}, {1.0, 0.0}}}, -std::sin(b)},
        {"Z0 Z2", {{"ZZ", {0, 2}, {-2.0, 0.0}}}, -2.0 * std::cos(a) * std::cos(c)},
        {"identity", {{"", {}, {2.0, 3.0}}}, 2.0},
    };
    for (const Case& k : cases) {
        const PauliOperator op(k.terms);
        EXPECT_NEAR(r.expval_pauli_operator(op, {0}, 1, NoiseModel(), 1, "CPU"), k.expected, 1e-12) << k.name;
        // The Hamiltonian overload must give the same value for every case.
        EXPECT_NEAR(r.expval_hamiltonian(Hamiltonian(op), {0}, 1, NoiseModel(), 8, "CPU"), k.expected, 1e-12)
            << k.name;
    }
}

TEST(AnsatzKitResultOld, AllCircuitsStoreValuesInBatchOrder)
{
    AnsatzKitResultOld r;
    std::vector<QCircuit> circuits{circuit_of({gates::X(0)}), circuit_of({gates::H(0)}), circuit_of({gates::I(0)})};
    // Shape {3} holds the three circuits, and the values come back in that order.
    r.set_data(std::move(circuits), {3});
    const PauliOperator op(Terms{{"Z", {0}, {0.5, 0.0}}});
    const std::vector<double> values = r.expval_pauli_operator(op, 1, NoiseModel(), 1, "CPU");
    ASSERT_EQ(values.size(), 3u);
    // <Z> is -1 after X, 0 after H and +1 after I, each scaled by the weight 0.5.
    EXPECT_NEAR(values[0], -0.5, 1e-15);
    EXPECT_NEAR(values[1], 0.0, 1e-15);
    EXPECT_NEAR(values[2], 0.5, 1e-15);
    EXPECT_EQ(r.expval_at({0}), values[0]);
    EXPECT_EQ(r.expval_at({2}), values[2]);
    // Index 4 lies past the three entries and throws IndexOutOfBoundsException, while the two-part
    // index {0, 0} throws std::out_of_range.
    EXPECT_THROW(r.expval_at({4}), IndexOutOfBoundsException);
    expect_throw_message<std::out_of_range>([&] { r.expval_at({0, 0}); }, "vector");
    EXPECT_EQ(r.expval_hamiltonian(Hamiltonian(op), 1, NoiseModel(), 8, "CPU"), values);
}

TEST(AnsatzKitResultOld, BackendTextsAndFallback)
{
    AnsatzKitResultOld r = single(circuit_of({gates::X(0)}));
    const PauliOperator op("Z");
    struct Case {
        const char* backend;
        const char* message;
    };
    // "CPU" prints nothing. "GPU" and lower-case "cpu" each print their own notice and still
    // compute on the CPU, giving -1 for Z after X.
    for (const Case& c : {Case{"CPU", ""},
                          Case{"GPU", "GPU not supported by software package or machine; falling back to CPU.\n"},
                          Case{"cpu", "The backend is invalid. It should be 'CPU' or 'GPU',falling back to CPU.\n"}}) {
        ::testing::internal::CaptureStderr();
        const double v = r.expval_pauli_operator(op, {0}, 1, NoiseModel(), 1, c.backend);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.backend;
        EXPECT_NEAR(v, -1.0, 1e-15) << c.backend;
    }
}

TEST(AnsatzKitResultOld, ObservableOnMissingQubitIsRefused)
{
    AnsatzKitResultOld r = single(circuit_of({gates::H(0), gates::CNOT(0, 1)}));
    // Qubit 2 lies outside the two-qubit state, and both the exact path and the noisy path refuse
    // it with the same text.
    const PauliOperator op(Terms{{"XX", {0, 2}, {1.0, 0.0}}});
    expect_throw_message<std::runtime_error>([&] { r.expval_pauli_operator(op, {0}, 1, NoiseModel(), 1, "CPU"); },
                                             "observable acts on qubit 2 but the circuit state has 2 qubits");
    expect_throw_message<std::runtime_error>([&] { r.expval_pauli_operator(op, {0}, 10, silent_noise(), 1, "CPU"); },
                                             "observable acts on qubit 2 but the circuit state has 2 qubits");
    // Qubit 64 is beyond what the noisy path measures, so that path gives its own message.
    const PauliOperator wide(Terms{{"Z", {64}, {1.0, 0.0}}});
    expect_throw_message<std::runtime_error>(
        [&] { r.expval_pauli_operator(wide, {0}, 10, silent_noise(), 1, "CPU"); },
        "observable acts on qubit 64 but the noisy expectation measures qubits below 64 only");
}

TEST(AnsatzKitResultOld, NoisyExpectationWithoutShotsIsRefused)
{
    AnsatzKitResultOld r = single(circuit_of({gates::X(0)}));
    const PauliOperator z0("Z");
    const char* const message = "expval_hamiltonian: a noisy expectation value needs shots > 0, got 0";
    // With a noise model, 0 shots is refused by all three overloads with one shared message.
    expect_throw_message<std::invalid_argument>([&] { r.expval_pauli_operator(z0, 0, silent_noise(), 1, "CPU"); },
                                                message);
    expect_throw_message<std::invalid_argument>(
        [&] { r.expval_pauli_operator(z0, {0}, 0, silent_noise(), 1, "CPU"); }, message);
    expect_throw_message<std::invalid_argument>(
        [&] { r.expval_hamiltonian(Hamiltonian(z0), 0, silent_noise(), 1, "CPU"); }, message);
    // Refused before the stored values are touched; without noise no shot is needed.
    EXPECT_EQ(r.expval_pauli_operator(z0, 0, NoiseModel(), 1, "CPU"), (std::vector<double>{-1.0}));
    EXPECT_THROW(r.expval_pauli_operator(z0, 0, silent_noise(), 1, "CPU"), std::invalid_argument);
    // After the refused call, expval_at still reads the -1 stored by the noiseless run.
    EXPECT_EQ(r.expval_at({0}), -1.0);
}

const char* const kNoMeasureWarning = "Warning: There is no measure nodes for excuting expectation with noise model. "
                                      "Here, append all measure operations for all qubits\n";

TEST(AnsatzKitResultOld, NoisyPathMeasuresInTheTermsBasis)
{
    // |+> for X0, |+i> for Y1, |1> for Z2: every term is an eigenstate.
    AnsatzKitResultOld r = single(circuit_of({gates::H(0), gates::RX(1, -std::numbers::pi / 2), gates::X(2)}));
    // The expected sum is 0.5·1 + 0.25·1 + 2·(-1) + 0.125. The imaginary 7 on the Y weight is
    // ignored, and since every term is an eigenstate, 20 shots give exact values.
    const PauliOperator op(Terms{{"X", {0}, {0.5, 0.0}}, {"Y", {1}, {0.25, 7.0}}, {"Z", {2}, {2.0, 0.0}},
                                 {"", {}, {0.125, 0.0}}});
    ::testing::internal::CaptureStderr();
    const double v = r.expval_pauli_operator(op, {0}, 20, silent_noise(), 1, "CPU");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kNoMeasureWarning);
    EXPECT_NEAR(v, 0.5 + 0.25 - 2.0 + 0.125, 1e-12);
}

TEST(AnsatzKitResultOld, NoisyWarningOncePerCircuitAndSingleShotSigns)
{
    AnsatzKitResultOld r;
    std::vector<QCircuit> circuits{circuit_of({gates::H(0)}), circuit_of({gates::H(1)})};
    r.set_data(std::move(circuits), {2});
    ::testing::internal::CaptureStderr();
    // Neither of the two circuits has a measure, so the warning prints twice.
    r.expval_pauli_operator(PauliOperator(Terms{{"", {}, {1.0, 0.0}}}), 1, silent_noise(), 1, "CPU");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(kNoMeasureWarning) + kNoMeasureWarning);

    const PauliOperator z0(Terms{{"Z", {0}, {0.5, 0.0}}});
    // H|0> measured with one shot gives a single ±1 outcome, so the value is exactly ±0.5 every
    // time.
    for (int k = 0; k < 5; ++k) {
        ::testing::internal::CaptureStderr();
        const double v = r.expval_pauli_operator(z0, {0}, 1, silent_noise(), 1, "CPU");
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(v == 0.5 || v == -0.5) << v;
    }
}

} // namespace
