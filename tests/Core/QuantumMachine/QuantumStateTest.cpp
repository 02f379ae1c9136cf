// The program processor on its own: initial states, gate application with
// the walk's dagger and controls, Kraus steps and measurements.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "MachineTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

using Processor = QuantumState<QStateCPU<double>>;

/// A processor loaded with basis state `index` of n qubits.
Processor on_basis(size_t n, size_t index)
{
    // Builds a vector with a single 1 at `index` and loads it with checking on; `index` must be
    // below 2^n.
    Processor p;
    std::vector<cd> state(size_t{1} << n, 0.0);
    state[index] = 1.0;
    p.init_state(state, true);
    return p;
}

} // namespace

TEST(QuantumStateInit, MalformedStatesAreReportedAndChangeNothing)
{
    const double h = 1.0 / std::sqrt(2.0);
    Processor p;
    // A valid two-qubit state is loaded first, so every refused call below can be compared against
    // it.
    p.init_state({h, 0, 0, h}, true);

    struct Case {
        std::vector<cd> state;
        bool check;
        const char* message;
    };
    // Four faults are covered: too few amplitudes, a size that is not a power of two, a norm of 2
    // for {1, 1}, and non-finite entries. Each gives its own message.
    const Case cases[] = {
        {{1}, true, "init_state: state size 1 is too small (expect at least 2 amplitudes)"},
        {{1, 0, 0}, true, "init_state: state size 3 is not a power of 2 (expect 2^n)"},
        {{1, 1}, true, "init_state: state is not normalized (norm = 2)"},
        {{std::nan(""), 0}, true, "init_state: state contains NaN or Inf"},
        {{INFINITY, 0}, true, "init_state: state contains NaN or Inf"},
    };
    for (const auto& c : cases) {
        // Every case runs with checking on, so each refusal comes from validating the input.
        expect_reported_throw<std::runtime_error>([&] { p.init_state(c.state, c.check); }, "init_state", c.message);
        // The held state and the register size are those of the last good call.
        EXPECT_TRUE(p.state().is_init_state());
        EXPECT_EQ(p.state().qubits_num(), 2u);
        EXPECT_EQ(p.state().init_state_qubits_num(), 2u);
        EXPECT_LT(max_distance(p.state().current_state(), std::vector<cd>{h, 0, 0, h}), 1e-15);
    }
}

TEST(QuantumStateInit, ValidStatesAreHeldAndEmptyDropsThem)
{
    Processor p;
    const double h = 1.0 / std::sqrt(2.0);
    // A checked load of a normalised one-qubit state.
    p.init_state({h, h}, true);
    EXPECT_TRUE(p.state().is_init_state());
    EXPECT_EQ(p.state().qubits_num(), 1u);

    p.init_state({1, 1}, false);  // unchecked: loaded as given
    EXPECT_EQ(p.state().current_state(), (std::vector<cd>{1, 1}));

    Processor three = on_basis(3, 5);
    // An empty state drops the loaded one: the flag clears, and the three-qubit register keeps its
    // size and returns to |000>.
    three.init_state({}, true);
    EXPECT_FALSE(three.state().is_init_state());
    std::vector<cd> zero(8, 0.0);
    zero[0] = 1.0;
    EXPECT_EQ(three.state().current_state(), zero);
}

TEST(QuantumStateGates, RepeatedQubitsAreRefused)
{
    const Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(4, 4);
    // Each gate names one qubit twice: between targets, as a control and a target (X controlled by
    // its own target, CZ with 2 on both sides), or among a Toffoli's three qubits.
    const QGate gates[] = {
        QGate(GateType::CNOT, {1, 1}, {}),
        QGate(GateType::SWAP, {2, 2}, {}),
        QGate(u, {1, 1}),
        QGate(GateType::X, {0}, {0}, {}),
        QGate(GateType::CZ, {0, 2}, {1, 2}, {}),
        QGate(GateType::TOFFOLI, {0, 1, 0}, {}),
    };
    for (const auto& gate : gates) {
        // A fresh processor per gate with amplitude 1 at index 1, so any partial application would
        // show.
        Processor p = on_basis(3, 1);
        expect_reported_throw<std::runtime_error>([&] { p.process_gate(gate); }, "process_gate",
                                                  "Repeated qubit positions found.");
        // The refused gate leaves the amplitude where it was.
        EXPECT_EQ(p.state().current_state()[1], cd(1.0));
    }
}

