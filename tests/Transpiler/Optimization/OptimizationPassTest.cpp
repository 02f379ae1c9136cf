/*
 * Exercises OptimizationPass, which takes two-qubit blocks from a linked gate graph and replaces
 * each with an oracle, single-qubit gates or nothing. It also covers the TwoQubitBlock helpers
 * that form a block's 4x4 unitary and split separable ones into two 2x2 factors. The tests fix the
 * order of argument checks, first the method and then the level, and when the post instance builds
 * links. They also cover the repetition at level two and the behaviour under a passed deadline.
 * Block failures are checked in serial and parallel sweeps, after which the shared thread budget
 * must report zero active workers.
 */
#include "Transpiler/Optimization/OptimizationPass.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include "OptimizationTestSupport.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::random_unitary;

namespace optimization_pass_test {

// Full expected text of the error raised for any method other than default; it is compared whole,
// so any wording change must be copied here.
const std::string kMethodMessage =
    "OptimizationPass: optimization_method must be \"default\"; the fidelity_peephole / default+fidelity_peephole "
    "strings were removed in F08 Task 1. Use approximation_degree on the default path instead.";

// Builds a parameter set in which only the optimization level, method, thread count and deadline
// vary, and every other string option stays default.
TranspilationParameter parameter(int level, const std::string& method = "default", size_t threads = 1,
                                 bool deadline_passed = false)
{
    TranspilationExecutionConfig config;
    config.thread_count = threads;
    ParallelExecutionPolicy policy = resolve_execution_policy(config);
    // A deadline one second in the past means the pass sees its time as already used up when it
    // starts.
    if (deadline_passed)
        policy.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return TranspilationParameter({}, "default", "default", "default", "default", method, "default", level, {},
                                  BackendFidelityProfile{}, 1.0, config, &policy);
}

} // namespace optimization_pass_test

using namespace optimization_pass_test;

TEST(OptimizationPass, MethodIsCheckedFirstAtEveryLevel)
{
    const OptimizationPass pass("pre", 1);
    for (int level : {0, 1, 2, 3}) {
        DAGQCircuit dag = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 1)});
        // Even at level 3, which is otherwise refused, the bad method is what gets reported, and
        // the graph keeps both gates.
        expect_throw_message<std::invalid_argument>([&] { pass.operate(dag, parameter(level, "fidelity_peephole")); },
                                                    kMethodMessage);
        EXPECT_EQ(dag.get_num_gates(), 2U);
    }
}

TEST(OptimizationPass, LevelZeroDoesNothingAndOtherLevelsAreRefused)
{
    const OptimizationPass post("post", 1);
    DAGQCircuit dag;
    for (const QGate& g : {gates::CNOT(0, 1), gates::CNOT(0, 1)})
        dag.add_vertex(g);
    // At level 0 the post instance returns at once: the gates stay and no links are built.
    post.operate(dag, parameter(0));
    EXPECT_EQ(dag.get_num_gates(), 2U);
    EXPECT_TRUE(dag.edges().empty());
    for (int level : {3, -1}) {
        expect_throw_message<std::invalid_argument>([&] { post.operate(dag, parameter(level)); },
                                                    "OptimizationPass: optimization_level only supports 0, 1, 2");
        // Refused before the post instance's rebuild: still no links.
        EXPECT_TRUE(dag.edges().empty());
        EXPECT_EQ(dag.get_num_gates(), 2U);
    }
}

TEST(OptimizationPass, OnlyTheExactNamePreMakesAPreInstance)
{
    EXPECT_TRUE(OptimizationPass("pre", 1).pre_pass);
    // Different case, a trailing space, a longer name and the empty string all make a post
    // instance.
    for (const char* name : {"post", "Pre", "pre ", "prepass", ""})
        EXPECT_FALSE(OptimizationPass(name, 1).pre_pass) << name;
    // The registry's optimization factory given the name pre must produce a pre instance too.
    const std::unique_ptr<TranspilationPass> made = make_pass(PassRole::OPTIMIZATION, "pre", 1);
    const auto* pass = dynamic_cast<const OptimizationPass*>(made.get());
    ASSERT_NE(pass, nullptr);
    EXPECT_TRUE(pass->pre_pass);
}

