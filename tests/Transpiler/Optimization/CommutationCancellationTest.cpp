/*
 * Tests OptimizationPass::commutation_cancel, which splits each qubit wire into blocks of
 * candidate gates that commute with one another, groups a block's cancelling gates by a text key
 * and removes them in pairs, reporting whether anything was removed. check_commutation decides
 * commutation by matrices, and the key helpers fix the texts that name blocks and groups.
 * removals_by_every_member recomputes the removals by checking each gate against every block
 * member, and seeded circuits compare its graph with the pass's result. Further tests check that
 * the unitary is kept, that long wires finish, and that errors are thrown before any gate is
 * removed.
 */
#include "Transpiler/Optimization/CommutationCancellation.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Optimization/OptimizationPass.h"

#include "OptimizationTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_map>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::expect_throw_message;

namespace commutation_test {

/// Gate texts left after one `commutation_cancel`, and whether it reported a removal.
std::pair<std::vector<std::string>, bool> cancel_once(const std::vector<QGate>& gates)
{
    DAGQCircuit dag = linked_graph(gates);
    // One call only; running to a fixed point repeats it while it returns true.
    const bool removed = OptimizationPass("pre", 1).commutation_cancel(dag);
    return {gate_texts(graph_gates(dag)), removed};
}

bool commute(const QGate& a, const QGate& b)
{
    DAGQCircuit dag = linked_graph({a, b});
    // The two gates are nodes 0 and 1 of the graph.
    return OptimizationPass("pre", 1).check_commutation(dag, 0, 1, 0);
}

/// The node ids `commutation_cancel` removes, found the plain way: a gate joins its
/// wire's block when it commutes with every member checked one by one.
std::vector<size_t> removals_by_every_member(DAGQCircuit& dag)
{
    const OptimizationPass pass("pre", 1);
    const auto gate_of = [&dag](int id) -> QGate& { return dag.node_index[static_cast<size_t>(id)]->gate; };
    // One list of node ids per qubit wire, in circuit order.
    const std::vector<std::list<int>> wires = dag.to_qubits_dag();
    std::vector<std::vector<std::vector<int>>> blocks(wires.size());
    // Maps a member's key, made from its name, node id and wire, to the index of its block on that
    // wire; two-qubit gates are looked up later from their second wire.
    std::unordered_map<std::string, int> block_of;
    for (size_t w = 0; w < wires.size(); ++w) {
        std::vector<int> current;
        for (int v : wires[w]) {
            bool joins = is_candidate(gate_of(v).gate_type());
            for (size_t k = 0; joins && k < current.size(); ++k)
                joins = pass.check_commutation(dag, current[k], v, 0);
            // A gate that does not join closes the current block, even an empty one, so every
            // break advances the block index. A non-candidate is then left out, while a candidate
            // that failed to commute starts the next block.
            if (!joins) {
                blocks[w].push_back(std::move(current));
                current.clear();
                if (!is_candidate(gate_of(v).gate_type()))
                    continue;
            }
            current.push_back(v);
            // blocks[w].size() is the index that the open block will have once it is pushed.
            block_of[block_index_map_key(gate_of(v).name(), v, static_cast<int>(w))] = static_cast<int>(
                blocks[w].size());
        }
        if (!current.empty())
            blocks[w].push_back(std::move(current));
    }
    std::unordered_map<std::string, std::vector<int>> groups;
    std::vector<std::string> order;
    for (size_t w = 0; w < blocks.size(); ++w) {
        for (size_t j = 0; j < blocks[w].size(); ++j) {
            for (int v : blocks[w][j]) {
                QGate& g = gate_of(v);
                const std::vector<size_t> qs = g.qubits();
                // A two-qubit gate is grouped once, from the wire of its first qubit; its block on
                // the second qubit's wire enters the key as other.
                if (qs.size() == 2 && qs[0] != w)
                    continue;
                // One-qubit gates use -1 as the other index, as in the KeyTexts example.
                const int other = qs.size() == 1
                                      ? -1
                                      : block_of.at(block_index_map_key(g.name(), v, static_cast<int>(qs[1])));
                if (!is_cancelling(g.gate_type()))
                    continue;
                // Equal keys mean the same name and qubits, the same block on the first wire and
                // the same block on the second wire, so such gates can cancel.
                const std::string key = cancellation_map_key(g, 0, static_cast<int>(j), other);
                if (groups[key].empty())
                    order.push_back(key);
                groups[key].push_back(v);
            }
        }
    }
    std::vector<size_t> removal;
    for (const std::string& key : order) {
        const std::vector<int>& ids = groups[key];
        // Gates cancel in pairs, and an odd group keeps its first member: three identical CNOTs
        // give a start of 3 % 2 = 1, so the last two are removed.
        for (size_t k = ids.size() % 2; k < ids.size(); ++k)
            removal.push_back(static_cast<size_t>(ids[k]));
    }
    return removal;
}

} // namespace commutation_test

