/*
 * Checks OCircuitFusion and the fusion() entry points of programs and circuits: the width-based
 * cost used to choose blocks, the open-qubit bookkeeping, aggregation of a gate run into blocks,
 * and whole-program fusion. Most tests run the fused gate list and the original on random states
 * through the FusionTestUtil.h reference and require each block to span at most five qubits and
 * the list not to grow. Other tests pin down which non-gate elements act as fences, that loop
 * programs are kept as they are, and that a thrown fusion leaves its input unchanged.
 */
#include "Core/QuantumCircuit/Fusion/OCircuitFusion.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "FusionTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace Korvex3::testing {
namespace {

namespace g = Korvex3::gates;

// distance_factor is set to 1.8 and every cost_cache entry to -1.0; the cost test shows that
// setting an entry to 0.25 replaces the computed cost for that width, so these -1 entries let the
// computed costs apply.
OCircuitFusion library_fusion()
{
    OCircuitFusion f;
    f.distance_factor = 1.8;
    std::fill(std::begin(f.cost_cache), std::end(f.cost_cache), -1.0);
    return f;
}

QProg program_of(const std::vector<QGate>& gates)
{
    QProg prog;
    for (const auto& gate : gates)
        prog << gate;
    return prog;
}

Eigen::Matrix2cd h_matrix()
{
    Eigen::Matrix2cd h;
    h << 1, 1, 1, -1;
    return h / std::sqrt(2.0);
}

// Equivalence is checked on two start states seeded seed*5 and seed*5+1, so a difference that one
// state happens to hide is less likely to pass.
void expect_fused_program(const std::vector<QGate>& original, const QProg& fused, size_t n, unsigned seed)
{
    const std::vector<QGate> result = gates_of(fused);
    for (const auto& gate : result)
        EXPECT_LE(gate.qubits_num(), 5u);
    EXPECT_LE(result.size(), original.size());
    for (unsigned k = 0; k < 2; ++k) {
        const State start = random_state(n, seed * 5 + k);
        expect_same_state(run_gates(start, result), run_gates(start, original));
    }
}

TEST(OCircuitFusionTest, DistanceCostFollowsTheWidthTable)
{
    const std::vector<QGate> chain = {g::H(0),       g::CNOT(0, 1), g::CNOT(1, 2),
                                      g::CNOT(2, 3), g::CNOT(3, 4), g::CNOT(4, 5)};
    // Gates 0..w-1 of the chain touch exactly qubits 0..w-1, so the range for width w spans w
    // qubits; widths 5 and 6 give 5.832 = 1.8^3 and 10.4976 = 1.8^4.
    const double expected[] = {1.0, 1.0, 1.1, 3.0, 5.832, 10.4976};
    OCircuitFusion f = library_fusion();
    for (int width = 1; width <= 6; ++width)
        EXPECT_NEAR(f.distance_cost(chain, 0, width - 1), expected[width - 1], 1e-12) << "width " << width;
    EXPECT_DOUBLE_EQ(f.distance_cost(chain, 3, 2), 1.8);
    // Overriding the entry at index 2 changes only the three-qubit range's cost; the four-qubit
    // range still gives 3.0.
    f.cost_cache[2] = 0.25;
    EXPECT_DOUBLE_EQ(f.distance_cost(chain, 0, 2), 0.25);
    EXPECT_DOUBLE_EQ(f.distance_cost(chain, 0, 3), 3.0);
}

TEST(OCircuitFusionTest, OpenQubitTest)
{
    const OCircuitFusion f = library_fusion();
    struct Case {
        const char* what;
        std::vector<size_t> open;
        QGate gate;
        bool result;
        std::vector<size_t> after;
    };
    // A gate partly outside the open set removes its qubits from it, a gate wholly outside or an
    // empty set leaves it as is, and the only false result is CNOT(1, 0) lying wholly inside {0,
    // 1}, while an X with a control on the same two qubits returns true.
    const Case cases[] = {
        {"controlled gate", {0, 1}, QGate(GateType::X, {0}, {1}, {}), true, {0, 1}},
        {"gate inside", {0, 1}, g::CNOT(1, 0), false, {0, 1}},
        {"gate partly outside", {0, 1}, g::CNOT(1, 2), true, {0}},
        {"gate outside", {0, 1}, g::H(3), true, {0, 1}},
        {"empty set", {}, g::H(0), true, {}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> open = c.open;
        EXPECT_EQ(f.exclude_escaped_qubits(open, c.gate), c.result) << c.what;
        EXPECT_EQ(open, c.after) << c.what;
    }
}

TEST(OCircuitFusionTest, AggregateLeavesShortListsAlone)
{
    OCircuitFusion f = library_fusion();
    std::vector<size_t> qubits = {0, 1};
    std::vector<QGate> none;
    // With zero or one gate there is nothing to group, so aggreate reports false and the single
    // gate stays in place unchanged.
    EXPECT_FALSE(f.aggreate(none, qubits));
    std::vector<QGate> one = {g::H(1)};
    EXPECT_FALSE(f.aggreate(one, qubits));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].gate_type(), GateType::H);
}

