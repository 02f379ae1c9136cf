// The state-vector machine: the deferred and shot roads of a run, evolution
// by circuits, and their checks.

#include "Core/Noise/StandardErrors.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "CPUQVM/DenseReference.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/QuantumStateImpl.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "MachineTestUtil.h"
#include "TestHelpers.h"
#include "Transpiler/ChipBackend.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <utility>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

const double kH = 1.0 / std::sqrt(2.0);

// Bell circuit with both qubits measured last and nothing after the measurements. The whole
// program can be sampled from one final state.
QProg bell_program()
{
    QProg prog;
    prog << gates::H(0) << gates::CNOT(0, 1) << measure(0, 0) << measure(1, 1);
    return prog;
}

/// Binomial tolerance of four standard deviations.
double tolerance(double p, size_t shots)
{
    // Four binomial standard deviations of a frequency. With p = 0.5 and 1000 shots, this is 4 ×
    // sqrt(0.25 / 1000) ≈ 0.063. It is 0 when p is 0 or 1.
    return 4 * std::sqrt(p * (1 - p) / static_cast<double>(shots));
}

NoiseModel read_out_model()
{
    // The identity read-out table on qubit 0 changes no outcome. It only gives the machine a model
    // with a read-out error, which sends the run down the noisy road.
    NoiseModel model;
    model.add_read_out_error({{1, 0}, {0, 1}}, 0);
    return model;
}

// find rather than operator[] avoids inserting a key into the const result. A key never counted
// reads as 0.
size_t count_of(const QResult& r, const std::string& key)
{
    auto it = r.counts.find(key);
    return it == r.counts.end() ? 0 : it->second;
}

using Measures = std::vector<std::pair<size_t, size_t>>; // (qubit, classical bit), in program order

/// Counts and classical-bit values of `shots` sampled shots of `measures` from
/// `state`, by the rule of a table indexed by the deferred measurements: one
/// entry per classical bit, in the order the bits are first written, read from
/// the last qubit measured into it; bit j of an entry's index is the j-th
/// measurement. The entries are visited in ascending order with a running sum
/// of their probabilities (each summed over ascending amplitudes), an entry
/// taking the sorted draws up to that sum. Only entries that some amplitude
/// reaches are held, so a qubit measured many times costs no table of 2^k.
struct SampledShots {
    // counts is keyed by the classical bits, highest bit first. cbits holds the value each written
    // bit took in the last entry that received draws.
    std::map<std::string, uint64_t> counts;
    std::map<size_t, bool> cbits;
};

// The reference sampling rule stated above, applied to a given final state with the same seed as
// the run under test.
SampledShots reference_sampling(const std::vector<cd>& state, const Measures& measures, size_t shots, uint64_t seed)
{
    std::vector<size_t> qubits, cbits;
    // A bit seen before keeps its place in first-write order, but its qubit becomes the later one.
    // For example, {(0,0), (1,1), (0,1)} gives cbits [0, 1] and qubits [0, 0].
    for (const auto& [q, c] : measures) {
        const auto it = std::find(cbits.begin(), cbits.end(), c);
        if (it != cbits.end()) {
            qubits[static_cast<size_t>(it - cbits.begin())] = q;
        } else {
            qubits.push_back(q);
            cbits.push_back(c);
        }
    }
    // k is the number of distinct classical bits, not the number of measurements. One qubit
    // measured into 70 bits still gives k = 70, but at most two reachable entries.
    const size_t k = qubits.size();
    // Index bits written highest first, so the map's order is the numeric order.
    std::map<std::string, double> table;
    // Character k - 1 - i of the index holds bit qubits[i] of amplitude j. With k = 2, qubits [1,
    // 0] and j = 2, the index is "01".
    for (size_t j = 0; j < state.size(); ++j) {
        std::string index(k, '0');
        for (size_t i = 0; i < k; ++i)
            if (((j >> qubits[i]) & 1U) != 0)
                index[k - 1 - i] = '1';
        // The squared modulus is written out as real² + imag².
        table[index] += state[j].real() * state[j].real() + state[j].imag() * state[j].imag();
    }
    // Reseeding with the run's seed makes simulator_uniform repeat the sequence of draws the
    // machine received after seed_draws(seed). The exact count comparisons rely on this.
    seed_draws(seed);
    std::vector<double> draws(shots);
    for (auto& u : draws)
        u = simulator_uniform();
    // Sorting lets one ascending pass over the entries hand each draw to exactly one entry.
    std::sort(draws.begin(), draws.end());

    SampledShots out;
    size_t next = 0;
    double sum = 0.0;
    for (const auto& [index, p] : table) {
        // Entries with no probability are skipped, so no draw can land on an impossible outcome.
        if (!(p > 0.0))
            continue;
        sum += p;
        size_t end = next;
        // A draw joins the current entry while it is at most the running sum. For probabilities
        // 0.3 and 0.7 with draws 0.1, 0.5 and 0.9, the first entry takes one draw and the second
        // takes two. A draw above the final sum, if rounding leaves one, is never counted.
        while (end < draws.size() && draws[end] <= sum)
            ++end;
        // An entry without draws leaves cbits alone. cbits therefore ends as the highest-index
        // entry that was drawn.
        if (end == next)
            continue;
        for (size_t i = 0; i < k; ++i)
            out.cbits[cbits[i]] = index[k - 1 - i] == '1';
        std::string key;
        // out.cbits holds every classical bit once the first drawn entry is written. Walking it in
        // reverse builds the key highest bit first.
        for (auto it = out.cbits.rbegin(); it != out.cbits.rend(); ++it)
            key += it->second ? '1' : '0';
        out.counts[key] += end - next;
        next = end;
    }
    return out;
}

} // namespace

TEST(CPUQVMRun, BellProgramIsSampledFromOneUncollapsedState)
{
    seed_draws(1);
    CPUQVM<double> qvm;
    qvm.run(bell_program(), 1000, NoiseModel());
    const QResult& r = qvm.result();
    EXPECT_EQ(r.shots, 1000u);
    EXPECT_EQ(r.qubit_list, (std::vector<size_t>{0, 1}));
    ASSERT_EQ(r.counts.size(), 2u);
    EXPECT_EQ(count_of(r, "00") + count_of(r, "11"), 1000u);
    EXPECT_NEAR(count_of(r, "11") / 1000.0, 0.5, tolerance(0.5, 1000));
    // final_state is the entangled Bell state itself, not a collapsed one, because every shot was
    // drawn from it.
    EXPECT_LT(max_distance(r.final_state, std::vector<cd>{kH, 0, 0, kH}), 1e-15);
    // The double store gave its amplitudes to the result.
    EXPECT_TRUE(qvm.current_state().empty());
}

TEST(CPUQVMRun, GhzCountsOnlyAllEqualStrings)
{
    seed_draws(2);
    CPUQVM<float> qvm;
    QProg prog;
    prog << gates::H(0) << gates::CNOT(0, 1) << gates::CNOT(1, 2);
    for (size_t q = 0; q < 3; ++q)
        prog << measure(q, q);
    qvm.run(prog, 2000, NoiseModel());
    const QResult& r = qvm.result();
    EXPECT_EQ(count_of(r, "000") + count_of(r, "111"), 2000u);
    EXPECT_NEAR(count_of(r, "000") / 2000.0, 0.5, tolerance(0.5, 2000));
    // The float store keeps its amplitudes; the result holds a widened copy.
    EXPECT_EQ(qvm.current_state().size(), 8u);
    // With float amplitudes, 1e-6 allows for single-precision rounding.
    EXPECT_NEAR(std::abs(r.final_state[7]), kH, 1e-6);
}

// X after the measurements forces the shot-by-shot road. final_state is then whatever the last
// shot left.
TEST(CPUQVMRun, GateAfterMeasurementTakesTheShotRoad)
{
    seed_draws(3);
    CPUQVM<double> qvm;
    QProg prog = bell_program();
    prog << gates::X(0);
    qvm.run(prog, 500, NoiseModel());
    const QResult& r = qvm.result();
    EXPECT_EQ(r.shots, 500u);
    EXPECT_EQ(count_of(r, "00") + count_of(r, "11"), 500u);
    EXPECT_NEAR(count_of(r, "00") / 500.0, 0.5, tolerance(0.5, 500));
    // Collapsed to |00> or |11>, then X on qubit 0: |01> or |10>.
    const double p01 = std::norm(r.final_state[1]), p10 = std::norm(r.final_state[2]);
    EXPECT_NEAR(p01 + p10, 1.0, 1e-12);
    // Exactly one of the two basis states carries the whole norm, so the last shot did collapse.
    EXPECT_TRUE(std::abs(p01 - 1.0) < 1e-12 || std::abs(p10 - 1.0) < 1e-12);
}

