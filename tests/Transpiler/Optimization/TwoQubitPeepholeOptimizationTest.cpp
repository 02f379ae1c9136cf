/*
 * Exercises the two-qubit peephole pass from its pieces up: the global-phase comparison, the
 * strict ordering that better_peephole_candidate applies to scored candidates, and
 * select_candidate's handling of ties. It then covers generate_candidates on blocks from
 * collect_2q_blocks and operate on whole graphs. Candidate kind 0 is the block left as it is, and
 * the tests expect kind 1 for a separable replacement of one-qubit gates and kind 2 for a
 * synthesised one. Each replacement is checked against the original gates by multiplying both out
 * over the same qubits.
 */
#include "Transpiler/Optimization/TwoQubitPeepholeOptimization.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include "OptimizationTestSupport.h"
#include "SynthesisTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::random_unitary;

namespace peephole_test {

// Resolves a policy from a fixed config. When deadline_passed is set, it moves the deadline one
// second into the past before building the parameter with the given basis, fidelity profile and
// degree.
TranspilationParameter peephole_parameter(const std::vector<GateType>& basis, std::optional<double> degree = 1.0,
                                          const BackendFidelityProfile& profile = {}, bool deadline_passed = false)
{
    const TranspilationExecutionConfig config{1, 0, std::nullopt, 0};
    ParallelExecutionPolicy policy = resolve_execution_policy(config);
    if (deadline_passed)
        policy.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", 1, basis,
                                  profile, degree, config, &policy);
}

// Fills only the fields the ranking reads; kind defaults to 1 and serves as the label that tells
// which candidate was chosen.
TwoQubitPeepholeCandidate scored(size_t two_qubit, std::optional<double> estimate, size_t gates, size_t order,
                                 int kind = 1)
{
    TwoQubitPeepholeCandidate c;
    c.two_qubit_gates = two_qubit;
    c.estimated_log_fidelity = estimate;
    c.gate_count = gates;
    c.order = order;
    c.kind = kind;
    return c;
}

} // namespace peephole_test

using namespace peephole_test;

TEST(TwoQubitPeephole, EquivalenceUpToGlobalPhase)
{
    // Every phase below must be accepted against a, including one just short of pi.
    const Eigen::Matrix4cd a = random_unitary(4, 3);
    for (double theta : {0.0, 0.4, 1.9, -3.1, 3.14159})
        EXPECT_TRUE(equivalent_up_to_global_phase(a, std::polar(1.0, theta) * a, 1e-10)) << theta;
    EXPECT_FALSE(equivalent_up_to_global_phase(a, Eigen::Matrix4cd(random_unitary(4, 4)), 1e-10));
    const Eigen::Matrix4cd zero = Eigen::Matrix4cd::Zero();
    Eigen::Matrix4cd small = Eigen::Matrix4cd::Zero();
    // A lone entry of 1e-11 is under the 1e-10 tolerance, so it still counts as equal to zero.
    small(2, 1) = 1e-11;
    EXPECT_TRUE(equivalent_up_to_global_phase(zero, small, 1e-10));
    EXPECT_FALSE(equivalent_up_to_global_phase(zero, a, 1e-10));
    // b zero where a has its pivot: no phase can match.
    EXPECT_FALSE(equivalent_up_to_global_phase(a, zero, 1e-10));
    Eigen::Matrix4cd nan = a;
    // A NaN entry must make the comparison fail rather than pass.
    nan(0, 0) = std::complex<double>(NAN, 0.0);
    EXPECT_FALSE(equivalent_up_to_global_phase(a, nan, 1e-10));
}

TEST(TwoQubitPeephole, CandidateOrderingRules)
{
    struct Case {
        TwoQubitPeepholeCandidate x;
        TwoQubitPeepholeCandidate y;
        bool better;
    };
    // Read in order, the cases give the ranking. Fewer two-qubit gates wins outright. At equal
    // counts, a present estimate beats a missing one and a higher log fidelity beats a lower one,
    // then fewer gates wins, then lower order. Identical candidates are not better than each
    // other. The NaN case is expected to go to the candidate with fewer gates.
    const std::vector<Case> cases = {
        {scored(1, std::nullopt, 9, 2), scored(2, -0.1, 1, 0), true},
        {scored(2, -0.5, 9, 2), scored(2, std::nullopt, 1, 0), true},
        {scored(2, -0.1, 9, 2), scored(2, -0.2, 1, 0), true},
        {scored(2, NAN, 3, 1), scored(2, -0.2, 4, 0), true},
        {scored(2, -0.2, 3, 1), scored(2, -0.2, 4, 0), true},
        {scored(2, -0.2, 4, 0), scored(2, -0.2, 4, 1), true},
        {scored(2, -0.2, 4, 1), scored(2, -0.2, 4, 1), false},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(better_peephole_candidate(cases[k].x, cases[k].y), cases[k].better) << k;
        // A strictly better pair must not also be better in reverse.
        if (cases[k].better) {
            EXPECT_FALSE(better_peephole_candidate(cases[k].y, cases[k].x)) << k;
        }
    }
}

