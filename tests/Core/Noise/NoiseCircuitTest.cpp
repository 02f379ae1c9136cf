/*
 * Drives the per-thread NoiseCircuit rewriter, which walks a QProg and builds a new program in
 * which gates are followed by the errors a NoiseModel holds for them. The helpers read each output
 * element by its variant index: 0 gate, 1 error circuit, 2 Kraus node, 3 measurement. Tests cover
 * read-out tables attached to measurements, dropped ECHO, IDLE and barrier elements, and how
 * controls and dagger marks fold into each gate. They also cover which qubit selects the error,
 * refused inputs, branch flattening, and that each call replaces the previous output. A final
 * group checks QuantumError::error_circuit alone.
 */
#include "Core/Noise/NoiseCircuit.h"

#include "Core/Noise/StandardErrors.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "NoiseTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

namespace Korvex3 {
namespace {

using namespace noise_testing;
using Korvex3::testing::expect_reported_throw;

// Each row sums to one; the tests use kTableAll as the all-qubit table and kTableOne for qubit 1
// alone.
const ReadOutTable kTableAll{{0.9, 0.1}, {0.2, 0.8}};
const ReadOutTable kTableOne{{0.7, 0.3}, {0.4, 0.6}};
// This is the table a measurement carries when no table in the model applies to its qubit.
const ReadOutTable kIdentity{{1.0, 0.0}, {0.0, 1.0}};

// The rewriter keeps its output inside the per-thread instance and overwrites it on the next call,
// so this returns a copy of the ops that stays valid afterwards.
std::vector<QProgOperation> rewrite(const QProg& prog, const NoiseModel& model)
{
    return NoiseCircuit::get_instance().apply_noise_model(prog, model).ops;
}

/// What a gate element of the output must look like.
struct GateShape {
    GateType kind;
    std::vector<size_t> targets;
    std::vector<size_t> controls;
    bool dagger;
};

void expect_gate(const QProgOperation& op, const GateShape& shape)
{
    // ASSERT stops the helper on a non-gate element before std::get could throw.
    ASSERT_EQ(op.index(), 0u) << "not a gate";
    const QGate& g = std::get<QGate>(op);
    EXPECT_EQ(g.gate_type(), shape.kind);
    EXPECT_EQ(g.target_qubits(), shape.targets);
    EXPECT_EQ(g.control_qubits(), shape.controls);
    EXPECT_EQ(g.is_dagger(), shape.dagger);
}

/// The (kind, qubit) pairs of an error circuit's gates, in order.
std::vector<std::pair<GateType, size_t>> error_gates(const QProgOperation& op)
{
    // EXPECT rather than ASSERT, since gtest's ASSERT only works in functions returning void; the
    // explicit check below stops it instead.
    EXPECT_EQ(op.index(), 1u) << "not a circuit";
    std::vector<std::pair<GateType, size_t>> out;
    if (op.index() != 1)
        return out;
    for (const auto& g : std::get<QCircuit>(op).gate_operations(false)) {
        // Error circuits here hold only plain one-target Pauli gates, so each reduces to a (kind,
        // qubit) pair.
        EXPECT_TRUE(g.control_qubits().empty());
        EXPECT_FALSE(g.is_dagger());
        EXPECT_EQ(g.target_qubits().size(), 1u);
        out.emplace_back(g.gate_type(), g.target_qubits().at(0));
    }
    return out;
}

const Karus& karus_at(const QProgOperation& op)
{
    // On a wrong index the failure is recorded first; std::get then throws std::bad_variant_access
    // and ends the test.
    EXPECT_EQ(op.index(), 2u) << "not a Kraus node";
    return std::get<Karus>(op);
}

// Takes the gate by value so a temporary from gates:: can be controlled and passed on in one
// expression.
QGate controlled(QGate g, const std::vector<size_t>& controls)
{
    return g.control(controls);
}

TEST(NoiseCircuit, TablesOnlyCopyGatesAndMarkMeasurements)
{
    QCircuit inner;
    inner << gates::S(1) << gates::RX(0, 0.25);
    // Daggering before adding the control checks that both marks reach each flattened gate.
    inner.dagger_in_place();
    inner.control_in_place({3});

    QProg prog;
    prog << gates::H(0) << gates::BARRIER({0, 1}) << inner << controlled(gates::X(0), {5, 2, 5})
         << QMeasure(0, 0) << QMeasure(1, 1) << QMeasure(2, 2);

    NoiseModel model;
    model.add_all_qubit_read_out_error(kTableAll);
    model.add_read_out_error(kTableOne, 1);

    const auto out = rewrite(prog, model);
    // Seven elements: the barrier is dropped, the inner circuit yields two gates, and the three
    // measurements follow the four gates.
    ASSERT_EQ(out.size(), 7u);
    expect_gate(out[0], {H, {0}, {}, false});
    // The daggered circuit reverses its gates; its control lands on each.
    expect_gate(out[1], {RX, {0}, {3}, true});
    expect_gate(out[2], {S, {1}, {3}, true});
    EXPECT_EQ(std::get<QGate>(out[1]).parameters(), std::vector<double>{0.25});
    // The control list {5, 2, 5} comes out as {2, 5}, without the duplicate and in ascending
    // order.
    expect_gate(out[3], {X, {0}, {2, 5}, false});
    // Qubit 1 takes its own table over the all-qubit one; qubits 0 and 2 fall back to the
    // all-qubit table.
    const ReadOutTable expected[] = {kTableAll, kTableOne, kTableAll};
    for (size_t i = 0; i < 3; ++i) {
        // A measurement keeps its qubit and classical bit and gains the read-out table.
        ASSERT_EQ(out[4 + i].index(), 3u);
        const auto& m = std::get<QMeasure>(out[4 + i]);
        EXPECT_EQ(m.get_qubit(), i);
        EXPECT_EQ(m.get_cbit().cbit_index, i);
        EXPECT_EQ(m.get_read_out_probs(), expected[i]);
    }

    NoiseModel one_only;
    one_only.add_read_out_error(kTableOne, 1);
    const auto plain = rewrite(prog, one_only);
    // Without an all-qubit table, qubit 0 gets the identity table rather than none.
    EXPECT_EQ(std::get<QMeasure>(plain[4]).get_read_out_probs(), kIdentity);
    EXPECT_EQ(std::get<QMeasure>(plain[5]).get_read_out_probs(), kTableOne);

    // Qubit 2^32 + 1 has no table of its own, whatever its number's low 32 bits.
    QProg far;
    far << QMeasure((size_t{1} << 32) + 1, 0);
    EXPECT_EQ(std::get<QMeasure>(rewrite(far, one_only)[0]).get_read_out_probs(), kIdentity);
}

TEST(NoiseCircuit, EchoAndIdleAreDropped)
{
    QProg prog;
    const auto& maker = QGateImplementation::getInstance();
    // ECHO and IDLE are built through QGateImplementation with one parameter each; the rewriter
    // emits neither, leaving only Z.
    prog << maker.implement(ECHO, {0}, {}, {1.0}) << maker.implement(IDLE, {1}, {}, {3.0}) << gates::Z(1);
    NoiseModel model;
    model.add_all_qubit_read_out_error(kTableAll);
    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 1u);
    expect_gate(out[0], {Z, {1}, {}, false});
}

TEST(NoiseCircuit, CertainPauliErrorFollowsItsGate)
{
    NoiseModel model;
    // Probability 1 makes the X error certain, so the output is deterministic.
    model.add_quantum_error(pauli_x_error(1), X, {0});
    QProg prog;
    prog << gates::X(0) << gates::X(1) << gates::Y(0);

    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 4u);
    expect_gate(out[0], {X, {0}, {}, false});
    // The error follows only X on qubit 0; X on qubit 1 and Y on qubit 0 match no registration.
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{X, 0}}));
    expect_gate(out[2], {X, {1}, {}, false});
    expect_gate(out[3], {Y, {0}, {}, false});

    // The identity part alone adds an empty circuit.
    NoiseModel none;
    // With Z probability 0 the draw is always the identity; an error circuit is still emitted,
    // just empty.
    none.add_quantum_error(pauli_z_error(0), X, {0});
    const auto quiet = rewrite(prog, none);
    ASSERT_EQ(quiet.size(), 4u);
    EXPECT_TRUE(error_gates(quiet[1]).empty());
}