TEST(CPUQVMRun, ConditionalProgramRunsShotByShot)
{
    seed_draws(4);
    // Measure qubit 0 of |+>, then flip qubit 1 only when it read 1.
    QProg body;
    body << gates::X(1);
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression({0}), body);
    branch.finished_branch();
    QProg prog;
    // The branch depends on bit 0 written by measure(0, 0), so shots must run one by one. Qubit 1
    // copies qubit 0's outcome, and only "00" and "11" appear.
    prog << gates::H(0) << measure(0, 0) << branch << measure(1, 1);
    CPUQVM<double> qvm;
    qvm.run(prog, 400, NoiseModel());
    const QResult& r = qvm.result();
    EXPECT_EQ(r.shots, 400u);
    EXPECT_EQ(count_of(r, "00") + count_of(r, "11"), 400u);
    EXPECT_NEAR(count_of(r, "11") / 400.0, 0.5, tolerance(0.5, 400));
}

TEST(CPUQVMRun, BranchProgramRunDirectlyEvaluatesItsCondition)
{
    QProg body;
    body << gates::X(0);
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression({0}), body);
    branch.finished_branch();
    CPUQVM<double> qvm;
    // The branch's own measurement-free body acts on qubit 0 alone, so the machine has one qubit.
    qvm.run(branch, 3, NoiseModel());  // bit 0 was never written: the body does not run
    EXPECT_EQ(qvm.result().final_state, (std::vector<cd>{1, 0}));
    // No classical bit is written, so every shot counts under the empty key.
    EXPECT_EQ(count_of(qvm.result(), ""), 3u);
}

TEST(CPUQVMRun, GatesOnlyRecordNoShotsWithoutNoise)
{
    QProg prog;
    prog << gates::X(1);
    CPUQVM<double> qvm;
    qvm.run(prog, 10, NoiseModel());
    EXPECT_EQ(qvm.result().shots, 0u);
    EXPECT_TRUE(qvm.result().counts.empty());
    // X on qubit 1 of a 2-qubit register sets amplitude index 2.
    EXPECT_EQ(qvm.result().final_state, (std::vector<cd>{0, 0, 1, 0}));

    // With an enabled model every shot is walked and counted under "".
    qvm.run(prog, 5, read_out_model());
    EXPECT_EQ(qvm.result().shots, 5u);
    ASSERT_EQ(qvm.result().counts.size(), 1u);
    EXPECT_EQ(count_of(qvm.result(), ""), 5u);
}

TEST(CPUQVMRun, ZeroShots)
{
    QProg prog;
    prog << gates::X(0) << measure(0, 0);
    CPUQVM<double> qvm;
    qvm.run(prog, 0, NoiseModel());
    // With zero shots the first run still produces its final state X|0>.
    EXPECT_EQ(qvm.result().final_state, (std::vector<cd>{0, 1}));
    EXPECT_EQ(qvm.result().shots, 0u);

    QProg other;
    other << gates::H(0);
    qvm.run(other, 0, read_out_model());  // nothing runs; the last final state stays
    EXPECT_EQ(qvm.result().final_state, (std::vector<cd>{0, 1}));
}

TEST(CPUQVMRun, ResultStartsEmptyOnEveryRun)
{
    seed_draws(5);
    CPUQVM<double> qvm;
    qvm.run(bell_program(), 100, NoiseModel());
    QProg prog;
    prog << gates::X(0) << measure(0, 0);
    qvm.run(prog, 30, NoiseModel());
    EXPECT_EQ(qvm.result().shots, 30u);
    EXPECT_EQ(qvm.result().counts.size(), 1u);
    EXPECT_EQ(count_of(qvm.result(), "1"), 30u);
    // The result now covers the single qubit of the second program. get_prob_list({}) gives its
    // two probabilities [0, 1], with nothing left from the 2-qubit Bell run.
    EXPECT_EQ(qvm.result().get_prob_list({}), (std::vector<double>{0, 1}));
}

TEST(CPUQVMRun, HeldInitialStateMustMatchTheProgram)
{
    CPUQVM<double> qvm;
    // The state |11>, held so that each run starts from it.
    qvm.init_state({0, 0, 0, 1}, true);
    QProg prog;
    prog << gates::X(2);
    expect_reported_throw<std::runtime_error>([&] { qvm.run(prog, 1, NoiseModel()); }, "run",
                                              "run: initial state has 2 qubits but program has 3 qubits");
    // A matching program starts from the held state.
    QProg two(2);
    two << gates::X(0);
    qvm.run(two, 1, NoiseModel());
    // The held state is index 3 (|11>). X on qubit 0 moves it to index 2.
    EXPECT_EQ(qvm.result().final_state, (std::vector<cd>{0, 0, 1, 0}));
}

TEST(CPUQVMRun, KarusNodeRunsShotByShot)
{
    seed_draws(6);
    const double gamma = 0.25;
    QProg prog;
    // The Kraus node sits inside the program, not in the noise model, so it takes the shot road.
    // After X, the damping leaves outcome 0 with probability gamma.
    prog << gates::X(0) << Karus({0}, amplitude_damping_stored(gamma)) << measure(0, 0);
    CPUQVM<double> qvm;
    constexpr size_t kShots = 3000;
    qvm.run(prog, kShots, NoiseModel());
    EXPECT_EQ(qvm.result().shots, kShots);
    EXPECT_NEAR(count_of(qvm.result(), "0") / double(kShots), gamma, tolerance(gamma, kShots));
}

TEST(CPUQVMRun, SampledProbabilitiesFollowTheBornRule)
{
    seed_draws(8);
    const double theta = 2.0;
    QProg prog;
    prog << gates::RX(0, theta) << gates::H(1) << measure(0, 0) << measure(1, 1);
    CPUQVM<double> qvm;
    constexpr size_t kShots = 4000;
    qvm.run(prog, kShots, NoiseModel());
    const auto probs = qvm.result().get_prob_list({});
    ASSERT_EQ(probs.size(), 4u);
    // RX(theta) gives P(1) = sin²(theta/2). For theta = 2 this is sin²(1) ≈ 0.708. Entries 1 and 3
    // are those with qubit 0 read as 1.
    const double p1 = std::pow(std::sin(theta / 2), 2);
    EXPECT_NEAR(probs[1] + probs[3], p1, tolerance(p1, kShots));
    EXPECT_NEAR(probs[2] + probs[3], 0.5, tolerance(0.5, kShots));
}

// Wide programs with branches, mid-circuit measurements or Kraus nodes run as
// written: every branch is decided per shot and measurements collapse.
TEST(CPUQVMRun, WideProgramsWithBranchesOrCollapseRunAsWritten)
{
    seed_draws(9);
    constexpr size_t kWide = 12;
    QProg mid;
    // CNOT controlled by the already measured qubit 0 makes the run collapse shot by shot. Qubit
    // 11 copies qubit 0's outcome.
    mid << gates::H(0) << measure(0, 0) << gates::CNOT(0, kWide - 1) << measure(kWide - 1, 1);
    CPUQVM<double> qvm;
    qvm.run(mid, 200, NoiseModel());
    EXPECT_EQ(count_of(qvm.result(), "00") + count_of(qvm.result(), "11"), 200u);
    EXPECT_GT(count_of(qvm.result(), "11"), 0u);
    // The last shot collapsed: one basis state holds everything.
    double largest = 0;
    for (const auto& a : qvm.result().final_state)
        largest = std::max(largest, std::norm(a));
    EXPECT_NEAR(largest, 1.0, 1e-12);

    QProg body;
    body << gates::X(kWide - 1);
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression({0}), body);
    branch.finished_branch();
    QProg cond;
    // Qubit 5 is set, so bit 0 reads 1 and the branch flips qubit 11 (bit 1 = 1), while qubit 0
    // stays 0 (bit 2). The key, highest bit first, is "011".
    cond << gates::X(5) << measure(5, 0) << branch << measure(kWide - 1, 1) << measure(0, 2);
    qvm.run(cond, 50, NoiseModel());
    EXPECT_EQ(count_of(qvm.result(), "011"), 50u);

    QProg decay;
    // Damping with gamma 1 always takes |1> to |0>, so every shot reads 0.
    decay << gates::X(kWide - 1) << Karus({kWide - 1}, amplitude_damping_stored(1.0)) << measure(kWide - 1, 0);
    qvm.run(decay, 20, NoiseModel());
    EXPECT_EQ(count_of(qvm.result(), "0"), 20u);
}

