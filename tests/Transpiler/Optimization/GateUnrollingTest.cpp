/*
 * Checks that gates with controls or more than two qubits are unrolled into gates on at most two
 * qubits, through three entry points: unroll_gate on one gate, and unroll_quantum_circuit on a
 * QCircuit and on a DAGQCircuit. Most tests build a source gate from the fixed control and target
 * lists, unroll it, and apply both the result and the source to probe states on the source's
 * sorted qubits, comparing them exactly or up to global phase. Other tests pin gate counts and
 * orderings against toffoli_network and decompose_multi_controlled_u. They also check that
 * controlled projectors are refused with a fixed message, that a failed graph unroll leaves the
 * graph as it was, and that InitPass runs the unrolling and is what make_pass builds.
 */
#include "Transpiler/Optimization/GateUnrolling.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/LinearDepthDecomposition.h"
#include "Transpiler/Optimization/InitPass.h"
#include "Transpiler/Optimization/MultiControlledDecomposition.h"
#include "Transpiler/PassRegistry.h"

#include "OptimizationTestSupport.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/TranspilerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace Korvex3;
using namespace Korvex3::optimization_testing;
using Korvex3::testing::expect_throw_message;
using Korvex3::testing::random_unitary;
using Korvex3::transpiler_testing::gate_text;

namespace unrolling_test {

// The two lists together cover qubits 0 to 7 with no repeats and in no sorted order, so a
// decomposition that assumed ascending or adjacent qubits would fail somewhere. make takes a
// prefix of each, so rows may have at most three targets and at most five controls.
const std::vector<size_t> kControls = {6, 1, 4, 0, 7};
// Targets are 3, 5 and 2 in that order, so a two-target row acts on (3, 5) and a three-target row
// on (3, 5, 2).
const std::vector<size_t> kTargets = {3, 5, 2};

/// A kind with its target count and parameters (an ORACLE row carries its matrix).
struct Row {
    GateType kind;
    size_t targets;
    // Passed unchanged to the QGate constructor; empty for kinds with no angles.
    std::vector<double> params;
    // Read only for ORACLE rows; its dimension must match 2^targets, e.g. 8×8 for the three-target
    // row.
    Eigen::MatrixXcd oracle;
};

// Builds the row's gate on the first row.targets targets with the first `controls` controls, e.g.
// a CNOT row with two controls acts on targets (3, 5) controlled by 6 and 1.
QGate make(const Row& row, size_t controls)
{
    const std::vector<size_t> tgt(kTargets.begin(), kTargets.begin() + static_cast<std::ptrdiff_t>(row.targets));
    const std::vector<size_t> ctl(kControls.begin(), kControls.begin() + static_cast<std::ptrdiff_t>(controls));
    // An ORACLE is built through QOracle so that it carries its matrix, and its controls are added
    // afterwards with control().
    if (row.kind == GateType::ORACLE)
        return QOracle(tgt, row.oracle).control(ctl);
    return QGate(row.kind, tgt, ctl, row.params);
}

/// The gate's qubits in ascending order: the space its operator is compared on.
std::vector<size_t> sorted_qubits(const QGate& gate)
{
    std::vector<size_t> q = gate.qubits();
    // Sorting gives the source and its expansion the same space whatever order the controls and
    // targets were listed in.
    std::sort(q.begin(), q.end());
    return q;
}

/// Every basis state up to four qubits; beyond, four random states drawn from `seed`
/// (enough to tell two operators apart, and far cheaper on wide registers).
Eigen::MatrixXcd probe_states(size_t qubit_count, unsigned seed)
{
    // Up to four qubits the identity's columns are all 2^n basis states, e.g. 16 columns for four
    // qubits. The widest row here is three targets plus five controls, a 256-dimensional space,
    // and it is probed with just four random columns.
    if (qubit_count <= 4)
        return Eigen::MatrixXcd::Identity(Eigen::Index{1} << qubit_count, Eigen::Index{1} << qubit_count);
    return random_states(qubit_count, 4, seed);
}

// Every role string is "default" and every other argument is an empty or default value; it is used
// only by the InitPass test.
TranspilationParameter empty_parameter()
{
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", 2, {},
                                  BackendFidelityProfile{}, 1.0, TranspilationExecutionConfig{}, nullptr);
}

} // namespace unrolling_test

using namespace unrolling_test;

