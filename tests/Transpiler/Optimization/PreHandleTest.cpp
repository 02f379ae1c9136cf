/*
 * Checks pre_handle on single-gate and larger graphs. Kinds outside pre_handle_basis() must become
 * basis gates whose product equals the original matrix, and a controlled SWAP must follow the
 * standard equivalence library's plan with the control kept on each gate. Gates already in the
 * basis must pass through with their links dropped and ids renumbered, and the result must not
 * depend on the thread count. A kind with no translation is expected to throw std::out_of_range
 * and leave the graph as it was.
 */
#include "Transpiler/Optimization/PreHandle.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include "OptimizationTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;

namespace pre_handle_test {

// Only thread_count is set; every other field keeps its default before resolve_execution_policy
// turns the config into a policy.
ParallelExecutionPolicy policy_of(size_t threads)
{
    TranspilationExecutionConfig config;
    config.thread_count = threads;
    return resolve_execution_policy(config);
}

bool in_basis(GateType kind)
{
    const std::vector<GateType>& basis = pre_handle_basis();
    return std::find(basis.begin(), basis.end(), kind) != basis.end();
}

/// Kinds outside the pre-handle basis, with parameters, on targets (1, 3) or 1.
const std::vector<QGate>& foreign_gates()
{
    // Built once, on first call. Every two-qubit entry uses targets 1 and 3, so the control sets
    // tried below (0, and 4 with 0) never overlap a target.
    static const std::vector<QGate> gates = {
        QGate(GateType::SWAP, {1, 3}, {}),      QGate(GateType::RXX, {1, 3}, {0.7}),
        QGate(GateType::RYY, {1, 3}, {-0.4}),   QGate(GateType::RZZ, {1, 3}, {1.3}),
        QGate(GateType::RZX, {1, 3}, {0.25}),   QGate(GateType::ISWAP, {1, 3}, {}),
        QGate(GateType::SQISWAP, {1, 3}, {}),   QGate(GateType::MS, {1, 3}, {}),
        QGate(GateType::RPHI, {1}, {0.6, 1.1}),
    };
    return gates;
}

} // namespace pre_handle_test

using namespace pre_handle_test;

TEST(PreHandle, TranslatesIntoTheBasisAndKeepsEveryGateExactlyUnderControls)
{
    for (const QGate& base : foreign_gates()) {
        ASSERT_FALSE(in_basis(base.gate_type()));
        // No control, one control, and two controls given out of order, each tried plain and
        // daggered, so every base kind gives six cases.
        for (const std::vector<size_t>& controls : {std::vector<size_t>{}, {0}, {4, 0}}) {
            for (bool dagger : {false, true}) {
                QGate g = base.control(controls);
                if (dagger)
                    g.dagger_in_place();
                DAGQCircuit dag = linked_graph({g});
                pre_handle(dag, policy_of(1));
                const std::vector<QGate> out = graph_gates(dag);
                for (const QGate& o : out)
                    EXPECT_TRUE(in_basis(o.gate_type())) << o.name();
                // product_on maps entry k of the list to bit k, and apply_gate_columns reads
                // matrix(true) over the gate's own qubits sorted the same way, so sorting here
                // puts both matrices in one bit order.
                std::vector<size_t> space = g.qubits();
                std::sort(space.begin(), space.end());
                // Without controls a global phase is free; with them it must be exact.
                const double distance = controls.empty()
                                            ? max_distance_up_to_phase(product_on(out, space), g.matrix(true))
                                            : max_distance(product_on(out, space), g.matrix(true));
                EXPECT_LT(distance, 1e-9)
                    << g.name() << " with " << controls.size() << " controls" << (dagger ? ", daggered" : "");
            }
        }
    }
}