TEST(TwoQubitPeephole, SelectionKeepsTheUnchangedBlockOnTies)
{
    const TwoQubitPeepholeOptimization peephole;
    const TwoQubitPeepholeCandidate base = scored(2, -0.1, 5, 0, 0);
    // The two are equal in every score except order, so the unchanged block at order 0 wins.
    EXPECT_EQ(peephole.select_candidate({base, scored(2, -0.1, 5, 1, 1)}).kind, 0);
    // Both replacements have fewer gates than the block; of the two tied ones, the lower order
    // (kind 1) wins.
    EXPECT_EQ(peephole.select_candidate({base, scored(2, -0.1, 4, 1, 1), scored(2, -0.1, 4, 2, 2)}).kind, 1);
    // Same two-qubit count: a present estimate beats the block's fallback metrics.
    EXPECT_EQ(peephole.select_candidate({scored(2, std::nullopt, 5, 0, 0), scored(2, -0.3, 8, 1, 2)}).kind, 2);
}

TEST(TwoQubitPeephole, EmptyBasisScoresTheBlockAloneAndReplacesNothing)
{
    const TwoQubitPeepholeOptimization peephole;
    // Three CNOTs and an H, all on qubits 0 and 1, collected as a single block.
    const std::vector<QGate> gates = {gates::CNOT(0, 1), gates::H(1), gates::CNOT(0, 1), gates::CNOT(0, 1)};
    DAGQCircuit dag = linked_graph(gates);
    const std::vector<Block2q> blocks = dag.collect_2q_blocks();
    ASSERT_EQ(blocks.size(), 1U);
    const std::vector<TwoQubitPeepholeCandidate> list = peephole.generate_candidates(dag, blocks[0], {},
                                                                                     BackendFidelityProfile{}, 1.0);
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].kind, 0);
    EXPECT_EQ(list[0].two_qubit_gates, 3U);
    EXPECT_EQ(list[0].gate_count, 4U);
    EXPECT_FALSE(list[0].estimated_log_fidelity.has_value());
    // Nothing is replaced, so operate reports no change and the gates stay as given.
    EXPECT_FALSE(peephole.operate(dag, peephole_parameter({})));
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(gates));
}

TEST(TwoQubitPeephole, BlocksThatCannotBeResynthesisedListOnlyThemselves)
{
    const TwoQubitPeepholeOptimization peephole;
    // Node 1 is a barrier and node 2 a P1 gate. A block that includes either yields only its
    // unchanged entry, and a block over three qubits yields none.
    DAGQCircuit dag = linked_graph(
        {gates::CNOT(0, 1), gates::BARRIER({1}), QGate(GateType::P1, {0}, {}), gates::CNOT(0, 1)});
    const std::vector<GateType> basis = {GateType::CZ, GateType::U4};
    EXPECT_EQ(peephole.generate_candidates(dag, Block2q{{0, 1}, {0, 1, 3}}, basis, {}, 1.0).size(), 1U);
    EXPECT_EQ(peephole.generate_candidates(dag, Block2q{{0, 1}, {0, 2, 3}}, basis, {}, 1.0).size(), 1U);
    EXPECT_TRUE(peephole.generate_candidates(dag, Block2q{{0, 1, 2}, {0, 3}}, basis, {}, 1.0).empty());
}

TEST(TwoQubitPeephole, PassedDeadlineLeavesEveryBlock)
{
    DAGQCircuit dag = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 1)});
    // The deadline is already past, so even this cancelling CNOT pair is left alone and operate
    // reports no change.
    EXPECT_FALSE(
        TwoQubitPeepholeOptimization().operate(dag, peephole_parameter({GateType::CZ, GateType::U4}, 1.0, {}, true)));
    EXPECT_EQ(dag.get_num_gates(), 2U);
}

