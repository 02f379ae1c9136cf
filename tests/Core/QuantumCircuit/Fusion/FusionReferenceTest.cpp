// Fusion against the plain scans it replaced: the local stage that rebuilt the
// rest of its run after every fused block, and the global partition that
// weighed every block start one by one. The library must give the same gates,
// in the same order, with the same parameters and matrices.

#include "Core/QuantumCircuit/Fusion/GateRuns.h"
#include "Core/QuantumCircuit/Fusion/OCircuitFusion.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "FusionTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3::testing {
namespace fusion_reference {

/// The reference copy: the former quadratic stages, unchanged but for names.
namespace plain {

// The partition stops extending a block once its qubit set holds more than 5 qubits. The local
// stage runs only on programs with fewer than 18 qubits.
constexpr size_t kMaxBlockWidth = 5;
constexpr size_t kLocalStageLimit = 18;

// Walks from the gate after (step +1) or before (step -1) the seed, with open starting as the
// seed's qubits. It stops at the first controlled gate. A gate goes into list when
// exclude_escaped_qubits returns false; otherwise the scan ends only once open is empty. The index
// is signed so the backward walk can fall below 0 and stop.
template <class Fusion>
void scan_run(const Fusion& fusion, const std::vector<QGate>& run, size_t seed, int step, std::vector<size_t>& list)
{
    std::vector<size_t> open = run[seed].qubits();
    for (long long j = static_cast<long long>(seed) + step; j >= 0 && j < static_cast<long long>(run.size());
         j += step) {
        const QGate& gate = run[static_cast<size_t>(j)];
        if (!gate.control_qubits().empty())
            return;
        if (!fusion.exclude_escaped_qubits(open, gate))
            list.push_back(static_cast<size_t>(j));
        else if (open.empty())
            return;
    }
}

// Seeds are tried from the last gate to the first. Each uncontrolled gate of exactly width qubits
// gathers at least one neighbour, and the group is fused by generate_operation1. The run is then
// rebuilt with the fused gate at the seed's place and the other members removed, which costs a
// full copy per block.
void few_bit_gate_fusion(OCircuitFusion& fusion, std::vector<QGate>& run, size_t width, std::vector<size_t>& qubits)
{
    for (long long i = static_cast<long long>(run.size()) - 1; i >= 0; --i) {
        const size_t seed = static_cast<size_t>(i);
        if (!run[seed].control_qubits().empty() || run[seed].qubits().size() != width)
            continue;
        std::vector<size_t> list = {seed};
        scan_run(fusion, run, seed, +1, list);
        scan_run(fusion, run, seed, -1, list);
        if (list.size() < 2)
            continue;
        std::sort(list.begin(), list.end());
        std::vector<QGate> block;
        for (size_t x : list)
            block.push_back(run[x]);
        QGate fused = fusion.generate_operation1(block, qubits);
        std::vector<QGate> rest;
        size_t position = 0;
        size_t next = 0;
        for (size_t x = 0; x < run.size(); ++x) {
            if (next < list.size() && list[next] == x) {
                ++next;
                if (x == seed) {
                    position = rest.size();
                    rest.push_back(fused);
                }
                continue;
            }
            rest.push_back(std::move(run[x]));
        }
        run = std::move(rest);
        // Resumes just before the fused gate. For seed 4 with list {2, 4} in a run of five, the
        // rest is r0, r1, r3, fused, position is 3, and the next seed tried is r3 at index 2.
        i = static_cast<long long>(position);
    }
}

// A positive cost_cache entry (index w - 1) overrides the table for widths 1 to 64. The default
// for widths of 5 and more is factor^(w - 2); with 1.8 and w = 5 that is 1.8^3 ≈ 5.83.
double width_cost(const OCircuitFusion& fusion, size_t w)
{
    if (w >= 1 && w <= 64 && fusion.cost_cache[w - 1] > 0)
        return fusion.cost_cache[w - 1];
    switch (w) {
    case 0:
    case 1:
    case 2:
        return 1.0;
    case 3:
        return 1.1;
    case 4:
        return 3.0;
    default:
        return std::pow(fusion.distance_factor, static_cast<double>(w) - 2.0);
    }
}

// Dynamic programming over prefixes: cost[m] is the cheapest cover of gates 0..m, starting from
// each gate alone at factor apiece. A block j..m costs width_cost of its qubits plus cost[j - 1].
// Because j falls and the test is <=, ties pick the earlier start and the longer block. With
// factor 1.8 and two gates on the same two qubits, cost[1] drops from 3.6 to 1.0.
bool aggreate(OCircuitFusion& fusion, std::vector<QGate>& gates, std::vector<size_t>& qubits)
{
    const size_t n = gates.size();
    if (n < 2)
        return false;
    const double factor = fusion.distance_factor;
    std::vector<double> cost(n);
    std::vector<size_t> split(n);
    cost[0] = factor;
    split[0] = 0;
    bool changed = false;
    std::vector<size_t> block_qubits;
    for (size_t m = 1; m < n; ++m) {
        cost[m] = cost[m - 1] + factor;
        split[m] = m;
        block_qubits.clear();
        fusion.add_optimize_qubits(block_qubits, gates[m]);
        for (size_t j = m; j-- > 0;) {
            fusion.add_optimize_qubits(block_qubits, gates[j]);
            if (block_qubits.size() > kMaxBlockWidth)
                break;
            const double d = width_cost(fusion, block_qubits.size()) + (j > 0 ? cost[j - 1] : 0.0);
            if (d <= cost[m]) {
                cost[m] = d;
                split[m] = j;
                changed = true;
            }
        }
    }
    // changed is set only when some block of two or more gates won, so returns false for n < 2 or
    // when every gate stays alone.
    if (!changed)
        return false;
    std::vector<QGate> result = gates;
    // Rebuilds from the end: each segment runs from split[last] to last, and only segments of more
    // than one gate are passed to append_fusion_gate.
    for (size_t x = n; x > 0;) {
        const size_t last = x - 1;
        const size_t first = split[last];
        if (first != last) {
            std::vector<size_t> indices;
            for (size_t i = first; i <= last; ++i)
                indices.push_back(i);
            fusion.append_fusion_gate(result, static_cast<int>(last), indices, qubits);
        }
        x = first;
    }
    gates = std::move(result);
    return true;
}

// Removes GATE_NOP gates. The fusion stages use this both before and after fusing a run.
void drop_nop_gates(std::vector<QGate>& gates)
{
    gates.erase(std::remove_if(gates.begin(), gates.end(), [](const QGate& g) { return g.gate_type() == GATE_NOP; }),
                gates.end());
}

void fuse_program(OCircuitFusion& fusion, QProg& prog)
{
    // Empty programs and conditional or loop programs given as the whole input are left unchanged.
    if (prog.ops.empty() || prog.kind == QIF_PROG || prog.kind == QWHILE_PROG)
        return;
    std::vector<fusion_detail::GateRun> runs = fusion_detail::split_at_fences(prog);
    const size_t n = prog.qubits_num();
    std::vector<size_t> qubits = prog.qubits();
    std::sort(qubits.begin(), qubits.end());
    for (auto& run : runs) {
        drop_nop_gates(run.gates);
        // n counts the qubits of the whole program, so one wide program turns off the local stage
        // for all its runs. Width 1 seeds go before width 2 seeds.
        if (n < kLocalStageLimit) {
            few_bit_gate_fusion(fusion, run.gates, 1, qubits);
            few_bit_gate_fusion(fusion, run.gates, 2, qubits);
        }
        aggreate(fusion, run.gates, qubits);
        drop_nop_gates(run.gates);
    }
    prog.clear();
    fusion_detail::append_runs(prog, runs);
}

} // namespace plain

// A factor of 1.8 and every cost_cache entry at -1, so width_cost always falls back to its table.
OCircuitFusion library_settings()
{
    OCircuitFusion f;
    f.distance_factor = 1.8;
    std::fill(std::begin(f.cost_cache), std::end(f.cost_cache), -1.0);
    return f;
}

/// Kind, qubits, parameters and dagger flag, and for an ORACLE gate (whose
/// matrix is not among its parameters) the matrix entry by entry: equal only
/// when the gates are the same bit for bit.
void expect_same_gate(const QGate& got, const QGate& want, const std::string& where)
{
    // describe covers kind, qubits, parameters and dagger flag. ORACLE matrices are then compared
    // entry by entry with exact equality and no tolerance.
    ASSERT_EQ(describe(got), describe(want)) << where;
    if (got.gate_type() != ORACLE)
        return;
    const Eigen::MatrixXcd a = got.matrix(false);
    const Eigen::MatrixXcd b = want.matrix(false);
    ASSERT_EQ(a.rows(), b.rows()) << where;
    ASSERT_EQ(a.cols(), b.cols()) << where;
    for (Eigen::Index r = 0; r < a.rows(); ++r)
        for (Eigen::Index c = 0; c < a.cols(); ++c)
            ASSERT_EQ(a(r, c), b(r, c)) << where << " entry " << r << "," << c;
}

void expect_same_gates(const std::vector<QGate>& got, const std::vector<QGate>& want, const std::string& where)
{
    ASSERT_EQ(got.size(), want.size()) << where;
    for (size_t i = 0; i < got.size(); ++i)
        expect_same_gate(got[i], want[i], where + " gate " + std::to_string(i));
}

void expect_same_program(const QProg& got, const QProg& want, const std::string& where)
{
    ASSERT_EQ(got.ops.size(), want.ops.size()) << where;
    for (size_t i = 0; i < got.ops.size(); ++i) {
        const std::string at = where + " element " + std::to_string(i);
        const auto* gate = std::get_if<QGate>(&got.ops[i]);
        const auto* want_gate = std::get_if<QGate>(&want.ops[i]);
        const auto* measure = std::get_if<QMeasure>(&got.ops[i]);
        const auto* want_measure = std::get_if<QMeasure>(&want.ops[i]);
        // Fusion leaves gates and measurements only.
        ASSERT_TRUE((gate != nullptr && want_gate != nullptr) || (measure != nullptr && want_measure != nullptr)) << at;
        if (gate != nullptr) {
            expect_same_gate(*gate, *want_gate, at);
        } else {
            EXPECT_EQ(measure->qubit, want_measure->qubit) << at;
            EXPECT_EQ(measure->cbit.cbit_index, want_measure->cbit.cbit_index) << at;
        }
    }
}

/// A random circuit on n qubits, sometimes holding a nested circuit that is
/// daggered, controlled by a qubit it does not use, or both. Runs on a few
/// qubits are favoured so that blocks grow long.
QCircuit random_circuit(std::mt19937_64& rng, size_t n, size_t count)
{
    QCircuit c;
    for (size_t i = 0; i < count; ++i) {
        // Shape 0 (one in eight), only when n >= 3, gives a nested circuit. Shapes 1 to 3 give a
        // small gate on at most three qubits, and the rest give a gate on any of the n qubits.
        const unsigned shape = static_cast<unsigned>(rng() % 8);
        if (shape == 0 && n >= 3) {
            QCircuit inner;
            const size_t inner_count = 2 + rng() % 6;
            // The last qubit is kept free for the control.
            for (size_t k = 0; k < inner_count; ++k)
                inner << random_small_gate(rng, n - 1);
            if (rng() % 2 == 0)
                inner.dagger_in_place();
            if (rng() % 2 == 0)
                inner.control_in_place({n - 1});
            c << inner;
        } else if (shape <= 3) {
            c << random_small_gate(rng, std::min<size_t>(n, 3));
        } else {
            c << random_gate(rng, n);
        }
    }
    // One circuit in four is daggered as a whole.
    if (rng() % 4 == 0)
        c.dagger_in_place();
    return c;
}

/// A random program: circuits as above, loose gates, barriers and measurements.
QProg random_program(std::mt19937_64& rng, size_t n, size_t count)
{
    QProg prog;
    for (size_t i = 0; i < count; ++i) {
        // Out of ten: one measurement into one of four classical bits, one barrier over one to
        // three qubits, two random circuits and six loose gates.
        switch (rng() % 10) {
        case 0:
            prog << QMeasure(rng() % n, CBit(rng() % 4));
            break;
        case 1: {
            const auto qs = pick_qubits(rng, n, 1 + rng() % std::min<size_t>(n, 3));
            prog << gates::BARRIER(qs);
            break;
        }
        case 2:
        case 3:
            prog << random_circuit(rng, n, 2 + rng() % 8);
            break;
        default:
            prog << random_gate(rng, n);
        }
    }
    return prog;
}

/// Fewer cases under the sanitizers, where each costs many times more.
size_t case_count(size_t release)
{
    // Sanitized builds run a tenth of the cases.
    return kSanitizedBuild ? release / 10 : release;
}

TEST(FusionReference, CircuitsFuseAsThePlainScansDid)
{
    std::mt19937_64 rng(20261213);
    for (size_t t = 0; t < case_count(1500); ++t) {
        // Qubit counts cycle through 3 to 20, so the counts both below and above the local-stage
        // limit of 18 are covered.
        const size_t n = 3 + t % 18;
        const QCircuit source = random_circuit(rng, n, 5 + rng() % 60);
        QCircuit got = source;
        got.fusion();
        // The reference runs on a program copy and is turned back into a circuit, so both sides
        // are compared as gate lists.
        QProg want(source);
        OCircuitFusion fusion = library_settings();
        plain::fuse_program(fusion, want);
        const std::string where = "circuit " + std::to_string(t) + " on " + std::to_string(n) + " qubits";
        expect_same_gates(got.gate_operations(false), want.to_circuit().gate_operations(false), where);
        // Stops at the first fatal mismatch instead of reporting every later case.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(FusionReference, ProgramsWithMeasurementsAndBarriersFuseAsThePlainScansDid)
{
    std::mt19937_64 rng(77);
    for (size_t t = 0; t < case_count(1000); ++t) {
        const size_t n = 3 + t % 18;
        const QProg source = random_program(rng, n, 5 + rng() % 40);
        QProg got = source;
        got.fusion();
        QProg want = source;
        OCircuitFusion fusion = library_settings();
        plain::fuse_program(fusion, want);
        expect_same_program(got, want, "program " + std::to_string(t) + " on " + std::to_string(n) + " qubits");
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

/// The partition alone under other settings: factors below and above one, and
/// preset costs, equal ones among them, so that many splits tie.
TEST(FusionReference, PartitionUnderOtherCostsMatchesThePlainScan)
{
    std::mt19937_64 rng(5);
    const std::vector<double> factors = {1.8, 1.0, 0.5, 2.5, 1.1};
    for (size_t t = 0; t < case_count(600); ++t) {
        OCircuitFusion settings;
        // Factors cycle through five values, and t % 4 picks the cost preset: 0 keeps the table, 1
        // sets widths 1 to 6 to 1.0, 2 sets a random subset to multiples of 0.25 up to 3.0, and 3
        // falls 3.0, 2.6, ..., 1.0.
        settings.distance_factor = factors[t % factors.size()];
        std::fill(std::begin(settings.cost_cache), std::end(settings.cost_cache), -1.0);
        switch (t % 4) {
        case 1:
            for (size_t w = 0; w < 6; ++w)
                settings.cost_cache[w] = 1.0;
            break;
        case 2:
            for (size_t w = 0; w < 6; ++w)
                if (rng() % 2 == 0)
                    settings.cost_cache[w] = 0.25 * static_cast<double>(1 + rng() % 12);
            break;
        case 3:
            // Costs that fall with the width.
            for (size_t w = 0; w < 6; ++w)
                settings.cost_cache[w] = 3.0 - 0.4 * static_cast<double>(w);
            break;
        default:
            break;
        }
        const size_t n = 3 + t % 10;
        std::vector<QGate> gates;
        const size_t count = 2 + rng() % 120;
        for (size_t i = 0; i < count; ++i)
            gates.push_back(rng() % 3 == 0 ? random_gate(rng, n) : random_small_gate(rng, std::min<size_t>(n, 4)));
        std::vector<size_t> qubits(n);
        for (size_t q = 0; q < n; ++q)
            qubits[q] = q;
        std::vector<QGate> got = gates;
        std::vector<QGate> want = gates;
        OCircuitFusion fusion = settings;
        OCircuitFusion reference = settings;
        std::vector<size_t> got_qubits = qubits;
        std::vector<size_t> want_qubits = qubits;
        const std::string where = "partition " + std::to_string(t);
        // Both the returned flag and the resulting gates must match the reference.
        EXPECT_EQ(fusion.aggreate(got, got_qubits), plain::aggreate(reference, want, want_qubits)) << where;
        expect_same_gates(got, want, where);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

/// Long runs on few qubits: every block start reaches back to the first gate,
/// and one-qubit chains are long, so the local stage absorbs far-off gates.
TEST(FusionReference, LongRunsOnFewQubitsFuseAsThePlainScansDid)
{
    std::mt19937_64 rng(11);
    for (size_t t = 0; t < case_count(20); ++t) {
        // Twenty runs of 400 gates on 3 to 5 qubits, with three gates in four small.
        const size_t n = 3 + t % 3;
        QCircuit source;
        for (size_t i = 0; i < 400; ++i)
            source << (rng() % 4 == 0 ? random_gate(rng, n) : random_small_gate(rng, n));
        QCircuit got = source;
        got.fusion();
        QProg want(source);
        OCircuitFusion fusion = library_settings();
        plain::fuse_program(fusion, want);
        expect_same_gates(got.gate_operations(false), want.to_circuit().gate_operations(false),
                          "long run " + std::to_string(t));
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace fusion_reference
} // namespace Korvex3::testing
