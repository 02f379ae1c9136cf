/*
 * Tests remapping the qubits of QCircuit, and the qubits and classical bits of QProg. By position,
 * the i-th used qubit in ascending order goes to the i-th value. By map, listed qubits are renamed
 * and unlisted ones kept, provided no two used bits end up equal. A refused remap leaves the
 * circuit or program as it was. QProg remapping reaches gates, Karus operators, measurements,
 * nested programs and branch or loop conditions.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QProg.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

namespace {
// Qubits 2 and 5 make positional and map remaps give visibly different results.
QCircuit on_2_and_5()
{
    QCircuit c;
    c << make_gate(H, {2}) << make_gate(CNOT, {5, 2});
    return c;
}
} // namespace

TEST(CircuitRemap, ByPosition)
{
    QCircuit c = on_2_and_5();
    c.remap({0, 1});
    // In describe's strings, controls come before '|' and targets after it. Ascending used qubits
    // 2 and 5 go to 0 and 1, so CNOT[5,2] becomes CNOT[1,0].
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[|0,]", "CNOT[|1,0,]"}));
    EXPECT_EQ(c.qubits(), (V{0, 1}));
}

TEST(CircuitRemap, ByPositionMovesControlsAndNestedCircuits)
{
    QCircuit inner;
    inner << make_controlled(X, {3}, {1});
    QCircuit c;
    c << make_gate(H, {1}) << inner;
    c.control_in_place({7});
    // The used qubits are 1, 3 and the circuit control 7, which map in order to 10, 11 and 12.
    c.remap(std::vector<int>{10, 11, 12});
    // The circuit's control 7 becomes 12 and shows up on every flattened gate, including the
    // nested X, whose own control 1 becomes 10.
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[12,|10,]", "X[10,12,|11,]"}));
    EXPECT_EQ(c.control_qubits(), (V{12}));
}

TEST(CircuitRemap, ByPositionErrors)
{
    struct Case {
        const char* what;
        std::vector<int> values;
        std::string message;
    };
    const Case cases[] = {
        {"duplicates", {7, 7}, "remap_qubits contains duplicate values."},
        {"negative beyond the used count", {3, -1, 4}, "remap_qubits contains negative values."},
    };
    // Every refused remap must leave the used qubits at {2,5}.
    for (const auto& c : cases) {
        QCircuit circuit = on_2_and_5();
        expect_throw_message<std::invalid_argument>([&] { circuit.remap(c.values); }, c.message);
        EXPECT_EQ(circuit.qubits(), (V{2, 5})) << c.what;
    }
    QCircuit circuit = on_2_and_5();
    // Fewer values than used qubits is a size error, reported and thrown as runtime_error rather
    // than invalid_argument.
    expect_reported_throw<std::runtime_error>([&] { circuit.remap({0}); }, "remap", "remap qubits size error.");
}

TEST(CircuitRemap, EmptyCircuitIsLeftAlone)
{
    QCircuit c;
    EXPECT_NO_THROW(c.remap(std::vector<int>{}));
    // With no used qubits, a list of any length is accepted and nothing changes.
    EXPECT_NO_THROW(c.remap({4, 5}));
    EXPECT_TRUE(c.qubits().empty());
}

TEST(CircuitRemap, ByMap)
{
    QCircuit c = on_2_and_5();
    // Key 9 is not a used qubit and has no effect, and unlisted qubit 5 keeps its number.
    c.remap(std::map<size_t, size_t>{{2, 8}, {9, 1}});
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[|8,]", "CNOT[|5,8,]"}));
    EXPECT_EQ(c.qubits(), (V{8, 5}));
}

TEST(CircuitRemap, MapErrors)
{
    QCircuit c = on_2_and_5();
    // Two keys sent to the same value are refused even though neither key is used here.
    expect_throw_message<std::invalid_argument>([&] { c.remap(std::map<size_t, size_t>{{0, 1}, {1, 1}}); },
                                                "remap map contains duplicate bits: 1");
    // Sending used qubit 2 onto used qubit 5 would merge them.
    expect_throw_message<std::invalid_argument>([&] { c.remap(std::map<size_t, size_t>{{2, 5}}); },
                                                "remap map contains duplicate bits: 5");
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[|2,]", "CNOT[|5,2,]"}));
    // A swap is fine.
    c.remap(std::map<size_t, size_t>{{2, 5}, {5, 2}});
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[|5,]", "CNOT[|2,5,]"}));
}

TEST(ProgramRemap, ByPosition)
{
    QProg p;
    p << QMeasure(0, CBit(0));
    const std::string name = p.name;
    // A positional program remap also gives the program a new name.
    p.remap({4}, {2});
    EXPECT_NE(p.name, name);
    const auto& m = std::get<QMeasure>(p.ops[0]);
    EXPECT_EQ(m.get_qubit(), 4u);
    EXPECT_EQ(m.get_cbit().cbit_index, 2u);
    EXPECT_EQ(p.qubits(), (V{4}));
    EXPECT_EQ(p.cbits(), (V{2}));

    QProg sized(5);
    sized << make_gate(H, {1});
    // The constructed size of 5 does not survive the remap: one used qubit mapped to 1 leaves a
    // qubit count of 2.
    sized.remap(std::vector<int>{1}, std::vector<int>{});
    EXPECT_EQ(sized.qubits_num(), 2u);
}

TEST(ProgramRemap, EveryElementKind)
{
    QCircuit c;
    c << make_gate(CNOT, {0, 1});
    QProg inner;
    inner << Karus({1, 0}, {}) << QMeasure(1, CBit(3, 1));
    QProg p;
    p << c << inner << QMeasure(0, CBit(0));
    // Used qubits 0 and 1 map to 5 and 6, and used cbit indices 0 and 1 map to 8 and 9.
    p.remap({5, 6}, {8, 9});
    // Appending the circuit and the inner program added their elements directly, giving four
    // entries.
    ASSERT_EQ(p.ops.size(), 4u);
    EXPECT_EQ(describe(std::get<QGate>(p.ops[0])), "CNOT[|5,6,]");
    EXPECT_EQ(std::get<Karus>(p.ops[1]).qubits(), (V{6, 5}));
    const auto& m = std::get<QMeasure>(p.ops[2]);
    EXPECT_EQ(m.get_qubit(), 6u);
    EXPECT_EQ(m.get_cbit().cbit_index, 9u);
    // Only cbit_index is remapped, while the CBit's address field keeps its value.
    EXPECT_EQ(m.get_cbit().address, 3u) << "the leading word is left alone";
    EXPECT_EQ(p.cbits(), (V{8, 9}));
}

TEST(ProgramRemap, ErrorsLeaveTheProgramAsItWas)
{
    QProg p;
    p << make_gate(H, {0}) << make_gate(X, {1}) << QMeasure(0, CBit(0));
    const std::string name = p.name;
    // Covers size, negative, duplicate and map collision errors for both qubits and cbits. For
    // example, mapping 0 to 1 alone collides with unmapped used qubit 1, and cbits {0→3, 2→3}
    // collide with each other.
    expect_reported_throw<std::runtime_error>([&] { p.remap({0}, {0}); }, "remap", "remap qubits size error.");
    expect_reported_throw<std::runtime_error>([&] { p.remap(std::vector<int>{0, 1}, std::vector<int>{}); }, "remap",
                                              "remap cbits size error.");
    expect_throw_message<std::invalid_argument>([&] { p.remap({0, 1}, {-1}); }, "remap_cbits contains negative values.");
    expect_throw_message<std::invalid_argument>([&] { p.remap({1, 1}, {0}); }, "remap_qubits contains duplicate values.");
    expect_throw_message<std::invalid_argument>(
        [&] { p.remap(std::map<size_t, size_t>{{0, 1}}, std::map<size_t, size_t>{}); },
        "remap map contains duplicate bits: 1");
    expect_throw_message<std::invalid_argument>(
        [&] { p.remap(std::map<size_t, size_t>{}, std::map<size_t, size_t>{{0, 3}, {2, 3}}); },
        "remap map contains duplicate bits: 3");
    // After all the failures, the name and operations must be exactly as before.
    EXPECT_EQ(p.name, name);
    EXPECT_EQ(p.ops.size(), 3u);
    EXPECT_EQ(describe(std::get<QGate>(p.ops[0])), "H[|0,]");
}

// Conditions read the bits the measurements write, so they follow the same map.
TEST(ProgramRemap, ConditionsFollowTheClassicalBitMap)
{
    QProg body, loop_body;
    body << make_gate(X, {1});
    loop_body << QMeasure(1, CBit(1)) << make_gate(H, {1});
    // The QIF holds a branch on cbits {0,1} and an else branch, and the QWHILE loops on cbit 1
    // around a measurement that writes that bit.
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0, 1}), body);
    qif.add_condition_branch(CBitConditionExpression(), body);
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({1}));
    loop << loop_body;
    QProg p;
    p << QMeasure(0, CBit(0)) << qif << loop;

    QProg by_map = p;
    by_map.remap(std::map<size_t, size_t>{}, std::map<size_t, size_t>{{0, 4}, {1, 5}});
    const QProg& mapped_if = std::get<QProg>(by_map.ops[1]);
    EXPECT_EQ(mapped_if.branch_exps()[0].cbits, (V{4, 5}));
    // The condition hash does not depend on cbit order, so {4,5} and {5,4} hash alike. The
    // used-hash set is rebuilt with the remapped hash.
    EXPECT_EQ(mapped_if.branch_exps()[0].hash, CBitConditionExpression({5, 4}).hash);
    EXPECT_TRUE(mapped_if.branch_exps()[1].is_else);
    EXPECT_EQ(std::get<QProg>(by_map.ops[2]).loop_condition->cbits, (V{5}));
    EXPECT_TRUE(mapped_if.branch_data->used_condition_hashes->count(CBitConditionExpression({4, 5}).hash));

    QProg by_position = p;
    // By position, cbits 0 and 1 go to 7 and 6, so the branch {0,1} becomes {7,6} in stored order.
    by_position.remap({0, 1}, {7, 6});
    EXPECT_EQ(std::get<QProg>(by_position.ops[1]).branch_exps()[0].cbits, (V{7, 6}));
    EXPECT_EQ(std::get<QProg>(by_position.ops[2]).loop_condition->cbits, (V{6}));
    EXPECT_EQ(by_position.cbits(), (V{6, 7}));

    size_t q = 0, c = 0;
    // The printed program uses the remapped indices in measurements and in the QIF and QWHILE
    // conditions, while qubits stay unchanged under the empty qubit map.
    EXPECT_EQ(by_map.ir_str(q, c, 8),
              "MEASURE q[0],c[4]\nQIF c[4],c[5]\nX q[1]\nQELSE\nX q[1]\nQENDIF\n"
              "QWHILE c[5]\nMEASURE q[1],c[5]\nH q[1]\nQENDWHILE\n");
}
