/*
 * Checks the matrix-product-state machine against the dense state-vector machine and against
 * expected measurement statistics. Random programs of named gates, oracles, daggers and added
 * controls must give the same final amplitudes as CPUQVM. A GHZ measurement test and an
 * amplitude-damping Kraus step compare shot frequencies with their expected values. Another test
 * checks that a measurement into a reused bit still ends deferral, both through
 * pre_process_operations and through the per-operation records. Each statistical test seeds the
 * shared simulator_random_engine, so its shots repeat from run to run.
 */
#include "Core/QuantumMachine/MPSQVM/MPSQuantumState.h"

#include "Core/Noise/Karus.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "MPSReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

namespace Korvex3 {
namespace {

using testing::cd;
using testing::CVec;
using testing::expect_vectors_near;

// One entry for create_gate: the gate name, how many distinct qubits to pick, and how many random
// angles to pass.
struct NamedGate {
    const char* name;
    size_t qubits;
    size_t params;
};

// random_program picks exactly `qubits` distinct qubits and fills `params` angles for the chosen
// entry, so each count here must match what create_gate takes for that name.
const NamedGate kNamed[] = {
    {"H", 1, 0},    {"T", 1, 0},    {"S", 1, 0},     {"Y", 1, 0},     {"RX", 1, 1},      {"RY", 1, 1},
    {"RZ", 1, 1},   {"U3", 1, 3},   {"U4", 1, 4},    {"RPHI", 1, 2},  {"CNOT", 2, 0},    {"CZ", 2, 0},
    {"SWAP", 2, 0}, {"ISWAP", 2, 0}, {"SQISWAP", 2, 0}, {"CP", 2, 1}, {"CU", 2, 4},      {"RXX", 2, 1},
    {"RYY", 2, 1},  {"RZZ", 2, 1},  {"RZX", 2, 1},   {"CRY", 2, 1},   {"TOFFOLI", 3, 0}, {"MS", 2, 0},
};

// Callers pass n of at least 3, so that TOFFOLI's three qubits fit among the n qubits.
QProg random_program(size_t n, std::mt19937_64& rng, int gates)
{
    QProg prog(n);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    std::vector<size_t> all(n);
    std::iota(all.begin(), all.end(), size_t{0});
    auto pick = [&](size_t k) { return testing::random_qubits(n, k, rng); };
    for (int g = 0; g < gates; ++g) {
        QGate gate = [&] {
            if (rng() % 5 == 0) {
                // For example, rng() % 4 == 3 asks for 5 qubits; with n = 4 the min clips this to
                // 4, and the oracle's random unitary is 16 x 16.
                const size_t k = std::min<size_t>(n, 2 + rng() % 4); // 2 .. 5 qubits
                return QOracle(pick(k), testing::random_unitary(Eigen::Index{1} << k, rng));
            }
            const NamedGate& named = kNamed[rng() % std::size(kNamed)];
            std::vector<double> params(named.params);
            for (auto& p : params)
                p = angle(rng);
            return create_gate(named.name, pick(named.qubits), params);
        }();
        if (rng() % 4 == 0)
            gate = gate.dagger();
        // The qubits_num() < n guard leaves at least one qubit outside the gate, so `free` has an
        // entry to serve as the added control.
        if (rng() % 5 == 0 && gate.qubits_num() < n) {
            std::vector<size_t> used = gate.qubits();
            std::vector<size_t> free;
            for (size_t q : all)
                if (std::find(used.begin(), used.end(), q) == used.end())
                    free.push_back(q);
            gate = gate.control({free[rng() % free.size()]});
        }
        prog << gate;
    }
    return prog;
}

// After every operation has run, the qubit ordering and location tables must still be inverse
// permutations before the chain is expanded into a full vector.
CVec run_mps(QProg& prog, size_t n)
{
    QuantumState<QStateMPS> machine;
    machine.qstate.init_state(0, 0, n);
    machine.process_operations(prog.operations(), false);
    EXPECT_TRUE(testing::chain_consistent(machine.qstate));
    return machine.qstate.get_state_vector();
}

// A single noiseless shot; its final_state is the dense reference.
CVec run_cpu(const QProg& prog)
{
    CPUQVM<double> machine;
    machine.run(prog, 1, NoiseModel());
    return machine.result().final_state;
}

TEST(MPSQuantumStateTest, RandomProgramsMatchStateVectorMachine)
{
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937_64 rng(seed);
        // n runs from 3 to 8. Seed 1 gives 4, seed 5 gives 8 and seed 6 gives 3.
        const size_t n = 3 + seed % 6;
        QProg prog = random_program(n, rng, 25);
        expect_vectors_near(run_mps(prog, n), run_cpu(prog), 1e-10);
    }
}

TEST(MPSQuantumStateTest, InitialStateThroughTheProcessor)
{
    QuantumState<QStateMPS> machine;
    machine.qstate.init_state(0, 0, 2);
    // Each amplitude has modulus 0.5, so the squared moduli sum to 1.
    const CVec amps{0.5, cd(0, 0.5), -0.5, 0.5};
    machine.init_state(amps, true);
    // Rebuilding the chain picks up the amplitudes handed to the processor, so the state read back
    // must equal amps.
    machine.qstate.init_state(0, 0, 2);
    expect_vectors_near(machine.qstate.get_state_vector(), amps, 1e-12);
    // An empty state: all zeros of the present size, the held state dropped.
    machine.init_state(CVec{}, true);
    machine.qstate.init_state();
    // Once the held state is dropped, a plain re-init returns |00>.
    expect_vectors_near(machine.qstate.get_state_vector(), testing::basis(2, 0), 1e-15);
}

/// Measurements through the processor after gates on distant qubits: the
/// outcomes of a 6-qubit GHZ state agree among themselves and with the
/// state-vector machine's statistics.
TEST(MPSQuantumStateTest, MeasuredGhzStatisticsMatchStateVectorMachine)
{
    const size_t n = 6;
    QProg prog(n);
    prog << gates::H(0);
    // Counting down with size_t is safe here: the loop stops when q reaches 0 and never wraps.
    for (size_t q = n - 1; q >= 1; --q)
        prog << gates::CNOT(0, q);
    for (size_t q = 0; q < n; ++q)
        prog << QMeasure(q, CBit(q));

    const int shots = 600;
    simulator_random_engine().seed(31);
    QuantumState<QStateMPS> machine;
    // With optimisation off, each shot measures as it runs instead of deferring, so every shot
    // gets fresh outcomes.
    machine.set_optimize_status(false);
    machine.qstate.init_state(0, 0, n);
    const auto ops = prog.operations();
    int all_ones = 0;
    for (int s = 0; s < shots; ++s) {
        machine.qstate.init_state();
        machine.process_operations(ops, false);
        int ones = 0;
        for (size_t c = 0; c < n; ++c)
            ones += machine.qresult.cbit_values.at(c) ? 1 : 0;
        // A GHZ state can only give all zeros or all ones.
        ASSERT_TRUE(ones == 0 || ones == static_cast<int>(n)) << "shot " << s;
        all_ones += ones == static_cast<int>(n) ? 1 : 0;
    }

    simulator_random_engine().seed(62);
    CPUQVM<double> cpu;
    cpu.run(prog, shots, NoiseModel());
    const auto& counts = cpu.result().counts;
    ASSERT_EQ(counts.size(), 2U);
    const double cpu_ones = static_cast<double>(counts.at(std::string(n, '1'))) / shots;
    // Each estimate has variance 0.25/600, so their difference has variance 0.5/600. Five standard
    // deviations comes to about 0.144.
    EXPECT_NEAR(static_cast<double>(all_ones) / shots, cpu_ones, 5.0 * std::sqrt(0.5 / shots));
}

/// A measurement whose classical bit is written again has still collapsed its
/// qubit: the matrix-product processor's pre-pass, and its own records while it
/// defers, stop deferral at a later gate on that qubit, and running the program
/// shot by shot gives the collapsed answer (bit 0 is 1 in half the shots).
TEST(MPSQuantumStateTest, AMeasurementIntoAReusedBitStillStopsDeferral)
{
    QProg prog;
    // Bit 1 is written first by qubit 1 and then by qubit 0, which is always 0. H then acts on
    // qubit 1 after it has collapsed to a basis state, so bit 0 is 1 half the time.
    prog << gates::RY(1, 1.0) << QMeasure(1, CBit(1)) << QMeasure(0, CBit(1)) << gates::H(1) << QMeasure(1, CBit(0));
    const auto ops = prog.operations();
    QuantumState<QStateMPS> machine;
    machine.qstate.init_state(0, 0, 2);
    machine.set_optimize_status(true);
    machine.pre_process_operations(ops);
    EXPECT_FALSE(machine.is_optimize_measure());
    EXPECT_EQ(machine.measured_qubits, (std::vector<size_t>{0}));

    machine.set_optimize_status(true);
    machine.clear_deferred_measurements();
    // These replay the first two measurements by hand, so that the machine's own records, and not
    // the pre-pass, see the later H on qubit 1.
    machine.process_measure(QMeasure(1, CBit(1)));
    machine.process_measure(QMeasure(0, CBit(1)));
    machine.pre_process_gate(gates::H(1));
    EXPECT_FALSE(machine.is_optimize_measure());
    machine.clear_deferred_measurements();
    EXPECT_TRUE(machine.measured_qubits.empty() && machine.measured_so_far.empty());

    simulator_random_engine().seed(47);
    machine.set_optimize_status(false);
    const int shots = 2000;
    int ones = 0;
    for (int s = 0; s < shots; ++s) {
        machine.qstate.init_state();
        machine.process_operations(ops, false);
        EXPECT_FALSE(machine.qresult.cbit_values.at(1));
        ones += machine.qresult.cbit_values.at(0) ? 1 : 0;
    }
    // The tolerance is four standard deviations of a fair coin over 2000 shots, about 0.045.
    EXPECT_NEAR(static_cast<double>(ones) / shots, 0.5, 4.0 * std::sqrt(0.25 / shots));
}

/// Amplitude damping as a Kraus node (matrices stored column by column) on |1>
/// of a qubit entangled with a distant one: decays with probability gamma, and
/// afterwards the bonds give the right single-qubit probabilities.
TEST(MPSQuantumStateTest, KrausStepOnEntangledQubit)
{
    const double gamma = 0.3;
    // Read column by column, the second matrix has sqrt(gamma) in row 0, column 1, which maps |1>
    // to |0>.
    const KarusMatrices damping{{1, 0, 0, std::sqrt(1 - gamma)}, {0, 0, std::sqrt(gamma), 0}};
    const int shots = 1000;
    simulator_random_engine().seed(17);
    int decayed = 0;
    for (int s = 0; s < shots; ++s) {
        QuantumState<QStateMPS> machine;
        machine.qstate.init_state(0, 0, 4);
        machine.process_gate(gates::X(0));
        machine.process_gate(gates::H(3));
        machine.process_gate(gates::CNOT(3, 0)); // (|01> + |10>)/sqrt2 on qubits 3, 0 after X
        machine.process_karus(Karus({0}, damping));
        const CVec v = machine.qstate.get_state_vector();
        // Either no decay: the entangled state unchanged up to sqrt(1-gamma)
        // renormalised; or decay: qubit 0 is 0 and qubit 3 is 0.
        if (std::abs(v[0]) > 0.5) {
            ++decayed;
            EXPECT_NEAR(std::abs(v[0]), 1.0, 1e-10);
            EXPECT_NEAR(machine.qstate.expectation_value_pauli({3}).real(), 1.0, 1e-10);
        } else {
            // Without decay, the q0=1 term is scaled by sqrt(1-gamma) and the state renormalised:
            // a = sqrt(0.7/1.7), about 0.642. Z on qubit 0 then gives 1 - 2a², about 0.176.
            const double a = std::sqrt(1 - gamma) / std::sqrt(1 + (1 - gamma));
            EXPECT_NEAR(std::abs(v[1]), a, 1e-10);
            EXPECT_NEAR(machine.qstate.expectation_value_pauli({0}).real(), 1 - 2 * (a * a), 1e-10);
        }
    }
    // P(decay) = gamma * P(qubit 0 is 1) = gamma / 2.
    const double p = gamma / 2;
    // With p = 0.15, five standard deviations over 1000 shots is about 0.056.
    EXPECT_NEAR(static_cast<double>(decayed) / shots, p, 5.0 * std::sqrt(p * (1 - p) / shots));
}

} // namespace
} // namespace Korvex3
