/*
 * Tests QProg::collect_nq_blocks, which turns a program into blocks of fused gates and keeps
 * non-gate elements and some special gates where they stand. Helpers from FusionTestUtil and
 * TestHelpers build random gates and states and simulate gate lists, and the tests compare block
 * results against the source gates. The tests check the block shape, the width limit, where fences
 * stay, the source program left unchanged, and the refusal of gates on more than two qubits. They
 * also test two helpers: generate_operation_oracle, which fuses a block into one ORACLE, and
 * get_circuit_state, which runs gates through a map from qubit to bit. Both must check their
 * layouts before touching any state.
 */
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QProg.h"
#include "FusionTestUtil.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

namespace Korvex3::testing {
namespace {

namespace g = Korvex3::gates;

/// Checks the result of collecting a program that holds gates only: every
/// element is a U4 or ORACLE gate within the width limit, and the unitary is kept.
void expect_blocks_keep_unitary(const std::vector<QGate>& gates, size_t n, int limit, unsigned seed)
{
    QProg prog;
    for (const auto& g : gates)
        prog << g;
    const QProg result = prog.collect_nq_blocks(limit);
    const std::vector<QGate> blocks = gates_of(result);
    // A limit below 2 still allows two-qubit blocks, because a two-qubit gate cannot be split.
    // Limits 1 and 0 both give a maximum width of 2.
    const size_t max_width = static_cast<size_t>(std::max(limit, 2));
    for (const auto& b : blocks) {
        EXPECT_TRUE(b.gate_type() == GateType::U4 || b.gate_type() == GateType::ORACLE) << b.name();
        EXPECT_LE(b.qubits_num(), max_width);
        EXPECT_TRUE(b.control_qubits().empty());
        EXPECT_FALSE(b.is_dagger());
        // The single-gate test shows a one-qubit block comes back as U4, so a two-qubit block must
        // be an ORACLE.
        if (b.qubits_num() == 2) {
            EXPECT_EQ(b.gate_type(), GateType::ORACLE);
        }
    }
    // Two starting states per case. With seed 11 they come from seeds 77 and 78, so every case and
    // start gets its own state.
    for (unsigned k = 0; k < 2; ++k) {
        const State start = random_state(n, seed * 7 + k);
        expect_same_state(run_gates(start, blocks), run_gates(start, gates));
    }
}

TEST(BlockCollectionTest, RandomProgramsKeepTheirUnitaryWithinTheWidthLimit)
{
    struct Case {
        size_t qubits;
        int limit;
        size_t gates;
    };
    // Each triple is qubit count, limit and gate count. {5, 1, 25} and {4, 0, 15} exercise the
    // clamp to width 2, and {1, 4, 6} has no two-qubit gates at all.
    const Case cases[] = {{1, 4, 6},  {2, 4, 12}, {3, 2, 20},  {4, 3, 30}, {5, 4, 40},
                          {6, 4, 60}, {6, 2, 40}, {5, 1, 25}, {4, 0, 15}, {7, 4, 80}};
    // The seed goes up once per repeat across all cases, so the 40 runs use seeds 11 through 50.
    // The trace names the seed so a failure can be rerun alone.
    unsigned seed = 11;
    for (const Case& c : cases) {
        for (int repeat = 0; repeat < 4; ++repeat, ++seed) {
            SCOPED_TRACE("qubits " + std::to_string(c.qubits) + " limit " + std::to_string(c.limit) + " seed " +
                         std::to_string(seed));
            std::mt19937_64 rng(seed);
            std::vector<QGate> gates;
            for (size_t i = 0; i < c.gates; ++i)
                gates.push_back(random_small_gate(rng, c.qubits));
            expect_blocks_keep_unitary(gates, c.qubits, c.limit, seed);
        }
    }
}

TEST(BlockCollectionTest, BlocksThatWaitOnEachOtherStillTerminate)
{
    // The greedy joins make two blocks depend on each other here; the result
    // must still come back with the same unitary.
    const std::vector<QGate> gates = {g::CZ(3, 2), g::CZ(7, 4), g::CZ(5, 6), g::CZ(4, 5), g::H(6),
                                      g::CZ(8, 4), g::H(6),     g::CZ(1, 5), g::H(6),     g::CZ(1, 0)};
    // Nine qubits, limit 4, seed 5 for the two random starting states.
    expect_blocks_keep_unitary(gates, 9, 4, 5);
}

TEST(BlockCollectionTest, NeighboursInTheFirstLayerShareABlock)
{
    QProg prog;
    prog << g::H(0) << g::H(1) << g::CNOT(0, 1);
    // All three gates touch only qubits 0 and 1, so one block of width 2 holds them all.
    const std::vector<QGate> blocks = gates_of(prog.collect_nq_blocks(4));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].gate_type(), ORACLE);
    EXPECT_EQ(blocks[0].target_qubits(), (std::vector<size_t>{0, 1}));
    // Qubit 0 is bit 0: CNOT with control bit 0, after H on both bits.
    Eigen::Matrix4cd cnot = Eigen::Matrix4cd::Zero();
    // Index bit 0 is qubit 0. With the control on bit 0, index 1 (bit 0 set, bit 1 clear) and
    // index 3 swap, while 0 and 2 stay fixed.
    cnot(0, 0) = cnot(2, 2) = cnot(3, 1) = cnot(1, 3) = 1;
    Eigen::Matrix2cd h;
    h << 1, 1, 1, -1;
    h /= std::sqrt(2.0);
    Eigen::Matrix4cd hh;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            hh(r, c) = h(r & 1, c & 1) * h(r >> 1, c >> 1);
    // cnot * hh applies the two H gates first and then the CNOT, which is the program order.
    EXPECT_TRUE(blocks[0].matrix(true).isApprox(cnot * hh, 1e-12));
}