using namespace commutation_test;

TEST(CommutationCancellation, KeyTexts)
{
    // The key joins name, node id, "qubit_wire" and wire.
    EXPECT_EQ(block_index_map_key("CNOT", 12, 1), "CNOT12qubit_wire1");
    EXPECT_EQ(block_index_map_key("H", -3, 0), "H-3qubit_wire0");
    QGate h = gates::H(3);
    // The second argument, 99 here, does not appear in the text; each qubit follows a "q", then
    // come the block index and the other index.
    EXPECT_EQ(cancellation_map_key(h, 99, 2, -1), "Hq3,2,-1");
    QGate cx = gates::CNOT(0, 1);
    EXPECT_EQ(cancellation_map_key(cx, 0, 0, 3), "CNOTq0q1,0,3");
}

TEST(CommutationCancellation, CandidateAndCancellingKinds)
{
    // Every kind, so that a kind added to or dropped from either set shows here.
    const std::set<GateType> candidates = {H, X, Y, Z, GATE_KIND_14, T, S, CNOT, CZ, P, U1, RX, RY, RZ};
    // The cancelling kinds are a subset of the candidates: T, S, P, U1 and the rotations can join
    // blocks but are not cancelled.
    const std::set<GateType> cancelling = {H, X, Y, Z, CNOT, CZ};
    // Walks every enum value from GATE_NOP to IDLE.
    for (int value = GATE_NOP; value <= IDLE; ++value) {
        const auto kind = static_cast<GateType>(value);
        EXPECT_EQ(is_candidate(kind), candidates.count(kind) != 0) << value;
        EXPECT_EQ(is_cancelling(kind), cancelling.count(kind) != 0) << value;
    }
}

