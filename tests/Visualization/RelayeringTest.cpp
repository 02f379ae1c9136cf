/*
 * Checks how DrawPicture splits layers into sub-layers. Within a sub-layer, a gate joins only when
 * none of its qubits lies within the span of a gate placed before it. Results are written as the
 * first qubit of each gate. Layers come from a circuit drawn with the "all" option or from a ready
 * layer that again_layer splits. A reference pass built on has_overlap checks random layers. Other
 * tests cover the dropping of elements without qubits, the qubit-list helpers, and GetUsedQubits,
 * which appends the qubits of each element it handles to a vector the caller owns.
 */
#include "PictureTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Visualization/NodeHandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace relayering_test {

using namespace Korvex3;
using V = std::vector<size_t>;

// Each layer as the first qubits of its gates, in order.
std::vector<V> layer_first_qubits(const PictureLayers& layers)
{
    // std::get throws std::bad_variant_access on any element that is not a gate, so only gate-only
    // layers may be passed in.
    std::vector<V> out;
    for (const auto& layer : layers) {
        V firsts;
        for (const auto& node : layer)
            firsts.push_back(std::get<QGate>(node).qubits().front());
        out.push_back(firsts);
    }
    return out;
}

// A gate sequence and the expected sub-layers, each as the first qubits of its gates.
struct RelayerCase {
    const char* what;
    std::vector<QGate> gates;
    std::vector<V> layers;
};