TEST(BlockCollectionTest, ChainSplitsWhereTheBlockWouldGrowPastTheLimit)
{
    QProg prog;
    // CNOT(0,1), CNOT(1,2) and CNOT(2,3) fit in four qubits. Adding CNOT(3,4) would need a fifth,
    // so that gate starts a second block on {3, 4}.
    prog << g::CNOT(0, 1) << g::CNOT(1, 2) << g::CNOT(2, 3) << g::CNOT(3, 4);
    const std::vector<QGate> blocks = gates_of(prog.collect_nq_blocks(4));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].target_qubits(), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(blocks[1].target_qubits(), (std::vector<size_t>{3, 4}));
}

TEST(BlockCollectionTest, SingleGatesBecomeTheirOwnBlock)
{
    QProg h_prog;
    h_prog << g::H(2);
    const std::vector<QGate> h_blocks = gates_of(h_prog.collect_nq_blocks(4));
    ASSERT_EQ(h_blocks.size(), 1u);
    // A single one-qubit gate becomes U4, and its matrix equals H's whatever qubit it sits on.
    EXPECT_EQ(h_blocks[0].gate_type(), U4);
    EXPECT_EQ(h_blocks[0].target_qubits(), (std::vector<size_t>{2}));
    EXPECT_TRUE(h_blocks[0].matrix(true).isApprox(g::H(0).matrix(true), 1e-12));

    QProg cnot_prog;
    cnot_prog << g::CNOT(3, 1);
    const std::vector<QGate> c_blocks = gates_of(cnot_prog.collect_nq_blocks(4));
    ASSERT_EQ(c_blocks.size(), 1u);
    EXPECT_EQ(c_blocks[0].gate_type(), ORACLE);
    // The target list is sorted to {1, 3} even though the CNOT names control 3 first, and the
    // matrix still matches CNOT(3,1).
    EXPECT_EQ(c_blocks[0].target_qubits(), (std::vector<size_t>{1, 3}));
    EXPECT_TRUE(c_blocks[0].matrix(true).isApprox(g::CNOT(3, 1).matrix(true), 1e-12));
}