TEST(CPUQVMRun, WidePlainProgramKeepsItsState)
{
    constexpr size_t kWide = 11;
    QProg prog;
    prog << gates::H(0);
    // H then a CNOT chain gives the 11-qubit GHZ state: only the first and last amplitudes are
    // nonzero, each 1/sqrt(2).
    for (size_t q = 1; q < kWide; ++q)
        prog << gates::CNOT(q - 1, q);
    CPUQVM<double> qvm;
    qvm.run(prog, 1, NoiseModel());
    const auto& s = qvm.result().final_state;
    ASSERT_EQ(s.size(), size_t{1} << kWide);
    EXPECT_NEAR(s.front().real(), kH, 1e-12);
    EXPECT_NEAR(s.back().real(), kH, 1e-12);
}

TEST(CPUQVMNoise, ReadOutErrorsFollowTheirTable)
{
    seed_draws(12);
    NoiseModel model;
    // Row 1 reads a prepared 1 as 0 with probability 0.2. Row 0 reads a prepared 0 as 1 with
    // probability 0.1, which the two expectations check.
    model.add_read_out_error({{0.9, 0.1}, {0.2, 0.8}}, 0);
    constexpr size_t kShots = 3000;
    CPUQVM<double> qvm;
    QProg one;
    one << gates::X(0) << measure(0, 0);
    qvm.run(one, kShots, model);
    EXPECT_EQ(qvm.result().shots, kShots);
    EXPECT_NEAR(count_of(qvm.result(), "0") / double(kShots), 0.2, tolerance(0.2, kShots));
    QProg zero;
    zero << gates::I(0) << measure(0, 0);
    qvm.run(zero, kShots, model);
    EXPECT_NEAR(count_of(qvm.result(), "1") / double(kShots), 0.1, tolerance(0.1, kShots));
}

TEST(CPUQVMNoise, AmplitudeDampingAfterAGateDecaysWithProbabilityGamma)
{
    seed_draws(13);
    const double gamma = 0.35;
    NoiseModel model;
    // The damping error is attached through the model to every X on qubit 0, so the single X here
    // decays with probability gamma.
    model.add_quantum_error(amplitude_damping_error(gamma), GateType::X, {0});
    QProg prog;
    prog << gates::X(0) << measure(0, 0);
    constexpr size_t kShots = 3000;
    CPUQVM<float> qvm;
    qvm.run(prog, kShots, model);
    EXPECT_EQ(qvm.result().shots, kShots);
    EXPECT_NEAR(count_of(qvm.result(), "0") / double(kShots), gamma, tolerance(gamma, kShots));
}

TEST(CPUQVMNoise, WideNoisyProgramRunsWithItsNoise)
{
    constexpr size_t kWide = 12;
    NoiseModel model;
    // Damping with gamma 1 follows the X on qubit 11, so qubit 11 always reads 0 although the
    // register is wide.
    model.add_quantum_error(amplitude_damping_error(1.0), GateType::X, {kWide - 1});
    QProg prog;
    prog << gates::H(0) << gates::X(kWide - 1) << measure(kWide - 1, 0);
    CPUQVM<double> qvm;
    qvm.run(prog, 20, model);
    EXPECT_EQ(count_of(qvm.result(), "0"), 20u);
}

TEST(CPUQVMRun, WidePlainProgramsGroupedIntoBlocksKeepTheirState)
{
    constexpr size_t kWide = 12;
    std::mt19937_64 rng(77);
    std::uniform_int_distribution<size_t> qubit(0, kWide - 1);
    std::uniform_real_distribution<double> angle(-3, 3);
    QCircuit c;
    for (int i = 0; i < 120; ++i) {
        const size_t a = qubit(rng);
        size_t b = qubit(rng);
        // Two-qubit gates need distinct qubits, so a repeated pick is bumped to the next qubit,
        // wrapping at kWide.
        if (b == a)
            b = (a + 1) % kWide;
        switch (i % 5) {
        case 0: c << gates::RY(a, angle(rng)); break;
        case 1: c << gates::CNOT(a, b); break;
        case 2: c << gates::U3(a, angle(rng), angle(rng), angle(rng)); break;
        case 3: c << QGate(GateType::RZX, {a, b}, {angle(rng)}); break;
        default: c << gates::H(a).dagger(); break;
        }
    }
    CPUQVM<double> reference;
    std::vector<cd> start(size_t{1} << kWide, 0.0);
    start[0] = 1.0;
    // init_state with false holds nothing. evolve(c, start) loads start explicitly and returns the
    // circuit's exact state.
    reference.init_state(start, false);
    const std::vector<cd> expected = reference.evolve(c, start);

    for (bool with_toffoli : {false, true}) {
        QProg prog;
        prog << c;
        if (with_toffoli)
            prog << QGate(GateType::TOFFOLI, {0, 1, 2}, {}) << QGate(GateType::TOFFOLI, {0, 1, 2}, {});
        prog << measure(3, 0) << measure(7, 1);
        CPUQVM<double> qvm;
        qvm.run(prog, 100, NoiseModel());
        EXPECT_EQ(qvm.result().shots, 100u);
        // Both runs measure only at the end, so final_state is the uncollapsed state and must
        // match the reference within 1e-10.
        EXPECT_LT(max_distance(qvm.result().final_state, expected), 1e-10) << "toffoli " << with_toffoli;
    }
}

TEST(CPUQVMEvolve, HeldStateRestartsEveryCall)
{
    CPUQVM<double> qvm;
    qvm.init_state({1, 0, 0, 0}, true);
    QCircuit x0;
    x0 << gates::X(0);
    EXPECT_EQ(qvm.evolve(x0), (std::vector<cd>{0, 1, 0, 0}));
    EXPECT_EQ(qvm.evolve(x0), (std::vector<cd>{0, 1, 0, 0}));

    qvm.init_state({}, true);  // |00>, nothing held: calls accumulate
    EXPECT_EQ(qvm.evolve(x0), (std::vector<cd>{0, 1, 0, 0}));
    // Without a held state, each call acts on the previous result, and the second X undoes the
    // first.
    EXPECT_EQ(qvm.evolve(x0), (std::vector<cd>{1, 0, 0, 0}));
}

TEST(CPUQVMEvolve, CircuitWiderThanTheHeldStateIsReported)
{
    CPUQVM<double> qvm;
    qvm.init_state({1, 0, 0, 0}, true);
    QCircuit wide;
    wide << gates::X(2);
    expect_reported_throw<std::runtime_error>([&] { qvm.evolve(wide); }, "evolve",
                                              "evolve: initial state has 2 qubits but circuit uses qubit index up to 2");
    QCircuit fits;
    fits << gates::CNOT(1, 0);
    // CNOT controlled by qubit 1 of |00> changes nothing. A circuit within the held width still
    // runs after the refused one.
    EXPECT_EQ(qvm.evolve(fits), (std::vector<cd>{1, 0, 0, 0}));
}

TEST(CPUQVMEvolve, GivenStateIsLoadedFirst)
{
    CPUQVM<double> qvm;
    qvm.init_state({1, 0, 0, 0}, true);
    QCircuit c;
    c << gates::H(0) << gates::CNOT(0, 1);
    const std::vector<cd> start{0, 1, 0, 0};  // |q0 = 1>
    const auto& out = qvm.evolve(c, start);
    // H on qubit 0 of |q0 = 1> gives (|0> − |1>)/√2. CNOT copies it into (|00> − |11>)/√2, which
    // is amplitudes kH at 0 and −kH at 3.
    EXPECT_LT(max_distance(out, std::vector<cd>{kH, 0, 0, -kH}), 1e-15);
    // Passing the machine's own amplitudes applies the circuit to them as they are.
    QCircuit undo = c.dagger();
    // c.dagger() undoes c, so applying it to the current state returns to start.
    EXPECT_LT(max_distance(qvm.evolve(undo, qvm.current_state()), start), 1e-15);
}

