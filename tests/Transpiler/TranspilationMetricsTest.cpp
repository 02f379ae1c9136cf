/*
 * Tests how gate error rates are looked up in a BackendFidelityProfile and folded into log
 * expected fidelities, circuit metrics, routing-trial ordering and whole-program evaluation.
 * resolve_gate_error is tried first on single gates. Its lookup order is the exact gate entry,
 * then the qubit or pair table, then the median of same-arity gate entries.
 * estimate_log_expected_fidelity and collect_circuit_metrics then sum log(1 - error) over gate
 * lists and graphs. evaluate_transpiled_program works from a chip's fidelities and adds readout
 * terms.
 */
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/TranspilationMetrics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;

namespace metrics_test {

BackendFidelityProfile table_profile()
{
    BackendFidelityProfile p;
    // Three two-qubit entries of two kinds (0.01, 0.03, 0.02) and one single-qubit entry that
    // two-qubit medians must ignore.
    p.gate_errors = {{{CZ, {0, 1}}, 0.01}, {{CZ, {1, 2}}, 0.03}, {{RXX, {2, 3}}, 0.02}, {{X, {0}}, 0.5}};
    return p;
}

} // namespace metrics_test

using namespace metrics_test;

TEST(GateErrorLookupTables, ExactThenTableThenMedian)
{
    BackendFidelityProfile p;
    p.pair_errors = {{{1, 3}, 0.02}, {{0, 1}, 0.04}, {{5, 6}, 1.5}};
    p.single_qubit_errors = {{7, 0.001}};
    // The NaN sits under CZ {0, 1} while a valid value sits under the reversed order, so exact
    // entries are keyed by the gate's own qubit order.
    p.gate_errors = {{{CZ, {0, 1}}, std::nan("")}, {{CZ, {1, 0}}, 0.07}};

    struct Case {
        const char* what;
        GateType kind;
        V qubits;
        std::optional<double> error;
        GateErrorSource source;
    };
    // The 0.07 median for CNOT {8, 9} comes only from the valid gate entries (the NaN is dropped).
    // The pair table's 0.02, 0.04 and 1.5 are not part of it. H {8} finds no median because
    // single_qubit_errors do not count as same-arity gate entries.
    const Case cases[] = {
        {"pair table in either order", CZ, {3, 1}, 0.02, GateErrorSource::QUBIT_OR_PAIR_TABLE},
        {"an exact NaN stops the search", CZ, {0, 1}, std::nullopt, GateErrorSource::NONE},
        {"exact entry in the gate's own order", CZ, {1, 0}, 0.07, GateErrorSource::EXACT},
        {"an invalid table value stops the search", CZ, {6, 5}, std::nullopt, GateErrorSource::NONE},
        {"single-qubit table", H, {7}, 0.001, GateErrorSource::QUBIT_OR_PAIR_TABLE},
        {"median of the valid same-arity entries", CNOT, {8, 9}, 0.07, GateErrorSource::SAME_ARITY_MEDIAN},
        {"no same-arity entry", H, {8}, std::nullopt, GateErrorSource::NONE},
        {"three qubits go straight to the median", TOFFOLI, {0, 1, 3}, std::nullopt, GateErrorSource::NONE},
        {"a qubit beyond the int range", CZ, {static_cast<size_t>(INT_MAX) + 1, 1}, std::nullopt,
         GateErrorSource::NONE},
    };
    for (const Case& c : cases) {
        const GateErrorLookup r = resolve_gate_error(p, c.kind, c.qubits);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.source, c.source) << c.what;
    }
}

TEST(GateErrorLookupTables, MedianOverEveryKindOfTheSameArity)
{
    BackendFidelityProfile p = table_profile();
    GateErrorLookup r = resolve_gate_error(p, SWAP, {7, 8});
    EXPECT_EQ(r.source, GateErrorSource::SAME_ARITY_MEDIAN);
    EXPECT_DOUBLE_EQ(*r.error, 0.02);
    // With an even count the median is the mean of the middle two.
    p.gate_errors.erase({RXX, {2, 3}});
    r = resolve_gate_error(p, SWAP, {7, 8});
    EXPECT_DOUBLE_EQ(*r.error, 0.02); // (0.01 + 0.03) / 2
    // A negative rate is left out of the median, so the result is still 0.02.
    p.gate_errors[{CZ, {4, 5}}] = -0.5;
    EXPECT_DOUBLE_EQ(*resolve_gate_error(p, SWAP, {7, 8}).error, 0.02);
}

TEST(FidelityEstimates, SumsLogsAndCountsMisses)
{
    BackendFidelityProfile p;
    p.gate_errors = {{{CZ, {0, 1}}, 0.01}};
    p.pair_errors = {{{1, 3}, 0.02}};
    p.single_qubit_errors = {{0, 0.001}};

    // An empty gate list gives log fidelity 0, a fidelity of exactly 1, with nothing counted.
    const FidelityEstimate empty = estimate_log_expected_fidelity({}, p);
    EXPECT_EQ(empty.log_fidelity, 0.0);
    EXPECT_EQ(empty.exact_entries + empty.fallback_entries + empty.missing_entries, 0u);

    // CZ {0, 1} is the one exact hit. CZ {3, 1} falls back to the pair table and H {0} to the
    // single-qubit table. The barrier adds neither a term nor a count.
    const FidelityEstimate two =
        estimate_log_expected_fidelity({gate(CZ, {0, 1}), gate(CZ, {3, 1}), gate(H, {0}), gate(BARRIER, {0, 9})}, p);
    ASSERT_TRUE(two.log_fidelity);
    EXPECT_DOUBLE_EQ(*two.log_fidelity, std::log(0.99) + std::log(0.98) + std::log(0.999));
    EXPECT_EQ(two.exact_entries, 1u);
    EXPECT_EQ(two.fallback_entries, 2u);
    EXPECT_EQ(two.missing_entries, 0u);

    // Ten gates with the unknown H {5} in the middle. One miss drops the log fidelity, yet the
    // nine gates around it are still counted.
    std::vector<QGate> ten(9, gate(H, {0}));
    ten.insert(ten.begin() + 4, gate(H, {5}));
    const FidelityEstimate miss = estimate_log_expected_fidelity(ten, p);
    EXPECT_FALSE(miss.log_fidelity);
    EXPECT_EQ(miss.missing_entries, 1u);
    EXPECT_EQ(miss.fallback_entries, 9u);

    // An error of 1 gives log(0) = -infinity, which is still a value and not a miss.
    p.single_qubit_errors[0] = 1.0;
    const FidelityEstimate certain_failure = estimate_log_expected_fidelity({gate(H, {0})}, p);
    ASSERT_TRUE(certain_failure.log_fidelity);
    EXPECT_EQ(*certain_failure.log_fidelity, -INFINITY);
}