TEST(BlockCollectionTest, FencesStayInPlaceWithTheirBodiesUntouched)
{
    QCircuit body;
    body << g::H(0) << g::CNOT(0, 1);
    QProg branch;
    branch << body << g::X(2);
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), branch);
    qif.finished_branch();
    // An H on target 2 with control 1, retagged as CONTROLLED_H. The expected layout keeps it as
    // its own element.
    QGate controlled_h = QGate(GateType::H, {2}, {1}, {});
    controlled_h.set_gate_type(CONTROLLED_H);

    QProg prog;
    prog << g::H(0) << g::CNOT(0, 1) << QMeasure(0, CBit(0)) << g::H(1) << g::CZ(1, 2)
         << Karus({1}, KarusMatrices{FlatMatrix{1, 0, 0, 1}}) << g::RX(2, 0.3) << g::BARRIER({0, 1, 2}) << g::T(0) << qif << g::S(1)
         << QGate(P0, {2}, {}) << g::Y(2) << controlled_h << QGate(P11, {0, 1}, {}) << g::CNOT(1, 0);
    // A copy taken before the call, used at the end to show the source program is unchanged.
    const QProg before = prog;
    const QProg result = prog.collect_nq_blocks(4);

    // Expected: each gate run becomes blocks, each fence the same element.
    std::vector<size_t> kinds;
    for (const auto& op : result.ops)
        kinds.push_back(op.index());
    // Variant indices: 0 gate, 2 Karus, 3 measurement, 4 program. Blocks sit at 0, 2, 4, 6, 8, 10
    // and 13. BARRIER, P0, CONTROLLED_H and P11 stay as their own gate elements at 5, 9, 11 and
    // 12, between the blocks on either side.
    ASSERT_EQ(kinds, (std::vector<size_t>{0, 3, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(std::get<3>(result.ops[1]).get_qubit(), 0u);
    EXPECT_EQ(std::get<2>(result.ops[3]).qubits(), (std::vector<size_t>{1}));
    EXPECT_EQ(describe(std::get<0>(result.ops[5])), describe(g::BARRIER({0, 1, 2})));
    const QProg& kept = std::get<4>(result.ops[7]);
    EXPECT_EQ(kept.name, qif.name);
    EXPECT_EQ(kept.kind, QIF_PROG);
    ASSERT_EQ(kept.ops.size(), 1u);
    const QProg& kept_branch = std::get<4>(kept.ops[0]);
    ASSERT_EQ(kept_branch.ops.size(), 2u);
    // The conditional's branch keeps its nested QCircuit as a circuit element (index 1) and is not
    // fused. Its gate list must equal the branch's own.
    EXPECT_EQ(kept_branch.ops[0].index(), 1u) << "the branch's circuit must stay a circuit";
    EXPECT_EQ(describe(kept_branch.gate_operations(false)), describe(branch.gate_operations(false)));
    EXPECT_EQ(std::get<0>(result.ops[9]).gate_type(), P0);
    EXPECT_EQ(std::get<0>(result.ops[11]).gate_type(), CONTROLLED_H);
    EXPECT_EQ(std::get<0>(result.ops[12]).gate_type(), P11);

    // Runs between fences keep their unitaries.
    auto run_of = [&](std::initializer_list<size_t> indices) {
        std::vector<QGate> out;
        for (size_t i : indices)
            out.push_back(std::get<0>(result.ops[i]));
        return out;
    };
    // Three qubits from seed 3. Each run is checked on the same start, independent of the fences
    // between runs.
    const State start = random_state(3, 3);
    expect_same_state(run_gates(start, run_of({0})), run_gates(start, {g::H(0), g::CNOT(0, 1)}));
    expect_same_state(run_gates(start, run_of({2})), run_gates(start, {g::H(1), g::CZ(1, 2)}));
    expect_same_state(run_gates(start, run_of({4})), run_gates(start, {g::RX(2, 0.3)}));
    expect_same_state(run_gates(start, run_of({10})), run_gates(start, {g::Y(2)}));
    expect_same_state(run_gates(start, run_of({13})), run_gates(start, {g::CNOT(1, 0)}));

    // The source program is not changed.
    EXPECT_EQ(prog.ops.size(), before.ops.size());
    // collect_nq_blocks builds a new program: the source keeps its element count and gate list.
    EXPECT_EQ(describe(prog.gate_operations(false)), describe(before.gate_operations(false)));
}

TEST(BlockCollectionTest, EchoAndIdleVanishAndWideGatesAreRefused)
{
    QProg prog;
    // ECHO and IDLE leave no block, even though IDLE spans three qubits. Only the H remains, as
    // one U4.
    prog << QGate(ECHO, {0}, {}) << g::H(0) << QGate(IDLE, {0, 1, 2}, {0.0});
    const std::vector<QGate> blocks = gates_of(prog.collect_nq_blocks(4));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].gate_type(), U4);

    // The same message appears for a three-qubit named gate, an X with two controls and a
    // three-qubit oracle. So the check counts controls together with targets.
    const std::string message = "QProg::collect_nq_blocks not support circuits with more than two qubits";
    QProg toffoli;
    toffoli << g::H(0) << create_gate("TOFFOLI", {0, 1, 2}, {});
    expect_throw_message<std::runtime_error>([&] { (void)toffoli.collect_nq_blocks(4); }, message);
    QProg two_controls;
    two_controls << QGate(GateType::X, {0}, {1, 2}, {});
    expect_throw_message<std::runtime_error>([&] { (void)two_controls.collect_nq_blocks(4); }, message);
    QProg oracle;
    oracle << QOracle({0, 1, 2}, Eigen::MatrixXcd::Identity(8, 8));
    expect_throw_message<std::runtime_error>([&] { (void)oracle.collect_nq_blocks(4); }, message);
}