// Each row is tried with one to five controls, both plain and daggered. Every output gate must act
// on at most two qubits, and on the probe states the output must match the source to 1e-9 with no
// phase freedom.
TEST(GateUnrolling, EveryRowEqualsTheGateMatrixExactlyForOneToFiveControls)
{
    const std::vector<Row> rows = {
        {GateType::X, 1, {}, {}},
        {GateType::Y, 1, {}, {}},
        {GateType::Z, 1, {}, {}},
        {GateType::H, 1, {}, {}},
        {GateType::S, 1, {}, {}},
        {GateType::T, 1, {}, {}},
        {GateType::I, 1, {}, {}},
        {GateType::X1, 1, {}, {}},
        {GateType::Y1, 1, {}, {}},
        {GateType::Z1, 1, {}, {}},
        {GateType::P, 1, {0.83}, {}},
        {GateType::RX, 1, {0.61}, {}},
        {GateType::RY, 1, {-1.7}, {}},
        {GateType::RZ, 1, {2.9}, {}},
        {GateType::RPHI, 1, {0.4, 1.1}, {}},
        {GateType::U1, 1, {-0.5}, {}},
        {GateType::U2, 1, {0.3, 1.2}, {}},
        {GateType::U3, 1, {0.7, -0.2, 2.2}, {}},
        {GateType::U4, 1, {0.3, 1.4, -0.9, 0.25}, {}},
        {GateType::ORACLE, 1, {}, random_unitary(2, 41)},
        {GateType::CNOT, 2, {}, {}},
        {GateType::CZ, 2, {}, {}},
        {GateType::CP, 2, {1.05}, {}},
        {GateType::CU, 2, {0.2, -1.3, 0.8, 2.4}, {}},
        {GateType::SWAP, 2, {}, {}},
        {GateType::RZZ, 2, {0.77}, {}},
        {GateType::RXX, 2, {-0.42}, {}},
        {GateType::RYY, 2, {1.9}, {}},
        {GateType::RZX, 2, {0.33}, {}},
        {GateType::MS, 2, {}, {}},
        {GateType::ISWAP, 2, {}, {}},
        {GateType::SQISWAP, 2, {}, {}},
        {GateType::ORACLE, 2, {}, random_unitary(4, 42)},
        {GateType::ORACLE, 3, {}, random_unitary(8, 43)},
        {GateType::TOFFOLI, 3, {}, {}},
    };
    for (const Row& row : rows) {
        for (size_t controls = 1; controls <= 5; ++controls) {
            for (bool dagger : {false, true}) {
                // The dagger is taken after the controls are added, so the daggered case is the
                // adjoint of the whole controlled gate.
                const QGate source = dagger ? make(row, controls).dagger() : make(row, controls);
                const std::vector<QGate> out = unroll_gate(source);
                const std::vector<size_t> space = sorted_qubits(source);
                // A fixed seed keeps the random probes, and so any failure, reproducible.
                const Eigen::MatrixXcd start = probe_states(space.size(), 3);
                EXPECT_LT(max_distance(apply_sequence(out, space, start), apply_sequence({source}, space, start)), 1e-9)
                    << source.name() << " with " << controls << " controls" << (dagger ? ", daggered" : "");
                for (const QGate& g : out)
                    ASSERT_LE(g.qubits_num(), 2U) << source.name() << ": " << gate_text(g);
            }
        }
    }
}