TEST(NoiseCircuit, PairErrorDrawsTwoLetterStrings)
{
    NoiseModel model;
    model.add_all_qubit_quantum_error(depolarizing_error(0.9), CNOT);
    QProg prog;
    prog << gates::CNOT(0, 1);
    // Depolarizing draws are random, so twenty runs check the shape of any draw: each letter is X,
    // Y or Z on qubit 0 or 1, at most one per qubit.
    for (int shot = 0; shot < 20; ++shot) {
        const auto out = rewrite(prog, model);
        ASSERT_EQ(out.size(), 2u);
        expect_gate(out[0], {CNOT, {0, 1}, {}, false});
        const auto errors = error_gates(out[1]);
        ASSERT_LE(errors.size(), 2u);
        std::set<size_t> seen;
        for (const auto& [kind, qubit] : errors) {
            EXPECT_TRUE(kind == X || kind == Y || kind == Z);
            EXPECT_TRUE(qubit == 0 || qubit == 1);
            EXPECT_TRUE(seen.insert(qubit).second) << "two letters on one qubit";
        }
    }

    NoiseModel certain;
    certain.add_quantum_error(pauli_y_error(1), CZ, {2, 4});
    QProg cz;
    cz << gates::CZ(4, 2);
    const auto out = rewrite(cz, certain);
    ASSERT_EQ(out.size(), 2u);
    // The pair was registered as {2, 4} but the gate runs as CZ(4, 2); it still matches, and the
    // error gates follow the gate's qubit order, 4 then 2.
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{Y, 4}, {Y, 2}}));
}