TEST(CommutationCancellation, CommutationByMatrices)
{
    struct Case {
        QGate a;
        QGate b;
        bool commutes;
    };
    // X on the target and Z on the control commute with CNOT; X on the control does not.
    const std::vector<Case> cases = {
        {gates::H(0), gates::X(1), true},
        {gates::CNOT(0, 1), gates::CNOT(1, 2), false},
        {gates::CNOT(0, 1), gates::CNOT(1, 0), false},
        {gates::CNOT(0, 1), gates::CNOT(0, 1), true},
        {gates::CNOT(0, 1), gates::Z(0), true},
        {gates::X(1), gates::CNOT(0, 1), true},
        {gates::CNOT(0, 1), gates::X(0), false},
        {gates::RZ(0, 0.3), gates::RZ(0, 1.7), true},
        {gates::RX(0, 0.3), gates::RZ(0, 1.7), false},
        // Anticommuting gates commute only up to a phase, which does not count.
        {gates::X(0), gates::Z(0), false},
        {gates::CZ(0, 1), gates::CNOT(1, 0), false},
        {gates::CZ(0, 1), gates::T(1), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commute(c.a, c.b), c.commutes) << gate_texts({c.a, c.b})[0] << " " << gate_texts({c.a, c.b})[1];
    expect_throw_message<std::runtime_error>(
        [] {
            // check_commutation refuses a gate on three qubits.
            commute(gates::X(2).control({0, 1}), gates::X(2));
        },
        "OptimizationPass::check_commutation only supports single and double gate");
}

TEST(CommutationCancellation, BlocksAndPairs)
{
    struct Case {
        std::vector<QGate> gates;
        std::vector<std::string> left;
    };
    // A barrier ends a block, so the two H gates never meet. In X Z X, Z fails to commute with X
    // and splits the X gates. T, S and P are candidates but not cancelling, so their pairs stay.
    const std::vector<Case> cases = {
        {{gates::H(0), gates::H(0)}, {}},
        {{gates::H(0), gates::BARRIER({0}), gates::H(0)}, {"H(0)", "BARRIER(0)", "H(0)"}},
        {{gates::X(0), gates::Z(0), gates::X(0)}, {"X(0)", "Z(0)", "X(0)"}},
        {{gates::Z(0), gates::RZ(0, 0.4), gates::Z(0)}, {"RZ(0)"}},
        {{gates::CNOT(0, 1), gates::Z(0), gates::CNOT(0, 1)}, {"Z(0)"}},
        {{gates::CNOT(0, 1), gates::X(0), gates::CNOT(0, 1)}, {"CNOT(0,1)", "X(0)", "CNOT(0,1)"}},
        {{gates::CNOT(0, 1), gates::CNOT(0, 1), gates::CNOT(0, 1)}, {"CNOT(0,1)"}},
        {{gates::T(0), gates::T(0)}, {"T(0)", "T(0)"}},
        {{gates::S(0), gates::S(0), gates::P(0, 0.2), gates::P(0, 0.2)}, {"S(0)", "S(0)", "P(0)", "P(0)"}},
        // X Z T Z X equals X T X: the Z gates meet, the X gates are kept apart by Z.
        {{gates::X(0), gates::Z(0), gates::T(0), gates::Z(0), gates::X(0)}, {"X(0)", "T(0)", "X(0)"}},
    };
    for (const Case& c : cases) {
        const auto [left, removed] = cancel_once(c.gates);
        EXPECT_EQ(left, c.left) << gate_texts(c.gates).size();
        // The flag is true exactly when the gate count changed.
        EXPECT_EQ(removed, left.size() != c.gates.size());
    }
    DAGQCircuit empty;
    // An empty graph reports no removal.
    EXPECT_FALSE(OptimizationPass("pre", 1).commutation_cancel(empty));
}

TEST(CommutationCancellation, KeepsTheUnitaryOfRandomCircuits)
{
    std::mt19937 gen(17);
    // Values 9 to 11 all fall to CNOT, so CNOT is drawn more often than any other kind.
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<size_t> qubit(0, 2);
    const std::vector<size_t> all = {0, 1, 2};
    for (int round = 0; round < 40; ++round) {
        std::vector<QGate> gates;
        for (int k = 0; k < 30; ++k) {
            const size_t a = qubit(gen);
            // b is a + 1 or a + 2 mod 3, never a, so every two-qubit gate has distinct qubits.
            const size_t b = (a + 1 + qubit(gen) % 2) % 3;
            switch (kind(gen)) {
            case 0:
                gates.push_back(gates::H(a));
                break;
            case 1:
                gates.push_back(gates::X(a));
                break;
            case 2:
                gates.push_back(QGate(GateType::Y, {a}, {}));
                break;
            case 3:
                gates.push_back(gates::Z(a));
                break;
            case 4:
                gates.push_back(gates::T(a));
                break;
            case 5:
                gates.push_back(gates::S(a));
                break;
            case 6:
                gates.push_back(gates::RZ(a, 0.37));
                break;
            case 7:
                gates.push_back(gates::RX(a, -0.8));
                break;
            case 8:
                gates.push_back(gates::CZ(a, b));
                break;
            default:
                gates.push_back(gates::CNOT(a, b));
                break;
            }
        }
        DAGQCircuit dag = linked_graph(gates);
        const OptimizationPass pass("pre", 1);
        // Repeat until a call removes nothing, then compare the whole three-qubit product with the
        // original to within 1e-10.
        while (pass.commutation_cancel(dag)) {
        }
        EXPECT_LT(max_distance(product_on(graph_gates(dag), all), product_on(gates, all)), 1e-10) << round;
    }
}

TEST(CommutationCancellation, BlocksAreThoseOfCheckingEveryMember)
{
    // Seeded circuits from a small set of gates, so blocks hold many repeated gates,
    // with a few distinct angles and daggers among them.
    std::mt19937 gen(29);
    // The first eight alone in even rounds; an angle of 0 commutes with every gate,
    // the other angle only with its own axis.
    const std::vector<QGate> palette = {
        gates::H(0),
        gates::X(0),
        gates::Z(0),
        gates::RX(0, 0.0),
        gates::RX(0, 0.5),
        gates::T(0),
        gates::CZ(0, 1),
        gates::CNOT(0, 1),
        gates::T(0).dagger(),
        gates::S(1),
        gates::RZ(0, 0.25),
        gates::RZ(0, 0.5),
        gates::RX(1, 0.5),
        gates::CZ(1, 0),
        gates::CNOT(1, 0),
        gates::CZ(1, 2),
        gates::Z(1),
        gates::Z(2),
        QGate(GateType::Y, {2}, {}),
        gates::P(2, 0.25),
        gates::U1(1, 0.25),
        gates::BARRIER({0, 1}),
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<QGate> gates;
        const size_t length = 1 + gen() % 60;
        for (size_t k = 0; k < length; ++k)
            gates.push_back(palette[gen() % (round % 2 ? palette.size() : 8)]);
        DAGQCircuit dag = linked_graph(gates);
        DAGQCircuit reference = linked_graph(gates);
        const std::vector<size_t> removal = removals_by_every_member(reference);
        if (!removal.empty()) {
            // Rebuilding after the removal makes the reference graph's nodes and edges comparable
            // with the pass's.
            reference.remove_vertexs_need_build(removal);
            reference.build();
        }
        // The flag, the node set and the edge set must all match the reference.
        EXPECT_EQ(OptimizationPass("pre", 1).commutation_cancel(dag), !removal.empty()) << round;
        EXPECT_EQ(dag.nodes(), reference.nodes()) << round;
        EXPECT_EQ(dag.edges(), reference.edges()) << round;
    }
}

TEST(CommutationCancellation, LongBlocksOfRepeatedGates)
{
    // A wire of commuting gates forms one block; each new gate was once checked
    // against every member, a time quadratic in the wire's depth.
    const size_t n = Korvex3::testing::kSanitizedBuild ? 4000 : 40000;
    struct Case {
        const char* what;
        std::vector<QGate> pattern;
        size_t left;
    };
    // Z and T commute, so the whole wire is one block; its n / 2 Z gates, an even count, all
    // cancel and the n / 2 T gates stay. In the second pattern n is a multiple of 4, so the CZ
    // gates and each wire's Z gates occur an even number of times and all cancel.
    const Case cases[] = {
        {"Z and T alternate: the Z gates meet", {gates::Z(0), gates::T(0)}, n / 2},
        {"CZ on one pair with Z on both wires", {gates::CZ(0, 1), gates::Z(0), gates::Z(1), gates::CZ(0, 1)}, 0},
    };
    for (const Case& c : cases) {
        std::vector<QGate> gates;
        for (size_t i = 0; i < n; ++i)
            gates.push_back(c.pattern[i % c.pattern.size()]);
        DAGQCircuit dag = linked_graph(gates);
        EXPECT_TRUE(OptimizationPass("pre", 1).commutation_cancel(dag)) << c.what;
        EXPECT_EQ(dag.get_num_gates(), c.left) << c.what;
    }
}

TEST(CommutationCancellation, WideCandidatesAreRefusedBeforeAnythingIsRemoved)
{
    // The three-qubit gate follows X(1) on wire 1, so a commutation check meets it.
    const std::vector<QGate> tested = {gates::H(0), gates::H(0), gates::X(1), gates::X(2).control({0, 1})};
    DAGQCircuit dag = linked_graph(tested);
    expect_throw_message<std::runtime_error>(
        [&] { OptimizationPass("pre", 1).commutation_cancel(dag); },
        "OptimizationPass::check_commutation only supports single and double gate");
    // The H pair on wire 0 is still there, because the error comes before any removal.
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(tested));

    // Here the three-qubit gate opens its blocks, so no check meets it; the key step refuses it
    // instead.
    const std::vector<QGate> alone = {gates::H(3), gates::H(3), gates::X(2).control({0, 1})};
    DAGQCircuit keyed = linked_graph(alone);
    expect_throw_message<std::runtime_error>([&] { OptimizationPass("pre", 1).commutation_cancel(keyed); },
                                             "commutation_cancel: only support 1q_gate and 2q_gate");
    EXPECT_EQ(gate_texts(graph_gates(keyed)), gate_texts(alone));
}