TEST(CPUQVMEvolve, SizesAreCheckedBeforeAnythingIsWritten)
{
    CPUQVM<double> qvm;
    QCircuit x0;
    x0 << gates::X(0);
    // No amplitudes yet.
    expect_reported_throw<std::runtime_error>([&] { qvm.evolve(x0); }, "_evolve_impl",
                                              "_evolve_impl: the machine holds 0 amplitudes for 0 qubits");
    qvm.init_state({1, 0, 0, 0}, false);
    // The given state's size is checked against the machine's 2 qubits, in both directions (8 and
    // 2 amplitudes).
    expect_reported_throw<std::runtime_error>([&] { qvm.evolve(x0, std::vector<cd>{1, 0, 0, 0, 0, 0, 0, 0}); },
                                              "evolve", "evolve: state has 8 amplitudes but the machine has 2 qubits");
    expect_reported_throw<std::runtime_error>([&] { qvm.evolve(x0, std::vector<cd>{1, 0}); }, "evolve",
                                              "evolve: state has 2 amplitudes but the machine has 2 qubits");
    QCircuit wide;
    wide << gates::X(3);
    expect_reported_throw<std::runtime_error>([&] { qvm.evolve(wide, std::vector<cd>{1, 0, 0, 0}); },
                                              "_evolve_impl",
                                              "_evolve_impl: circuit uses qubit 3 but the machine has 2 qubits");
    // None of the refused calls above wrote to the held amplitudes.
    EXPECT_EQ(qvm.current_state(), (std::vector<cd>{1, 0, 0, 0}));

    // After a run the double store has given its amplitudes away.
    QProg prog;
    prog << gates::X(1);
    qvm.init_state({}, true);
    qvm.run(prog, 1, NoiseModel());
    EXPECT_THROW(qvm.evolve(x0), std::runtime_error);
    // Given a state, evolve still works after a run. X on qubit 0 moves index 2 to index 3.
    EXPECT_EQ(qvm.evolve(x0, std::vector<cd>{0, 0, 1, 0}), (std::vector<cd>{0, 0, 0, 1}));
}

TEST(CPUQVMEvolve, GivenStateWithNaNOrInfIsRefusedAsByInitState)
{
    const double nan = std::nan("");
    const std::vector<cd> bad[] = {{nan, 0}, {0, cd(0, nan)}, {INFINITY, 0}, {0, cd(0, -INFINITY)}};
    QCircuit x0;
    x0 << gates::X(0);
    for (const auto& state : bad) {
        CPUQVM<double> qvm;
        qvm.init_state({0, 1}, true);
        // The same report and message as loading the state with init_state.
        expect_reported_throw<std::runtime_error>([&] { qvm.init_state(state, true); }, "init_state",
                                                  "init_state: state contains NaN or Inf");
        // evolve reports under its own name but with init_state's message. The machine keeps its
        // previous state {0, 1}.
        expect_reported_throw<std::runtime_error>([&] { qvm.evolve(x0, state); }, "evolve",
                                                  "init_state: state contains NaN or Inf");
        EXPECT_EQ(qvm.current_state(), (std::vector<cd>{0, 1}));
    }
    CPUQVM<float> single;
    single.init_state({1, 0}, true);
    expect_reported_throw<std::runtime_error>(
        [&] { single.evolve(x0, std::vector<std::complex<float>>{std::nanf(""), 0}); }, "evolve",
        "init_state: state contains NaN or Inf");
    EXPECT_EQ(single.evolve(x0, std::vector<std::complex<float>>{1, 0}), (std::vector<std::complex<float>>{0, 1}));
}

TEST(CPUQVMRun, PreRunTranspilationKeepsTheProbabilitiesOfWidePrograms)
{
    // Gates on one to four qubits, with controls and daggers: the transpilation
    // before the run unrolls and fuses them; only a global phase may differ.
    for (size_t wide : {12, 14, 16}) {
        std::mt19937_64 rng(wide);
        std::uniform_int_distribution<size_t> qubit(0, wide - 1);
        std::uniform_real_distribution<double> angle(-3, 3);
        // Draws qubits until count distinct ones are found. This needs at least count qubits in
        // the register, and every width here has 12 or more.
        auto distinct = [&](size_t count) {
            std::vector<size_t> q;
            while (q.size() < count) {
                const size_t x = qubit(rng);
                if (std::find(q.begin(), q.end(), x) == q.end())
                    q.push_back(x);
            }
            return q;
        };
        QCircuit c;
        for (int i = 0; i < 90; ++i) {
            const std::vector<size_t> q = distinct(4);
            switch (i % 9) {
            case 0: c << gates::RY(q[0], angle(rng)) << gates::CNOT(q[0], q[1]); break;
            case 1: c << gates::U3(q[0], angle(rng), angle(rng), angle(rng)).dagger(); break;
            case 2: c << QGate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {}); break;
            case 3: c << gates::X(q[0]).control({q[1], q[2], q[3]}); break;
            case 4: c << gates::RZ(q[0], angle(rng)).control({q[1], q[2]}).dagger(); break;
            case 5: c << QGate(GateType::SWAP, {q[0], q[1]}, {q[2]}, {}); break;
            case 6:
                c << QGate(GateType::CU, {q[0], q[1]}, {q[2]}, {angle(rng), angle(rng), angle(rng), angle(rng)});
                break;
            case 7: c << QGate(GateType::RXX, {q[0], q[1]}, {q[2], q[3]}, {angle(rng)}); break;
            default: c << gates::H(q[0]) << gates::CZ(q[0], q[1]) << gates::H(q[1]).dagger(); break;
            }
        }
        CPUQVM<double> reference;
        std::vector<cd> start(size_t{1} << wide, 0.0);
        start[0] = 1.0;
        reference.init_state(start, false);
        // The reference takes the circuit through evolve on |0...0>, with no transpilation before
        // a run.
        const std::vector<cd> expected = reference.evolve(c, start);

        QProg prog;
        prog << c << measure(0, 0) << measure(wide - 1, 1);
        CPUQVM<double> qvm;
        qvm.run(prog, 10, NoiseModel());
        const std::vector<cd>& got = qvm.result().final_state;
        ASSERT_EQ(got.size(), expected.size());
        double worst = 0;
        // Compares squared moduli rather than amplitudes, because the transpiled run may differ by
        // a global phase.
        for (size_t k = 0; k < got.size(); ++k)
            worst = std::max(worst, std::abs(std::norm(got[k]) - std::norm(expected[k])));
        EXPECT_LT(worst, 1e-10) << wide << " qubits";
    }
}

TEST(CPUQVMEvolve, LargeCircuitsGiveTheSameState)
{
    // 18 qubits and more than 1000 gates take the preparation path; barriers
    // keep the cost to one real gate.
    constexpr size_t kWide = 18;
    std::vector<size_t> all(kWide);
    for (size_t q = 0; q < kWide; ++q)
        all[q] = q;
    QCircuit c;
    // 1001 barriers on every qubit push the gate count past 1000 while adding no real work.
    for (int i = 0; i < 1001; ++i)
        c << gates::BARRIER(all);
    c << gates::X(17) << gates::H(3) << gates::CNOT(3, 4) << gates::H(3).dagger();
    CPUQVM<double> qvm;
    std::vector<cd> start(size_t{1} << kWide, 0.0);
    start[0] = 1.0;
    qvm.init_state(start, true);
    const auto& out = qvm.evolve(c);
    // X(17), then H CNOT H on (3, 4): (|0> + |1>)/2 on 4 and 3 entangled.
    const size_t base = size_t{1} << 17;
    EXPECT_NEAR(out[base].real(), 0.5, 1e-12);
    EXPECT_NEAR(out[base | 8].real(), 0.5, 1e-12);
    EXPECT_NEAR(out[base | 16].real(), 0.5, 1e-12);
    EXPECT_NEAR(out[base | 24].real(), -0.5, 1e-12);
}