TEST(OptimizationPass, CircuitFormIsUnimplemented)
{
    // Only the graph form works; the circuit overload always throws.
    expect_throw_message<std::runtime_error>(
        [] { OptimizationPass("pre", 1).operate(QCircuit(), parameter(1)); },
        "OptimizationPass::operate(const QCircuit& circuit, const TranspilationParameter& param) is an "
        "unimplemented function");
}

TEST(OptimizationPass, PostInstanceSkipsAPerfectLayoutWithoutMapping)
{
    const OptimizationPass post("post", 1);
    auto unlinked_pair = [] {
        DAGQCircuit dag;
        dag.add_vertex(gates::CNOT(0, 1));
        dag.add_vertex(gates::CNOT(0, 1));
        return dag;
    };
    DAGQCircuit skipped = unlinked_pair();
    skipped.perfect_layout = true;
    // Post with a perfect layout and no mapping leaves the graph alone, so the unlinked CNOT pair
    // survives.
    post.operate(skipped, parameter(2));
    EXPECT_EQ(skipped.get_num_gates(), 2U);
    EXPECT_TRUE(skipped.edges().empty());

    DAGQCircuit mapped = unlinked_pair();
    mapped.perfect_layout = true;
    mapped.mapping = {{0, 0}, {1, 1}};
    // Once a mapping is present, the post instance links the graph and the CNOT pair cancels to
    // nothing.
    post.operate(mapped, parameter(2));
    EXPECT_EQ(mapped.get_num_gates(), 0U);

    DAGQCircuit plain = unlinked_pair();
    // Without the perfect-layout flag, post links and optimizes even at level 1.
    post.operate(plain, parameter(1));
    EXPECT_EQ(plain.get_num_gates(), 0U);

    // A pre instance works on the graph as given (no links: no blocks) whatever the flags say.
    DAGQCircuit pre_graph = unlinked_pair();
    pre_graph.perfect_layout = true;
    OptimizationPass("pre", 1).operate(pre_graph, parameter(2));
    EXPECT_EQ(pre_graph.get_num_gates(), 2U);
}

TEST(OptimizationPass, BlocksBecomeOracleOrOneQubitGatesOrNothing)
{
    const OptimizationPass pass("pre", 1);
    {
        DAGQCircuit empty;
        // An empty graph gives false, meaning no replacement was made.
        EXPECT_FALSE(pass.unitary_synthesis(empty, parameter(1)));
    }
    {
        // One two-qubit gate: never rewritten.
        DAGQCircuit dag = linked_graph({gates::H(0), gates::CNOT(0, 1), gates::T(1)});
        EXPECT_FALSE(pass.unitary_synthesis(dag, parameter(1)));
        EXPECT_EQ(gate_texts(graph_gates(dag)), (std::vector<std::string>{"H(0)", "CNOT(0,1)", "T(1)"}));
    }
    {
        DAGQCircuit dag = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 1)});
        EXPECT_TRUE(pass.unitary_synthesis(dag, parameter(1)));
        EXPECT_EQ(dag.get_num_gates(), 0U);
    }
    {
        DAGQCircuit dag = linked_graph({gates::CNOT(0, 1), gates::X(1), gates::CNOT(0, 1)});
        EXPECT_TRUE(pass.unitary_synthesis(dag, parameter(1)));
        const std::vector<QGate> out = graph_gates(dag);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].gate_type(), GateType::U4);
        EXPECT_EQ(out[0].qubits(), (std::vector<size_t>{1}));
        // X on the target passes through CNOT unchanged, so the block reduces to one U4 on qubit 1
        // equal to X up to phase, and qubit 0 gets no gate.
        EXPECT_LT(max_distance_up_to_phase(out[0].matrix(true), gates::X(1).matrix(true)), 1e-12);
    }
    {
        const std::vector<QGate> block = {gates::H(5), gates::CNOT(5, 2), gates::RZ(2, 0.4), gates::CNOT(2, 5)};
        DAGQCircuit dag = linked_graph(block);
        pass.operate(dag, parameter(2));
        const std::vector<QGate> out = graph_gates(dag);
        ASSERT_EQ(out.size(), 1U);
        EXPECT_EQ(out[0].gate_type(), GateType::ORACLE);
        // The oracle's targets come out sorted as {2, 5}, although the block starts on qubit 5,
        // and its matrix equals the block product in that qubit order.
        EXPECT_EQ(out[0].target_qubits(), (std::vector<size_t>{2, 5}));
        EXPECT_LT(max_distance(out[0].matrix(true), product_on(block, {2, 5})), 1e-12);
    }
}