TEST(NoiseCircuit, KarusErrorBecomesAKarusNode)
{
    NoiseModel model;
    const auto damping = amplitude_damping_error(0.3);
    // A Kraus-form error is not drawn as Paulis; it is emitted whole as a Kraus node on the gate's
    // qubit.
    model.add_all_qubit_quantum_error(damping, H);
    QProg prog;
    prog << gates::H(0) << gates::X(1) << gates::H(2);

    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 5u);
    expect_gate(out[0], {H, {0}, {}, false});
    EXPECT_EQ(karus_at(out[1]).qubits(), std::vector<size_t>{0});
    expect_karus_near(karus_at(out[1]).karus_matrices(), damping.karus_matrices());
    expect_gate(out[2], {X, {1}, {}, false});
    expect_gate(out[3], {H, {2}, {}, false});
    EXPECT_EQ(karus_at(out[4]).qubits(), std::vector<size_t>{2});
}

TEST(NoiseCircuit, ErrorsFollowInRegistrationOrder)
{
    NoiseModel model;
    const auto damping = amplitude_damping_error(0.5);
    model.add_all_qubit_quantum_error(damping, T);
    model.add_quantum_error(pauli_z_error(1), T, {0});
    QProg prog;
    prog << gates::T(0);
    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 3u);
    // The all-qubit damping comes before the qubit-0 Pauli, following the order of the model's
    // list for T on qubit 0.
    EXPECT_EQ(karus_at(out[1]).qubits(), std::vector<size_t>{0});
    EXPECT_EQ(error_gates(out[2]), (std::vector<std::pair<GateType, size_t>>{{Z, 0}}));
}