TEST(GateUnrolling, FullTurnsAndMultiplesOfTheIdentityAreExactThroughEveryRoad)
{
    // Matrices whose eigenvalues coincide (up to rounding) take the root construction's
    // degenerate path; a skewed eigenbasis there once turned a controlled −I into
    // something else entirely.
    const double pi = 3.141592653589793;
    const struct {
        GateType kind;
        std::vector<double> params;
    } rows[] = {
        {GateType::RX, {2 * pi}},
        {GateType::RY, {2 * pi}},
        {GateType::RZ, {2 * pi}},
        {GateType::RX, {4 * pi}},
        {GateType::RY, {4 * pi}},
        {GateType::RZ, {4 * pi}},
        {GateType::RX, {-2 * pi}},
        {GateType::U4, {0, 0, 0, 0}},
        {GateType::U4, {pi, 0, 0, 0}},
        {GateType::U4, {0.7, 0, 0, 0}},
        {GateType::U4, {-2.1, 0, 0, 0}},
        {GateType::U1, {0.9}},
        {GateType::U4, {0.3, 1.4, -0.9, 0.25}},
    };
    using Road = std::vector<QGate> (*)(const QGate&);
    // Each road maps one gate to a gate list. The first calls the linear-depth construction
    // directly, and the other two run the public unrolling on a one-gate circuit and on a one-node
    // graph.
    const std::pair<const char*, Road> roads[] = {
        {"linear-depth construction", [](const QGate& g) { return LinearDepthDecomposition{}.decompose(g); }},
        {"circuit form",
         [](const QGate& g) {
             QCircuit c;
             c << g;
             return unroll_quantum_circuit(c).gate_operations(false);
         }},
        {"graph form",
         [](const QGate& g) {
             // The graph is unrolled in place, so graph_gates reads the expansion back from its
             // nodes.
             DAGQCircuit dag = linked_graph({g});
             unroll_quantum_circuit(dag);
             return graph_gates(dag);
         }},
    };
    for (const auto& row : rows) {
        for (size_t controls = 1; controls <= 5; ++controls) {
            for (bool dagger : {false, true}) {
                const std::vector<size_t> ctl(kControls.begin(),
                                              kControls.begin() + static_cast<std::ptrdiff_t>(controls));
                // A single target, kTargets[0] = 3, so with five controls the space has six qubits
                // and uses four random probes.
                QGate source(row.kind, {kTargets[0]}, ctl, row.params);
                if (dagger)
                    source = source.dagger();
                const std::vector<size_t> space = sorted_qubits(source);
                const Eigen::MatrixXcd start = probe_states(space.size(), 5);
                // The reference is computed once per source and shared by all three roads.
                const Eigen::MatrixXcd expected = apply_sequence({source}, space, start);
                for (const auto& [road, unroll] : roads) {
                    EXPECT_LT(max_distance(apply_sequence(unroll(source), space, start), expected), 1e-9)
                        << road << ": " << gate_text(source) << " with " << controls << " controls"
                        << (dagger ? ", daggered" : "");
                }
            }
        }
    }
}

TEST(GateUnrolling, UncontrolledOracleIsItsMatrixUpToPhaseAndDaggeredFromTheAdjoint)
{
    const Eigen::MatrixXcd m = random_unitary(8, 50);
    // The qubits {4, 1, 2} are deliberately unsorted, while product_on below uses ascending {1, 2,
    // 4}, which checks that the matrix is placed on its qubits correctly.
    const QGate oracle = QOracle({4, 1, 2}, m);
    // Compared only up to a global phase, because the uncontrolled synthesis is not required to
    // keep the phase.
    EXPECT_LT(max_distance_up_to_phase(product_on(unroll_gate(oracle), {1, 2, 4}), oracle.matrix(true)), 1e-9);
    const std::vector<QGate> inverse = unroll_gate(oracle.dagger());
    EXPECT_LT(max_distance_up_to_phase(product_on(inverse, {1, 2, 4}), oracle.matrix(true).adjoint()), 1e-9);
    // Synthesised from the adjoint, not flipped afterwards: no gate carries a dagger flag
    // the forward synthesis would not have given it.
    EXPECT_EQ(inverse.size(), unroll_gate(QOracle({1, 2, 4}, oracle.matrix(true).adjoint())).size());
}