TEST(OptimizationPass, ReplacementStandsAtTheLastTwoQubitGateAndKeepsTheCircuit)
{
    const std::vector<QGate> gates = {gates::H(0),       gates::CNOT(0, 1), gates::CNOT(1, 2), gates::RZ(0, 0.3),
                                      gates::CNOT(0, 1), gates::X(2),       gates::CNOT(1, 2), gates::H(1)};
    DAGQCircuit dag = linked_graph(gates);
    // Blocks on three qubits interleave here; the result must keep the circuit's unitary up to
    // phase.
    OptimizationPass("pre", 1).operate(dag, parameter(2));
    EXPECT_LT(max_distance_up_to_phase(product_on(graph_gates(dag), {0, 1, 2}), product_on(gates, {0, 1, 2})), 1e-10);
    size_t id = 0;
    // After rewriting, node ids must again run 0, 1, 2 and on in list order, with no gaps.
    for (const DAGNode& n : dag.node_list)
        EXPECT_EQ(n.id, id++);
}

TEST(OptimizationPass, LevelTwoRepeatsUntilNothingChanges)
{
    const std::vector<QGate> gates = {gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CNOT(1, 2), gates::CNOT(0, 1)};
    DAGQCircuit once = linked_graph(gates);
    // One round cancels only the inner CNOT(1,2) pair; the outer CNOT(0,1) pair becomes adjacent
    // only after that.
    OptimizationPass("pre", 1).operate(once, parameter(1));
    EXPECT_EQ(gate_texts(graph_gates(once)), (std::vector<std::string>{"CNOT(0,1)", "CNOT(0,1)"}));
    DAGQCircuit repeated = linked_graph(gates);
    OptimizationPass("pre", 1).operate(repeated, parameter(2));
    // Level 2 runs again and removes that outer pair too.
    EXPECT_EQ(repeated.get_num_gates(), 0U);
}

TEST(OptimizationPass, NearlySeparableBlockIsNotSplitWrongly)
{
    // CNOT·RZ(θ)·CNOT with a tiny θ passes the rank test; the split must not make it a Z gate.
    for (double theta : {1e-8, 5e-7, 2e-10}) {
        const std::vector<QGate> block = {gates::CNOT(0, 1), gates::RZ(1, theta), gates::CNOT(0, 1)};
        DAGQCircuit dag = linked_graph(block);
        OptimizationPass("pre", 1).operate(dag, parameter(1));
        const std::vector<QGate> out = graph_gates(dag);
        EXPECT_LT(max_distance_up_to_phase(product_on(out, {0, 1}), product_on(block, {0, 1})), 1e-9) << theta;
        // Whatever form is chosen, the block must not grow beyond two gates.
        EXPECT_LE(out.size(), 2U);
    }
}

TEST(OptimizationPass, BlocksWithProjectorsStay)
{
    const std::vector<QGate> gates = {gates::CNOT(0, 1), QGate(GateType::P0, {1}, {}), gates::CNOT(0, 1)};
    DAGQCircuit dag = linked_graph(gates);
    // A P0 projector has no unitary form, so the block stays as it was and the call reports no
    // change.
    EXPECT_FALSE(OptimizationPass("pre", 1).unitary_synthesis(dag, parameter(1)));
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(gates));
}

TEST(OptimizationPass, PassedDeadlineReplacesNothing)
{
    DAGQCircuit dag = linked_graph({gates::CNOT(0, 1), gates::CNOT(0, 1)});
    // With the deadline passed, even the cancelling CNOT pair stays.
    OptimizationPass("pre", 1).operate(dag, parameter(2, "default", 1, true));
    EXPECT_EQ(dag.get_num_gates(), 2U);
}