TEST(BlockCollectionTest, EmptyProgramsAndLoneMeasurements)
{
    // An empty program gives an empty result, and lone measurements come back in their original
    // order.
    EXPECT_TRUE(QProg().collect_nq_blocks(4).ops.empty());
    QProg measures;
    measures << QMeasure(1, CBit(0)) << QMeasure(0, CBit(1));
    const QProg result = measures.collect_nq_blocks(4);
    ASSERT_EQ(result.ops.size(), 2u);
    EXPECT_EQ(std::get<3>(result.ops[0]).get_qubit(), 1u);
    EXPECT_EQ(std::get<3>(result.ops[1]).get_qubit(), 0u);
}

TEST(BlockCollectionTest, AConditionalProgramIsOneFenceAsAWhole)
{
    QProg branch;
    branch << g::H(0) << g::H(0);
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), branch);
    qif.finished_branch();
    // A conditional program passed as the whole input is returned as one element. Its branch of
    // two H gates is left unfused.
    const QProg result = qif.collect_nq_blocks(4);
    ASSERT_EQ(result.ops.size(), 1u);
    const QProg& kept = std::get<4>(result.ops[0]);
    EXPECT_EQ(kept.kind, QIF_PROG);
    EXPECT_EQ(describe(kept.gate_operations(false)), describe(branch.gate_operations(false)));
}

TEST(BlockCollectionTest, OracleOfABlockSortsItsQubits)
{
    QProg any;
    std::vector<QGate> gates = {g::CNOT(3, 1), g::H(1)};
    std::vector<size_t> qubits = {3, 1};
    // qubits is taken by reference and sorted in place, and the oracle's targets follow that
    // sorted order. The check at the end shows the unitary still matches the unsorted gates.
    const QGate g = any.generate_operation_oracle(gates, qubits);
    EXPECT_EQ(qubits, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{1, 3}));
    const State start = random_state(4, 9);
    expect_same_state(run_gates(start, {g}), run_gates(start, gates));
}

TEST(BlockCollectionTest, OracleOfABlockChecksItsMatrixAndQubits)
{
    QProg any;
    std::vector<QGate> projector = {QGate(GateType::P0, {0}, {}), g::CNOT(0, 1)};
    std::vector<size_t> pair = {0, 1};
    // P0 makes the block's product non-unitary, which the oracle refuses with
    // std::invalid_argument.
    expect_throw_message<std::invalid_argument>([&] { (void)any.generate_operation_oracle(projector, pair); },
                                                "Non-unitary matrix for QOracle-gate.");
    std::vector<QGate> gates = {g::H(1), g::X(1)};
    std::vector<size_t> repeated = {1, 1};
    // A qubit list naming qubit 1 twice is refused, and the report carries the "Oracle" context.
    expect_reported_throw<std::invalid_argument>([&] { (void)any.generate_operation_oracle(gates, repeated); },
                                                 "Oracle", "the QOracle qubit_vector has duplicate members");
}

TEST(BlockCollectionTest, CircuitStateChecksItsInputs)
{
    QProg any;
    std::unordered_map<int, int> local = {{0, 0}, {1, 1}};
    // Two qubits need 2^2 = 4 amplitudes, so a state of 3 is refused.
    State wrong(3);
    expect_throw_message<std::runtime_error>(
        [&] { any.get_circuit_state(wrong, {g::H(0)}, {0, 1}, local); },
        "init_state.size() != std::pow(2, qubits.size())");
    State state(4);
    state[0] = 1;
    // The X has two controls, so it touches three qubits and is refused although the state size is
    // right.
    expect_throw_message<std::runtime_error>(
        [&] { any.get_circuit_state(state, {QGate(GateType::X, {0}, {1, 2}, {})}, {0, 1}, local); },
        "get_circuit_state not support circuits with more than two qubits");
}