TEST(OCircuitFusionTest, AggregatePrefersTwoNarrowBlocksToOneOfWidthFive)
{
    // One block on qubits 0..4 costs 5.832; two blocks of three qubits 2.2.
    OCircuitFusion f = library_fusion();
    std::vector<size_t> qubits = {0, 1, 2, 3, 4};
    const std::vector<QGate> original = {g::CNOT(0, 1), g::CNOT(1, 2), g::CNOT(2, 3), g::CNOT(3, 4)};
    std::vector<QGate> gates = original;
    // The list keeps all four slots: each fused pair lands in the slot of its second gate and the
    // absorbed slot becomes GATE_NOP, so slot 1 covers {0,1,2} and slot 3 covers {2,3,4}.
    EXPECT_TRUE(f.aggreate(gates, qubits));
    ASSERT_EQ(gates.size(), 4u);
    EXPECT_EQ(gates[0].gate_type(), GATE_NOP);
    EXPECT_EQ(gates[1].target_qubits(), (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(gates[2].gate_type(), GATE_NOP);
    EXPECT_EQ(gates[3].target_qubits(), (std::vector<size_t>{2, 3, 4}));
    const State start = random_state(5, 12);
    expect_same_state(run_gates(start, {gates[1], gates[3]}), run_gates(start, original));
}

TEST(OCircuitFusionTest, OneQubitRunBecomesU4InApplicationOrder)
{
    QProg prog = program_of({g::H(0), g::X(0)});
    prog.fusion();
    const std::vector<QGate> result = gates_of(prog);
    ASSERT_EQ(result.size(), 1u);
    // H acts first, so the U4 must equal X·H, the later gate multiplied on the left.
    EXPECT_EQ(result[0].gate_type(), GateType::U4);
    EXPECT_EQ(result[0].target_qubits(), (std::vector<size_t>{0}));
    Eigen::Matrix2cd x;
    x << 0, 1, 1, 0;
    EXPECT_TRUE(result[0].matrix(true).isApprox(x * h_matrix(), 1e-12));
}

TEST(OCircuitFusionTest, TwoQubitSeedAbsorbsTheOneQubitGateBeforeIt)
{
    QProg prog = program_of({g::H(0), g::CNOT(0, 1)});
    prog.fusion();
    const std::vector<QGate> result = gates_of(prog);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].gate_type(), GateType::ORACLE);
    EXPECT_EQ(result[0].target_qubits(), (std::vector<size_t>{0, 1}));
    // Qubit 0 is bit 0: H on bit 0, then CNOT controlled by bit 0.
    Eigen::Matrix4cd cnot = Eigen::Matrix4cd::Zero();
    // With qubit 0 as control on the low bit, indices 1 and 3 swap while 0 and 2 stay.
    cnot(0, 0) = cnot(2, 2) = cnot(3, 1) = cnot(1, 3) = 1;
    Eigen::Matrix4cd h_low = Eigen::Matrix4cd::Zero();
    h_low.block<2, 2>(0, 0) = h_matrix();
    h_low.block<2, 2>(2, 2) = h_matrix();
    // Rows/columns 0,1 are bit 1 = 0; as a block-diagonal matrix h_low is I (x) H.
    EXPECT_TRUE(result[0].matrix(true).isApprox(cnot * h_low, 1e-12));
}