TEST(PreHandle, ControlledSwapCarriesTheControlOnEveryTranslatedGate)
{
    const QGate swap(GateType::SWAP, {1, 2}, {});
    // The plan for SWAP alone, searched against the same basis pre_handle targets; running its
    // stages in order on the bare SWAP gives the uncontrolled translation to compare against.
    const TranslationPlan plan = EquivalenceLibrary::get_std_library().basic_search(GateKindSet{GateType::SWAP},
                                                                                    pre_handle_basis());
    std::vector<QGate> expected{swap};
    for (const TranslationStage& stage : plan.at(GateType::SWAP))
        expected = stage(expected);

    DAGQCircuit dag = linked_graph({swap.control(std::vector<size_t>{0})});
    pre_handle(dag, policy_of(1));
    const std::vector<QGate> out = graph_gates(dag);
    // Only the first expected.size() gates are compared, so trailing gates are allowed; each
    // compared gate must keep the plan gate's name and targets and carry control 0.
    ASSERT_GE(out.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(out[k].name(), expected[k].name());
        EXPECT_EQ(out[k].target_qubits(), expected[k].target_qubits());
        EXPECT_EQ(out[k].control_qubits(), (std::vector<size_t>{0}));
    }
}

TEST(PreHandle, GatesInTheBasisStayAndIdsRunFromZeroWithoutLinks)
{
    // Every kind here is already in the basis, including a daggered RZ and a Measure, so the node
    // texts must come out unchanged.
    const std::vector<QGate> gates = {gates::H(0), gates::CNOT(0, 1), gates::RZ(1, 0.3).dagger(),
                                      gates::U4(2, 0.1, 0.2, 0.3, 0.4), QGate(GateType::Measure, {1}, {0})};
    DAGQCircuit dag = linked_graph(gates);
    dag.measure_gates = {QGate(GateType::Measure, {1}, {0})};
    pre_handle(dag, policy_of(4));
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(gates));
    // linked_graph builds edges; after pre_handle none remain, and the five nodes are numbered 0
    // to 4.
    EXPECT_TRUE(dag.edges().empty());
    EXPECT_EQ(dag.nodes(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(dag.measure_gates.size(), 1U);
}

TEST(PreHandle, ChunkedModeGivesTheSameNodesWhateverTheThreads)
{
    // 2000 gates split evenly over 4 threads, while 2001 and 2013 each leave one gate over.
    for (size_t n : {2000, 2001, 2013}) {
        std::vector<QGate> gates;
        for (size_t k = 0; k < n; ++k)
            gates.push_back(k % 3 == 0 ? QGate(GateType::SWAP, {k % 5, (k + 1) % 5}, {})
                                       : QGate(GateType::RZZ, {k % 4, 4}, {0.01 * double(k)}));
        std::vector<std::string> reference;
        auto& budget = TranspilerThreadBudget::instance();
        for (size_t threads : {1, 4}) {
            // Sets the shared budget's capacity to four for this iteration only, the same for both
            // thread counts.
            auto scoped = budget.scoped_capacity_for_testing(4);
            // Built with add_vertex alone, so the graph has nodes and no edges.
            DAGQCircuit dag;
            for (const QGate& g : gates)
                dag.add_vertex(g);
            pre_handle(dag, policy_of(threads));
            const std::vector<std::string> texts = gate_texts(graph_gates(dag));
            // The single-thread run fills the reference that the four-thread run and the nested
            // run must match.
            if (reference.empty())
                reference = texts;
            EXPECT_EQ(texts, reference) << n << " gates, " << threads << " threads";
            // Ids stay contiguous after SWAPs expand into several gates, so the last id is the
            // gate count minus one.
            EXPECT_EQ(dag.node_list.back().id, dag.get_num_gates() - 1);
        }
        // Inside another parallel region the chunks run on the calling thread.
        DAGQCircuit nested;
        for (const QGate& g : gates)
            nested.add_vertex(g);
        budgeted_parallel_for(1, 1, [&](size_t) { pre_handle(nested, policy_of(4)); });
        EXPECT_EQ(gate_texts(graph_gates(nested)), reference);
    }
}

TEST(PreHandle, KindWithoutATranslationLeavesTheGraph)
{
    QGate nameless = gates::H(1);
    // The H gate is relabelled with a kind that has no translation to the basis.
    nameless.set_gate_type(GateType::GATE_KIND_14);
    const std::vector<QGate> gates = {gates::H(0), QGate(GateType::SWAP, {0, 1}, {}), nameless};
    DAGQCircuit dag = linked_graph(gates);
    EXPECT_THROW(pre_handle(dag, policy_of(1)), std::out_of_range);
    // Still three gates, so the SWAP ahead of the failing gate was not expanded either, and the
    // links survive.
    EXPECT_EQ(dag.get_num_gates(), 3U);
    EXPECT_FALSE(dag.edges().empty());
}