TEST(CPUQVMEvolve, DaggeredAndControlledCircuits)
{
    CPUQVM<float> qvm;
    // Amplitude index 6 has bits 1 and 2 set, so both controls are on.
    qvm.init_state({0, 0, 0, 0, 0, 0, 1, 0}, true);  // q1 = q2 = 1
    QCircuit inner;
    inner << gates::S(0) << gates::X(0);
    const QCircuit controlled = inner.dagger().control({1, 2});
    // (X S)^dagger = S^dagger X on |0>: X|0> = |1>, then the phase -i.
    const auto& out = qvm.evolve(controlled);
    // The controls hold and qubit 0 goes from 0 to 1, so the result sits at index 7 with phase −i.
    EXPECT_NEAR(std::abs(out[7] - std::complex<float>(0, -1)), 0.0f, 1e-6f);
    // Index 5 has qubit 1 clear. The controlled circuit must leave the amplitude at 1.
    qvm.init_state({0, 0, 0, 0, 0, 1, 0, 0}, true);  // q0 = q2 = 1, q1 = 0: control off
    EXPECT_NEAR(std::abs(qvm.evolve(controlled)[5] - std::complex<float>(1, 0)), 0.0f, 1e-6f);
}

TEST(CPUQVMEvolve, OracleReadsFirstListedAsBitZeroOnTwoQubitsAndAscendingOnMore)
{
    const struct {
        const char* what;
        std::vector<size_t> listed;
        std::vector<size_t> bits; ///< bit k of the matrix index is qubit bits[k]
        size_t n;
    } cases[] = {
        {"two qubits, listed descending", {1, 0}, {1, 0}, 2},
        {"two qubits, listed ascending", {0, 1}, {0, 1}, 2},
        {"two qubits apart", {3, 1}, {3, 1}, 4},
        {"three qubits, listed descending", {2, 1, 0}, {0, 1, 2}, 3},
        {"three qubits, listed ascending", {0, 1, 2}, {0, 1, 2}, 3},
        {"three qubits in any order", {4, 0, 2}, {0, 2, 4}, 5},
        {"four qubits", {3, 0, 2, 1}, {0, 1, 2, 3}, 4},
    };
    unsigned seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Eigen::MatrixXcd u = random_unitary(Eigen::Index{1} << c.listed.size(), seed++);
        const Eigen::MatrixXcd want = expand(u, c.bits, {}, c.n);

        QCircuit circuit;
        // The identity on qubit n − 1 widens the circuit to n qubits without changing its
        // operator, so circuit.matrix() is n qubits wide.
        circuit << QOracle(c.listed, u) << gates::I(c.n - 1); // n qubits wide, the operator unchanged
        EXPECT_LT((circuit.matrix() - want).norm(), 1e-12);

        const Eigen::VectorXcd psi = random_state(c.n, seed++);
        CPUQVM<double> machine;
        machine.init_state(to_std(psi), true);
        EXPECT_LT(max_distance(machine.evolve(circuit), want * psi), 1e-12);
    }
}

TEST(CPUQVMMemory, RegistersThatCannotFitAreRefusedWithTheBytesTheyNeed)
{
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    // The largest float register whose one state fits: its run also holds the
    // final state widened to double, three float states in all, which does not fit.
    size_t fits = 0;
    // Ends at the largest fits (at most 62) for which one float state of 2^fits amplitudes of 8
    // bytes fits in memory. For a limit of 2^34 bytes, fits is 31.
    while (fits < 62 && (uint64_t{8} << (fits + 1)) <= memory_limit_bytes())
        ++fits;
    // The three-copy byte count, 24 × 2^fits, can pass 64 bits, so it is built as a 128-bit value.
    // It is turned into decimal digit by digit, because std::to_string has no 128-bit overload.
    const unsigned __int128 three = static_cast<unsigned __int128>(24) << fits;
    std::string three_text;
    for (unsigned __int128 v = three; v != 0; v /= 10)
        three_text.insert(three_text.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));

    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    // The program uses qubits 0 to qubit, so the register has qubit + 1 qubits. With fits − 1 the
    // float state has exactly fits qubits.
    const auto program_up_to = [](size_t qubit) {
        QProg prog;
        prog << gates::H(0) << gates::X(qubit) << measure(qubit, 0);
        return prog;
    };
    CPUQVM<double> wide_double;
    CPUQVM<float> wide_float;
    const Case cases[] = {
        {"a double state beyond the machine", [&] { wide_double.run(program_up_to(40), 10, NoiseModel()); },
         "run: a state of 41 qubits needs 35184372088832 bytes (2^41 amplitudes of 16 bytes)"},
        {"a float state that fits, with its widened final state that does not",
         [&] { wide_float.run(program_up_to(fits - 1), 10, NoiseModel()); },
         "run: a state of " + std::to_string(fits) + " qubits needs " + three_text + " bytes (3 copies of 2^" +
             std::to_string(fits) + " amplitudes of 8 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::length_error>(c.run, c.message + tail);
    }
    // Both refusals happen before anything is recorded. No shots are counted and no final state is
    // kept.
    EXPECT_EQ(wide_double.result().shots, 0u);
    EXPECT_TRUE(wide_float.result().final_state.empty());
}

TEST(CPUQVMMemory, AMachineRunAgainKeepsEveryResult)
{
    // A machine that reuses the storage of its last final state gives what a
    // fresh machine gives from the same draws, on both roads of a run.
    QProg ghz;
    ghz << gates::H(0) << gates::CNOT(0, 1) << gates::RY(2, 0.8) << gates::CNOT(1, 2);
    for (size_t q = 0; q < 3; ++q)
        ghz << measure(q, q);
    QProg collapsing = ghz;
    collapsing << gates::X(1); // a gate after a measurement: shot by shot
    QProg narrow;
    narrow << gates::RX(1, 1.3) << measure(0, 0) << measure(1, 1);

    CPUQVM<double> reused;
    CPUQVM<float> reused_float;
    // The programs come in an order that lets a reused machine run after programs of the same and
    // of different width, on both roads.
    const QProg* programs[] = {&ghz, &ghz, &collapsing, &narrow, &collapsing, &ghz};
    unsigned seed = 40;
    for (const QProg* prog : programs) {
        ++seed;
        CPUQVM<double> fresh;
        seed_draws(seed);
        fresh.run(*prog, 200, NoiseModel());
        seed_draws(seed);
        reused.run(*prog, 200, NoiseModel());
        // Each fresh and reused run is reseeded identically, so their counts and final states must
        // be equal exactly.
        EXPECT_EQ(reused.result().counts, fresh.result().counts) << "seed " << seed;
        EXPECT_EQ(reused.result().final_state, fresh.result().final_state) << "seed " << seed;

        CPUQVM<float> fresh_float;
        seed_draws(seed);
        fresh_float.run(*prog, 200, NoiseModel());
        seed_draws(seed);
        reused_float.run(*prog, 200, NoiseModel());
        EXPECT_EQ(reused_float.result().counts, fresh_float.result().counts) << "seed " << seed;
        EXPECT_EQ(reused_float.result().final_state, fresh_float.result().final_state) << "seed " << seed;
    }

    // A held initial state outlives every run that starts from it.
    CPUQVM<double> held;
    held.init_state({0, 0, 0, 1}, true);
    QProg flip(2);
    // From the held |11>: X gives index 2, the measurement reads 0, and X restores index 3. The
    // held state is the same at the start of every run.
    flip << gates::X(0) << measure(0, 0) << gates::X(0);
    for (int run = 0; run < 3; ++run) {
        held.run(flip, 4, NoiseModel());
        EXPECT_EQ(held.result().final_state, (std::vector<cd>{0, 0, 0, 1})) << "run " << run;
        EXPECT_EQ(count_of(held.result(), "0"), 4u);
    }
}

TEST(CPUQVMMemory, SampledOutcomesAreReadWithTheProbabilitiesOfTheResult)
{
    // Read outcome by outcome from the final state, each probability is the
    // entry of the result's probability list, to the bit.
    QResult result;
    result.final_state = to_std(random_state(6, 17));
    const std::vector<std::vector<size_t>> lists = {
        {0, 1, 2, 3, 4, 5}, {5, 3, 1, 0, 2, 4}, {0, 1, 2}, {4, 1}, {5}, {2, 0, 4}, {3, 5, 0, 1},
    };
    for (const auto& qubits : lists) {
        const std::vector<double> table = result.get_prob_list(qubits);
        // The stream walks the outcomes of qubits in order. advance() steps to the next one, and
        // probability() must equal the table's entry exactly.
        processor_detail::OutcomeStream stream(result.final_state, 6, qubits);
        for (size_t outcome = 0; outcome < table.size(); ++outcome) {
            if (outcome > 0)
                stream.advance();
            ASSERT_EQ(stream.probability(), table[outcome]) << "outcome " << outcome << " of " << qubits.size();
        }
    }
}