TEST(OCircuitFusionTest, LocalSeedLooksPastGatesOnOtherQubits)
{
    // Neither H(2) shares a qubit with CNOT(0, 1), yet all three end in one block on {0,1,2}, so
    // seeding scans past gates on other qubits in both directions.
    const std::vector<QGate> original = {g::H(2), g::CNOT(0, 1), g::H(2)};
    QProg prog = program_of(original);
    prog.fusion();
    const std::vector<QGate> result = gates_of(prog);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].gate_type(), GateType::ORACLE);
    EXPECT_EQ(result[0].target_qubits(), (std::vector<size_t>{0, 1, 2}));
    expect_fused_program(original, prog, 3, 1);
}

TEST(OCircuitFusionTest, AlternatingChainOnTwoQubitsEndsAsOneOracle)
{
    std::vector<QGate> original;
    // Each round puts RX on qubit i%2, a CNOT whose direction alternates, and T on the other
    // qubit; all eighteen gates touch only qubits 0 and 1 and must collapse into one two-qubit
    // oracle.
    for (int i = 0; i < 6; ++i) {
        original.push_back(g::RX(static_cast<size_t>(i % 2), 0.1 * i));
        original.push_back(i % 2 ? g::CNOT(1, 0) : g::CNOT(0, 1));
        original.push_back(g::T(static_cast<size_t>((i + 1) % 2)));
    }
    QProg prog = program_of(original);
    prog.fusion();
    const std::vector<QGate> result = gates_of(prog);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].gate_type(), GateType::ORACLE);
    EXPECT_EQ(result[0].target_qubits(), (std::vector<size_t>{0, 1}));
    expect_fused_program(original, prog, 2, 2);
}

TEST(OCircuitFusionTest, LocalStageOnlyBelowEighteenQubits)
{
    // The two H gates on qubit 0 are too far apart for one global block; only
    // the local stage brings them together.
    auto build = [](size_t far_qubit) {
        return std::vector<QGate>{g::H(0),       g::CNOT(1, 2), g::CNOT(2, 3), g::CNOT(3, 4),
                                  g::CNOT(4, 5), g::CNOT(5, 6), g::H(0),       g::X(far_qubit)};
    };
    auto gates_on_qubit_0 = [](const QProg& prog) {
        size_t count = 0;
        for (const auto& gate : gates_of(prog)) {
            auto qs = gate.qubits();
            count += std::count(qs.begin(), qs.end(), size_t{0}) > 0 ? 1 : 0;
        }
        return count;
    };
    // X on qubit 16 makes 17 qubits in use and the local stage joins both H(0) into one gate; X on
    // qubit 17 makes 18 and leaves them apart.
    QProg small = program_of(build(16));
    small.fusion();
    EXPECT_EQ(gates_on_qubit_0(small), 1u);
    QProg large = program_of(build(17));
    large.fusion();
    EXPECT_EQ(gates_on_qubit_0(large), 2u);
}

TEST(OCircuitFusionTest, RandomProgramsKeepTheirUnitary)
{
    // Wide blocks must occur, or the accumulation of gates on three or more
    // qubits goes unchecked.
    size_t wide_blocks = 0;
    unsigned seed = 100;
    // Ten gates per qubit with a fresh seed per repeat; each list is fused once through
    // prog.fusion() and once through multi_bit_gate_fusion alone, and both results must reproduce
    // the original.
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
            SCOPED_TRACE("qubits " + std::to_string(n) + " seed " + std::to_string(seed));
            std::mt19937_64 rng(seed);
            std::vector<QGate> original;
            for (size_t i = 0; i < 10 * n; ++i)
                original.push_back(random_gate(rng, n));
            QProg prog = program_of(original);
            prog.fusion();
            expect_fused_program(original, prog, n, seed);
            for (const auto& gate : gates_of(prog))
                if (gate.gate_type() == GateType::ORACLE && gate.qubits_num() >= 3)
                    ++wide_blocks;

            QProg global = program_of(original);
            OCircuitFusion f = library_fusion();
            f.multi_bit_gate_fusion(global);
            expect_fused_program(original, global, n, seed);
        }
    }
    EXPECT_GT(wide_blocks, 0u);
}