TEST(NoiseCircuit, ControlledGateIsLookedUpByItsFirstQubit)
{
    QProg prog;
    prog << controlled(gates::X(0), {1});

    NoiseModel on_control;
    on_control.add_quantum_error(pauli_x_error(1), X, {1});
    // The qubit list of X(0) controlled by 1 is [1, 0]; the lookup reads 1, so the registration on
    // qubit 1 matches.
    auto out = rewrite(prog, on_control);
    ASSERT_EQ(out.size(), 2u);
    expect_gate(out[0], {X, {0}, {1}, false});
    // The one-qubit error strikes both qubits of the gate.
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{X, 1}, {X, 0}}));

    NoiseModel on_target;
    on_target.add_quantum_error(pauli_x_error(1), X, {0});
    out = rewrite(prog, on_target);
    // Registered on the target alone, nothing matches and only the gate is emitted.
    ASSERT_EQ(out.size(), 1u);
}

TEST(NoiseCircuit, CircuitControlsCountAsTheGatesOwn)
{
    QCircuit c;
    c << gates::X(0);
    c.control_in_place({2});
    QProg prog;
    prog << c;

    NoiseModel model;
    // The circuit's control 2 becomes the gate's first qubit, so the error on qubit 2 applies,
    // again to both qubits.
    model.add_quantum_error(pauli_z_error(1), X, {2});
    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 2u);
    expect_gate(out[0], {X, {0}, {2}, false});
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{Z, 2}, {Z, 0}}));
}

TEST(NoiseCircuit, OneQubitErrorOnDoublyControlledGateStrikesEveryQubit)
{
    QProg prog;
    prog << controlled(gates::X(0), {3, 1});
    NoiseModel model;
    // An all-qubit one-qubit error matches any first qubit, so the three-qubit gate gets an X on
    // each of its qubits.
    model.add_all_qubit_quantum_error(pauli_x_error(1), X);
    const auto out = rewrite(prog, model);
    ASSERT_EQ(out.size(), 2u);
    expect_gate(out[0], {X, {0}, {1, 3}, false});
    // Q lists the controls in their stored order, then the target.
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{X, 3}, {X, 1}, {X, 0}}));
}

TEST(NoiseCircuit, KarusNodesNeverSpanMoreQubitsThanTheirMatrices)
{
    const auto damping = amplitude_damping_error(0.2);

    QProg cx;
    cx << controlled(gates::X(0), {1});
    NoiseModel single;
    single.add_all_qubit_quantum_error(damping, X);
    // A one-qubit Kraus channel on a two-qubit gate becomes one node per qubit, control first,
    // each 2x2 matrix stored flat as four entries.
    auto out = rewrite(cx, single);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(karus_at(out[1]).qubits(), std::vector<size_t>{1});
    EXPECT_EQ(karus_at(out[2]).qubits(), std::vector<size_t>{0});
    for (size_t i : {1, 2})
        for (const auto& m : karus_at(out[i]).karus_matrices())
            EXPECT_EQ(m.size(), 4u);

    // A pair channel on a CNOT with an extra control acts on the pair the model matched.
    QProg ccx;
    ccx << controlled(gates::CNOT(0, 1), {2});
    NoiseModel pair;
    pair.add_all_qubit_quantum_error(damping, CNOT);
    out = rewrite(ccx, pair);
    ASSERT_EQ(out.size(), 2u);
    // Of the qubits [2, 0, 1], the node covers the first two, [2, 0], with the damping's two-qubit
    // matrices.
    EXPECT_EQ(karus_at(out[1]).qubits(), (std::vector<size_t>{2, 0}));
    expect_karus_near(karus_at(out[1]).karus_matrices(), damping.two_qubit_karus_matrices());

    // Its Pauli form draws each of the three qubits on its own.
    NoiseModel pauli_pair;
    pauli_pair.add_all_qubit_quantum_error(pauli_x_error(1), CNOT);
    out = rewrite(ccx, pauli_pair);
    ASSERT_EQ(out.size(), 2u);
    // One X per qubit in qubit-list order: control 2, then CNOT's 0 and 1.
    EXPECT_EQ(error_gates(out[1]), (std::vector<std::pair<GateType, size_t>>{{X, 2}, {X, 0}, {X, 1}}));
}