TEST(CPUQVMPreconditions, BrokenPreconditionsAreRefusedBeforeAnythingChanges)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
        const char* reported; ///< function of the report line; null when none is written
        std::function<void()> unchanged;
    };
    using Store = QStateCPU<double>;
    const std::vector<cd> start = to_std(random_state(3, 5));
    // Flat 2x2 of X, reused as the matrix of several gate types below.
    const Flat x = {0.0, 1.0, 1.0, 0.0};
    const Flat ry_matrix = ry(0.3);
    const Flat iswap = {1, 0, 0, 0, 0, 0, kI, 0, 0, kI, 0, 0, 0, 0, 0, 1};
    const Flat eight = to_flat(random_unitary(8, 6));

    CPUQVM<double> machine;
    Store store;
    QStateCPU<float> narrow;
    Flat matrix;
    std::vector<size_t> controls, targets;
    // Puts both stores back on the same 3-qubit state and sets the matrix, controls and targets
    // each case passes in. Every case starts from identical inputs.
    const auto reset = [&](const Flat& m, std::vector<size_t> c, std::vector<size_t> t = {}) {
        store.init_state(3, start, false);
        narrow.init_state(3, start, false);
        matrix = m;
        controls = std::move(c);
        targets = std::move(t);
    };
    // Copies m, so the check compares against the matrix as given. It verifies the refused call
    // changed neither the amplitudes nor the caller's matrix.
    const auto store_kept = [&](const Flat& m) {
        return [&, m] {
            EXPECT_EQ(store.current_state(), start);
            EXPECT_EQ(matrix, m);
        };
    };
    // Fills the machine's result and measurement lists directly, so measure_noncollapsing can be
    // called on its own.
    const auto sampling = [&](std::vector<size_t> qubits, std::vector<size_t> cbits) {
        machine.qresult = QResult();
        machine.qresult.final_state = to_std(random_state(3, 9));
        machine.measured_qubits = std::move(qubits);
        machine.measured_cbits = std::move(cbits);
    };
    const auto nothing_sampled = [&] {
        EXPECT_EQ(machine.qresult.shots, 0u);
        EXPECT_TRUE(machine.qresult.counts.empty());
        EXPECT_TRUE(machine.qresult.cbit_values.empty());
    };
    ChipBackend chip;
    chip.single_gate_duration = 30;
    chip.double_gate_duration = 60;
    QProg on_zero;
    // Gates touch qubits 0 and 2. Offset −1 turns qubit 0 negative; offset 1 keeps every qubit
    // valid.
    on_zero << gates::RPHI(0, 1.0, 0.5) << gates::CZ(2, 0) << measure(2, 0);
    QProg measured_only;
    // The gate is on qubit 3, so only the measured qubit 1 goes negative under offset −2.
    measured_only << gates::RPHI(3, 1.0, 0.5) << measure(1, 0);

    const Case cases[] = {
        {"more measured qubits than classical bits",
         [&] {
             sampling({0, 1}, {0});
             machine.measure_noncollapsing(100);
         },
         "measure_noncollapsing: 2 measured qubits but 1 classical bits", "measure_noncollapsing", nothing_sampled},
        {"fewer measured qubits than classical bits",
         [&] {
             sampling({2}, {0, 1, 2});
             machine.measure_noncollapsing(100);
         },
         "measure_noncollapsing: 1 measured qubits but 3 classical bits", "measure_noncollapsing", nothing_sampled},
        {"X under a control just past the register",
         [&] {
             // On a 3-qubit register, control 3 is the first index out of range.
             reset(x, {3});
             store.apply_single_gate_with_control(0, controls, matrix, false, GateType::X);
         },
         "qubit index out of range.", "_X", store_kept(x)},
        {"daggered RY under a control far beyond the register",
         [&] {
             reset(ry_matrix, {1, SIZE_MAX});
             store.apply_single_gate_with_control(0, controls, matrix, true, GateType::RY);
         },
         "qubit index out of range.", "_single_qubit_normal_unitary", store_kept(ry_matrix)},
        {"a one-qubit gate accumulated as a matrix",
         [&] {
             reset(ry_matrix, {5});
             store.is_calc_unitary(true);
             store.apply_single_gate_with_control(1, controls, matrix, false, GateType::RY);
             store.is_calc_unitary(false);
         },
         "qubit index out of range.", "apply_single_gate_with_control",
         [&] {
             store.is_calc_unitary(false);
             store_kept(ry_matrix)();
         }},
        {"CNOT under a control at the register size",
         [&] {
             reset(x, {3});
             store.apply_double_gate_with_control(0, 1, controls, matrix, false, GateType::CNOT);
         },
         "qubit index out of range.", "_CNOT", store_kept(x)},
        {"daggered ISWAP under a control beyond the register",
         [&] {
             reset(iswap, {0, 64});
             store.apply_double_gate_with_control(1, 2, controls, matrix, true, GateType::ISWAP);
         },
         "qubit index out of range.", "_iSWAP", store_kept(iswap)},
        {"a three-qubit matrix under a control beyond the register",
         [&] {
             reset(eight, {4}, {0, 1, 2});
             store.apply_control_gate(targets, controls, matrix, true);
         },
         "qubit index out of range.", "apply_control_gate", store_kept(eight)},
        {"the single-precision store alike",
         [&] {
             reset(x, {9});
             narrow.apply_single_gate_with_control(2, controls, matrix, false, GateType::H);
         },
         "qubit index out of range.", "_H",
         [&] {
             EXPECT_EQ(narrow.current_state(), std::vector<std::complex<float>>(start.begin(), start.end()));
             EXPECT_EQ(matrix, x);
         }},
        {"an offset that makes a gate's qubit negative",
         [&] {
             on_zero.duration = 7;
             on_zero.to_instruction(chip, -1, false, false);
         },
         "to_instruction: qubit index out of range. qubit=0, qubit_offset=-1", nullptr,
         [&] { EXPECT_EQ(on_zero.duration, 7u); }},
        {"an offset that makes a measured qubit negative",
         [&] {
             measured_only.duration = 7;
             measured_only.to_instruction(chip, -2, false, false);
         },
         "to_instruction: qubit index out of range. qubit=1, qubit_offset=-2", nullptr,
         [&] { EXPECT_EQ(measured_only.duration, 7u); }},
        {"the most negative offset", [&] { on_zero.to_instruction(chip, INT_MIN, false, false); },
         "to_instruction: qubit index out of range. qubit=0, qubit_offset=-2147483648", nullptr, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null reported name means no report line is expected, so only the exception's message
        // is checked.
        if (c.reported != nullptr)
            expect_reported_throw<std::runtime_error>(c.call, c.reported, c.message);
        else
            expect_throw_message<std::runtime_error>(c.call, c.message);
        c.unchanged();
    }

    // Within the register, and with as many bits as qubits, the same calls act.
    reset(x, {2});
    store.apply_single_gate_with_control(0, controls, matrix, false, GateType::X);
    // X on qubit 0 under control 2 moves amplitude 4 (qubit 2 set, qubit 0 clear) to index 5.
    EXPECT_EQ(store.current_state()[5], start[4]);
    sampling({2, 0}, {0, 1});
    machine.measure_noncollapsing(50);
    EXPECT_EQ(machine.qresult.shots, 50u);
    // rfind from position 0 returning 0 is a prefix test: with offset 1 the instruction text
    // begins with RPhi on qubit 1.
    EXPECT_EQ(on_zero.to_instruction(chip, 1, false, false).rfind(R"([{"RPhi":[1,)", 0), 0u);
}