TEST(OCircuitFusionTest, GatesWiderThanFiveQubitsPassThrough)
{
    // This X spans six qubits, above the five-qubit limit, so it must come out unchanged while the
    // H pairs before and after it each become one gate, three in all.
    const QGate wide = QGate(GateType::X, {0}, {1, 2, 3, 4, 5}, {});
    const std::vector<QGate> original = {g::H(0), g::H(1), wide, g::H(0), g::H(1)};
    QProg prog = program_of(original);
    prog.fusion();
    const std::vector<QGate> result = gates_of(prog);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(describe(result[1]), describe(wide));
    const State start = random_state(6, 6);
    expect_same_state(run_gates(start, result), run_gates(start, original));
}

TEST(OCircuitFusionTest, CircuitDaggersAndControlsAreAppliedBeforeFusion)
{
    std::mt19937_64 rng(7);
    QCircuit inner;
    for (int i = 0; i < 8; ++i)
        inner << random_small_gate(rng, 3);
    QCircuit circuit;
    circuit << g::H(0) << inner.dagger() << g::CNOT(1, 2);
    // The reference list is taken before fusion with the inner dagger, the outer dagger and
    // control qubit 3 already in effect, so the fused gates must carry all three transforms;
    // afterwards each element must be alternative 0, a gate.
    circuit.dagger_in_place();
    circuit.control_in_place({3});
    const std::vector<QGate> original = circuit.gate_operations(false);
    circuit.fusion();
    QProg as_program(circuit);
    expect_fused_program(original, as_program.flatten(), 4, 3);
    for (const auto& op : circuit.ops)
        EXPECT_EQ(op.index(), 0u);
}

TEST(OCircuitFusionTest, EmptyProgramsAndCircuitsStayEmpty)
{
    QProg prog;
    prog.fusion();
    EXPECT_TRUE(prog.ops.empty());
    OCircuitFusion f = library_fusion();
    // Running multi_bit_gate_fusion directly on the empty program must also leave it empty.
    f.multi_bit_gate_fusion(prog);
    EXPECT_TRUE(prog.ops.empty());
    QCircuit circuit;
    circuit.fusion();
    EXPECT_TRUE(circuit.gate_operations(false).empty());
}