TEST(OptimizationPass, LowestFailingBlockIsRethrownInParallelAndTheGraphStays)
{
    auto& budget = TranspilerThreadBudget::instance();
    // A block whose second two-qubit gate names one qubit twice fails in the block
    // product; a block with a kind that has no matrix fails in the gate model.
    auto self_controlled = [](size_t a, size_t b) {
        return std::vector<QGate>{gates::CNOT(a, b), gates::RX(a, 0.3).control(std::vector<size_t>{a})};
    };
    auto matrixless_pair = [](size_t a, size_t b) {
        QGate g = gates::RX(b, 0.3).control(std::vector<size_t>{a});
        g.set_gate_type(GateType::CONTROLLED_RX);
        return std::vector<QGate>{gates::CNOT(a, b), g};
    };
    auto fine = [](size_t a, size_t b) { return std::vector<QGate>{gates::CNOT(a, b), gates::CNOT(b, a)}; };
    struct Case {
        std::vector<std::vector<QGate>> blocks;
        std::string message;
    };
    // Each case puts both failing kinds in one circuit, in opposite order. The expected message is
    // that of the earlier failing block, which is block 1 in both cases.
    const std::vector<Case> cases = {
        {{fine(0, 1), self_controlled(2, 3), fine(4, 5), matrixless_pair(6, 7)}, "unitary_synthesis error"},
        {{fine(0, 1), matrixless_pair(2, 3), fine(4, 5), self_controlled(6, 7)},
         "QGate::matrix() error gate identifier."},
    };
    for (const Case& c : cases) {
        std::vector<QGate> gates;
        for (const auto& block : c.blocks)
            gates.insert(gates.end(), block.begin(), block.end());
        // Capacity 4 lets blocks run on workers and capacity 1 forces a serial sweep; both must
        // report the same block.
        for (size_t capacity : {4, 1}) {
            auto scoped = budget.scoped_capacity_for_testing(capacity);
            DAGQCircuit dag = linked_graph(gates);
            ::testing::internal::CaptureStderr();
            expect_throw_message<std::runtime_error>(
                [&] { OptimizationPass("pre", 1).operate(dag, parameter(1, "default", 4)); }, c.message);
            ::testing::internal::GetCapturedStderr();
            // A failure must leave the graph exactly as built, with no partial replacements.
            EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(gates)) << capacity;
            // Every worker taken from the shared budget must be returned, even after the throw.
            EXPECT_EQ(budget.active_workers_for_testing(), 0U);
        }
    }
}