TEST(NoiseCircuit, KarusInputIsRefused)
{
    QProg prog;
    // error_karus puts a Kraus element into the input program; this rewriter reports process_karus
    // as left to a subclass, so the walk throws.
    prog << gates::H(0) << amplitude_damping_error(0.1).error_karus({0});
    NoiseModel model;
    model.add_all_qubit_read_out_error(kTableAll);
    expect_reported_throw<std::runtime_error>([&] { rewrite(prog, model); }, "process_karus",
                                              "must be implemented by subclass.");
}

TEST(NoiseCircuit, NestedLoopNeedsClassicalBits)
{
    QProg body;
    body << gates::X(0);
    // A while loop needs classical bit values, and this rewriter reports get_cbit_vals as left to
    // a subclass, so the walk throws.
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    loop << body;
    QProg prog;
    prog << gates::H(0) << loop;
    NoiseModel model;
    model.add_all_qubit_read_out_error(kTableAll);
    expect_reported_throw<std::runtime_error>([&] { rewrite(prog, model); }, "get_cbit_vals",
                                              "must be implemented by subclass.");
}

TEST(NoiseCircuit, BranchProgramRewritesEveryBody)
{
    QProg first, second;
    first << gates::X(0);
    second << gates::Y(1) << QMeasure(1, 0);
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), first);
    qif.add_condition_branch(CBitConditionExpression(), second);
    qif.finished_branch();

    NoiseModel model;
    model.add_all_qubit_quantum_error(pauli_z_error(1), Y);
    const auto out = rewrite(qif, model);
    // Both branch bodies are flattened in order, with no condition kept: X(0), Y(1), its Z error
    // circuit, then the measurement.
    ASSERT_EQ(out.size(), 4u);
    expect_gate(out[0], {X, {0}, {}, false});
    expect_gate(out[1], {Y, {1}, {}, false});
    EXPECT_EQ(error_gates(out[2]), (std::vector<std::pair<GateType, size_t>>{{Z, 1}}));
    EXPECT_EQ(out[3].index(), 3u);
}

TEST(NoiseCircuit, EachCallStartsAFreshProgram)
{
    NoiseModel model;
    model.add_quantum_error(pauli_x_error(1), X, {0});
    QProg prog;
    prog << gates::X(0);

    NoiseCircuit& rewriter = NoiseCircuit::get_instance();
    // The returned reference points into the rewriter and is overwritten by the next call, so the
    // name is copied now.
    const QProg& first = rewriter.apply_noise_model(prog, model);
    const std::string first_name = first.name;
    ASSERT_EQ(first.ops.size(), 2u);
    // After a call the rewriter is left with measurement optimisation on and the dagger flag
    // cleared.
    EXPECT_TRUE(rewriter.is_optimize_measure());
    EXPECT_FALSE(rewriter.dagger);

    // Feeding the output back in reads it before it is replaced.
    const QProg& second = rewriter.apply_noise_model(rewriter.apply_noise_model(prog, model), model);
    // Each call starts a program with a new name.
    EXPECT_NE(second.name, first_name);
    ASSERT_EQ(second.ops.size(), 4u);
    expect_gate(second.ops[0], {X, {0}, {}, false});
    EXPECT_EQ(error_gates(second.ops[1]).size(), 1u);
    expect_gate(second.ops[2], {X, {0}, {}, false});
    EXPECT_EQ(error_gates(second.ops[3]).size(), 1u);
    EXPECT_EQ(second.qubits(), std::vector<size_t>{0});

    // An empty model adds nothing; only the gate is copied.
    const QProg& clean = rewriter.apply_noise_model(prog, NoiseModel());
    EXPECT_EQ(clean.ops.size(), 1u);
}