TEST(Relayering, CircuitLayersSplitWhereRangesCross)
{
    // CNOT(0, 3) spans 0..3, so a later H(1) lies inside it and waits. A CNOT(0, 3) placed after
    // H(1) has qubits 0 and 3 outside the span 1..1, so it joins.
    const RelayerCase cases[] = {
        {"a gate inside a wide gate's range waits", {gates::CNOT(0, 3), gates::H(1)}, {{0}, {1}}},
        {"a wide gate enclosing a drawn gate joins", {gates::H(1), gates::CNOT(0, 3)}, {{1, 0}}},
        {"disjoint one-qubit gates stay together", {gates::H(0), gates::H(1), gates::H(2)}, {{0, 1, 2}}},
        {"a span enclosing a chosen span without a qubit in it joins", {gates::CNOT(1, 2), gates::CNOT(0, 3)},
         {{1, 0}}},
        {"the reverse order splits", {gates::CNOT(0, 3), gates::CNOT(1, 2)}, {{0}, {1}}},
        {"later layers follow their own splits", {gates::CNOT(0, 2), gates::H(1), gates::H(0)}, {{0}, {1}, {0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QCircuit circuit;
        for (const auto& gate : c.gates)
            circuit << gate;
        // This constructor layers the circuit itself; layers() exposes the result.
        DrawPicture picture(circuit, {{"all", 1}}, 0);
        EXPECT_EQ(layer_first_qubits(picture.layers()), c.layers);
    }
}

TEST(Relayering, SplitsFollowTheSpanRuleAtACostLinearInTheLayer)
{
    // Sub-layers as the rule makes them, pass by pass with the span list: a gate
    // joins when none of its qubits lies in a span chosen before it.
    auto by_the_rule = [](const std::vector<QGate>& layer) {
        // Used only for its has_overlap check.
        DrawPicture helper(QProg(), PictureLayers{}, {}, 0);
        std::vector<V> lists;
        for (const QGate& gate : layer)
            lists.push_back(gate.qubits());
        std::vector<V> out;
        for (;;) {
            std::vector<V> spans;
            V firsts;
            for (size_t k = 0; k < lists.size(); ++k) {
                // Skips gates already placed, which are cleared, and gates with a qubit inside a
                // span chosen earlier in this pass.
                if (lists[k].empty() || helper.has_overlap(lists[k], spans))
                    continue;
                firsts.push_back(lists[k].front());
                const auto [lo, hi] = std::minmax_element(lists[k].begin(), lists[k].end());
                spans.push_back({*lo, *hi});
                // Clearing marks the gate as placed, so later passes skip it.
                lists[k].clear();
            }
            // Each pass places at least the first gate left, since the span list starts empty, so
            // the loop ends once every gate is placed.
            if (firsts.empty())
                return out;
            out.push_back(firsts);
        }
    };
    // Even-numbered gates are H on a random wire. Odd ones are CNOTs whose second qubit lies 1 to
    // `widest` wires above the first, clamped to the last wire. When clamping lands on the first
    // qubit, the second qubit moves one below, or to 1 when the first is 0. A `widest` below 2
    // gives H gates only.
    auto random_layer = [](size_t gates, size_t wires, size_t widest, unsigned seed) {
        std::mt19937_64 engine(seed);
        std::uniform_int_distribution<size_t> wire(0, wires - 1);
        std::vector<QGate> layer;
        for (size_t k = 0; k < gates; ++k) {
            const size_t a = wire(engine);
            if (widest < 2 || k % 2 == 0) {
                layer.push_back(gates::H(a));
                continue;
            }
            // For example, with 40 wires and a = 39, b clamps to 39 == a, and then becomes 38.
            size_t b = std::min(wires - 1, a + 1 + wire(engine) % widest);
            if (b == a)
                b = a == 0 ? 1 : a - 1;
            layer.push_back(gates::CNOT(a, b));
        }
        return layer;
    };
    // One one-qubit gate on each of many wires: a single sub-layer, in order.
    constexpr size_t kWires = Korvex3::testing::kSanitizedBuild ? 20000 : 100000;
    std::vector<QGate> every_wire;
    for (size_t q = 0; q < kWires; ++q)
        every_wire.push_back(gates::H(q));
    V all(kWires);
    for (size_t q = 0; q < kWires; ++q)
        all[q] = q;

    struct Case {
        const char* what;
        std::vector<QGate> layer;
        std::vector<V> expected; ///< empty: as the rule makes them
    };
    const Case cases[] = {
        {"short and long spans over 40 wires", random_layer(300, 40, 39, 20261213), {}},
        {"short spans over 1000 wires", random_layer(2000, 1000, 3, 7), {}},
        {"one-qubit gates only", random_layer(500, 60, 1, 11), {}},
        {"a gate on each of many wires", every_wire, {all}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole list goes into one layer, which again_layer then splits.
        PictureLayers layers(1);
        for (const QGate& gate : c.layer)
            layers[0].emplace_back(gate);
        DrawPicture picture(QProg(), layers, {}, 0);
        picture.again_layer();
        EXPECT_EQ(layer_first_qubits(picture.layers()), c.expected.empty() ? by_the_rule(c.layer) : c.expected);
    }
}

TEST(Relayering, ElementWithoutQubitsLeavesThePicture)
{
    QCircuit empty;
    // The empty circuit touches no qubit, so again_layer removes it and only the H remains.
    DrawPicture picture(QProg(), PictureLayers{{QProgOperation(empty), QProgOperation(gates::H(0))}}, {}, 0);
    picture.again_layer();
    ASSERT_EQ(picture.layers().size(), 1u);
    ASSERT_EQ(picture.layers()[0].size(), 1u);
    EXPECT_TRUE(std::holds_alternative<QGate>(picture.layers()[0][0]));
}

TEST(Relayering, QubitListHelpers)
{
    DrawPicture picture(QProg(), PictureLayers{}, {}, 0);
    V qubits{5};
    std::vector<V> spans{{2, 5}};
    std::vector<V> no_spans;
    V none;
    // Spans are [low, high] pairs with both ends included: qubit 5 lies in 2..5, while qubits 1
    // and 6 lie outside it.
    EXPECT_TRUE(picture.has_overlap(qubits, spans));
    EXPECT_FALSE(picture.has_overlap(qubits, no_spans));
    EXPECT_FALSE(picture.has_overlap(none, spans));
    V outside{1, 6};
    EXPECT_FALSE(picture.has_overlap(outside, spans));

    V a{3, 1, 1};
    V b{1};
    // The first argument is sorted in place, and one 1 in b removes only one of the two 1s in a.
    EXPECT_EQ(picture.get_qvec_difference(a, b), (V{1, 3}));
    EXPECT_EQ(a, (V{1, 1, 3}));
    EXPECT_EQ(b, (V{1}));

    EXPECT_TRUE(picture.is_qubit_in_vec(3, V{1, 3}));
    EXPECT_FALSE(picture.is_qubit_in_vec(2, V{1, 3}));
    // -1 is not found in {0, 1}.
    EXPECT_FALSE(picture.is_qubit_in_vec(-1, V{0, 1}));
}

TEST(Relayering, UsedQubitsCollectsEveryElementKind)
{
    V used;
    GetUsedQubits collect(used);
    QProgOperation gate(QGate(H, {2}, {0}, {}));
    QProgOperation measure(QMeasure(4, CBit(1)));
    QCircuit circuit;
    circuit << gates::H(5);
    circuit.control_in_place({6});
    QProgOperation nested(circuit);
    QProg prog;
    prog << gates::X(7) << gates::X(1);
    QProgOperation program(prog);

    collect.handle_node(0, gate);
    collect.handle_node(3, measure);
    collect.handle_node(1, nested);
    ::testing::internal::CaptureStdout();
    // Handling a program prints "handle_prog_node" to standard output, which the test captures.
    collect.handle_node(4, program);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "handle_prog_node\n");
    // Kraus nodes and unknown kinds are not handled.
    QProgOperation karus(Karus({9}, {}));
    collect.handle_node(2, karus);
    collect.handle_node(7, karus);
    // The qubits of the handled elements, in call order; the Kraus calls add nothing.
    EXPECT_EQ(used, (V{0, 2, 0, 4, 6, 5, 6, 7, 1}));

    // handle_gate_node given a measurement element throws std::bad_variant_access.
    EXPECT_THROW(collect.handle_gate_node(measure), std::bad_variant_access);
}

} // namespace relayering_test