// A qubit may be measured into many classical bits: its outcomes range over the
// distinct measured qubits, the same draws landing on the same outcomes as the
// table over every measurement would give (the reference), without that table:
// 16 qubits measured twice or one qubit into 40 bits sample at once. A shot
// count whose draws cannot fit is refused on every road of a run, before the
// result of the last run changes.
TEST(CPUQVMRun, RepeatedMeasurementsAndShotCounts)
{
    const auto ghz = [](size_t n) {
        std::vector<QGate> gates = {gates::H(0)};
        for (size_t q = 1; q < n; ++q)
            gates.push_back(gates::CNOT(0, q));
        return gates;
    };
    const auto each_twice = [](size_t n) {
        Measures out;
        for (size_t q = 0; q < n; ++q)
            out.emplace_back(q, q);
        for (size_t q = 0; q < n; ++q)
            out.emplace_back(q, n + q);
        return out;
    };
    const auto one_into = [](size_t bits) {
        Measures out;
        for (size_t c = 0; c < bits; ++c)
            out.emplace_back(0, c);
        return out;
    };
    const std::vector<QGate> mixed = {gates::RY(0, 1.1), gates::RY(1, 0.5), gates::CNOT(0, 1), gates::RX(2, 2.3),
                                      gates::CNOT(2, 1)};
    // 8 bytes times SIZE_MAX draws, as the message states. The same tail is shared by the run and
    // sampling messages.
    const std::string refused = " shots needs 147573952589676412920 bytes (18446744073709551615 draws of 8 bytes), "
                                "more than the " +
                                std::to_string(memory_limit_bytes()) + " bytes of memory of this machine";
    const std::string run_refused = "run: 18446744073709551615" + refused;
    // The smallest shot count whose draws of 8 bytes exceed the memory limit.
    const size_t past = static_cast<size_t>(memory_limit_bytes() / sizeof(double) + 1);
    const std::string past_refused = "run: " + std::to_string(past) + " shots needs " +
                                     std::to_string(past * sizeof(double)) + " bytes (" + std::to_string(past) +
                                     " draws of 8 bytes), more than the " + std::to_string(memory_limit_bytes()) +
                                     " bytes of memory of this machine";
    const NoiseModel none;
    const NoiseModel noisy = read_out_model();

    struct Case {
        const char* what;
        std::vector<QGate> gates;
        Measures measures;
        std::vector<QGate> after; ///< gates after the measurements: the shot-by-shot road
        size_t shots;
        bool single;
        const NoiseModel* model;
        std::string message; ///< empty: the reference's counts
    };
    const Case cases[] = {
        {"a qubit measured twice, one once", mixed, {{0, 0}, {1, 1}, {0, 2}}, {}, 3000, false, &none, ""},
        {"three times, interleaved with others",
         mixed,
         {{1, 0}, {0, 1}, {1, 2}, {2, 3}, {0, 4}, {1, 5}, {2, 6}, {1, 7}},
         {},
         4000,
         false,
         &none,
         ""},
        {"into overlapping bits: the last measurement into a bit decides it",
         mixed,
         {{0, 0}, {1, 1}, {0, 1}, {1, 2}, {2, 0}, {1, 3}, {0, 3}},
         {},
         2500,
         false,
         &none,
         ""},
        {"into scattered bits", mixed, {{2, 9}, {0, 2}, {2, 5}, {1, 0}, {0, 7}}, {}, 2000, false, &none, ""},
        {"the float machine alike", mixed, {{1, 0}, {0, 1}, {1, 2}, {2, 3}, {0, 4}}, {}, 3000, true, &none, ""},
        {"16 qubits each measured twice into 32 bits", ghz(16), each_twice(16), {}, 1000, false, &none, ""},
        {"one qubit into 31 bits", {gates::RY(0, 0.9)}, one_into(31), {}, 1000, false, &none, ""},
        {"one qubit into 40 bits", {gates::RY(0, 0.9)}, one_into(40), {}, 1000, true, &none, ""},
        {"one qubit into 70 bits, past a 64-bit index", {gates::H(0)}, one_into(70), {}, 1000, false, &none, ""},
        {"SIZE_MAX shots sampled", mixed, {{0, 0}, {0, 1}}, {}, SIZE_MAX, false, &none, run_refused},
        {"SIZE_MAX shots, a gate after", mixed, {{0, 0}}, {gates::X(0)}, SIZE_MAX, false, &none, run_refused},
        {"SIZE_MAX shots with noise", mixed, {{0, 0}}, {}, SIZE_MAX, true, &noisy, run_refused},
        {"the first count past memory, shot by shot", mixed, {{0, 0}}, {gates::H(0)}, past, false, &none, past_refused},
    };

    uint64_t seed = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++seed;
        QProg prog;
        for (const QGate& g : c.gates)
            prog << g;
        for (const auto& [q, b] : c.measures)
            prog << measure(q, b);
        for (const QGate& g : c.after)
            prog << g;
        CPUQVM<double> machine;
        CPUQVM<float> single;
        // The reference is bound before any run, so it observes the machine whose result a refused
        // run must leave alone.
        QResult& result = c.single ? single.result() : machine.result();
        const auto run = [&](const QProg& p, size_t shots) {
            if (c.single)
                single.run(p, shots, *c.model);
            else
                machine.run(p, shots, *c.model);
        };
        // A refusal case first runs the Bell program so there is a result to protect. Shots,
        // counts, bits and final state must all survive the refused run.
        if (!c.message.empty()) {
            // A result of an earlier run stays as it was.
            seed_draws(seed);
            run(bell_program(), 20);
            const QResult before = result;
            expect_throw_message<std::length_error>([&] { run(prog, c.shots); }, c.message);
            EXPECT_EQ(result.shots, before.shots);
            EXPECT_EQ(result.counts, before.counts);
            EXPECT_EQ(result.cbit_values, before.cbit_values);
            EXPECT_EQ(result.final_state, before.final_state);
            continue;
        }
        seed_draws(seed);
        run(prog, c.shots);
        // Run and reference are seeded alike, so the counts and bit values must match exactly, not
        // statistically.
        const SampledShots expected = reference_sampling(result.final_state, c.measures, c.shots, seed);
        // Copied into a std::map of the reference's type so the two compare with ==.
        const std::map<std::string, uint64_t> counts(result.counts.begin(), result.counts.end());
        EXPECT_EQ(counts, expected.counts);
        EXPECT_EQ(result.cbit_values, expected.cbits);
        EXPECT_EQ(result.shots, c.shots);
        // Every case measures a qubit in superposition, so at least two keys must be drawn.
        EXPECT_GE(expected.counts.size(), 2u) << "both values of a measured qubit are drawn";
    }

    // Sampling called on its own takes the same check under its own name.
    CPUQVM<double> machine;
    // Fills the result and measurement lists directly, with the same shape the `sampling` helper
    // in the preconditions test uses.
    machine.qresult.final_state = {kH, kH};
    machine.measured_qubits = {0};
    machine.measured_cbits = {0};
    expect_throw_message<std::length_error>([&] { machine.measure_noncollapsing(SIZE_MAX); },
                                            "measure_noncollapsing: 18446744073709551615" + refused);
    // The refusal comes before any shot is recorded.
    EXPECT_EQ(machine.qresult.shots, 0u);
}