TEST(TwoQubitPeephole, ResynthesisReplacesABlockByFewerCzInTheBasis)
{
    const std::vector<GateType> basis = {GateType::CZ, GateType::RZ, GateType::X1};
    // The H on qubit 2 lies outside the block; the seven gates on qubits 0 and 1 hold five CNOTs.
    const std::vector<QGate> gates = {gates::H(2),       gates::CNOT(0, 1), gates::RZ(1, 0.3), gates::CNOT(0, 1),
                                      gates::CNOT(1, 0), gates::H(0),       gates::CNOT(0, 1), gates::CNOT(1, 0)};
    DAGQCircuit dag = linked_graph(gates);
    const std::vector<Block2q> blocks = dag.collect_2q_blocks();
    const TwoQubitPeepholeOptimization peephole;
    const std::vector<TwoQubitPeepholeCandidate> list = peephole.generate_candidates(dag, blocks.at(0), basis,
                                                                                     BackendFidelityProfile{}, 1.0);
    // Two entries: the block, scored now that the basis is non-empty, and one synthesis (kind 2,
    // order 1) with two CZ and exact fidelity at degree 1.0.
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].kind, 0);
    EXPECT_EQ(list[0].two_qubit_gates, 5U);
    ASSERT_TRUE(list[0].estimated_log_fidelity.has_value());
    EXPECT_EQ(list[1].kind, 2);
    EXPECT_EQ(list[1].order, 1U);
    EXPECT_EQ(list[1].two_qubit_gates, 2U);
    EXPECT_EQ(list[1].expected_fidelity, 1.0);

    EXPECT_TRUE(peephole.operate(dag, peephole_parameter(basis)));
    const std::vector<QGate> out = graph_gates(dag);
    // The block's replacement is in the basis; the H on qubit 2 belongs to no block and stays.
    for (const QGate& g : out) {
        if (g.qubits() != std::vector<size_t>{2}) {
            EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << g.name();
        }
    }
    // Both sides are multiplied out over all three qubits, so the kept H must line up too.
    EXPECT_LT(max_distance_up_to_phase(product_on(out, {0, 1, 2}), product_on(gates, {0, 1, 2})), 1e-9);
    // Node ids are renumbered after the replacement and end at the gate count minus one.
    EXPECT_EQ(dag.nodes().back(), static_cast<int>(out.size()) - 1);
}

TEST(TwoQubitPeephole, SeparableBlockBecomesOneQubitGates)
{
    const std::vector<GateType> basis = {GateType::CZ, GateType::RZ, GateType::X1};
    // The two CNOTs around X on the target multiply to X on qubit 1 alone, so the block is
    // separable.
    const std::vector<QGate> gates = {gates::CNOT(0, 1), gates::X(1), gates::CNOT(0, 1)};
    DAGQCircuit dag = linked_graph(gates);
    const std::vector<TwoQubitPeepholeCandidate> list = TwoQubitPeepholeOptimization().generate_candidates(
        dag, dag.collect_2q_blocks().at(0), basis, BackendFidelityProfile{}, 1.0);
    ASSERT_GE(list.size(), 2U);
    EXPECT_EQ(list[1].kind, 1);
    EXPECT_EQ(list[1].two_qubit_gates, 0U);
    EXPECT_TRUE(TwoQubitPeepholeOptimization().operate(dag, peephole_parameter(basis)));
    const std::vector<QGate> out = graph_gates(dag);
    // Qubit 0 gets no gate at all, since the whole block reduces to gates on qubit 1.
    for (const QGate& g : out)
        EXPECT_EQ(g.qubits(), (std::vector<size_t>{1}));
    EXPECT_LT(max_distance_up_to_phase(product_on(out, {0, 1}), product_on(gates, {0, 1})), 1e-9);
}

TEST(TwoQubitPeephole, BelowFullFidelityTheSynthesisMayApproximate)
{
    const std::vector<GateType> basis = {GateType::CZ, GateType::RZ, GateType::X1};
    BackendFidelityProfile profile;
    // Error of 0.01 on pair (0, 1); generate_candidates below runs at degree 0.5.
    profile.pair_errors[{0, 1}] = 0.01;
    const std::vector<QGate> gates = {gates::CNOT(0, 1), gates::RY(0, 0.2),  gates::RX(1, 0.1),
                                      gates::CNOT(1, 0), gates::RZ(1, 0.05), gates::CNOT(0, 1)};
    DAGQCircuit dag = linked_graph(gates);
    const std::vector<TwoQubitPeepholeCandidate> list = TwoQubitPeepholeOptimization().generate_candidates(
        dag, dag.collect_2q_blocks().at(0), basis, profile, 0.5);
    // The last entry is the synthesised one.
    ASSERT_EQ(list.back().kind, 2);
    // Weighed with a CZ fidelity of 0.495, fewer CZ gates than the exact synthesis needs win.
    EXPECT_LT(list.back().two_qubit_gates, 3U);
    EXPECT_LT(list.back().expected_fidelity, 1.0);
    // The pair's CZ error enters the estimate of every CZ of the block.
    ASSERT_TRUE(list[0].estimated_log_fidelity.has_value());
    // Three gates at error 0.01 each: 3 × log1p(−0.01) ≈ −0.0302.
    EXPECT_NEAR(*list[0].estimated_log_fidelity, 3 * std::log1p(-0.01), 1e-12);
    EXPECT_EQ(list[0].fallback_error_gates, 3U);
}