TEST(BlockCollectionTest, CircuitStateRefusesALayoutOutsideTheState)
{
    // Two qubits, 3 and 7, on the two bits of a 4-amplitude state: a layout bit outside
    // 0 .. 1 would shift past the state (or by 2^64 - 3) and is refused before any gate.
    struct Case {
        const char* name;
        std::vector<QGate> gates;
        std::unordered_map<int, int> local;
        std::string message; // empty: the state is that of the gates on bits 0 and 1
    };
    // Reference case: qubit 3 on bit 0 and qubit 7 on bit 1 should act like H(0), CNOT(0,1), RY(1,
    // 0.4).
    const std::vector<QGate> gates = {g::H(3), g::CNOT(3, 7), g::RY(7, 0.4)};
    const std::string outside = "QProg::get_circuit_state: qubit {} is laid out on bit {}, outside the 2 bits of "
                                "the state";
    const Case cases[] = {
        {"ascending bits", gates, {{3, 0}, {7, 1}}, ""},
        {"a bit far beyond", gates, {{3, 0}, {7, 40}}, fmt::format(fmt::runtime(outside), 7, 40)},
        {"a negative bit", gates, {{3, -3}, {7, 1}}, fmt::format(fmt::runtime(outside), 3, -3)},
        {"the first bit past the state", gates, {{3, 0}, {7, 2}}, fmt::format(fmt::runtime(outside), 7, 2)},
        {"a shift past the index width", gates, {{3, 64}, {7, 1}}, fmt::format(fmt::runtime(outside), 3, 64)},
        {"only the last gate's qubit is off",
         {g::X(3), g::H(3), g::Z(7)},
         {{3, 0}, {7, 5}},
         fmt::format(fmt::runtime(outside), 7, 5)},
        {"a qubit without a bit", gates, {{3, 0}}, "unordered_map::at: key not found"},
    };
    QProg any;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State start = random_state(2, 17);
        State state = start;
        std::unordered_map<int, int> local = c.local;
        const std::vector<size_t> qubits = {3, 7};
        // An empty message marks the accepted layout: the state must equal the gates renumbered
        // onto bits 0 and 1.
        if (c.message.empty()) {
            any.get_circuit_state(state, c.gates, qubits, local);
            expect_same_state(state, run_gates(start, {g::H(0), g::CNOT(0, 1), g::RY(1, 0.4)}));
            continue;
        }
        expect_throw_message<std::out_of_range>([&] { any.get_circuit_state(state, c.gates, qubits, local); },
                                                c.message);
        // In "only the last gate's qubit is off", two gates on a valid bit come first. An
        // unchanged state shows the whole layout is checked before the first gate runs.
        EXPECT_EQ(state, start) << "no gate was applied";
    }
}

