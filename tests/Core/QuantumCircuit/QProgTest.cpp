/*
 * Tests for QMeasure and QProg. They cover the default read-out matrix and deep copies, and the
 * cached qubit and classical-bit lists, which follow appends, nested programs, clearing and
 * concurrent const access. They check how circuits stay single elements until operations() or
 * flatten() expand them, and how control-flow programs stay whole while their bodies are
 * flattened. They also check copying, reserve capacity, and the bad_variant_access raised for
 * malformed or valueless elements.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

TEST(QMeasure, Construction)
{
    // CBit takes the address first and then the index.
    const QMeasure m(2, CBit(7, 3));
    EXPECT_EQ(m.operation_kind(), 1);
    EXPECT_EQ(m.qubits(), (V{2}));
    EXPECT_EQ(m.get_qubit(), 2u);
    EXPECT_EQ(m.get_cbit().address, 7u);
    EXPECT_EQ(m.get_cbit().cbit_index, 3u);
    // Without an explicit setting, the read-out matrix is the 2x2 identity.
    EXPECT_EQ(m.get_read_out_probs(), (std::vector<std::vector<double>>{{1.0, 0.0}, {0.0, 1.0}}));
}

TEST(QMeasure, ReadOutMatrixIsStoredAsGivenAndCopiedDeeply)
{
    QMeasure m(0, CBit(1));
    // A non-square, ragged matrix is stored unchanged; no shape is checked.
    const std::vector<std::vector<double>> odd{{0.9, 0.1, 0.0}, {0.2}};
    m.set_read_out_error(odd);
    EXPECT_EQ(m.get_read_out_probs(), odd);
    // Passing the program's own matrix back in must leave it intact.
    m.set_read_out_error(m.get_read_out_probs());
    EXPECT_EQ(m.get_read_out_probs(), odd);
    QMeasure copy(m);
    m.set_read_out_error({{1.0, 0.0}, {0.0, 1.0}});
    // The copy keeps its own matrix after the source is changed.
    EXPECT_EQ(copy.get_read_out_probs(), odd);
    EXPECT_EQ(copy.get_cbit().cbit_index, 1u);
}

TEST(QProg, QubitCacheFollowsAppends)
{
    QProg sized(5);
    // A sized program lists qubits 0 to n-1 from the start.
    EXPECT_EQ(sized.qubits(), (V{0, 1, 2, 3, 4}));
    EXPECT_EQ(sized.qubits_num(), 5u);
    sized << make_gate(H, {7});
    EXPECT_EQ(sized.qubits(), (V{0, 1, 2, 3, 4, 7}));
    // qubits_num is the highest qubit plus one, here 7 + 1, not the count of listed qubits.
    EXPECT_EQ(sized.qubits_num(), 8u);

    const QProg empty;
    EXPECT_EQ(empty.qubits_num(), 0u);
    EXPECT_EQ(empty.cbits_num(), 0u);

    QProg mixed;
    mixed << Karus({6, 2}, {}) << QMeasure(9, CBit(0));
    QProg nested;
    nested << make_controlled(X, {1}, {3});
    mixed << nested;
    // Qubits appear in first-use order: the Kraus node's 6 and 2 as given, then 9, then the nested
    // controlled X with control 3 ahead of target 1.
    EXPECT_EQ(mixed.qubits(), (V{6, 2, 9, 3, 1}));
}

TEST(QProg, ClassicalBits)
{
    QProg p;
    p << QMeasure(0, CBit(3)) << QMeasure(1, CBit(1));
    EXPECT_EQ(p.cbits(), (V{3, 1}));
    // cbits_num is the highest bit plus one: 3 + 1.
    EXPECT_EQ(p.cbits_num(), 4u);
    EXPECT_EQ(p.measure_cbits(), (V{1, 3}));
    QProg nested;
    nested << QMeasure(5, CBit(6));
    p << nested;
    EXPECT_EQ(p.cbits(), (V{3, 1, 6}));
    // measure_cbits and measure_qubits come back sorted and cover only top-level measurements,
    // while cbits() also includes the nested program's bit 6.
    EXPECT_EQ(p.measure_cbits(), (V{1, 3}));
    EXPECT_EQ(p.measure_qubits(), (V{0, 1}));
    // This list does include nested measurements, giving 3 entries, whereas get_measure_nodes
    // below returns only the 2 top-level ones.
    const auto all = p.get_measure_qubits_cbits();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].first, 5u);
    EXPECT_EQ(all[2].second.cbit_index, 6u);
    EXPECT_EQ(p.get_measure_nodes().size(), 2u);
}

// Const calls on one program from several threads that each find its caches (and those
// of the circuits and programs it holds) stale, and copies taken meanwhile, see what one
// thread alone sees.
TEST(QProg, ThreadsThatFindTheCachesStaleTakeTurns)
{
    const auto build = [] {
        QCircuit circuit;
        for (size_t g = 0; g < 200; ++g)
            circuit << make_gate(H, {(g * 5) % 37 + 2});
        QProg nested;
        for (size_t m = 0; m < 100; ++m)
            nested << QMeasure(m % 23, CBit((m * 3) % 50));
        QProg prog;
        prog << make_gate(X, {70}) << circuit << nested << QMeasure(1, CBit(90));
        return prog;
    };
    const auto view = [](const QProg& prog) {
        std::vector<size_t> seen = prog.qubits();
        seen.push_back(prog.qubits_num());
        for (size_t b : prog.cbits())
            seen.push_back(b);
        return seen;
    };
    const std::vector<size_t> alone = view(build());
    for (int round = 0; round < 50; ++round) {
        const QProg shared = build();
        // Four threads run at once; even-numbered ones read the shared program and odd-numbered
        // ones read a fresh copy, so cache filling races with copying.
        const auto seen = results_at_once(4, [&](int t) { return t % 2 == 0 ? view(shared) : view(QProg(shared)); });
        for (const std::vector<size_t>& each : seen)
            ASSERT_EQ(each, alone) << "round " << round;
    }
}

TEST(QProg, CircuitStaysOneElementUntilExpanded)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(CNOT, {0, 1});
    c.dagger_in_place();
    QProg p(c);
    // The circuit stays one element of variant alternative 1 until a caller asks for operations.
    EXPECT_EQ(p.ops.size(), 1u);
    EXPECT_EQ(p.ops[0].index(), 1u);
    QProg appended;
    appended << c;
    EXPECT_EQ(appended.ops.size(), 1u);
    // Both expansions apply the circuit's dagger: gates come out reversed and marked '+'.
    for (const auto& list : {p.operations(), p.flatten_operations()}) {
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(describe(std::get<QGate>(list[0])), "CNOT[|0,1,]+");
        EXPECT_EQ(describe(std::get<QGate>(list[1])), "H[|0,]+");
    }
}

TEST(QProg, FlattenOfPlainProgramIsNew)
{
    QProg p(5);
    const QProg flat = p.flatten();
    // Flattening makes a new program with its own name, and the preset qubit count of 5 does not
    // carry over.
    EXPECT_NE(flat.name, p.name);
    EXPECT_EQ(flat.qubits_num(), 0u);

    QProg inner;
    inner << make_gate(X, {1}) << Karus({1}, {});
    QProg outer;
    outer << make_gate(H, {0}) << inner << QMeasure(1, CBit(0));
    const auto ops = outer.flatten().ops;
    ASSERT_EQ(ops.size(), 4u);
    // The nested program's elements are inlined, giving H, X, Kraus and measurement at
    // alternatives 0, 0, 2 and 3.
    EXPECT_EQ(ops[1].index(), 0u);
    EXPECT_EQ(ops[2].index(), 2u);
    EXPECT_EQ(ops[3].index(), 3u);
}

TEST(QProg, ControlFlowProgramsStayWhole)
{
    QProg body;
    QCircuit c;
    c << make_gate(H, {2});
    body << c;
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), body);
    qif.finished_branch();

    QProg p;
    p << make_gate(X, {0}) << qif;
    // A nested control-flow program marks its parent as having control flow and is kept as one
    // element.
    EXPECT_TRUE(p.has_control_flow);
    const auto ops = p.operations();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(std::get<QProg>(ops[1]).kind, QIF_PROG);

    const QProg flat = p.flatten();
    EXPECT_TRUE(flat.has_control_flow);
    const QProg& flat_if = std::get<QProg>(flat.ops[1]);
    EXPECT_EQ(flat_if.name, qif.name);
    EXPECT_EQ(flat_if.branch_exps().size(), 1u);
    // Flattening keeps the qif's name and branches but expands circuits inside its body into
    // gates.
    EXPECT_EQ(std::get<QProg>(flat_if.ops[0]).ops[0].index(), 0u) << "the body's circuit is expanded";

    const QProg flat_direct = qif.flatten();
    EXPECT_EQ(flat_direct.name, qif.name);
    EXPECT_EQ(flat_direct.branch_exps()[0].hash, CBitConditionExpression({0}).hash);
}

TEST(QProg, FlattenOfControlFlowProgramNeedsProgramBodies)
{
    QProg broken = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    broken.ops.emplace_back(std::in_place_index<0>, make_gate(H, {0}));
    // Bodies of a control-flow program are read as QProg alternatives, so a gate element there
    // throws from std::get.
    EXPECT_THROW(broken.flatten(), std::bad_variant_access);
}

TEST(QProg, GateOperationsAndToCircuit)
{
    QProg a, b;
    a << make_gate(H, {0});
    b << make_gate(X, {1});
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), a);
    qif.add_condition_branch(CBitConditionExpression(), b);
    QProg p;
    p << make_gate(CNOT, {0, 1}) << make_controlled(Z, {1}, {0}) << make_gate(T, {1}) << make_gate(TOFFOLI, {0, 1, 2})
      << QMeasure(0, CBit(0)) << qif;
    // With true, the expected list holds only CNOT and the controlled Z, leaving out T, TOFFOLI,
    // the measurement and the qif.
    EXPECT_EQ(describe(p.gate_operations(true)), (std::vector<std::string>{"CNOT[|0,1,]", "Z[0,|1,]"}));
    // to_circuit gathers the gates of all qif branch bodies too and drops the measurement.
    EXPECT_EQ(describe(p.to_circuit().gate_operations(false)),
              (std::vector<std::string>{"CNOT[|0,1,]", "Z[0,|1,]", "T[|1,]", "TOFFOLI[|0,1,2,]", "H[|0,]", "X[|1,]"}));
}

TEST(QProg, ClearAndReserve)
{
    QProg p;
    p.reserve(10);
    EXPECT_GE(p.ops.capacity(), 10u);
    p << make_gate(H, {4}) << QMeasure(4, CBit(2));
    EXPECT_EQ(p.qubits(), (V{4}));
    const std::string name = p.name;
    // clear empties the elements and the qubit and bit caches but keeps the name.
    p.clear();
    EXPECT_TRUE(p.ops.empty());
    EXPECT_TRUE(p.qubits().empty());
    EXPECT_TRUE(p.cbits().empty());
    EXPECT_EQ(p.name, name);
}

// A default program must stay cheap: temporaries and branch bodies are made often.
TEST(QProg, DefaultProgramReservesNothing)
{
    EXPECT_EQ(QProg().ops.capacity(), 0u);
}

TEST(QProg, ValuelessElementIsReported)
{
    QProg p;
    p << make_gate(H, {0});
    struct Boom {
        operator QGate() const { throw std::runtime_error("boom"); }
    };
    try {
        // The conversion throws inside emplace after the old value is destroyed, which leaves the
        // element valueless.
        p.ops[0].emplace<0>(Boom{});
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(p.ops[0].valueless_by_exception());
    // Walks fail on the valueless element with bad_variant_access instead of skipping it.
    EXPECT_THROW(p.gate_operations(false), std::bad_variant_access);
    EXPECT_THROW(p.qubits(), std::bad_variant_access);
}

TEST(QProg, CopiesKeepEveryField)
{
    QProg qif = QProg::create_qif_prog();
    QProg body;
    body << QMeasure(1, CBit(2));
    qif.add_condition_branch(CBitConditionExpression({2}), body);
    qif.duration = 7;
    const QProg copy(qif);
    QProg assigned;
    assigned = qif;
    // Copy construction and copy assignment are checked with the same expectations; cbits()
    // includes bit 2 from the branch body.
    for (const QProg* p : {&copy, static_cast<const QProg*>(&assigned)}) {
        EXPECT_EQ(p->name, qif.name);
        EXPECT_EQ(p->kind, QIF_PROG);
        EXPECT_EQ(p->duration, 7u);
        EXPECT_TRUE(p->has_control_flow);
        EXPECT_EQ(p->branch_exps().size(), 1u);
        EXPECT_EQ(p->cbits(), (V{2}));
    }
}