TEST(OptimizationPass, ParallelAndSerialSweepsAgree)
{
    std::vector<QGate> gates;
    for (size_t k = 0; k < 12; ++k) {
        const size_t a = k % 6;
        // b always differs from a, so each CNOT names two qubits. For k = 0 this gives a = 0, b =
        // 1, and for k = 1 it gives a = 1, b = 0.
        const size_t b = (k * 5 + 1) % 6 == a ? (a + 1) % 6 : (k * 5 + 1) % 6;
        gates.push_back(gates::H(a));
        gates.push_back(gates::CNOT(a, b));
        gates.push_back(gates::RZ(b, 0.1 * double(k + 1)));
        gates.push_back(gates::CNOT(a, b));
        gates.push_back(gates::RY(a, 0.2));
        gates.push_back(gates::CNOT(b, a));
    }
    auto& budget = TranspilerThreadBudget::instance();
    std::vector<std::string> results[2];
    for (size_t k = 0; k < 2; ++k) {
        // The first sweep runs with one worker and the second with four; both must give identical
        // gate text and keep the unitary up to phase.
        auto scoped = budget.scoped_capacity_for_testing(k == 0 ? 1 : 4);
        DAGQCircuit dag = linked_graph(gates);
        OptimizationPass("pre", 1).operate(dag, parameter(2, "default", 4));
        results[k] = gate_texts(graph_gates(dag));
        const std::vector<size_t> all = {0, 1, 2, 3, 4, 5};
        EXPECT_LT(max_distance_up_to_phase(product_on(graph_gates(dag), all), product_on(gates, all)), 1e-9);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(TwoQubitBlock, TensorProductsSplitExactly)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Eigen::Matrix2cd a = random_unitary(2, seed);
        const Eigen::Matrix2cd b = random_unitary(2, seed + 100);
        const Eigen::Matrix4cd u = tensor(a, b);
        // A Kronecker product of two unitaries passes the rank test and splits back exactly.
        ASSERT_TRUE(is_tensor_product(u));
        Eigen::Matrix2cd fa;
        Eigen::Matrix2cd fb;
        ASSERT_TRUE(split_tensor_product(u, fa, fb));
        EXPECT_LT((tensor(fa, fb) - u).norm(), 1e-12);
        // The second factor comes out with determinant 1, so any leftover phase sits in the first
        // factor.
        EXPECT_NEAR(std::abs(fb.determinant() - 1.0), 0.0, 1e-12);
    }
    // A perturbation far below the rank cut but above a fixed closeness test must not
    // flip any factor entry: each sign follows the smaller block residual.
    const Eigen::Matrix4cd noisy = tensor(random_unitary(2, 3), random_unitary(2, 4)) +
                                   1e-9 * Eigen::Matrix4cd(random_unitary(4, 5));
    Eigen::Matrix2cd na;
    Eigen::Matrix2cd nb;
    // decomposeTensorProduct returns no success flag; its factors must still reproduce the noisy
    // input within 1e-8.
    decomposeTensorProduct(noisy, na, nb);
    EXPECT_LT((tensor(na, nb) - noisy).norm(), 1e-8);
    // Blocks with a zero corner take b from the next block.
    const Eigen::Matrix4cd swapped = tensor(gates::X(0).matrix(true), random_unitary(2, 7));
    Eigen::Matrix2cd fa;
    Eigen::Matrix2cd fb;
    ASSERT_TRUE(split_tensor_product(swapped, fa, fb));
    EXPECT_LT((tensor(fa, fb) - swapped).norm(), 1e-12);
}

TEST(TwoQubitBlock, RankTestAndCheckedSplit)
{
    EXPECT_FALSE(is_tensor_product(gates::CNOT(0, 1).matrix(true)));
    // CNOT is entangling and the zero matrix has rank zero, so both fail.
    EXPECT_FALSE(is_tensor_product(Eigen::Matrix4cd::Zero()));
    // Nearly separable: passes the rank test, fails the residual check.
    const Eigen::Matrix4cd near = product_on({gates::CNOT(0, 1), gates::RZ(1, 1e-8), gates::CNOT(0, 1)}, {0, 1});
    EXPECT_TRUE(is_tensor_product(near));
    Eigen::Matrix2cd fa = Eigen::Matrix2cd::Zero();
    Eigen::Matrix2cd fb = Eigen::Matrix2cd::Zero();
    // A refused split leaves the output factors untouched, still zero.
    EXPECT_FALSE(split_tensor_product(near, fa, fb));
    EXPECT_EQ(fa, Eigen::Matrix2cd::Zero());
}

TEST(TwoQubitBlock, BlockUnitaryPlacesFactorsAndRefusesOtherQubits)
{
    const Eigen::Matrix2cd h = gates::H(0).matrix(true);
    const Eigen::Matrix2cd t = gates::T(0).matrix(true);
    const Eigen::Matrix4cd u = block_unitary({gates::H(2), gates::T(5), gates::CNOT(5, 2)}, 2, 5);
    // For the qubit pair (2, 5), the gate on 5 is the left Kronecker factor: T on 5 and H on 2
    // give tensor(t, h), and CNOT(5,2) is applied after them.
    EXPECT_LT((u - gates::CNOT(5, 2).matrix(true) * tensor(t, h)).norm(), 1e-12);
    // Any gate touching a qubit outside the pair is refused, whether it stands alone or sits in a
    // CNOT.
    expect_throw_message<std::runtime_error>([] { block_unitary({gates::H(3)}, 2, 5); }, "unitary_synthesis error");
    expect_throw_message<std::runtime_error>([] { block_unitary({gates::CNOT(2, 3)}, 2, 5); },
                                             "unitary_synthesis error");
}