TEST(GateUnrolling, OracleWithOneControlIsExpandedLikeOtherControlledOneQubitGates)
{
    // The translation reads an ORACLE's stored 2×2 matrix, which leaves its control out.
    const Eigen::MatrixXcd u = random_unitary(2, 52);
    // The target sits once below its control (0 under 1) and once above it (3 over 1).
    for (const QGate& plain :
         {QOracle({0}, u).control(std::vector<size_t>{1}), QOracle({3}, u).control(std::vector<size_t>{1})}) {
        for (const QGate& source : {plain, plain.dagger()}) {
            SCOPED_TRACE(gate_text(source) + (source.is_dagger() ? " daggered" : ""));
            const std::vector<size_t> space = sorted_qubits(source);
            const std::vector<QGate> out = unroll_gate(source);
            // The expansion must match decompose_multi_controlled_u gate for gate, with the single
            // control list and the single target.
            EXPECT_EQ(gate_texts(out), gate_texts(decompose_multi_controlled_u(source, source.control_qubits(),
                                                                               source.target_qubits()[0])));
            // Compared exactly at 1e-12; unlike the circuit form below, this route keeps the
            // global phase.
            EXPECT_LT(max_distance(product_on(out, space), source.matrix(true)), 1e-12);

            // The neighbours H and CNOT check that the graph form splices the expansion in between
            // them, in order, with nothing lost around it.
            DAGQCircuit dag = linked_graph({gates::H(space[0]), source, gates::CNOT(space[0], space[1])});
            unroll_quantum_circuit(dag);
            std::vector<QGate> expected = {gates::H(space[0])};
            expected.insert(expected.end(), out.begin(), out.end());
            expected.push_back(gates::CNOT(space[0], space[1]));
            EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(expected));

            // The circuit form synthesises the full matrix, as for its other ORACLEs.
            QCircuit c;
            c << source;
            const std::vector<QGate> from_circuit = unroll_quantum_circuit(c).gate_operations(false);
            for (const QGate& g : from_circuit)
                EXPECT_NE(g.gate_type(), GateType::ORACLE);
            // Only up to phase here, since the general synthesis of the full matrix is compared
            // that way.
            EXPECT_LT(max_distance_up_to_phase(product_on(from_circuit, space), source.matrix(true)), 1e-12);
        }
    }
    // Without controls a one-qubit ORACLE is left to the translation, which reads it whole.
    const QGate alone = QOracle({2}, u);
    // The uncontrolled one-qubit ORACLE comes back as the one unchanged gate.
    EXPECT_EQ(gate_texts(unroll_gate(alone)), gate_texts({alone}));
}

TEST(GateUnrolling, GateCountsOfTheTable)
{
    struct Count {
        QGate gate;
        size_t expected;
    };
    const std::vector<Count> counts = {
        {gates::X(2).control({0, 1}), 15},          {gates::X(3).control({0, 1, 2}), 31},
        {gates::X(4).control({0, 1, 2, 3}), 112},   {QGate(GateType::RZZ, {1, 2}, {0}, {0.5}), 31},
        {QGate(GateType::CZ, {1, 2}, {0}, {}), 10}, {QGate(GateType::SWAP, {1, 2}, {0}, {}), 45},
        {gates::RZ(3, 0.4).control({0, 1, 2}), 36}, {gates::RZ(4, 0.4).control({0, 1, 2, 3}), 64},
        {gates::I(2).control({0, 1}), 0},
    };
    for (const Count& c : counts)
        EXPECT_EQ(unroll_gate(c.gate).size(), c.expected) << gate_text(c.gate);
    // The RZZ middle gate is an RZ with the one control.
    EXPECT_EQ(gate_text(unroll_gate(QGate(GateType::RZZ, {1, 2}, {0}, {0.5}))[15]), "RZ(0,2)");
}

TEST(GateUnrolling, ControlledCnotIsTheToffoliNetworkWithTheExtraControlFirst)
{
    // The extra control 0 goes first, followed by the CNOT's own control 1 and then its target 2.
    // The second case uses 7, 5 and 2 to show that this order is kept rather than sorted.
    EXPECT_EQ(gate_texts(unroll_gate(QGate(GateType::CNOT, {1, 2}, {0}, {}))), gate_texts(toffoli_network(0, 1, 2)));
    EXPECT_EQ(gate_texts(unroll_gate(QGate(GateType::CNOT, {5, 2}, {7}, {}))), gate_texts(toffoli_network(7, 5, 2)));
}

TEST(GateUnrolling, UncontrolledToffoliFlipsItsThirdQubit)
{
    // The first two listed qubits (4, 0) act as controls and the third (2) as the target, as the
    // comparison with X(2) controlled by {4, 0} shows.
    const QGate toffoli(GateType::TOFFOLI, {4, 0, 2}, {});
    EXPECT_EQ(gate_texts(unroll_gate(toffoli)), gate_texts(toffoli_network(4, 0, 2)));
    EXPECT_LT(
        max_distance(product_on(unroll_gate(toffoli), {0, 2, 4}), product_on({gates::X(2).control({4, 0})}, {0, 2, 4})),
        1e-12);
}