TEST(QuantumStateGates, ControlStackJoinsTheGateControls)
{
    Processor p = on_basis(2, 0);
    // Qubit 0 is pushed as an outer control, so an X on qubit 0 repeats it and is refused.
    p.control_stack = {0};
    expect_reported_throw<std::runtime_error>([&] { p.process_gate(gates::X(0)); }, "process_gate",
                                              "Repeated qubit positions found.");
    // Control 0 is off: X on 1 does nothing; with qubit 0 set it flips qubit 1.
    p.process_gate(gates::X(1));
    EXPECT_EQ(p.state().current_state()[0], cd(1.0));
    Processor q = on_basis(2, 1);
    // Qubit 0 appears twice on the stack and again among the gate's controls, and this is
    // accepted. With qubit 0 set, the X moves |01> to |11>, index 3.
    q.control_stack = {0, 0};
    q.process_gate(QGate(GateType::X, {1}, {0}, {}));
    EXPECT_EQ(q.state().current_state()[3], cd(1.0));
}

TEST(QuantumStateGates, GateWithoutTargetsIsReported)
{
    // A default-constructed gate has no target qubits and is refused.
    Processor p = on_basis(1, 0);
    expect_reported_throw<std::runtime_error>([&] { p.process_gate(QGate()); }, "process_gate",
                                              "gate.qubits_num() == 0.");
}

TEST(QuantumStateGates, DaggerFlagIsCombinedWithTheGateFlag)
{
    const QGate s_dagger = gates::S(0).dagger();
    Processor p = on_basis(1, 1);
    p.dagger = true;  // true XOR true: S itself
    p.process_gate(s_dagger);
    // S maps |1> to i|1>.
    EXPECT_LT(std::abs(p.state().current_state()[1] - cd(0, 1)), 1e-15);
    p.dagger = false;
    p.process_gate(s_dagger);  // back to |1>
    EXPECT_LT(std::abs(p.state().current_state()[1] - cd(1, 0)), 1e-15);
}

TEST(QuantumStateGates, KindsAboveFiftyFourLeaveTheStateAlone)
{
    // Applied to |10>, barrier, echo and idle leave the amplitude at index 2.
    Processor p = on_basis(2, 2);
    for (GateType kind : {GateType::BARRIER, GateType::ECHO, GateType::IDLE})
        p.process_gate(QGate(kind, {0, 1}, {}));
    EXPECT_EQ(p.state().current_state()[2], cd(1.0));
}

TEST(QuantumStateKaraus, AmplitudeDampingDecaysWithProbabilityGamma)
{
    // A fixed seed makes the 4000 draws repeat on every run.
    seed_draws(20261212);
    const double gamma = 0.3;
    // One Kraus node on qubit 0 with the two amplitude-damping operators for gamma 0.3.
    const Karus node({0}, amplitude_damping_stored(gamma));
    constexpr int kTrials = 4000;
    int decayed = 0;
    for (int i = 0; i < kTrials; ++i) {
        // From |1>, the first operator gives sqrt(0.7)|1>, which has probability 0.7. The second
        // gives |0>, which has probability 0.3.
        Processor p = on_basis(1, 1);
        p.process_karus(node);
        const auto& a = p.state().current_state();
        // Either operator leaves a normalised basis state.
        EXPECT_NEAR(std::norm(a[0]) + std::norm(a[1]), 1.0, 1e-12);
        // Decay means the weight moved to |0>.
        if (std::norm(a[0]) > 0.5)
            ++decayed;
    }
    // Four standard deviations of the binomial frequency.
    EXPECT_NEAR(decayed / double(kTrials), gamma, 4 * std::sqrt(gamma * (1 - gamma) / kTrials));

    // The second operator annihilates |0>, so only the first one can be chosen, and 50 steps keep
    // amplitude exactly 1.
    Processor ground = on_basis(1, 0);
    for (int i = 0; i < 50; ++i)
        ground.process_karus(node);
    EXPECT_EQ(ground.state().current_state()[0], cd(1.0));
}