TEST(OCircuitFusionTest, FencesStayInPlaceWithTheirBodiesUntouched)
{
    QCircuit body;
    body << g::H(0) << g::H(0);
    QProg branch;
    branch << body;
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({1}));
    loop << branch;
    QGate controlled_h = QGate(GateType::H, {2}, {1}, {});
    // Overwriting the type to CONTROLLED_H makes this gate act as a fence that stays in place, as
    // the kinds check below requires.
    controlled_h.set_gate_type(CONTROLLED_H);

    QProg prog;
    prog << g::H(0) << g::X(0) << QMeasure(0, CBit(0)) << g::H(0) << g::H(0) << Karus({1}, KarusMatrices{FlatMatrix{1, 0, 0, 1}})
         << g::S(1) << g::S(1) << g::BARRIER({1}) << g::T(1) << g::T(1) << loop << g::Y(2) << g::Y(2)
         << QGate(GateType::P1, {2}, {}) << g::Z(2) << controlled_h << QGate(GateType::P00, {0, 1}, {})
         << g::CNOT(0, 1) << g::CNOT(0, 1);
    // Measure, Karus, barrier, loop, P1, CONTROLLED_H and P00 each split the gate list, so each
    // gate pair between them fuses to one gate and Z(2), fenced on both sides, stays alone; the
    // expected kinds list records that order.
    prog.fusion();

    std::vector<size_t> kinds;
    for (const auto& op : prog.ops)
        kinds.push_back(op.index());
    ASSERT_EQ(kinds, (std::vector<size_t>{0, 3, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::get<3>(prog.ops[1]).get_qubit(), 0u);
    EXPECT_EQ(std::get<2>(prog.ops[3]).qubits(), (std::vector<size_t>{1}));
    EXPECT_EQ(describe(std::get<0>(prog.ops[5])), describe(g::BARRIER({1})));
    const QProg& kept = std::get<4>(prog.ops[7]);
    EXPECT_EQ(kept.kind, QWHILE_PROG);
    EXPECT_EQ(kept.name, loop.name);
    ASSERT_EQ(kept.ops.size(), 1u);
    const QProg& kept_body = std::get<4>(kept.ops[0]);
    ASSERT_EQ(kept_body.ops.size(), 1u);
    EXPECT_EQ(kept_body.ops[0].index(), 1u) << "the loop body's circuit must stay whole";
    EXPECT_EQ(describe(kept_body.gate_operations(false)), describe(branch.gate_operations(false)));
    EXPECT_EQ(std::get<0>(prog.ops[9]).gate_type(), GateType::P1);
    EXPECT_EQ(std::get<0>(prog.ops[11]).gate_type(), CONTROLLED_H);
    EXPECT_EQ(std::get<0>(prog.ops[12]).gate_type(), GateType::P00);

    const State start = random_state(3, 4);
    // Each fused slot is checked by running its one gate against the gates it replaced on the same
    // three-qubit state.
    auto expect_run = [&](size_t index, const std::vector<QGate>& original) {
        expect_same_state(run_gates(start, {std::get<0>(prog.ops[index])}), run_gates(start, original));
    };
    expect_run(0, {g::H(0), g::X(0)});
    expect_run(2, {g::H(0), g::H(0)});
    expect_run(4, {g::S(1), g::S(1)});
    expect_run(6, {g::T(1), g::T(1)});
    expect_run(8, {g::Y(2), g::Y(2)});
    expect_run(10, {g::Z(2)});
    expect_run(13, {g::CNOT(0, 1), g::CNOT(0, 1)});
}

TEST(OCircuitFusionTest, ALoopProgramIsLeftAsItIs)
{
    QProg body;
    body << g::H(0) << g::H(0);
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    loop << body;
    const std::string name = loop.name;
    // Fusing the loop itself must keep its kind, its name and the gates of its body.
    loop.fusion();
    EXPECT_EQ(loop.kind, QWHILE_PROG);
    EXPECT_EQ(loop.name, name);
    EXPECT_EQ(describe(loop.gate_operations(false)), describe(body.gate_operations(false)));
}

TEST(OCircuitFusionTest, FailedFusionLeavesTheProgramAsItWas)
{
    // A measure pseudo-gate has no matrix: the run that absorbs it fails.
    QProg prog;
    prog << g::H(0) << g::X(0) << g::CNOT(0, 1) << QGate(GateType::Measure, {1}, {}) << g::H(1) << g::H(1);
    // The copy taken before the throw is compared afterwards by name, element count and gate
    // descriptions.
    const QProg before = prog;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(prog.fusion(), std::runtime_error);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(prog.name, before.name);
    ASSERT_EQ(prog.ops.size(), before.ops.size());
    EXPECT_EQ(describe(prog.gate_operations(false)), describe(before.gate_operations(false)));

    QCircuit circuit;
    // The circuit case checks the same rollback: name and gate list must match what was built.
    circuit << g::H(0) << g::H(0) << QGate(GateType::Measure, {0}, {});
    const std::string circuit_name = circuit.name;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(circuit.fusion(), std::runtime_error);
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(circuit.name, circuit_name);
    EXPECT_EQ(describe(circuit.gate_operations(false)),
              describe(std::vector<QGate>{g::H(0), g::H(0), QGate(GateType::Measure, {0}, {})}));
}

TEST(OCircuitFusionTest, AppendFusionGateFillsTheKeySlot)
{
    OCircuitFusion f = library_fusion();
    std::vector<QGate> gates = {g::H(0), g::CZ(0, 2), g::X(2), g::Y(1)};
    const std::vector<QGate> original = gates;
    std::vector<size_t> qubits = {0, 1, 2};
    std::vector<size_t> indices = {2, 0, 1};
    // indices {2, 0, 1} pick H, CZ and X; the block lands in slot 2, slots 0 and 1 become
    // GATE_NOP, Y(1) stays, and the oracle's targets are only {0, 2}, the qubits its gates touch,
    // though qubit 1 is in the passed list.
    f.append_fusion_gate(gates, 2, indices, qubits);
    ASSERT_EQ(gates.size(), 4u);
    EXPECT_EQ(gates[0].gate_type(), GATE_NOP);
    EXPECT_EQ(gates[1].gate_type(), GATE_NOP);
    EXPECT_EQ(gates[2].gate_type(), GateType::ORACLE);
    EXPECT_EQ(gates[2].target_qubits(), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(gates[3].gate_type(), GateType::Y);
    const State start = random_state(3, 8);
    expect_same_state(run_gates(start, {gates[2], gates[3]}), run_gates(start, original));
}

} // namespace
} // namespace Korvex3::testing
