#include "PictureTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Visualization/NodeHandlers.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace relayering_test {

using namespace Korvex3;
using V = std::vector<size_t>;

// Each layer as the first qubits of its gates, in order.
std::vector<V> layer_first_qubits(const PictureLayers& layers)
{
    std::vector<V> out;
    for (const auto& layer : layers) {
        V firsts;
        for (const auto& node : layer)
            firsts.push_back(std::get<QGate>(node).qubits().front());
        out.push_back(firsts);
    }
    return out;
}

struct RelayerCase {
    const char* what;
    std::vector<QGate> gates;
    std::vector<V> layers;
};

TEST(Relayering, CircuitLayersSplitWhereRangesCross)
{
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
        DrawPicture picture(circuit, {{"all", 1}}, 0);
        EXPECT_EQ(layer_first_qubits(picture.layers()), c.layers);
    }
}

TEST(Relayering, ElementWithoutQubitsLeavesThePicture)
{
    QCircuit empty;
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
    EXPECT_TRUE(picture.has_overlap(qubits, spans));
    EXPECT_FALSE(picture.has_overlap(qubits, no_spans));
    EXPECT_FALSE(picture.has_overlap(none, spans));
    V outside{1, 6};
    EXPECT_FALSE(picture.has_overlap(outside, spans));

    V a{3, 1, 1};
    V b{1};
    EXPECT_EQ(picture.get_qvec_difference(a, b), (V{1, 3}));
    EXPECT_EQ(a, (V{1, 1, 3}));
    EXPECT_EQ(b, (V{1}));

    EXPECT_TRUE(picture.is_qubit_in_vec(3, V{1, 3}));
    EXPECT_FALSE(picture.is_qubit_in_vec(2, V{1, 3}));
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
    collect.handle_node(4, program);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "handle_prog_node\n");
    // Kraus nodes and unknown kinds are not handled.
    QProgOperation karus(Karus({9}, {}));
    collect.handle_node(2, karus);
    collect.handle_node(7, karus);
    EXPECT_EQ(used, (V{0, 2, 0, 4, 6, 5, 6, 7, 1}));

    EXPECT_THROW(collect.handle_gate_node(measure), std::bad_variant_access);
}

} // namespace relayering_test