TEST(QuantumStateKaraus, OperatorsActOnTheSmallerQubitAsLowBit)
{
    // sqrt(g)|0><1| on qubit 2 of (2, 0) with gamma 1: |q2=1, q0=0> decays to |000>.
    Processor p = on_basis(3, 4);
    const std::vector<cd> decay_high{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Stored column-major: entry (r=0, c=2) of the operator at index 2*4 + 0.
    p.process_karus(Karus({2, 0}, {decay_high}));
    EXPECT_EQ(p.state().current_state()[0], cd(1.0));
}

TEST(QuantumStateKaraus, SingleOperatorIsAppliedUnscaledWithoutADraw)
{
    seed_draws(7);
    // A copy of the engine taken after seeding; comparing it afterwards shows that no number was
    // drawn.
    const auto before = simulator_random_engine();
    Processor p = on_basis(1, 0);
    p.process_karus(Karus({0}, {{0.5, 0, 0, 0.5}}));
    EXPECT_EQ(p.state().current_state()[0], cd(0.5));
    EXPECT_TRUE(simulator_random_engine() == before);
}

TEST(QuantumStateKaraus, NodeWithoutMatricesIsRefused)
{
    Processor p = on_basis(1, 0);
    // A node with no operators at all is refused with runtime_error.
    EXPECT_THROW(p.process_karus(Karus({0}, {})), std::runtime_error);
}

TEST(QuantumStateKaraus, OperatorOfProbabilityZeroIsNeverChosen)
{
    // 0.1*I has probability 0.01 on |0>; the remainder would fall to |1><1|,
    // which annihilates |0>. The step must keep a normalised state instead.
    const std::vector<cd> small_identity{0.1, 0, 0, 0.1};
    const std::vector<cd> project_one{0, 0, 0, 1};
    seed_draws(99);
    for (int i = 0; i < 200; ++i) {
        Processor p = on_basis(1, 0);
        p.process_karus(Karus({0}, {small_identity, project_one}));
        const auto& a = p.state().current_state();
        ASSERT_LT(std::abs(a[0] - cd(1.0)), 1e-12);
        ASSERT_EQ(a[1], cd(0.0));
    }
}

TEST(QuantumStateMeasure, ReadOutTableDecidesTheClassicalBit)
{
    seed_draws(3);
    QMeasure m = measure(0, 4);
    // This table turns a true 0 into a reading of 1.
    m.set_read_out_error({{0, 1}, {1, 0}});
    for (int i = 0; i < 20; ++i) {
        Processor p = on_basis(1, 0);
        // With optimisation off, the measurement is done now and writes bit 4.
        p.set_optimize_status(false);
        p.process_measure(m);
        EXPECT_TRUE(p.qresult.cbit_values.at(4));
        // The qubit itself still holds its true value, |0>.
        EXPECT_EQ(p.state().current_state()[0], cd(1.0));
    }
}

TEST(QuantumStateMeasure, OptimisedMeasurementOnlyRecords)
{
    Processor p = on_basis(2, 3);
    // With optimisation on, a measurement is only noted for later sampling.
    p.set_optimize_status(true);
    p.process_measure(measure(1, 0));
    p.process_measure(measure(0, 0));  // same classical bit: its qubit is replaced
    EXPECT_EQ(p.measured_qubits, (std::vector<size_t>{0}));
    EXPECT_EQ(p.measured_cbits, (std::vector<size_t>{0}));
    // Nothing is written to the classical bits and the state does not collapse.
    EXPECT_TRUE(p.qresult.cbit_values.empty());
    EXPECT_EQ(p.state().current_state()[3], cd(1.0));
}

TEST(QuantumStateMeasure, ClassicalBitsNeverWrittenReadFalse)
{
    Processor p;
    p.qresult.cbit_values[0] = true;
    std::vector<size_t> bits{0, 5};
    // Bit 5 was never set, so it reads false instead of throwing.
    EXPECT_EQ(p.get_cbit_vals(bits), (std::vector<bool>{true, false}));
}

TEST(QuantumStateMeasure, NoncollapsingSamplingFollowsTheDistribution)
{
    seed_draws(11);
    // RY(theta) on qubit 1, qubit 0 stays 0; measured into bits 1 and 0.
    const double theta = 1.1;
    Processor p = on_basis(2, 0);
    p.process_gate(gates::RY(1, theta));
    // The sampler reads the result's final_state, so it is copied in by hand. The measured qubit
    // and bit lists are filled the same way.
    p.qresult.final_state = p.state().current_state();
    p.measured_qubits = {1, 0};
    p.measured_cbits = {0, 1};
    constexpr size_t kShots = 5000;
    p.measure_noncollapsing(kShots);
    EXPECT_EQ(p.qresult.shots, kShots);
    // sin^2(theta / 2) is the chance that RY leaves qubit 1 set; for theta 1.1 it is about 0.27.
    const double p1 = std::pow(std::sin(theta / 2), 2);
    // Bit 0 holds qubit 1, bit 1 holds qubit 0 (always 0): keys "00" and "01".
    ASSERT_EQ(p.qresult.counts.size(), 2u);
    EXPECT_NEAR(p.qresult.counts.at("01") / double(kShots), p1, 4 * std::sqrt(p1 * (1 - p1) / kShots));

    // With no measured qubits, sampling records neither shots nor counts, whatever count is asked
    // for.
    Processor none = on_basis(1, 0);
    none.qresult.final_state = {1, 0};
    none.measure_noncollapsing(100);
    EXPECT_EQ(none.qresult.shots, 0u);
    EXPECT_TRUE(none.qresult.counts.empty());
}

TEST(QuantumStateMeasure, NoncollapsingSamplingNeverDrawsImpossibleOutcomes)
{
    seed_draws(5);
    Processor p;
    p.qresult.final_state = {0, 0, 0, 1};  // |11>
    p.measured_qubits = {0, 1};
    p.measured_cbits = {0, 1};
    // All 1000 draws land on |11>, the only nonzero amplitude.
    p.measure_noncollapsing(1000);
    ASSERT_EQ(p.qresult.counts.size(), 1u);
    EXPECT_EQ(p.qresult.counts.at("11"), 1000u);
}