TEST(GateUnrolling, DaggeredTwoQubitKindsGiveTheReversedExpansion)
{
    // Each kind gets the one parameter 0.9. The daggered expansion must be the plain one reversed,
    // with each gate daggered by its flag.
    for (GateType kind : {GateType::RZZ, GateType::RXX, GateType::RYY, GateType::RZX, GateType::CP}) {
        const QGate g(kind, {1, 2}, {0}, {0.9});
        const std::vector<QGate> plain = unroll_gate(g);
        const std::vector<QGate> flipped = unroll_gate(g.dagger());
        ASSERT_EQ(plain.size(), flipped.size());
        for (size_t k = 0; k < plain.size(); ++k) {
            EXPECT_EQ(gate_text(flipped[k]), gate_text(plain[plain.size() - 1 - k].dagger()));
            // The parameters stay equal, so the inverse is expressed by dagger flags and not by
            // negated angles.
            EXPECT_EQ(flipped[k].parameters(), plain[plain.size() - 1 - k].parameters());
        }
    }
    const QGate cu(GateType::CU, {1, 2}, {0}, {0.1, 0.2, 0.3, 0.4});
    const std::vector<QGate> plain = unroll_gate(cu);
    const std::vector<QGate> flipped = unroll_gate(cu.dagger());
    ASSERT_EQ(plain.size(), flipped.size());
    // For CU only the ends are compared: the first gate of the daggered expansion against the last
    // gate of the plain one, daggered.
    EXPECT_EQ(gate_text(flipped.front()), gate_text(plain.back().dagger()));
}

TEST(GateUnrolling, ControlledProjectorsAreRefusedByKind)
{
    for (const QGate& g : {QGate(GateType::P0, {2}, {0, 1}, {}), QGate(GateType::P11, {2, 3}, {0}, {})}) {
        // The message carries the "unroll_quantum_circuit" prefix even when the call is
        // unroll_gate, and it names the gate, e.g. P0 or P11.
        expect_throw_message<std::runtime_error>([&] { unroll_gate(g); },
                                                 "unroll_quantum_circuit: a controlled projector " + g.name() +
                                                     " is not unitary and cannot be unrolled.");
    }
    QCircuit c;
    c << QGate(GateType::P1, {2}, {0, 1}, {});
    expect_throw_message<std::runtime_error>(
        [&] { unroll_quantum_circuit(c); },
        "unroll_quantum_circuit: a controlled projector P1 is not unitary and cannot be unrolled.");
}

TEST(GateUnrolling, GraphExpansionStandsInPlaceAndRenumbers)
{
    DAGQCircuit dag = linked_graph({gates::H(0), gates::X(2).control({0, 1}), gates::BARRIER({0, 1, 2}),
                                    gates::RZ(1, 0.3).control(std::vector<size_t>{0}), gates::I(2).control({0, 1}),
                                    gates::H(1)});
    unroll_quantum_circuit(dag);
    const std::vector<QGate> out = graph_gates(dag);
    ASSERT_EQ(out.size(), 1U + 15U + 1U + 1U + 1U);
    EXPECT_EQ(gate_text(out[0]), "H(0)");
    EXPECT_EQ(gate_texts({out.begin() + 1, out.begin() + 16}), gate_texts(toffoli_network(0, 1, 2)));
    EXPECT_EQ(gate_text(out[16]), "BARRIER(0,1,2)");
    EXPECT_EQ(gate_text(out[17]), "RZ(0,1)");
    EXPECT_EQ(gate_text(out[18]), "H(1)");
    // After the splice and the removal, ids must run from 0 to 18 in list order with no gaps.
    size_t expected_id = 0;
    for (const DAGNode& n : dag.node_list)
        EXPECT_EQ(n.id, expected_id++);
    // Non-empty edges show that the expanded nodes were relinked, not just inserted.
    EXPECT_FALSE(dag.edges().empty());
}

TEST(GateUnrolling, GraphWithoutWideGatesIsRenumberedAndRelinked)
{
    DAGQCircuit dag = linked_graph({gates::H(0), gates::CNOT(0, 1), gates::X(1), gates::CNOT(1, 0)});
    // Removing node 1 (the first CNOT) leaves a gap in the ids that the unrolling must close even
    // though it expands nothing.
    dag.remove_vertex(size_t{1});
    unroll_quantum_circuit(dag);
    EXPECT_EQ(gate_texts(graph_gates(dag)), (std::vector<std::string>{"H(0)", "X(1)", "CNOT(1,0)"}));
    EXPECT_EQ(dag.nodes(), (std::vector<int>{0, 1, 2}));
    // After relinking, H(0) and X(1) each feed CNOT(1, 0): edges 0→2 and 1→2.
    EXPECT_EQ(dag.edges(), (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}}));

    DAGQCircuit empty;
    unroll_quantum_circuit(empty);
    EXPECT_EQ(empty.get_num_gates(), 0U);
}

