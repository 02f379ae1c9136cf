/*
 * Exercises FidelityLayout, which places a circuit's logical qubits on chip qubits by estimated
 * error. collect_interactions reduces a DAG to per-qubit gate and measurement counts and per-pair
 * interaction counts. greedy_order_logical_qubits ranks the logical qubits from that summary, and
 * generate_candidate_blocks picks connected chip regions. generate_candidate_mappings places the
 * logical qubits inside a block, while score_mapping and incremental_assignment_cost price a
 * placement from the error tables. run returns the cheapest mapping or an empty one, and the tests
 * fix each step's numbers on small line, ring and split chips.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/Layout/FidelityLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using namespace Korvex3::transpiler_testing;

namespace fidelity_layout_test {

using Mapping = std::unordered_map<int, int>;
using Blocks = std::vector<std::vector<int>>;

// The tests vary only the first two fields: the first caps how many candidate blocks are made (2
// keeps two, 0 none), and the second caps the mappings per block (0 gives none, 20 at most 20).
// With 1.0 and 1000.0 in the last two, a pair placed two hops apart costs 1001.0 on top of its
// pair error.
constexpr FidelityLayoutOptions pass_options{32, 256, 1.0, 1000.0};

/// Line 0-1-2-3 with single-qubit errors and pair errors; (1,2) is the best pair.
BackendFidelityProfile line_profile()
{
    BackendFidelityProfile profile;
    // Qubit 1 has the lowest single-qubit error, so a lone logical qubit lands there; the table
    // mean is 0.0275.
    profile.single_qubit_errors = {{0, 0.05}, {1, 0.01}, {2, 0.02}, {3, 0.03}};
    // Entries are keyed lower qubit first; their mean, 0.35 / 3, is what an unlisted pair costs.
    profile.pair_errors = {{{0, 1}, 0.1}, {{1, 2}, 0.05}, {{2, 3}, 0.2}};
    return profile;
}

QGate measure(size_t q)
{
    return QGate(Measure, {q}, {0.0});
}

} // namespace fidelity_layout_test

using namespace fidelity_layout_test;

TEST(FidelityLayout, CountsGatesByTheirQubitsAndMeasurementsByTarget)
{
    const TranspilationParameter parameter = chip_parameter(line_chip(4));
    const FidelityLayout layout(parameter, pass_options);
    DAGQCircuit dag = graph_of({gates::H(0), gates::CNOT(2, 1), gates::CZ(1, 2), measure(3), measure(3),
                                gates::BARRIER({0, 4}), gates::BARRIER({5}), QGate(TOFFOLI, {6, 7, 8}, {}),
                                gates::RY(1, 0.2).control(0)});
    // H(0) and the one-qubit barrier on 5 count as single-qubit gates, and both measurements of 3
    // go only to measure_counts. CNOT(2, 1) and CZ(1, 2) merge into pair (1, 2), counted twice.
    // The two-qubit barrier and the controlled RY count as pairs (0, 4) and (0, 1), so a control
    // counts as a qubit. The TOFFOLI counts nowhere, and qubits 6, 7 and 8 stay out of
    // logical_qubits.
    const FidelityInteractionSummary s = layout.collect_interactions(dag);
    EXPECT_EQ(s.single_qubit_gate_counts, (std::unordered_map<int, size_t>{{0, 1}, {5, 1}}));
    EXPECT_EQ(s.measure_counts, (std::unordered_map<int, size_t>{{3, 2}}));
    EXPECT_EQ(s.pair_counts, (std::map<std::pair<int, int>, size_t>{{{1, 2}, 2}, {{0, 4}, 1}, {{0, 1}, 1}}));
    EXPECT_EQ(s.logical_qubits, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

TEST(FidelityLayout, ErrorLookupsFallBackToTableMeans)
{
    BackendFidelityProfile profile = line_profile();
    // Only qubit 0 has a readout entry, so any other qubit's readout falls back to this table's
    // mean, 0.2.
    profile.readout_errors = {{0, 0.2}};
    const TranspilationParameter parameter = chip_parameter(line_chip(4), "default", "fidelity", profile);
    const FidelityLayout layout(parameter, pass_options);
    EXPECT_DOUBLE_EQ(layout.average_single_error(), (0.05 + 0.01 + 0.02 + 0.03) / 4);
    EXPECT_DOUBLE_EQ(layout.average_double_error(), (0.1 + 0.05 + 0.2) / 3);
    // Qubit 9 is absent from the single table, so it gets the mean.
    EXPECT_DOUBLE_EQ(layout.single_error(9), layout.average_single_error());
    EXPECT_DOUBLE_EQ(layout.readout_error(3), 0.2);
    // Lookup ignores order: (2, 1) finds the (1, 2) entry.
    EXPECT_DOUBLE_EQ(layout.double_error(2, 1), 0.05);
    EXPECT_DOUBLE_EQ(layout.double_error(0, 3), layout.average_double_error());
    EXPECT_EQ(layout.distance(0, 3), 3);
    // A qubit outside 0..3 on either side has no distance and reports INT_MAX.
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 4}, {4, 0}, {0, -2}})
        EXPECT_EQ(layout.distance(a, b), INT_MAX);

    const TranspilationParameter bare = chip_parameter(line_chip(4));
    const FidelityLayout empty(bare, pass_options);
    // With no error data every mean, and so every fallback lookup, is 0.0.
    EXPECT_EQ(empty.average_single_error(), 0.0);
    EXPECT_EQ(empty.readout_error(1), 0.0);
    EXPECT_EQ(empty.double_error(0, 1), 0.0);
}

TEST(FidelityLayout, PairCostsPenaliseHopsAndUnconnectedPairs)
{
    // Two components: 0-1-2 and 3-4.
    const TranspilationParameter parameter = chip_parameter({{0, 1}, {1, 2}, {3, 4}}, "default", "fidelity",
                                                            line_profile());
    const FidelityLayout layout(parameter, pass_options);
    FidelityInteractionSummary summary;
    summary.pair_counts = {{{0, 1}, 2}};
    summary.logical_qubits = {0, 1};
    const double mean = (0.1 + 0.05 + 0.2) / 3;
    // The summary holds only pair (0, 1) with count 2, so each score is twice one pair cost; the
    // adjacent physical pair 1-2 costs its table error, 0.05.
    EXPECT_DOUBLE_EQ(layout.score_mapping(summary, {{0, 1}, {1, 2}}), 2 * 0.05);
    // Physical 0 and 2 are two hops apart and (0, 2) is unlisted, so each interaction costs the
    // mean pair error plus 1001.0.
    EXPECT_DOUBLE_EQ(layout.score_mapping(summary, {{0, 0}, {1, 2}}), 2 * (mean + 1001.0));
    // Physical 0 and 4 lie in different components, which scores +infinity.
    EXPECT_EQ(layout.score_mapping(summary, {{0, 0}, {1, 4}}), std::numeric_limits<double>::infinity());
    // A logical qubit of the summary that is missing from the mapping throws std::out_of_range.
    EXPECT_THROW((void)layout.score_mapping(summary, {{0, 0}}), std::out_of_range);
}

TEST(FidelityLayout, BlocksGrowBreadthFirstFromSeedsAndDropDuplicates)
{
    const TranspilationParameter bare = chip_parameter(line_chip(5));
    const FidelityLayout plain(bare, pass_options);
    // Without error data each qubit seeds in index order and grows breadth-first, with neighbours
    // in ascending order. Seeds 1 and 4 repeat the sets {0, 1, 2} and {2, 3, 4} and are dropped,
    // so three blocks remain.
    EXPECT_EQ(plain.generate_candidate_blocks(3), (Blocks{{0, 1, 2}, {2, 1, 3}, {3, 2, 4}}));
    EXPECT_TRUE(plain.generate_candidate_blocks(0).empty());
    // A block size of 0, or one above the chip's five qubits, gives no blocks.
    EXPECT_TRUE(plain.generate_candidate_blocks(6).empty());

    // One logical qubit: lower qubits of the pair entries by error, then qubits by local error.
    const TranspilationParameter noisy = chip_parameter(line_chip(4), "default", "fidelity", line_profile());
    // Pair entries sorted by error seed 1 (0.05), 0 (0.1) and 2 (0.2); the single errors then add
    // 3, the only qubit not yet seeded.
    EXPECT_EQ(FidelityLayout(noisy, pass_options).generate_candidate_blocks(1), (Blocks{{1}, {0}, {2}, {3}}));
    EXPECT_EQ(FidelityLayout(noisy, {2, 256, 1.0, 1000.0}).generate_candidate_blocks(1), (Blocks{{1}, {0}}));
    EXPECT_TRUE(FidelityLayout(noisy, {0, 256, 1.0, 1000.0}).generate_candidate_blocks(1).empty());

    // An entry across two components seeds a block spanning both; one inside a
    // component too small for n seeds nothing.
    BackendFidelityProfile across;
    across.pair_errors = {{{1, 2}, 0.01}};
    const TranspilationParameter split = chip_parameter({{0, 1}, {2, 3}}, "default", "fidelity", across);
    // The seed holds both qubits of the entry, 1 and 2, though they are not coupled; growth then
    // adds 0 beside 1 and 3 beside 2. The single table is empty, so nothing else seeds a block.
    EXPECT_EQ(FidelityLayout(split, pass_options).generate_candidate_blocks(4), (Blocks{{1, 2, 0, 3}}));
    BackendFidelityProfile inside;
    inside.pair_errors = {{{0, 1}, 0.01}};
    const TranspilationParameter small = chip_parameter({{0, 1}, {2, 3}}, "default", "fidelity", inside);
    // Component {0, 1} holds two qubits, fewer than the three asked for.
    EXPECT_TRUE(FidelityLayout(small, pass_options).generate_candidate_blocks(3).empty());
}

TEST(FidelityLayout, GreedyOrderWeighsPairsTwice)
{
    const TranspilationParameter parameter = chip_parameter(line_chip(3));
    FidelityInteractionSummary s;
    s.single_qubit_gate_counts = {{0, 1}, {2, 3}};
    s.measure_counts = {{1, 1}};
    s.pair_counts = {{{0, 1}, 1}, {{1, 2}, 2}};
    s.logical_qubits = {0, 1, 2, 5};
    // A weight is the single-gate count plus the measurement count plus twice the pair count.
    // Qubit 0 gets 1 + 2*1 = 3, qubit 1 gets 1 + 2*(1 + 2) = 7, qubit 2 gets 3 + 2*2 = 7 and qubit
    // 5 gets 0. The tie between 1 and 2 goes to the lower index.
    EXPECT_EQ(FidelityLayout(parameter, pass_options).greedy_order_logical_qubits(s), (std::vector<int>{1, 2, 0, 5}));
}

TEST(FidelityLayout, IncrementalCostsAddUpToTheScoreAlongEveryCandidate)
{
    BackendFidelityProfile profile = line_profile();
    profile.readout_errors = {{1, 0.07}, {3, 0.01}};
    const TranspilationParameter parameter = chip_parameter(ring_chip(6), "default", "fidelity", profile);
    // At most four blocks of four qubits, with at most 20 mappings each, on a six-qubit ring.
    const FidelityLayout layout(parameter, {4, 20, 1.0, 1000.0});
    DAGQCircuit dag = graph_of({gates::H(0), gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2), gates::T(2),
                                measure(1), gates::CNOT(2, 3)});
    const FidelityInteractionSummary summary = layout.collect_interactions(dag);
    const std::vector<int> order = layout.greedy_order_logical_qubits(summary);
    size_t checked = 0;
    for (const auto& block : layout.generate_candidate_blocks(4)) {
        const auto mappings = layout.generate_candidate_mappings(summary, block);
        EXPECT_LE(mappings.size(), 20u);
        for (const Mapping& m : mappings) {
            Mapping partial;
            double sum = 0.0;
            // Each greedy-order step is priced against the qubits already placed in partial; the
            // steps must add up to the full score within 1e-9.
            for (int l : order) {
                sum += layout.incremental_assignment_cost(l, m.at(l), summary, partial);
                partial[l] = m.at(l);
            }
            EXPECT_NEAR(sum, layout.score_mapping(summary, m), 1e-9);
            ++checked;
        }
    }
    // Each block yields at most 20 mappings, so more than 20 checks means several blocks were
    // covered.
    EXPECT_GT(checked, 20u);
}

TEST(FidelityLayout, FirstCandidateIsTheGreedyAssignment)
{
    const TranspilationParameter parameter = chip_parameter(line_chip(4), "default", "fidelity", line_profile());
    const FidelityLayout layout(parameter, pass_options);
    DAGQCircuit dag = graph_of({gates::H(0), gates::H(0), gates::CNOT(0, 1)});
    const FidelityInteractionSummary summary = layout.collect_interactions(dag);
    const auto mappings = layout.generate_candidate_mappings(summary, {3, 2, 1});
    // Six placements of two qubits on three; logical 0 (weight 4) takes the
    // cheapest single error first (qubit 1).
    ASSERT_EQ(mappings.size(), 6u);
    // Logical 1 then takes qubit 2, which is coupled to 1 by the best pair (0.05), rather than
    // qubit 3, two hops from 1.
    EXPECT_EQ(mappings[0].at(0), 1);
    EXPECT_EQ(mappings[0].at(1), 2);
    // A mapping cap of 0, or a block smaller than the two logical qubits, gives no candidates.
    EXPECT_TRUE(FidelityLayout(parameter, {32, 0, 1.0, 1000.0}).generate_candidate_mappings(summary, {3, 2}).empty());
    EXPECT_TRUE(layout.generate_candidate_mappings(summary, {3}).empty());
}

TEST(FidelityLayout, RunChoosesTheLowestScoreOrNothing)
{
    const TranspilationParameter parameter = chip_parameter(line_chip(4), "default", "fidelity", line_profile());
    const FidelityLayout layout(parameter, pass_options);
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        Mapping expected;
    };
    const std::vector<Case> cases = {
        {"one qubit: lowest single error", {gates::H(0), gates::X(0)}, {{0, 1}}},
        {"measured qubit weighs readout (mean 0 here) too", {measure(2), gates::T(2)}, {{2, 1}}},
        {"a pair lands on the best coupled pair, lower qubit first", {gates::CNOT(0, 1), gates::CZ(1, 0)},
         {{0, 1}, {1, 2}}},
        {"no gates", {}, {}},
        {"only gates on three qubits", {QGate(TOFFOLI, {0, 1, 2}, {})}, {}},
        {"more qubits than the chip", {gates::CNOT(0, 1), gates::CNOT(2, 3), gates::H(4)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DAGQCircuit dag = graph_of(c.gates);
        // run returns an empty map both when nothing is counted and when no block can hold every
        // logical qubit.
        EXPECT_EQ(layout.run(dag), c.expected);
    }

    // Every pair of a triangle is unplaceable on two components of two: +infinity only.
    const TranspilationParameter split = chip_parameter({{0, 1}, {2, 3}}, "default", "fidelity", line_profile());
    DAGQCircuit triangle = graph_of({gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CNOT(0, 2)});
    EXPECT_TRUE(FidelityLayout(split, pass_options).run(triangle).empty());
}

TEST(FidelityLayout, EmptyTablesScoreOnlyThePenaltiesOfNonAdjacentPairs)
{
    const TranspilationParameter parameter = chip_parameter(line_chip(4));
    const FidelityLayout layout(parameter, pass_options);
    DAGQCircuit path = graph_of({gates::CNOT(0, 1), gates::CNOT(1, 2), gates::H(3)});
    const Mapping chosen = layout.run(path);
    // H(3) has no partner, yet run places all four logical qubits and puts each interacting pair
    // on adjacent qubits.
    ASSERT_EQ(chosen.size(), 4u);
    EXPECT_EQ(layout.distance(chosen.at(0), chosen.at(1)), 1);
    EXPECT_EQ(layout.distance(chosen.at(1), chosen.at(2)), 1);
    DAGQCircuit triangle = graph_of({gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CNOT(0, 2)});
    const FidelityInteractionSummary summary = layout.collect_interactions(triangle);
    // With every error 0.0, the best triangle placement has two adjacent pairs and one pair two
    // hops apart, which costs exactly 1001.0 with these options.
    EXPECT_DOUBLE_EQ(layout.score_mapping(summary, layout.run(triangle)), 1001.0);
}

TEST(FidelityLayout, QubitsBeyondTheIntRangeAreRefusedNotCut)
{
    // A qubit of 2^32 + 1 would be counted as qubit 1.
    const TranspilationParameter parameter = chip_parameter(line_chip(4));
    const FidelityLayout layout(parameter, pass_options);
    const size_t beyond = (size_t{1} << 32) + 1;
    // Each gate form, single, pair and measurement, must throw rather than be counted under a
    // truncated index.
    for (const QGate& g : {gates::H(beyond), gates::CNOT(0, beyond), measure(beyond)}) {
        DAGQCircuit dag = graph_of({g});
        Korvex3::testing::expect_throw_message<std::runtime_error>(
            [&] { layout.collect_interactions(dag); },
            "FidelityLayout::collect_interactions: qubit index does not fit an int. qubit=4294967297.");
    }
}
