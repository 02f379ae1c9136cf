/*
 * Tests how circuits and programs split their operations into layers, report depth and count
 * operations. As the expected index lists show, a gate lands in the layer after the last one that
 * used any of its qubits, so gates on disjoint qubits share a layer whatever their order.
 * layers_of_gate returns gate indices per layer. layers_of_operation returns the operations
 * themselves, which describe_layers turns into short labels so whole layouts can be compared. The
 * options map passed to layers_of_operation is keyed by "all" or a circuit's name, and its value
 * decides whether nested circuits and programs stay as one element or are laid out as their gates.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QProg.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

namespace {
// Labels each operation by its variant index: gates go through describe, nested circuits become
// "circuit", index 3 becomes "measure" and index 4 becomes "prog" plus its kind number. Any other
// alternative becomes "?", so an unexpected element still shows up in a failed comparison instead
// of being dropped.
std::vector<std::vector<std::string>> describe_layers(const std::vector<std::vector<QProgOperation>>& layers)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& layer : layers) {
        std::vector<std::string> names;
        for (const auto& op : layer) {
            switch (op.index()) {
            case 0: names.push_back(describe(std::get<0>(op))); break;
            case 1: names.push_back("circuit"); break;
            case 3: names.push_back("measure"); break;
            case 4: names.push_back("prog" + std::to_string(std::get<4>(op).kind)); break;
            default: names.push_back("?");
            }
        }
        out.push_back(names);
    }
    return out;
}
} // namespace

TEST(Layers, GateLayersSplitAndDepth)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(H, {1}) << make_gate(CNOT, {0, 1}) << make_gate(X, {0});
    // H(0) and H(1) share layer 0. The CNOT needs both qubits, so it opens layer 1, and X(0) must
    // follow it on qubit 0, which gives three layers.
    EXPECT_EQ(c.layers_of_gate(), (std::vector<V>{{0, 1}, {2}, {3}}));
    using Split = std::vector<std::pair<V, V>>;
    // Each layer becomes a pair of single-qubit and two-qubit gate indices, with an empty side
    // kept so pairs stay aligned with layers_of_gate.
    EXPECT_EQ(c.layer_of_gate_with_single_double_gates_seperated(), (Split{{{0, 1}, {}}, {{}, {2}}, {{3}, {}}}));
    EXPECT_EQ(c.depth(false), 3u);
    // With true, the depth is 1 here, matching the single layer that holds a two-qubit gate.
    EXPECT_EQ(c.depth(true), 1u);

    QCircuit d;
    d << make_gate(CNOT, {0, 1}) << make_gate(H, {1}) << make_gate(H, {2});
    // H(2) shares no qubit with the CNOT, so it joins layer 0 although it is added last, while
    // H(1) waits for the CNOT.
    EXPECT_EQ(d.layers_of_gate(), (std::vector<V>{{0, 2}, {1}}));

    const QCircuit empty;
    EXPECT_TRUE(empty.layers_of_gate().empty());
    EXPECT_EQ(empty.depth(false), 0u);
    EXPECT_TRUE(empty.count_ops(false).empty());

    QCircuit three;
    three << make_gate(TOFFOLI, {0, 1, 2});
    // The error raised for a three-qubit gate carries the get_qubits_of_gates message.
    expect_throw_message<std::runtime_error>([&] { three.layers_of_gate(); },
                                             "QCircuit::get_qubits_of_gates not support circuits with more than two qubits");
}

// Qubit numbers past the dense table (and far past memory) lay out as any others.
TEST(Layers, LargeQubitNumbersLayOutAsSmallOnes)
{
    // Builds the same eight-gate pattern on any four qubit numbers, so a layout can be compared
    // across numberings.
    const auto circuit_on = [](const V& q) {
        QCircuit c;
        c << make_gate(H, {q[0]}) << make_gate(H, {q[1]}) << make_gate(CNOT, {q[0], q[1]}) << make_gate(X, {q[2]})
          << make_gate(CNOT, {q[2], q[3]}) << make_gate(H, {q[0]}) << make_gate(CZ, {q[1], q[3]})
          << make_gate(X, {q[2]});
        return c;
    };
    const QCircuit small = circuit_on({0, 1, 2, 3});
    // Traced: H q0, H q1 and X q2 (gates 0, 1, 3) fill layer 0; the two CNOTs (2, 4) come next; H
    // q0, CZ q1 q3 and X q2 (5, 6, 7) follow them.
    const std::vector<V> want{{0, 1, 3}, {2, 4}, {5, 6, 7}};
    ASSERT_EQ(small.layers_of_gate(), want);
    const V far{65535, 65536, size_t{1} << 40, size_t{1} << 31};
    // The second numbering puts qubit 0 among the far ones and reorders them, so the layout must
    // not follow the numeric order of the qubits.
    for (const V& q : {V{far[0], far[1], far[2], far[3]}, V{far[2], 0, far[1], far[3]}}) {
        const QCircuit large = circuit_on(q);
        EXPECT_EQ(large.layers_of_gate(), want);
        // Empty options lay out the gates themselves, so the layer sizes must match the index
        // lists.
        const auto layers = large.layers_of_operation({});
        ASSERT_EQ(layers.size(), 3u);
        for (size_t k = 0; k < layers.size(); ++k)
            EXPECT_EQ(layers[k].size(), want[k].size());
    }
}

TEST(Layers, CountsAndBarriers)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(H, {1}) << make_controlled(X, {2}, {0, 1}) << make_gate(BARRIER, {0, 1, 2});
    // Counts are keyed by gate name; the X with two controls is counted as "CCX".
    const auto counts = c.count_ops(false);
    EXPECT_EQ(counts.at("H"), 2);
    EXPECT_EQ(counts.at("CCX"), 1);
    EXPECT_EQ(counts.at("BARRIER"), 1);
    // The barrier covers all three qubits, so it takes a third layer after the CCX.
    EXPECT_EQ(c.depth(false), 3u);

    QCircuit two;
    two << make_gate(CNOT, {0, 1}) << make_controlled(Z, {1}, {2}) << make_gate(H, {0});
    // With true, only two-qubit gates are counted: the CNOT and the singly controlled Z, named
    // "CZ", while H is left out.
    const auto only_two = two.count_ops(true);
    EXPECT_EQ(only_two.size(), 2u);
    EXPECT_EQ(only_two.at("CNOT"), 1);
    EXPECT_EQ(only_two.at("CZ"), 1);
}

TEST(Layers, OperationLayersOfNestedCircuits)
{
    QCircuit inner;
    inner << make_gate(H, {0}) << make_gate(X, {1});
    QCircuit c;
    c << make_gate(Z, {2}) << inner << QCircuit();
    // With "all" set to 0, the nested circuit stays one "circuit" element and shares a layer with
    // Z on qubit 2.
    EXPECT_EQ(describe_layers(c.layers_of_operation({{"all", 0}})),
              (std::vector<std::vector<std::string>>{{"Z[|2,]", "circuit"}}))
        << "the empty nested circuit is in no layer";
    // With 1, it is laid out as H and X; all three gates use different qubits, so they fit in one
    // layer.
    EXPECT_EQ(describe_layers(c.layers_of_operation({{"all", 1}})),
              (std::vector<std::vector<std::string>>{{"Z[|2,]", "H[|0,]", "X[|1,]"}}));
    // Naming the circuit itself has the same effect as "all" for that circuit.
    EXPECT_EQ(describe_layers(c.layers_of_operation({{inner.name, 1}})),
              (std::vector<std::vector<std::string>>{{"Z[|2,]", "H[|0,]", "X[|1,]"}}));
}

TEST(Layers, DaggeredCircuitLaysOutDaggeredGates)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(T, {0});
    c.dagger_in_place();
    // The dagger reverses the order and marks each gate with "+"; both gates act on qubit 0, so
    // they take two layers.
    EXPECT_EQ(describe_layers(c.layers_of_operation({})),
              (std::vector<std::vector<std::string>>{{"T[|0,]+"}, {"H[|0,]+"}}));
}

TEST(Layers, ProgramLayeringForm)
{
    QProg a, b, e;
    a << make_gate(X, {0});
    b << make_gate(Y, {1});
    e << make_gate(Z, {0});
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), a);
    qif.add_condition_branch(CBitConditionExpression({1}), b);
    // The branch with an empty condition is added last, after the two conditioned ones.
    qif.add_condition_branch(CBitConditionExpression(), e);
    qif.finished_branch();
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    loop << a;

    QProg p;
    p << qif << loop << Karus({0}, {});
    // Only three gates appear, one per branch body, each set between markers.
    const auto layers = describe_layers(p.layers_of_operation({}));
    // Every marker spans the qubits of the whole conditional, so they order everything.
    EXPECT_EQ(layers, (std::vector<std::vector<std::string>>{
                          {"prog0"}, {"X[|0,]"}, {"prog5"}, {"Y[|1,]"}, {"prog4"}, {"Z[|0,]"}, {"prog6"}}));
}

TEST(Layers, ProgramElementsByOptions)
{
    QCircuit c;
    c << make_gate(H, {0});
    QProg nested;
    nested << make_gate(X, {1});
    QProg p;
    p << c << nested << QMeasure(2, CBit(0));
    // With 0, the circuit and the nested program stay whole, and the measurement stays as it is.
    EXPECT_EQ(describe_layers(p.layers_of_operation({{"all", 0}})),
              (std::vector<std::vector<std::string>>{{"circuit", "prog3", "measure"}}));
    EXPECT_EQ(describe_layers(p.layers_of_operation({{"all", 1}})),
              (std::vector<std::vector<std::string>>{{"H[|0,]", "X[|1,]", "measure"}}));
    // H on 0, X on 1 and the measurement on 2 share no qubit, so the depth is 1.
    EXPECT_EQ(p.depth(false), 1u);
    // count_ops reaches the X inside the nested program.
    EXPECT_EQ(p.count_ops(false).at("X"), 1);
}

// A name mapped to a value other than 0 and 1 lays out the circuit's stored operations,
// without its own daggers and controls.
TEST(Layers, NamedCircuitWithOtherValueUsesStoredOperations)
{
    QCircuit inner;
    inner << make_gate(H, {0}) << make_gate(T, {0});
    inner.dagger_in_place();
    QCircuit c;
    c << inner;
    // dagger_in_place reverses the stored list itself, so the stored order is T, H; value 2 shows
    // that order without the "+" marks, while value 1 adds them.
    EXPECT_EQ(describe_layers(c.layers_of_operation({{inner.name, 2}})),
              (std::vector<std::vector<std::string>>{{"T[|0,]"}, {"H[|0,]"}}));
    EXPECT_EQ(describe_layers(c.layers_of_operation({{inner.name, 1}})),
              (std::vector<std::vector<std::string>>{{"T[|0,]+"}, {"H[|0,]+"}}));
}