namespace {

/// One step of a program for the branch reference: a one-qubit gate (its matrix
/// from its definition, its own controls and the controls of the circuits it is
/// nested in) or a measurement of a qubit into a classical bit.
struct BranchStep {
    QGate gate;
    Flat matrix;
    size_t target;
    std::vector<size_t> controls;
    /// Controls of the circuits the gate is nested in (outermost first); empty: a plain gate.
    std::vector<std::vector<size_t>> circuit_controls;
    bool is_measure = false;
    size_t qubit = 0;
    size_t cbit = 0;
};

BranchStep gate_step(QGate gate, Flat matrix, size_t target, std::vector<size_t> controls = {},
                     std::vector<std::vector<size_t>> circuit_controls = {})
{
    return {std::move(gate), std::move(matrix), target, std::move(controls), std::move(circuit_controls)};
}

BranchStep measure_step(size_t qubit, size_t cbit)
{
    // program_of and branch_distribution both test is_measure first, so only qubit and cbit are
    // read for a measurement step.
    BranchStep step{gates::I(0), {}, 0, {}, {}};
    step.is_measure = true;
    step.qubit = qubit;
    step.cbit = cbit;
    return step;
}

// Builds the program the steps describe. A gate with circuit controls is wrapped once per level,
// innermost level first, each level's controls added to the circuit built so far. For {{1}, {3}},
// control 3 is applied to the circuit holding the gate, then control 1 to the circuit around it.
QProg program_of(const std::vector<BranchStep>& steps)
{
    QProg prog;
    for (const BranchStep& s : steps) {
        if (s.is_measure) {
            prog << measure(s.qubit, s.cbit);
            continue;
        }
        if (s.circuit_controls.empty()) {
            prog << s.gate;
            continue;
        }
        QCircuit inner;
        inner << s.gate;
        for (auto level = s.circuit_controls.rbegin(); level != s.circuit_controls.rend(); ++level) {
            inner.control_in_place(*level);
            QCircuit outer;
            outer << inner;
            inner = outer;
        }
        prog << inner;
    }
    return prog;
}

/// Exact distribution of the classical bits: every measurement splits each
/// branch by the Born rule into its two collapsed, renormalised branches, so
/// every measurement counts whatever bit it wrote. Keys list the written bits,
/// the highest first, as the machine's counts do.
std::map<std::string, double> branch_distribution(const std::vector<BranchStep>& steps, size_t n)
{
    struct Branch {
        Eigen::VectorXcd state;
        std::map<size_t, bool> bits;
        double p;
    };
    Eigen::VectorXcd zero = Eigen::VectorXcd::Zero(Eigen::Index{1} << n);
    zero(0) = 1.0;
    std::vector<Branch> branches{{zero, {}, 1.0}};
    for (const BranchStep& s : steps) {
        std::vector<Branch> next;
        for (const Branch& b : branches) {
            if (!s.is_measure) {
                std::vector<size_t> controls = s.controls;
                for (const auto& level : s.circuit_controls)
                    controls.insert(controls.end(), level.begin(), level.end());
                // All controls act together on the target: the gate's own controls and those of
                // every enclosing circuit, as in a flattened multi-controlled gate.
                next.push_back({expand(to_matrix(s.matrix), {s.target}, controls, n) * b.state, b.bits, b.p});
                continue;
            }
            // Each measurement splits a branch into its 0 and 1 outcomes by zeroing the amplitudes
            // whose qubit bit disagrees.
            for (bool value : {false, true}) {
                Eigen::VectorXcd projected = b.state;
                for (Eigen::Index j = 0; j < projected.size(); ++j)
                    if ((((static_cast<size_t>(j) >> s.qubit) & 1U) != 0) != value)
                        projected(j) = 0.0;
                const double weight = projected.squaredNorm();
                // Outcomes of weight below 1e-15 are dropped. No impossible key appears, and the
                // renormalisation never divides by zero.
                if (weight < 1e-15)
                    continue;
                // The branch's state is renormalised and its probability multiplied by the
                // outcome's weight.
                Branch split{projected / std::sqrt(weight), b.bits, b.p * weight};
                // A later measurement into the same bit overwrites it, so the last write decides
                // the key.
                split.bits[s.cbit] = value;
                next.push_back(std::move(split));
            }
        }
        branches = std::move(next);
    }
    std::map<std::string, double> out;
    for (const Branch& b : branches) {
        std::string key;
        // Keys list only the bits written, highest first, matching the machine's count keys.
        for (auto it = b.bits.rbegin(); it != b.bits.rend(); ++it)
            key += it->second ? '1' : '0';
        out[key] += b.p;
    }
    return out;
}

} // namespace

// A measurement whose classical bit a later measurement writes again has still
// collapsed its qubit: a gate on that qubit afterwards (as target, control or a
// control of an enclosing circuit) sends the run shot by shot. Every case is
// compared with the exact distribution of a branch-by-branch reference; programs
// that still defer sample the same counts as the sampling rule gives from their
// final state. The machines are reused from case to case, so a record left from
// one run would show in the next one's road.
TEST(CPUQVMRun, MeasurementsIntoAReusedBitKeepTheirCollapse)
{
    const Flat x = {0.0, 1.0, 1.0, 0.0};
    const Flat h = {kH, kH, kH, -kH};
    const auto ry_step = [](size_t q, double angle) { return gate_step(gates::RY(q, angle), ry(angle), q); };
    const auto h_step = [&](size_t q) { return gate_step(gates::H(q), h, q); };
    struct Case {
        const char* what;
        std::vector<BranchStep> steps;
        size_t n;
        bool deferred; ///< sampled from one final state rather than run shot by shot
    };
    const Case cases[] = {
        {"the first measurement's qubit is used after its bit is written again",
         {ry_step(1, 1.0), measure_step(1, 1), measure_step(0, 1), h_step(1), measure_step(1, 0)},
         2,
         false},
        {"an unrelated gate between the two writes",
         {ry_step(1, 1.0), measure_step(1, 1), gate_step(gates::X(2), x, 2), measure_step(0, 1), h_step(1),
          measure_step(1, 0)},
         3,
         false},
        {"an unrelated measurement between the two writes",
         {ry_step(1, 1.0), ry_step(2, 0.6), measure_step(1, 1), measure_step(2, 2), measure_step(0, 1), h_step(1),
          measure_step(1, 0)},
         3,
         false},
        {"a circuit controlled by the measured qubit",
         {ry_step(1, 1.0), measure_step(1, 1), measure_step(0, 1), gate_step(gates::H(2), h, 2, {}, {{1}}),
          measure_step(2, 0)},
         3,
         false},
        {"a gate inside nested circuits, the outer one controlled by the measured qubit",
         {gate_step(gates::X(3), x, 3), ry_step(1, 1.0), ry_step(2, 0.3), measure_step(1, 1), measure_step(0, 1),
          gate_step(gates::H(2), h, 2, {}, {{1}, {3}}), measure_step(2, 0)},
         4,
         false},
        {"the gate on the measured qubit comes between the two writes",
         {ry_step(1, 1.0), measure_step(1, 1), h_step(1), measure_step(0, 1), measure_step(1, 0)},
         2,
         false},
        {"distinct bits",
         {ry_step(1, 1.0), measure_step(1, 1), measure_step(0, 2), h_step(1), measure_step(1, 0)},
         2,
         false},
        {"a bit written again, the gate elsewhere",
         {ry_step(1, 1.0), measure_step(1, 1), measure_step(0, 1), h_step(2), measure_step(2, 0)},
         3,
         true},
        {"the last measurement into a bit decides it",
         {ry_step(0, 1.2), ry_step(1, 0.4), gate_step(gates::CNOT(0, 2), x, 2, {0}), measure_step(0, 0),
          measure_step(1, 0), measure_step(2, 1)},
         3,
         true},
    };
    constexpr size_t kShots = 20000;
    CPUQVM<double> machine;
    CPUQVM<float> single;
    uint64_t seed = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QProg prog = program_of(c.steps);
        const std::map<std::string, double> exact = branch_distribution(c.steps, c.n);
        Measures measures;
        for (const BranchStep& s : c.steps)
            if (s.is_measure)
                measures.emplace_back(s.qubit, s.cbit);
        for (const bool is_single : {false, true}) {
            SCOPED_TRACE(is_single ? "float" : "double");
            ++seed;
            seed_draws(seed);
            if (is_single)
                single.run(prog, kShots, NoiseModel());
            else
                machine.run(prog, kShots, NoiseModel());
            const QResult& result = is_single ? single.result() : machine.result();
            // is_optimize_measure reports whether the run sampled one final state (true) or went
            // shot by shot.
            EXPECT_EQ(is_single ? single.is_optimize_measure() : machine.is_optimize_measure(), c.deferred);
            EXPECT_EQ(result.shots, kShots);
            double seen = 0.0;
            for (const auto& [key, p] : exact) {
                const double f = static_cast<double>(count_of(result, key)) / kShots;
                // The small extra tolerance keeps the check meaningful where p is 0 or 1 and
                // tolerance() is 0.
                EXPECT_NEAR(f, p, tolerance(p, kShots) + 1e-12) << key;
                seen += static_cast<double>(count_of(result, key));
            }
            // If every count falls on a key of the exact distribution, the seen counts sum to
            // kShots.
            EXPECT_EQ(seen, static_cast<double>(kShots)) << "an outcome of probability 0 was drawn";
            if (c.deferred) {
                // A deferred run must also match the reference sampling rule exactly on its final
                // state.
                const SampledShots expected = reference_sampling(result.final_state, measures, kShots, seed);
                const std::map<std::string, uint64_t> counts(result.counts.begin(), result.counts.end());
                EXPECT_EQ(counts, expected.counts);
            }
        }
    }

    // The rewriter of noisy programs starts each program afresh as well.
    NoiseModel model;
    model.add_read_out_error({{1, 0}, {0, 1}}, 0);
    seed_draws(seed + 1);
    machine.run(program_of(cases[0].steps), 4000, model);
    // In case 0, bit 1 ends as qubit 0's reading, always 0. Bit 0 is H applied to the collapsed
    // qubit 1, so "01" comes up with probability 0.5.
    EXPECT_NEAR(count_of(machine.result(), "01") / 4000.0, 0.5, tolerance(0.5, 4000));
}