TEST(BlockCollectionTest, LayoutsGiveEachQubitItsOwnBit)
{
    // Two qubits on one bit made a CNOT between them the identity and a SWAP a
    // meaningless state; a qubit at 2^32 took the bit of qubit 0 through an int
    // key. Such layouts are refused before any gate; any one-to-one layout, in
    // any order, gives the state of the gates on their bits, and the oracle of
    // a block takes its qubits whole. References: the gates on bits 0 .. k-1.
    const size_t big = (size_t{1} << 32) + 3; // the int key 3
    // 2^31 is one past the largest int. Cast to int it becomes -2^31, the key the matching case
    // uses.
    const size_t past_int = size_t{1} << 31;
    // An RX on qubit 7 controlled by qubit 3, used to check that the layout moves controls too.
    const QGate crx = QGate(GateType::RX, {7}, {3}, {0.7});
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        std::vector<size_t> qubits;
        std::unordered_map<int, int> local; ///< empty: the oracle of `qubits`
        std::vector<QGate> reference;       ///< the same gates on bits 0 .. k-1
        std::string message;                ///< empty: the reference's result
        bool past_int = false;              ///< std::runtime_error, else std::invalid_argument
    };
    const Case cases[] = {
        {"CNOT between two qubits on bit 0",
         {g::CNOT(0, 1)},
         {0, 1},
         {{0, 0}, {1, 0}},
         {},
         "QProg::get_circuit_state: qubits 0 and 1 are both laid out on bit 0"},
        {"SWAP between two qubits on bit 0",
         {g::SWAP(0, 1)},
         {0, 1},
         {{0, 0}, {1, 0}},
         {},
         "QProg::get_circuit_state: qubits 0 and 1 are both laid out on bit 0"},
        {"two qubits of different gates on bit 1",
         {g::H(3), g::X(5), g::Z(3)},
         {3, 5},
         {{3, 1}, {5, 1}},
         {},
         "QProg::get_circuit_state: qubits 3 and 5 are both laid out on bit 1"},
        {"a gate on one qubit twice",
         {g::CNOT(4, 4)},
         {4},
         {{4, 0}},
         {},
         "QProg::get_circuit_state: gate CNOT acts twice on qubit 4"},
        {"a qubit at 2^32 + 3, whose int key would be 3",
         {g::X(big)},
         {3},
         {{3, 0}},
         {},
         "QProg::get_circuit_state: qubit index does not fit an int. qubit=4294967299.",
         true},
        {"the first qubit past the int keys",
         {g::H(0), g::CNOT(0, past_int)},
         {0, 1},
         {{0, 0}, {-2147483647 - 1, 1}},
         {},
         "QProg::get_circuit_state: qubit index does not fit an int. qubit=2147483648.",
         true},
        {"the last qubit of the int keys", {g::X(2147483647)}, {2147483647}, {{2147483647, 0}}, {g::X(0)}, ""},
        {"a descending layout",
         {g::H(3), g::CNOT(3, 7), g::RY(7, 0.4), crx, QGate(GateType::RZX, {7, 3}, {}, {0.5})},
         {3, 7},
         {{3, 1}, {7, 0}},
         {g::H(1), g::CNOT(1, 0), g::RY(0, 0.4), QGate(GateType::RX, {0}, {1}, {0.7}),
          QGate(GateType::RZX, {0, 1}, {}, {0.5})},
         ""},
        {"the oracle of a gate on one qubit twice",
         {g::H(4), g::CNOT(4, 4)},
         {4},
         {},
         {},
         "QProg::generate_operation_oracle: gate CNOT acts twice on qubit 4"},
        {"the oracle of qubits 3 and 2^32 + 3",
         {g::H(3), g::CNOT(3, big), g::RY(big, 0.4), QGate(GateType::RX, {big}, {3}, {0.7})},
         {big, 3},
         {},
         {g::H(0), g::CNOT(0, 1), g::RY(1, 0.4), QGate(GateType::RX, {1}, {0}, {0.7})},
         ""},
    };
    QProg any;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t k = c.qubits.size();
        // An empty layout sends the case to generate_operation_oracle and not to
        // get_circuit_state.
        if (c.local.empty()) {
            std::vector<QGate> gates = c.gates;
            std::vector<size_t> qubits = c.qubits;
            if (!c.message.empty()) {
                expect_throw_message<std::invalid_argument>([&] { (void)any.generate_operation_oracle(gates, qubits); },
                                                            c.message);
                continue;
            }
            const QGate oracle = any.generate_operation_oracle(gates, qubits);
            // The oracle's targets must be the case's qubits in ascending order. Without
            // truncation this keeps 3 and 2^32 + 3 as two distinct qubits.
            std::vector<size_t> sorted = c.qubits;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(oracle.target_qubits(), sorted);
            const Eigen::MatrixXcd u = oracle.matrix(false);
            ASSERT_EQ(static_cast<size_t>(u.rows()), size_t{1} << k);
            // Column col of the oracle must equal the reference gates applied to basis state col.
            // For k = 2 that gives four columns of four entries, each compared within 1e-12.
            for (size_t col = 0; col < (size_t{1} << k); ++col) {
                State basis(size_t{1} << k, 0.0);
                basis[col] = 1.0;
                const State want = run_gates(basis, c.reference);
                for (size_t row = 0; row < want.size(); ++row)
                    EXPECT_LT(std::abs(u(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col)) - want[row]),
                              1e-12)
                        << "entry " << row << ", " << col;
            }
            continue;
        }
        const State start = random_state(k, 23);
        State state = start;
        std::unordered_map<int, int> local = c.local;
        if (c.message.empty()) {
            any.get_circuit_state(state, c.gates, c.qubits, local);
            expect_same_state(state, run_gates(start, c.reference));
            continue;
        }
        const auto call = [&] { any.get_circuit_state(state, c.gates, c.qubits, local); };
        // Qubits that do not fit an int raise std::runtime_error, while shared bits and repeated
        // qubits raise std::invalid_argument.
        if (c.past_int)
            expect_throw_message<std::runtime_error>(call, c.message);
        else
            expect_throw_message<std::invalid_argument>(call, c.message);
        // Every refusal must leave the state exactly as it was.
        EXPECT_EQ(state, start) << "no gate was applied";
    }
}

} // namespace
} // namespace Korvex3::testing