TEST(CircuitMetricsOfGraphs, TwoQubitCountDepthAndFidelity)
{
    BackendFidelityProfile p;
    p.pair_errors = {{{0, 1}, 0.1}, {{1, 2}, 0.2}};
    // Only CZ and SWAP are counted as two-qubit gates. SWAP {2, 1} finds pair {1, 2}. Depth 4 is
    // the chain H, CZ, SWAP, X, and the barrier adds no layer. The one-qubit gates add no fidelity
    // term, even without table entries.
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(CZ, {0, 1}), gate(SWAP, {2, 1}), gate(BARRIER, {0, 1}),
                                    gate(X, {2})});
    const CircuitMetrics m = collect_circuit_metrics(dag, p);
    EXPECT_EQ(m.two_qubit_gate_count, 2u);
    EXPECT_EQ(m.depth, 4u);
    ASSERT_TRUE(m.log_expected_fidelity);
    EXPECT_DOUBLE_EQ(*m.log_expected_fidelity, std::log(0.9) + std::log(0.8));

    // With no two-qubit gates, an empty profile still gives log fidelity 0.
    DAGQCircuit single = linked_graph({gate(H, {0}), gate(X, {4})});
    const CircuitMetrics s = collect_circuit_metrics(single, BackendFidelityProfile{});
    EXPECT_EQ(s.two_qubit_gate_count, 0u);
    EXPECT_EQ(s.log_expected_fidelity, 0.0);
}

TEST(CircuitMetricsOfGraphs, BetterRoutingResultComparesCountsThenTrials)
{
    auto trial = [](size_t count, size_t depth, size_t index) {
        RoutingTrialResult r;
        r.metrics.two_qubit_gate_count = count;
        r.metrics.depth = depth;
        r.trial_index = index;
        return r;
    };
    // At equal counts the lower trial index wins whatever the depths. A lower count wins outright.
    // Equal results compare false both ways.
    EXPECT_TRUE(better_routing_result(trial(12, 50, 1), trial(12, 3, 3)));
    EXPECT_FALSE(better_routing_result(trial(12, 3, 3), trial(12, 50, 1)));
    EXPECT_TRUE(better_routing_result(trial(11, 90, 5), trial(12, 1, 0)));
    EXPECT_FALSE(better_routing_result(trial(12, 1, 0), trial(11, 90, 5)));
    EXPECT_FALSE(better_routing_result(trial(4, 1, 2), trial(4, 1, 2)));
}

TEST(ProgramEvaluation, GatesAndEachMeasuredQubitOnce)
{
    ChipBackend chip;
    chip.pair_fidelity = {{{0, 1}, 0.9}};
    chip.single_qubit_fidelity = {{2, 0.99}, {4, 0.98}};
    chip.readout_fidelity = {{2, 0.95}, {4, 0.5}};
    QProg prog;
    // CZ, H and X touch distinct qubits, so depth is 1 and the measurements add no layer. Qubit 2
    // is measured twice but its readout enters once. ECHO on qubit 7 adds no term.
    prog << gate(CZ, {1, 0}) << gate(H, {2}) << gate(X, {4}) << QMeasure(2, CBit(0)) << QMeasure(2, CBit(1))
         << QMeasure(4, CBit(2)) << gate(ECHO, {7});
    const TranspiledProgramEvaluation e = evaluate_transpiled_program(prog, chip);
    EXPECT_EQ(e.two_qubit_gate_count, 1u);
    EXPECT_EQ(e.depth, 1u);
    // The three gate fidelities are counted as fallbacks, and the two readouts add no count while
    // present.
    EXPECT_EQ(e.fallback_entries, 3u);
    EXPECT_EQ(e.exact_entries, 0u);
    EXPECT_EQ(e.missing_entries, 0u);
    ASSERT_TRUE(e.log_expected_fidelity);
    EXPECT_NEAR(*e.log_expected_fidelity,
                std::log(0.9) + std::log(0.99) + std::log(0.98) + std::log(0.95) + std::log(0.5), 1e-12);

    // Without a readout fidelity for measured qubit 4 the estimate is dropped, but the gate counts
    // remain.
    chip.readout_fidelity.erase(4);
    const TranspiledProgramEvaluation missing = evaluate_transpiled_program(prog, chip);
    EXPECT_EQ(missing.missing_entries, 1u);
    EXPECT_FALSE(missing.log_expected_fidelity);
    EXPECT_EQ(missing.two_qubit_gate_count, 1u);

    // A readout fidelity of 2.0 is rejected with an exception rather than being folded in.
    chip.readout_fidelity[4] = 2.0;
    EXPECT_THROW(evaluate_transpiled_program(prog, chip), std::invalid_argument);
}
