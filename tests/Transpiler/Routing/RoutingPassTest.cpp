/*
 * Tests RoutingPass through `operate` and through its public helpers. `graph_of` builds a DAG from
 * gates, `chip_parameter` wraps a chip edge list with a routing method and optional execution
 * settings, and each test reads back the routed gate texts and the final `dag.mapping`. Refusal
 * tests also check that the graph and mapping are left as they were. The trial tests pin seed
 * derivation, trial counts and deadline handling. The wider tests bound SWAP counts, check that
 * routed circuits keep their action, that large qubit numbers route like small ones, and that a
 * chained hash over 180 random routings per method stays fixed.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/Routing/RoutingPass.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <numeric>
#include <random>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

namespace routing_pass_test {

// Renders each gate of the DAG, in `gate_list` order, as the text that the expectations compare
// against.
std::vector<std::string> texts(DAGQCircuit& dag)
{
    std::vector<std::string> out;
    for (const QGate& g : dag.gate_list())
        out.push_back(gate_text(g));
    return out;
}

// Counts only SWAP gates, so the result is the number of swaps routing inserted, assuming the
// input had none.
size_t swap_count(DAGQCircuit& dag)
{
    size_t n = 0;
    for (const QGate& g : dag.gate_list())
        n += g.gate_type() == SWAP ? 1 : 0;
    return n;
}

/// Gates that pull a line apart: each layer pairs qubits far from each other.
std::vector<QGate> far_pairs_circuit(size_t n)
{
    std::vector<QGate> gates;
    // Three identical rounds. Each round pairs mirror qubits with CNOTs and links qubits about
    // half the line apart with CZs. For n = 10 that is CNOT(0,9)…CNOT(4,5), then CZ(0,6), CZ(2,8),
    // CZ(4,0), CZ(6,2): 9 two-qubit gates per round.
    for (size_t round = 0; round < 3; ++round) {
        for (size_t i = 0; i < n / 2; ++i)
            gates.push_back(gates::CNOT(i, n - 1 - i));
        // The `i + 2 < n` bound stops before the last even index. For n = 10, i runs 0, 2, 4, 6
        // and 8 is skipped.
        for (size_t i = 0; i + 2 < n; i += 2)
            gates.push_back(gates::CZ(i, (i + n / 2 + 1) % n));
    }
    return gates;
}

} // namespace routing_pass_test

using namespace routing_pass_test;

TEST(RoutingPass, RegistersAsTheRoutingPassOfTheFramework)
{
    // The registry must hand back a RoutingPass for the ROUTING role, and it must start enabled.
    const auto pass = make_pass(PassRole::ROUTING, "default", 1);
    EXPECT_NE(dynamic_cast<RoutingPass*>(pass.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<RoutingPass&>(*pass).disabled);
}

TEST(RoutingPass, ChipWithoutEdgesLeavesTheGraphAloneWhateverTheMethod)
{
    DAGQCircuit dag = graph_of({gates::CNOT(0, 3), gates::H(1)});
    dag.mapping = {{0, 5}};
    // The chip has no edges, so the pass returns early. Even an unknown method name raises
    // nothing, and the preset mapping survives.
    RoutingPass("default", 1).operate(dag, chip_parameter({}, "no-such-method"));
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"CNOT(0,3)", "H(1)"}));
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 5}}));
}

TEST(RoutingPass, DisabledPassDoesNothing)
{
    DAGQCircuit dag = graph_of({gates::CNOT(0, 3)});
    RoutingPass pass("default", 1);
    // A disabled pass also returns before the method name is checked.
    pass.disabled = true;
    pass.operate(dag, chip_parameter(line_chip(4), "no-such-method"));
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"CNOT(0,3)"}));
}

TEST(RoutingPass, RefusesWithTheExactMessages)
{
    const RoutingPass pass("default", 1);
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        Edges chip;
        std::string method;
        std::string message;
    };
    // Only the TOFFOLI at index 5 has three qubits. The error must report that index, not the
    // first gate's.
    std::vector<QGate> wide = {gates::H(0), gates::H(1), gates::CNOT(0, 1), gates::H(2), gates::X(0),
                               QGate(TOFFOLI, {0, 1, 2}, {})};
    const std::vector<Case> cases = {
        {"unknown method", {gates::CNOT(0, 1)}, line_chip(3), "Basic",
         "RoutingPass: unsupported routing method: Basic"},
        {"more circuit qubits than the path", {gates::CNOT(0, 1), gates::CNOT(2, 3)}, line_chip(3), "basic",
         "RoutingPass: circuit uses more qubits than topology path supports. circuit_qubits_size=4, "
         "topology_path_size=3."},
        {"three-qubit gate at index 5", wide, line_chip(4), "decay",
         "RoutingPass: unsupported gate arity. gate_index=5, qubits_num=3; supported arity is 1 or 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DAGQCircuit dag = graph_of(c.gates);
        const std::vector<std::string> before = texts(dag);
        const auto parameter = chip_parameter(c.chip, c.method);
        // Only the unknown-method case throws `std::invalid_argument`. The size and arity refusals
        // throw `std::runtime_error`.
        if (c.method == "Basic")
            expect_throw_message<std::invalid_argument>([&] { pass.operate(dag, parameter); }, c.message);
        else
            expect_throw_message<std::runtime_error>([&] { pass.operate(dag, parameter); }, c.message);
        // Every refusal must leave the gates untouched and write no mapping.
        EXPECT_EQ(texts(dag), before);
        EXPECT_TRUE(dag.mapping.empty());
    }
    // The QCircuit overload of `operate` throws a deprecation error whatever it is given.
    expect_throw_message<std::runtime_error>(
        [&] { pass.operate(QCircuit(), chip_parameter(line_chip(3))); },
        "RoutingPass::operate(const QCircuit& circuit, const TranspilationParameter& param): this function is "
        "deprecated");
}

TEST(RoutingPass, BarrierIsNeverRejectedAndItsQubitsCountAsCircuitQubits)
{
    const RoutingPass pass("default", 1);
    // The barrier names qubit 3, so four circuit qubits face a three-qubit path and the size check
    // fails, even though no gate acts on qubit 3.
    DAGQCircuit wide = graph_of({gates::CNOT(0, 1), gates::BARRIER({0, 1, 2, 3})});
    expect_throw_message<std::runtime_error>(
        [&] { pass.operate(wide, chip_parameter(line_chip(3))); },
        "RoutingPass: circuit uses more qubits than topology path supports. circuit_qubits_size=4, "
        "topology_path_size=3.");

    // A barrier over all three qubits is emitted as-is. The path layout of line_chip(3) is the
    // identity, so nothing is renamed.
    DAGQCircuit dag = graph_of({gates::CNOT(0, 1), gates::BARRIER({0, 1, 2}), gates::H(2)});
    pass.operate(dag, chip_parameter(line_chip(3)));
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"CNOT(0,1)", "BARRIER(0,1,2)", "H(2)"}));
}

TEST(RoutingPass, PerfectLayoutOnlyRenamesAndPlacesMissingQubitsOnTheLargestFreeQubit)
{
    DAGQCircuit dag = graph_of({gates::CNOT(0, 1), gates::H(2), gates::BARRIER({0, 1, 2, 7}), gates::X(3)});
    // Physical 4 and 3 are taken, leaving 0, 1, 2 and 5 free for the unmapped circuit qubits.
    dag.mapping = {{0, 4}, {1, 3}};
    dag.perfect_layout = true;
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(6), "light_sabre"));
    // Qubit 2 takes 5 (largest free), qubit 3 takes 2; the barrier drops qubit 7.
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"CNOT(4,3)", "H(5)", "BARRIER(4,3,5)", "X(2)"}));
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 4}, {1, 3}, {2, 5}, {3, 2}}));
    EXPECT_TRUE(dag.perfect_layout);
}

TEST(RoutingPass, PerfectLayoutWithTooFewFreeQubitsFailsWithTheCircuitSizeErrorAndChangesNothing)
{
    // Circuit qubits 0 to 3 make four, one more than line_chip(3) has, so the perfect-layout road
    // must fail before completing the mapping.
    DAGQCircuit dag = graph_of({gates::CNOT(0, 1), gates::H(2), gates::H(3)});
    dag.mapping = {{0, 0}, {1, 1}};
    dag.perfect_layout = true;
    expect_throw_message<std::runtime_error>(
        [&] { RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3))); },
        "RoutingPass: circuit uses more qubits than topology path supports. circuit_qubits_size=4, "
        "topology_path_size=3.");
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"CNOT(0,1)", "H(2)", "H(3)"}));
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 0}, {1, 1}}));
}

TEST(RoutingPass, PerfectLayoutFlagWithEmptyMappingTakesTheSearchRoad)
{
    // With the flag set but nothing mapped, the search runs: the path puts qubits 0 and 2 two
    // apart on the line, which costs exactly one SWAP.
    DAGQCircuit dag = graph_of({gates::H(1), gates::CNOT(0, 2)});
    dag.perfect_layout = true;
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3)));
    EXPECT_EQ(swap_count(dag), 1u);
}

TEST(RoutingPass, EmptyMappingStartsOnTheTopologyPathAndEndsWithTheFinalLayoutAndSpareIds)
{
    // Path of the line 0-1-2-3 is 0,1,2,3; circuit qubits 1 and 3 go to 0 and 1.
    DAGQCircuit dag = graph_of({gates::H(3), gates::CNOT(1, 3)});
    // The layout comes from `make_initial_mapping`, which pairs the sorted circuit qubits with the
    // topology path.
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(4)));
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"H(1)", "CNOT(0,1)"}));
    // Spare ids 0 and 2 name the unoccupied chip qubits 2 and 3.
    EXPECT_EQ(dag.mapping, (QubitMapping{{1, 0}, {3, 1}, {0, 2}, {2, 3}}));
}

TEST(RoutingPass, MappingAfterRoutingIsWhereEachQubitEnds)
{
    // On line_chip(3) the path layout leaves logical 0 and 2 two apart, so one SWAP precedes the
    // CNOT.
    DAGQCircuit dag = graph_of({gates::X(1), gates::CNOT(0, 2), gates::H(0)});
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3)));
    const std::vector<std::string> out = texts(dag);
    ASSERT_EQ(out.size(), 4u);
    // X(1) comes before the CNOT in the input, yet is emitted after it. It waits for a later
    // two-qubit gate on its qubit, finds none, and is written at the end together with H(0).
    EXPECT_EQ(out[0].substr(0, 4), "SWAP");
    // Wherever logical 0 and 1 ended, the one-qubit gates act there.
    EXPECT_EQ(out[3], "H(" + std::to_string(dag.mapping.at(0)) + ")");
    EXPECT_EQ(out[2], "X(" + std::to_string(dag.mapping.at(1)) + ")");
    // The final mapping covers all three chip qubits. Here the circuit uses every one of them, so
    // no spare ids are added.
    EXPECT_EQ(dag.mapping.size(), 3u);
}

TEST(RoutingPass, IncompleteLayoutIsCompletedInPathOrderBeforeTheTrials)
{
    // Logical 0 is fixed on 2. Missing qubits 1 and 2 take the free path entries 0 and 1 in order,
    // and spare id 3 fills the last free physical qubit, 3.
    DAGQCircuit dag = graph_of({gates::X(0), gates::H(1), gates::H(2)});
    dag.mapping = {{0, 2}};
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(4)));
    EXPECT_EQ(texts(dag), (std::vector<std::string>{"X(2)", "H(0)", "H(1)"}));
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 2}, {1, 0}, {2, 1}, {3, 3}}));
}

TEST(RoutingPass, IncompleteLayoutWithoutFreePathQubitFailsWithTheCircuitSizeError)
{
    DAGQCircuit dag = graph_of({gates::CNOT(0, 1), gates::H(2)});
    // Logical 5 is not a circuit qubit but still occupies physical 2, so circuit qubit 2 has no
    // free path entry and the size check reports 3 against 3.
    dag.mapping = {{0, 0}, {1, 1}, {5, 2}};
    expect_throw_message<std::runtime_error>(
        [&] { RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3))); },
        "RoutingPass: circuit uses more qubits than topology path supports. circuit_qubits_size=3, "
        "topology_path_size=3.");
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 0}, {1, 1}, {5, 2}}));
}

TEST(RoutingPass, MappingOntoQubitsOutsideTheChipOrTwiceOntoOneIsRefused)
{
    // The entries are: a physical qubit off the three-qubit chip, two logical qubits on physical
    // 1, and a negative logical index. Each message names the offending (logical, physical) pair.
    const std::vector<std::pair<QubitMapping, std::string>> cases = {
        {{{0, 0}, {1, 9}}, "logical_qubit=1, physical_qubit=9."},
        {{{0, 1}, {1, 1}}, "logical_qubit=1, physical_qubit=1."},
        {{{-1, 0}, {1, 1}}, "logical_qubit=-1, physical_qubit=0."},
    };
    for (const auto& [mapping, tail] : cases) {
        DAGQCircuit dag = graph_of({gates::CNOT(0, 1)});
        dag.mapping = mapping;
        expect_throw_message<std::runtime_error>(
            [&] { RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3))); },
            "RoutingPass: initial mapping must place logical qubits on distinct chip qubits. " + tail);
        EXPECT_EQ(dag.mapping, mapping);
    }
}

TEST(RoutingPass, PairOnTwoComponentsFailsAsDisconnectedAndLeavesTheGraph)
{
    // Two components {0,1,2} and {3,4,5}: no SWAP ever joins qubits across them.
    const Edges chip = {{0, 1}, {1, 2}, {3, 4}, {4, 5}};
    // Logical 0 sits on physical 0 and logical 1 on physical 5, in separate components, so every
    // method, "default" included, must refuse with the same error.
    for (const char* method : {"basic", "lookahead", "decay", "light_sabre", "default"}) {
        SCOPED_TRACE(method);
        DAGQCircuit dag = graph_of({gates::H(0), gates::CNOT(0, 1)});
        dag.mapping = {{0, 0}, {1, 5}};
        expect_throw_message<std::runtime_error>(
            [&] { RoutingPass("default", 1).operate(dag, chip_parameter(chip, method)); },
            "RoutingPass: front-layer qubits are disconnected in the chip topology.");
        EXPECT_EQ(texts(dag), (std::vector<std::string>{"H(0)", "CNOT(0,1)"}));
        EXPECT_EQ(dag.mapping, (QubitMapping{{0, 0}, {1, 5}}));
    }
}

TEST(RoutingPass, TwoQubitGateOnOneQubitTwiceIsRefused)
{
    // A two-qubit gate whose two qubit slots are equal must be refused with the gate's index and
    // the repeated qubit.
    DAGQCircuit dag = graph_of({QGate(CNOT, {1, 1}, {})});
    expect_throw_message<std::runtime_error>(
        [&] { RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3))); },
        "RoutingPass: a two-qubit gate names one qubit twice. gate_index=0, qubit=1.");
}

TEST(RoutingPass, MakeInitialMappingPairsCircuitQubitsWithThePath)
{
    const RoutingPass pass("default", 1);
    // The i-th circuit qubit takes the i-th path entry, so 2→3, 5→1, 7→0. The unused path entry 4
    // is simply left out.
    EXPECT_EQ(pass.make_initial_mapping({2, 5, 7}, {3, 1, 0, 4}), (std::unordered_map<int, int>{{2, 3}, {5, 1}, {7, 0}}));
    EXPECT_TRUE(pass.make_initial_mapping({}, {}).empty());
    // Three circuit qubits against a two-entry path must fail, not truncate.
    expect_throw_message<std::runtime_error>(
        [&] { pass.make_initial_mapping({0, 1, 2}, {0, 1}); },
        "RoutingPass.make_initial_mapping: circuit qubits exceed topology path. circuit_qubits_size=3, "
        "topology_path_size=2.");
}

TEST(RoutingPass, RemapQgateRenamesTargetsAndControlsKeepingEverythingElse)
{
    // RY on target 2 with control 0, then daggered. After remapping through {5,6,7}, target 2
    // becomes 7 and control 0 becomes 5, while the dagger flag and the angle 0.3 carry over.
    QGate controlled = gates::RY(2, 0.3).control(0);
    controlled.dagger_in_place();
    const QGate mapped = remap_qgate(controlled, {5, 6, 7});
    EXPECT_EQ(mapped.target_qubits(), (std::vector<size_t>{7}));
    EXPECT_EQ(mapped.control_qubits(), (std::vector<size_t>{5}));
    EXPECT_TRUE(mapped.is_dagger());
    EXPECT_EQ(mapped.parameters(), (std::vector<double>{0.3}));

    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(4, 4);
    m(0, 0) = std::complex<double>(0, 1);
    // Target 1 maps to 3 through the two-entry list. Target 4 lies past the list and is kept as 4.
    // The oracle's matrix must come through unchanged.
    const QGate oracle = remap_qgate(QOracle({1, 4}, m), {0, 3});
    EXPECT_EQ(oracle.target_qubits(), (std::vector<size_t>{3, 4}));
    EXPECT_TRUE(oracle.matrix(false).isApprox(m));
}

TEST(RoutingPass, PrecessorMapHandsWaitingOneQubitGatesToTheNextTwoQubitGate)
{
    // Each list holds the qubits of one gate. One-qubit entries wait on their qubit until a
    // two-qubit gate uses it.
    const std::vector<std::vector<size_t>> lists = {{0}, {1}, {0, 1}, {0}, {2}, {}, {2, 0}, {1}, {0, 1, 2}};
    // Gate 2 (0,1) takes gates 0 and 1. Gate 6 (2,0) takes gate 4 on qubit 2, then gate 3 on qubit
    // 0, in the gate's qubit order. Gate 7 on qubit 1 is never handed over, the empty list at 5 is
    // ignored, and the three-qubit gate 8 takes nothing.
    const std::vector<std::vector<size_t>> expected = {{}, {}, {0, 1}, {}, {}, {}, {4, 3}, {}, {}};
    EXPECT_EQ(get_precessor_single_gates_map(lists), expected);
}

TEST(RoutingPass, QubitLayerListsHoldEachGateOnBothQubits)
{
    // Each record is (qubit, qubit, gate id).
    std::vector<std::vector<size_t>> records = {{0, 2, 7}, {2, 1, 9}};
    const auto lists = RoutingPass("default", 1).get_q2_gates_layers_list(records);
    ASSERT_EQ(lists.size(), 3u);
    // One list per qubit up to the largest named (2), each holding (gate id, other qubit). Qubit 2
    // appears in both records, so its list holds both gates in record order.
    EXPECT_EQ(lists[0], (std::list<std::pair<int, int>>{{7, 2}}));
    EXPECT_EQ(lists[1], (std::list<std::pair<int, int>>{{9, 2}}));
    EXPECT_EQ(lists[2], (std::list<std::pair<int, int>>{{7, 0}, {9, 1}}));
}

TEST(RoutingPass, TrialSeedIsSplitmixOfTheRunSeedPlusTheTrial)
{
    EXPECT_EQ(routing_trial_seed(0, 0), 0xE220A8397B1DCDAFULL);
    // The trial seed depends only on run seed plus trial, so (5,2) and (7,0) must agree.
    EXPECT_EQ(routing_trial_seed(5, 2), routing_trial_seed(7, 0));
    // The sum wraps modulo 2^64: all-ones plus 1 gives the same seed as 0 plus 0.
    EXPECT_EQ(routing_trial_seed(~uint64_t{0}, 1), routing_trial_seed(0, 0));
}

TEST(RoutingPass, TrialCountFollowsWidthThreadsAndConfiguration)
{
    struct Case {
        size_t configured, qubits, threads, expected;
    };
    // A configured count of 0 means automatic. Judging by these cases, the count is 1 below 8
    // qubits, 2 from 8, and 4 from 32, and it never exceeds the thread count, e.g. 32 qubits with
    // 3 threads gives 3. A nonzero configured count is used as given, e.g. 10 with 2 threads gives
    // 10.
    const std::vector<Case> cases = {{0, 7, 4, 1},  {0, 8, 4, 2},  {0, 31, 4, 2},  {0, 32, 4, 4}, {0, 40, 2, 2},
                                     {0, 40, 1, 1}, {0, 8, 1, 1},  {10, 3, 2, 10}, {0, 32, 3, 3}, {0, 0, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.configured << " " << c.qubits << " " << c.threads);
        EXPECT_EQ(routing_trial_count(c.configured, c.qubits, c.threads), c.expected);
    }
}

TEST(RoutingPass, SameSeedGivesTheSameResultSeriallyAndInParallel)
{
    const std::vector<QGate> gates = random_circuit(9, 60, 11);
    const Edges chip = heavy_hex_chip(2, 5);
    std::vector<std::string> reference;
    QubitMapping reference_mapping;
    for (size_t threads : {size_t{1}, size_t{4}}) {
        DAGQCircuit dag = graph_of(gates);
        // Seed 99 and 6 trials both times; only the thread count changes. The chosen circuit and
        // mapping must not depend on how the trials are spread over threads.
        RoutingPass("default", 1).operate(dag, chip_parameter(chip, "light_sabre", "default", {},
                                                              seeded_config(99, threads, 6)));
        if (threads == 1) {
            reference = texts(dag);
            reference_mapping = dag.mapping;
        } else {
            EXPECT_EQ(texts(dag), reference);
            EXPECT_EQ(dag.mapping, reference_mapping);
        }
    }
}

TEST(RoutingPass, PassedDeadlineRunsOnlyTheFirstTrial)
{
    const std::vector<QGate> gates = random_circuit(10, 80, 5);
    const Edges chip = grid_chip(3, 4);
    // Routes the same circuit with seed 21 on one thread, optionally with a policy deadline set
    // one second in the past.
    auto route = [&](size_t trials, bool past_deadline) {
        const TranspilationExecutionConfig config = seeded_config(21, 1, trials);
        ParallelExecutionPolicy policy = resolve_execution_policy(config);
        if (past_deadline)
            policy.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        DAGQCircuit dag = graph_of(gates);
        RoutingPass("default", 1).operate(dag, chip_parameter(chip, "light_sabre", "default", {}, config, &policy));
        return std::make_pair(texts(dag), dag.mapping);
    };
    const auto first_only = route(1, false);
    const auto all = route(8, false);
    const auto late = route(8, true);
    // Once the deadline has passed, only trial 0 runs, so eight requested trials yield exactly the
    // single-trial result.
    EXPECT_EQ(late, first_only);
    // The eight trials do find a better circuit than the first alone, so the skip is visible.
    EXPECT_NE(all.first.size(), first_only.first.size());
}

TEST(RoutingPass, NonRandomMethodsGiveTheSameCircuitInEveryTrial)
{
    const std::vector<QGate> gates = random_circuit(8, 50, 3);
    for (const char* method : {"basic", "lookahead", "decay"}) {
        SCOPED_TRACE(method);
        DAGQCircuit one = graph_of(gates);
        DAGQCircuit many = graph_of(gates);
        // For basic, lookahead and decay, one trial with seed 1 and five trials with seed 2 on two
        // threads must give the same gates, since the trials cannot differ.
        RoutingPass("default", 1).operate(one, chip_parameter(ring_chip(8), method, "default", {}, seeded_config(1)));
        RoutingPass("default", 1).operate(many,
                                          chip_parameter(ring_chip(8), method, "default", {}, seeded_config(2, 1, 5)));
        EXPECT_EQ(texts(one), texts(many));
    }
}

TEST(RoutingPass, AdversarialCircuitsEndWithinABoundedNumberOfSwapsUnderEveryMethod)
{
    // Each front layer pairs qubits from opposite ends; the stall escapes must
    // still bring every gate home. Bound: per two-qubit gate, two stall limits,
    // one escape step and one walk along the chip.
    const size_t n = 10;
    const std::vector<QGate> gates = far_pairs_circuit(n);
    size_t two_qubit = 0;
    for (const QGate& g : gates)
        two_qubit += g.qubits_num() == 2 ? 1 : 0;
    for (const auto& [name, chip] : std::vector<std::pair<std::string, Edges>>{{"line", line_chip(n)},
                                                                                {"ring", ring_chip(n)}}) {
        for (const char* method : {"basic", "lookahead", "decay", "light_sabre", "default"}) {
            SCOPED_TRACE(name + " " + method);
            DAGQCircuit dag = graph_of(gates);
            RoutingPass("default", 1).operate(dag, chip_parameter(chip, method));
            // light_sabre has the looser stall limit, 10n = 100 here against 2n = 20. For the 27
            // two-qubit gates of far_pairs_circuit(10), the bound is 27 × 51 swaps for the other
            // methods.
            const size_t limit = std::string(method) == "light_sabre" ? 10 * n : 2 * n;
            EXPECT_LE(swap_count(dag), two_qubit * (2 * limit + 1 + n));
            // No gate is dropped or duplicated: the output is the input plus the SWAPs.
            EXPECT_EQ(dag.get_num_gates(), gates.size() + swap_count(dag));
        }
    }
}

TEST(RoutingPass, RoutedRandomCircuitsKeepTheirActionAndUseOnlyChipEdges)
{
    struct Chip {
        const char* name;
        Edges edges;
        size_t qubits;
    };
    const std::vector<Chip> chips = {{"line", line_chip(8), 8},
                                     {"ring", ring_chip(9), 9},
                                     {"grid", grid_chip(3, 3), 9},
                                     {"heavy-hex", heavy_hex_chip(2, 5), 12}};
    uint64_t seed = 100;
    for (const Chip& chip : chips) {
        const TranspilationParameter probe = chip_parameter(chip.edges);
        for (const char* method : {"basic", "lookahead", "decay", "light_sabre", "default"}) {
            // Each chip is tried with two spare qubits and with none, e.g. 6 and 8 logical qubits
            // on line_chip(8).
            for (const size_t logical : {chip.qubits - 2, chip.qubits}) {
                SCOPED_TRACE(::testing::Message() << chip.name << " " << method << " " << logical);
                const std::vector<QGate> gates = random_circuit(logical, 40, ++seed);
                DAGQCircuit dag = graph_of(gates);
                // Half of the runs start from a given layout, half from the path.
                QubitMapping initial;
                // Even seeds shuffle chip qubits and place logical l on the l-th one. Odd seeds
                // leave `dag.mapping` empty and compute the path layout that `operate` will use,
                // so `routed_state_error` knows the starting layout either way.
                if (seed % 2 == 0) {
                    std::vector<int> physical(chip.qubits);
                    std::iota(physical.begin(), physical.end(), 0);
                    std::shuffle(physical.begin(), physical.end(), std::mt19937_64(seed));
                    for (size_t l = 0; l < logical; ++l)
                        initial[static_cast<int>(l)] = physical[l];
                    dag.mapping = initial;
                } else {
                    std::vector<size_t> qubits(logical);
                    std::iota(qubits.begin(), qubits.end(), 0);
                    initial = RoutingPass("d", 1).make_initial_mapping(qubits, probe.topology.topology_path());
                }
                RoutingPass("default", 1).operate(
                    dag, chip_parameter(chip.edges, method, "default", {}, seeded_config(seed, 2, 3)));
                const std::vector<QGate> routed = dag.gate_list();
                for (const QGate& g : routed) {
                    const std::vector<size_t> q = g.qubits();
                    if (q.size() == 2) {
                        // Every routed two-qubit gate must join chip neighbours, which are the
                        // pairs at distance 1 in the chip's distance matrix.
                        EXPECT_EQ(probe.topology.dist_mat[q[0]][q[1]], 1) << gate_text(g);
                    }
                }
                // Simulates the original and routed circuits under the initial and final layouts
                // and requires the states to agree within 1e-9.
                EXPECT_LT(routed_state_error(gates, logical, initial, routed, dag.mapping, chip.qubits, seed), 1e-9);
            }
        }
    }
}

TEST(RoutingPass, RoutedGraphCarriesMeasurementsAndKeepsTheCallersMeasureList)
{
    QProg prog;
    // The two measurements write bit 1 from qubit 2 and bit 0 from qubit 0, so each bit identifies
    // its measured qubit.
    prog << gates::H(0) << gates::CNOT(0, 2) << QMeasure(2, CBit(1)) << QMeasure(0, CBit(0));
    DAGQCircuit dag;
    dag.from_qprog(prog, false, false);
    RoutingPass("default", 1).operate(dag, chip_parameter(line_chip(3)));
    size_t measures = 0;
    for (const QGate& g : dag.gate_list()) {
        if (g.gate_type() == Measure) {
            ++measures;
            // A measurement's first parameter is its classical bit. Bit 1 maps back to logical 2
            // and bit 0 to logical 0, and each measurement must act on that qubit's final physical
            // position.
            const int logical = static_cast<int>(g.parameters()[0]) == 1 ? 2 : 0;
            EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{static_cast<size_t>(dag.mapping.at(logical))}));
        }
    }
    EXPECT_EQ(measures, 2u);
    // Routing leaves the caller's `measure_gates` list with both entries.
    EXPECT_EQ(dag.measure_gates.size(), 2u);
}

TEST(RoutingPass, LargeQubitNumbersRouteAsSmallOnes)
{
    // The search's per-qubit tables follow the qubits used, not the largest number:
    // each circuit routes as its twin whose large numbers (all above the chip's ids)
    // become the next numbers above the chip, in the same order. Every method, with
    // and without a layout, gives the same gates and the same final mapping.
    const size_t q20 = size_t{1} << 20, q24 = size_t{1} << 24, q30 = size_t{1} << 30, top = INT_MAX;
    struct Case {
        const char* what;
        Edges chip;
        std::vector<QGate> gates;
        /// Layout entries (logical, physical); the perfect-layout flag when `perfect`.
        QubitMapping layout;
        bool perfect;
    };
    const Case cases[] = {
        {"H(2^30) alone", line_chip(3), {gates::H(q30)}, {}, false},
        {"CNOT(0, 2^24) on three qubits", line_chip(3), {gates::CNOT(0, q24)}, {}, false},
        {"far pairs over large numbers",
         line_chip(6),
         {gates::CNOT(0, q30), gates::CZ(q24, 2), gates::CNOT(q30, top), gates::H(q20), gates::CZ(0, top),
          gates::CNOT(q20, q24), gates::BARRIER({0, q30}), gates::CZ(q20, 2)},
         {},
         false},
        {"a partial layout keyed by large numbers",
         grid_chip(2, 3),
         {gates::CNOT(q24, q30), gates::CZ(1, q30), gates::CNOT(q24, 1), gates::X(top), gates::CZ(top, q24)},
         {{static_cast<int>(q30), 5}, {static_cast<int>(q24), 0}},
         false},
        {"a perfect layout keyed by large numbers",
         line_chip(4),
         {gates::CNOT(q24, q30), gates::H(top), gates::BARRIER({q24, top, q20})},
         {{static_cast<int>(q24), 2}, {static_cast<int>(q30), 1}},
         true},
    };
    for (const Case& c : cases) {
        // The twin's number of every large qubit: chip size, chip size + 1, ... in order.
        const size_t chip_size = DAG(c.chip).nodes.size();
        std::set<size_t> large;
        for (const QGate& g : c.gates)
            for (size_t q : g.qubits())
                if (q >= chip_size)
                    large.insert(q);
        for (const auto& entry : c.layout)
            large.insert(static_cast<size_t>(entry.first));
        std::map<size_t, size_t> twin_of;
        // std::set iterates in ascending order, so twins keep the order of the large numbers. On
        // line_chip(6), 2^20, 2^24, 2^30 and INT_MAX become 6, 7, 8 and 9.
        for (size_t q : large)
            twin_of.emplace(q, chip_size + twin_of.size());
        const auto twin = [&](size_t q) { return q < chip_size ? q : twin_of.at(q); };
        std::vector<QGate> twin_gates;
        for (QGate g : c.gates) {
            map_gate_qubits(g, twin);
            twin_gates.push_back(std::move(g));
        }
        QubitMapping twin_layout;
        for (const auto& [logical, physical] : c.layout)
            twin_layout.emplace(static_cast<int>(twin(static_cast<size_t>(logical))), physical);

        for (const char* method : {"basic", "lookahead", "decay", "light_sabre"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + method);
            DAGQCircuit dag = graph_of(c.gates);
            DAGQCircuit small = graph_of(twin_gates);
            dag.mapping = c.layout;
            small.mapping = twin_layout;
            dag.perfect_layout = small.perfect_layout = c.perfect;
            RoutingPass("default", 1).operate(dag, chip_parameter(c.chip, method));
            RoutingPass("default", 1).operate(small, chip_parameter(c.chip, method));
            EXPECT_EQ(texts(dag), texts(small));
            QubitMapping renamed;
            // The large run's final mapping, renamed through the twin function, must equal the
            // small run's, spare entries included.
            for (const auto& [logical, physical] : dag.mapping)
                renamed.emplace(static_cast<int>(twin(static_cast<size_t>(logical))), physical);
            EXPECT_EQ(renamed, small.mapping);
        }
    }

    // A number no mapping entry can hold is refused, not cut to an int.
    const size_t beyond = static_cast<size_t>(INT_MAX) + 1;
    expect_throw_message<std::runtime_error>(
        [&] {
            // INT_MAX + 1 cannot be a mapping key, so the helper throws and names the qubit.
            RoutingPass("default", 1).make_initial_mapping({1, beyond}, {0, 1, 2});
        },
        "RoutingPass: qubit index exceeds the int range. qubit=2147483648.");
}

namespace routing_pass_test {

/// Random gates on `n` qubits with measurement pseudo-gates and barriers; every
/// classical bit is written from one qubit only (new bits, or a qubit's own again).
std::vector<QGate> random_gates_with_private_bits(size_t n, size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<QGate> out;
    std::map<size_t, size_t> own_bit;
    size_t next_bit = 0;
    for (size_t k = 0; k < count; ++k) {
        // Roll 0–2 measures (3 in 12), roll 3 places a barrier on 1 to n random qubits, and rolls
        // 4–11 place a random small gate.
        const uint64_t roll = rng() % 12;
        if (roll < 3) {
            const size_t q = rng() % n;
            const auto it = own_bit.find(q);
            // A qubit that already owns a bit reuses it half the time and otherwise takes a new
            // one. No bit is ever given to a second qubit, which keeps each bit private.
            const size_t bit = it != own_bit.end() && rng() % 2 ? it->second : next_bit++;
            own_bit[q] = bit;
            out.push_back(QGate(Measure, {q}, {static_cast<double>(bit)}));
        } else if (roll == 3) {
            out.push_back(gates::BARRIER(Korvex3::testing::pick_qubits(rng, n, 1 + rng() % n)));
        } else {
            out.push_back(Korvex3::testing::random_small_gate(rng, n));
        }
    }
    return out;
}

/// FNV-1a over the routed gates (name, qubits, dagger, a measurement's bit) and the final mapping.
uint64_t routed_fingerprint(DAGQCircuit& dag, uint64_t hash)
{
    // Each text is followed by ';' so that neighbouring texts cannot run together into the same
    // byte stream.
    const auto mix = [&hash](const std::string& text) {
        for (unsigned char c : text + ";")
            hash = (hash ^ c) * 1099511628211ULL;
    };
    for (const QGate& g : dag.gate_list())
        mix(gate_text(g) + (g.gate_type() == Measure ? "->" + std::to_string(g.parameters()[0]) : ""));
    // Copying into a std::map sorts the mapping by logical qubit, so the hash does not depend on
    // unordered_map iteration order.
    const std::map<int, int> mapping(dag.mapping.begin(), dag.mapping.end());
    for (const auto& [logical, physical] : mapping)
        mix(std::to_string(logical) + ":" + std::to_string(physical));
    return hash;
}

} // namespace routing_pass_test

// Where no classical bit is written from two qubits, routing gives exactly the
// gates it gave before the order of such writes was kept: the fingerprints of 180
// random routings per method were taken from that build.
TEST(RoutingPass, CircuitsWithoutASharedBitRouteAsBefore)
{
    struct Case {
        const char* method;
        uint64_t fingerprint;
    };
    // default and basic share one fingerprint, so on these circuits default routes exactly as
    // basic.
    const Case cases[] = {
        {"default", 10006478242013153875ULL},     {"basic", 10006478242013153875ULL},
        {"lookahead", 10665129628159882204ULL},   {"decay", 5690375711519919297ULL},
        {"light_sabre", 14069789313728327250ULL},
    };
    const Edges chips[] = {line_chip(5), grid_chip(2, 3), ring_chip(6)};
    for (const Case& c : cases) {
        // One hash per method, chained through 3 chips × 60 circuits, with seeds 4001 to 4180. A
        // difference in any single routing changes the final value.
        uint64_t hash = 14695981039346656037ULL;
        uint64_t seed = 4000;
        for (const Edges& chip : chips) {
            for (int k = 0; k < 60; ++k) {
                ++seed;
                DAGQCircuit dag = graph_of(random_gates_with_private_bits(5, 40, seed));
                RoutingPass("default", 1)
                    .operate(dag, chip_parameter(chip, c.method, "default", {}, seeded_config(seed)));
                hash = routed_fingerprint(dag, hash);
            }
        }
        EXPECT_EQ(hash, c.fingerprint) << c.method;
    }
}