TEST(GateUnrolling, FailureLeavesTheGraphAsGiven)
{
    // Setting one diagonal entry to 2 makes the matrix non-unitary, so its synthesis must fail.
    Eigen::MatrixXcd not_unitary = Eigen::MatrixXcd::Identity(8, 8);
    not_unitary(0, 0) = 2.0;
    for (const QGate& bad : {QOracle({0, 1, 2}, not_unitary), QGate(GateType::P0, {2}, {0, 1}, {})}) {
        // The doubly controlled X in front would unroll without trouble. Checking the graph
        // afterwards shows that its expansion is not kept once the second gate fails.
        DAGQCircuit dag = linked_graph({gates::X(2).control({0, 1}), bad});
        const std::vector<std::pair<int, int>> edges = dag.edges();
        EXPECT_THROW(unroll_quantum_circuit(dag), std::runtime_error);
        EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts({gates::X(2).control({0, 1}), bad}));
        EXPECT_EQ(dag.nodes(), (std::vector<int>{0, 1}));
        EXPECT_EQ(dag.edges(), edges);
    }
}

TEST(GateUnrolling, CircuitFormKeepsNameAndNarrowGates)
{
    QCircuit c;
    // A TOFFOLI with no extra controls still spans three qubits, so it is the one gate expanded: 3
    // kept gates plus 15.
    c << gates::H(0) << gates::BARRIER({0, 1, 2}) << gates::CNOT(0, 1) << QGate(GateType::TOFFOLI, {0, 1, 2}, {});
    const QCircuit out = unroll_quantum_circuit(c);
    EXPECT_EQ(out.name, c.name);
    const std::vector<QGate> gates = out.gate_operations(false);
    ASSERT_EQ(gates.size(), 3U + 15U);
    EXPECT_EQ(gate_text(gates[1]), "BARRIER(0,1,2)");
    EXPECT_EQ(gate_texts({gates.begin() + 3, gates.end()}), gate_texts(toffoli_network(0, 1, 2)));
}

TEST(GateUnrolling, CircuitFormUsesTheGeneralSynthesis)
{
    const QGate toffoli(GateType::TOFFOLI, {1, 2, 3}, {0}, {});
    const Eigen::MatrixXcd m = random_unitary(8, 60);
    QCircuit c;
    // A TOFFOLI with one more control (four qubits), a daggered three-qubit ORACLE on unsorted
    // qubits, and a two-qubit RYY left narrow.
    c << toffoli << QOracle({2, 0, 1}, m).dagger() << QGate(GateType::RYY, {0, 1}, {0.3});
    const std::vector<QGate> out = unroll_quantum_circuit(c).gate_operations(false);
    for (const QGate& g : out)
        EXPECT_LE(g.qubits_num(), 2U);
    // Up to a global phase: the Shannon synthesis of the oracle does not keep it.
    EXPECT_LT(
        max_distance_up_to_phase(product_on(out, {0, 1, 2, 3}), product_on(c.gate_operations(false), {0, 1, 2, 3})),
        1e-9);
}

TEST(GateUnrolling, InitPassRunsTheUnrollingAndIsRegistered)
{
    const TranspilationParameter parameter = empty_parameter();
    // The pass is constructed with the name "default" and the number 1.
    const InitPass pass("default", 1);
    DAGQCircuit dag = linked_graph({gates::X(2).control({0, 1})});
    pass.operate(dag, parameter);
    // Through InitPass the graph form gives the same 15-gate Toffoli network as
    // unroll_quantum_circuit.
    EXPECT_EQ(gate_texts(graph_gates(dag)), gate_texts(toffoli_network(0, 1, 2)));

    QCircuit c;
    c << gates::X(3).control({0, 1, 2});
    DAGQCircuit from_circuit = pass.operate(c, parameter);
    // The circuit form takes the linear-depth construction: 2·3^2 − 1 gates.
    EXPECT_EQ(from_circuit.get_num_gates(), 17U);

    const std::unique_ptr<TranspilationPass> made = make_pass(PassRole::INIT, "default", 1);
    // The registry must build an InitPass for the INIT role with the same name and number.
    EXPECT_NE(dynamic_cast<InitPass*>(made.get()), nullptr);
}