TEST(CommutationCancellation, KindWithoutAMatrixFailsOnlyWhenChecked)
{
    // GATE_KIND_14 is a candidate without a matrix: it fails only when a commutation
    // check meets it, and then before anything is removed.
    QGate nameless = gates::H(0);
    nameless.set_gate_type(GateType::GATE_KIND_14);
    struct Case {
        const char* what;
        std::vector<QGate> gates;
        bool throws;
        size_t left;
    };
    // When no check meets the kind, the rest of the pass runs: the H pair on wire 1 cancels in the
    // first case, and in the second the barrier leaves nothing to cancel.
    const std::vector<Case> cases = {
        {"alone on its wire", {gates::H(1), gates::H(1), nameless}, false, 1},
        {"first of a block a barrier opened", {gates::H(0), gates::BARRIER({0}), nameless}, false, 3},
        {"after another candidate", {gates::H(1), gates::H(1), gates::H(0), nameless}, true, 4},
        {"after a gate of its own record", {nameless, nameless}, true, 2},
        {"before another candidate", {nameless, gates::Z(0)}, true, 2},
    };
    for (const Case& c : cases) {
        DAGQCircuit dag = linked_graph(c.gates);
        ::testing::internal::CaptureStderr();
        if (c.throws)
            expect_throw_message<std::runtime_error>([&] { OptimizationPass("pre", 1).commutation_cancel(dag); },
                                                     "QGate::matrix() error gate identifier.");
        else
            EXPECT_EQ(OptimizationPass("pre", 1).commutation_cancel(dag), c.left != c.gates.size()) << c.what;
        ::testing::internal::GetCapturedStderr();
        // After a throw the gate count is unchanged; in the third case, for example, the H pair on
        // wire 1 survives.
        EXPECT_EQ(dag.get_num_gates(), c.left) << c.what;
    }
}