TEST(NoiseCircuit, WalkerFlagsCombineWithTheGatesOwnMarks)
{
    NoiseModel model;
    model.add_quantum_error(pauli_x_error(1), S, {4});
    NoiseCircuit& rewriter = NoiseCircuit::get_instance();
    // The call on an empty program sets up the output that process_gate appends to, so out sees
    // the elements added below.
    const QProg& out = rewriter.apply_noise_model(QProg(), model);

    // A derived walk may hand over gates under an inverse flag and inherited
    // controls: the output gate carries both; the error stays on the gate's own qubits.
    rewriter.dagger = true;
    // This walker state is set by hand here and restored after, so later tests on this thread
    // start with no dagger and no inherited controls.
    rewriter.control_stack = {6, 1};
    rewriter.process_gate(controlled(gates::S(0), {4}));
    rewriter.dagger = false;
    rewriter.control_stack.clear();

    ASSERT_EQ(out.ops.size(), 2u);
    // Inherited controls {6, 1} merge with the gate's own {4} into {1, 4, 6}, and the walker's
    // flag adds the dagger mark.
    expect_gate(out.ops[0], {S, {0}, {1, 4, 6}, true});
    EXPECT_EQ(error_gates(out.ops[1]), (std::vector<std::pair<GateType, size_t>>{{X, 4}, {X, 0}}));
}

TEST(NoiseCircuit, EachThreadHasItsOwnRewriter)
{
    NoiseModel model;
    model.add_all_qubit_quantum_error(pauli_x_error(1), X);
    const NoiseCircuit* main_instance = &NoiseCircuit::get_instance();

    std::vector<size_t> sizes(2, 0);
    std::vector<const NoiseCircuit*> instances(2, nullptr);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < 2; ++t) {
        // Each worker takes its own t by value; sizes and instances are shared, but each thread
        // writes only its own slot.
        workers.emplace_back([&, t] {
            QProg prog;
            for (size_t i = 0; i <= t; ++i)
                prog << gates::X(i);
            // Fifty rounds keep both rewriters busy at once, so state shared between threads would
            // show up as wrong sizes.
            for (int round = 0; round < 50; ++round)
                sizes[t] = NoiseCircuit::get_instance().apply_noise_model(prog, model).ops.size();
            instances[t] = &NoiseCircuit::get_instance();
        });
    }
    for (auto& w : workers)
        w.join();
    // Thread 0 turns X(0) into 2 elements, thread 1 turns X(0), X(1) into 4.
    EXPECT_EQ(sizes[0], 2u);
    EXPECT_EQ(sizes[1], 4u);
    // get_instance yields a distinct object on each thread, the main thread included.
    EXPECT_NE(instances[0], instances[1]);
    EXPECT_NE(instances[0], main_instance);
}

TEST(QuantumErrorCircuit, DrawnStringBecomesGates)
{
    const QCircuit one = pauli_y_error(1).error_circuit({4});
    const auto gates_one = one.gate_operations(false);
    ASSERT_EQ(gates_one.size(), 1u);
    EXPECT_EQ(gates_one[0].gate_type(), Y);
    EXPECT_EQ(gates_one[0].target_qubits(), std::vector<size_t>{4});
    EXPECT_TRUE(gates_one[0].parameters().empty());
    // rfind from position 0 can only match at the start, so this checks the name's prefix.
    EXPECT_EQ(one.name.rfind("QCircuit_", 0), 0u);

    // A one-qubit error over two qubits gives one gate per listed qubit, in list order.
    const QCircuit two = pauli_z_error(1).error_circuit({2, 7});
    ASSERT_EQ(two.gate_operations(false).size(), 2u);
    EXPECT_EQ(two.gate_operations(false)[1].target_qubits(), std::vector<size_t>{7});

    // Zero probability or an empty qubit list both give an empty circuit.
    EXPECT_TRUE(pauli_x_error(0).error_circuit({0, 1}).gate_operations(false).empty());
    EXPECT_TRUE(pauli_x_error(1).error_circuit({}).gate_operations(false).empty());

    // The tensor product is a two-qubit error, which error_circuit refuses.
    const auto pair = pauli_x_error(1).tensor(pauli_x_error(1));
    expect_reported_throw<std::runtime_error>([&] { pair.error_circuit({0}); }, "error_circuit",
                                              "single gate quantum error qubits != 1.");
}

} // namespace
} // namespace Korvex3
