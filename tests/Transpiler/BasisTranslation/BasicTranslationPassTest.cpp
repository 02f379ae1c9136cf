/*
 * Tests the basis translation pass through its public entry points: control handling of single
 * gates, the in-place rewrite of a DAG circuit against a target basis, the overload that fills a
 * program, and the translator registry. The helpers build a graph by adding one vertex per gate in
 * list order, make run parameters with a chosen basis, thread count, level and degree, and check
 * that a gate list holds only basis kinds. Results are compared either as signature texts or as
 * dense unitaries up to global phase. The threading tests read the process-wide thread budget's
 * peak worker count, so they take a scoped capacity first and reset the peak before each measured
 * run.
 */
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilationParameter.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::testing::expect_throw_message;

namespace translation_pass_test {

/// A run parameter with `basis`, `threads` workers and exact synthesis.
TranspilationParameter parameter_for(const std::vector<GateType>& basis, size_t threads = 4, int level = 1,
                                     std::optional<double> degree = 1.0,
                                     const BackendFidelityProfile& profile = BackendFidelityProfile{})
{
    // The seed is 1 in every parameter this helper makes, and thread_count is the number of
    // workers the pass may ask of the budget.
    TranspilationExecutionConfig config;
    config.thread_count = threads;
    config.seed = 1;
    // Only level, basis, profile, degree and config vary between tests; every call passes the same
    // empty first argument and the same six "default" names.
    return TranspilationParameter({}, "default", "default", "default", "default", "default", "default", level, basis,
                                  profile, degree, config, nullptr);
}

// The graph is not built, so it has vertices but no edges; tests that compare edges call build
// themselves.
DAGQCircuit graph_of(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    for (const QGate& g : gates)
        dag.add_vertex(g);
    return dag;
}

/// `n` gates alternating CNOT and H over qubits 0 .. 3.
std::vector<QGate> cnot_h_gates(size_t n)
{
    std::vector<QGate> out;
    // Even indices give CNOT(i%4, (i+1)%4) and odd ones H(i%4); for example i=0 gives CNOT(0,1),
    // i=1 gives H(1), i=3 gives H(3), and i=4 gives CNOT(0,1) again.
    for (size_t i = 0; i < n; ++i)
        out.push_back(i % 2 == 0 ? gates::CNOT(i % 4, (i + 1) % 4) : gates::H(i % 4));
    return out;
}

bool only_basis_kinds(const std::vector<QGate>& gates, const std::vector<GateType>& basis)
{
    for (const QGate& g : gates) {
        // Only the first gate outside the basis is reported, with its signature, so one bad list
        // produces one failure line.
        if (std::find(basis.begin(), basis.end(), g.gate_type()) == basis.end()) {
            ADD_FAILURE() << "gate outside the basis: " << signature(g);
            return false;
        }
    }
    return true;
}

} // namespace translation_pass_test

using namespace translation_pass_test;

TEST(BasicTranslationPass, HandleControlRewritesOrRetagsSinglyControlledGates)
{
    struct Case {
        QGate gate;
        std::string expected;
        GateType kind;
    };
    const Case cases[] = {
        {QGate(X, {1}, {4}, {}), "CNOT(4,1)", CNOT},
        {QGate(Z, {1}, {4}, {}), "CZ(4,1)", CZ},
        {QGate(P, {1}, {4}, {0.3}), "CP(4,1)[0.3]", CP},
        {QGate(U4, {1}, {4}, {0.1, 0.2, 0.3, 0.4}), "CU(4,1)[0.1,0.2,0.3,0.4]", CU},
        {QGate(RX, {1}, {4}, {0.3}), "RX(4,1)[0.3]", CONTROLLED_RX},
        {QGate(Y, {1}, {4}, {}), "Y(4,1)", CONTROLLED_Y},
        {QGate(H, {1}, {4}, {}), "H(4,1)", CONTROLLED_H},
        {QGate(U3, {1}, {4}, {0.1, 0.2, 0.3}), "U3(4,1)[0.1,0.2,0.3]", CONTROLLED_U3},
        {QGate(RPHI, {1}, {4}, {0.1, 0.2}), "RPHI(4,1)[0.1,0.2]", CONTROLLED_RPHI},
        {QGate(I, {1}, {4}, {}), "I(4,1)", I},
        {QGate(H, {1}, {}), "H(1)", H},
        {QGate(CNOT, {1, 2}, {}), "CNOT(1,2)", CNOT},
    };
    for (const Case& c : cases) {
        // Each case is run plain and daggered: the dagger mark must survive, and the resulting
        // kind must not depend on it.
        for (bool daggered : {false, true}) {
            QGate g = c.gate;
            g.set_dagger(daggered);
            translation_pass().handle_control(g);
            EXPECT_EQ(signature(g), c.expected + (daggered ? "+" : ""));
            EXPECT_EQ(g.gate_type(), c.kind) << c.expected;
        }
    }
    // A retagged gate keeps its control list; a rewritten one has none.
    QGate crx(RX, {1}, {4}, {0.3});
    translation_pass().handle_control(crx);
    EXPECT_EQ(crx.control_qubits(), (std::vector<size_t>{4}));
    QGate cx(X, {1}, {4}, {});
    translation_pass().handle_control(cx);
    EXPECT_TRUE(cx.control_qubits().empty());

    // Two controls are rejected, and after the throw the gate still reads X(4,5,1), so a failed
    // call leaves it as it was.
    QGate twice(X, {1}, {4, 5}, {});
    expect_throw_message<std::runtime_error>(
        [&] { translation_pass().handle_control(twice); },
        "BasicTranslationPass: controlled gate has unsupported arity. supported arity is 1 or 2.");
    EXPECT_EQ(signature(twice), "X(4,5,1)");
}

TEST(BasicTranslationPass, RandomCircuitsKeepTheirUnitaryAndLeaveOnlyBasisGates)
{
    // The seed is incremented before use, so the ten bases use seeds 41 to 50, each with 60 random
    // gates on 4 qubits.
    uint32_t seed = 40;
    for (const std::vector<GateType>& basis : target_bases()) {
        const std::vector<QGate> source = random_gates(++seed, 4, 60);
        DAGQCircuit dag = graph_of(source);
        translation_pass().operate(dag, parameter_for(basis));
        const std::vector<QGate> out = dag.gate_list();
        // For the basis {CNOT, U3} the trace reads "CNOT(0,1) basis of 2".
        SCOPED_TRACE(signature(QGate(basis[0], {0, 1}, {})) + " basis of " + std::to_string(basis.size()));
        EXPECT_TRUE(only_basis_kinds(out, basis));
        EXPECT_LT(distance_up_to_phase(list_unitary(out, 4), list_unitary(source, 4)), 1e-8);
    }
}

TEST(BasicTranslationPass, EmptyBasisLeavesTheGraphAsItIs)
{
    // The two-control X would make the pass throw if it were examined; with an empty basis the
    // pass must return before touching any gate.
    DAGQCircuit dag = graph_of({QGate(X, {1}, {0}, {}), gates::H(2), QGate(X, {1}, {0, 2}, {})});
    dag.build();
    const auto edges = dag.edges();
    translation_pass().operate(dag, parameter_for({}));
    EXPECT_EQ(signatures(dag.gate_list()), (std::vector<std::string>{"X(0,1)", "H(2)", "X(0,2,1)"}));
    EXPECT_EQ(dag.edges(), edges);
}

TEST(BasicTranslationPass, GraphEndsWithFreshIdsNoLinksAndPassingKinds)
{
    QGate measure(Measure, {2}, {3.0});
    QGate u3 = gates::U3(1, 0.1, 0.2, 0.3);
    u3.set_dagger(true);
    DAGQCircuit dag = graph_of({gates::H(0), gates::BARRIER({0, 1}), u3, measure, gates::SWAP(0, 1)});
    dag.build();
    // U3 is in the basis, so the daggered U3 passes through unchanged; BARRIER and Measure pass as
    // well, giving 9 gates in all.
    translation_pass().operate(dag, parameter_for({CNOT, U3}));
    const std::vector<QGate> out = dag.gate_list();
    // H becomes three U3 (through RZ, X1, RZ); SWAP three CNOT.
    ASSERT_EQ(out.size(), 3 + 1 + 1 + 1 + 3u);
    EXPECT_EQ(signature(out[3]), "BARRIER(0,1)");
    EXPECT_EQ(signature(out[4]), "U3(1)[0.1,0.2,0.3]+");
    EXPECT_EQ(signature(out[5]), "Measure(2)[3]");
    // After the pass, ids run from 0 to n-1 with no gaps, every node_index entry points at its
    // node, no node has links, and circuit_stale is set; the edges are not rebuilt.
    EXPECT_EQ(dag.next_id, out.size());
    size_t id = 0;
    for (const DAGNode& node : dag.node_list) {
        EXPECT_EQ(node.id, id);
        EXPECT_EQ(dag.node_index[id], &node);
        EXPECT_TRUE(node.pre_nodes.empty() && node.post_nodes.empty());
        ++id;
    }
    EXPECT_TRUE(dag.circuit_stale);
}

// Translating a daggered SWAP daggers each CNOT of the expansion. The sequence reads the same
// forwards and backwards, so only the dagger marks show the inversion.
TEST(BasicTranslationPass, DaggeredSourceYieldsTheInverseList)
{
    QGate swap = gates::SWAP(0, 1);
    swap.set_dagger(true);
    DAGQCircuit dag = graph_of({swap});
    translation_pass().operate(dag, parameter_for({CNOT}));
    EXPECT_EQ(signatures(dag.gate_list()), (std::vector<std::string>{"CNOT(0,1)+", "CNOT(1,0)+", "CNOT(0,1)+"}));
}

TEST(BasicTranslationPass, ChunkedTranslationEqualsSerialAndUsesTheBudgetFrom2001Gates)
{
    auto& budget = TranspilerThreadBudget::instance();
    // The capacity is fixed at 8 for the whole test so the peak worker count does not depend on
    // the machine.
    const auto capacity = budget.scoped_capacity_for_testing(8);
    for (size_t n : {2000u, 2001u, 3000u}) {
        const std::vector<QGate> source = cnot_h_gates(n);
        DAGQCircuit serial = graph_of(source);
        translation_pass().operate(serial, parameter_for({CNOT, U3}, 1));
        budget.reset_peak_for_testing();
        DAGQCircuit threaded = graph_of(source);
        translation_pass().operate(threaded, parameter_for({CNOT, U3}, 8));
        // With 2000 gates the pass takes no worker even when 8 threads are allowed; with 2001 or
        // more it does, and the output must match the one-thread run.
        EXPECT_EQ(budget.peak_active_workers_for_testing() > 0, n > 2000) << n;
        EXPECT_EQ(signatures(serial.gate_list()), signatures(threaded.gate_list())) << n;
        // Inside another parallel region the pass runs serially with the same result.
        std::vector<std::string> nested;
        budget.reset_peak_for_testing();
        // Inside a single-item budgeted region the pass must take no worker (the peak stays 0) and
        // still produce the serial output.
        budgeted_parallel_for(1, 1, [&](size_t) {
            DAGQCircuit inner = graph_of(source);
            translation_pass().operate(inner, parameter_for({CNOT, U3}, 8));
            nested = signatures(inner.gate_list());
        });
        EXPECT_EQ(budget.peak_active_workers_for_testing(), 0u);
        EXPECT_EQ(nested, signatures(serial.gate_list())) << n;
    }
}

TEST(BasicTranslationPass, FailuresLeaveTheGraphUntouched)
{
    const QGate three_qubit_oracle(Korvex3::testing::random_unitary(8, 1), {0, 1, 2});
    QGate controlled_oracle(Korvex3::testing::random_unitary(2, 2), {1});
    controlled_oracle.control_in_place({0});
    struct Case {
        const char* name;
        std::vector<QGate> gates;
        std::function<void(const std::function<void()>&)> expect;
    };
    const auto two_qubit_message = [](const std::function<void()>& fn) {
        expect_throw_message<std::runtime_error>(fn, "translate_oracle_to_cz_u4 only supports a two-qubit oracle");
    };
    std::vector<QGate> chunked = cnot_h_gates(3000);
    // Chunk 1 (gates 300 .. 599) and chunk 4 fail differently; the lower chunk's error wins.
    chunked[350] = three_qubit_oracle;
    chunked[1250] = controlled_oracle;
    std::vector<QGate> reversed = cnot_h_gates(3000);
    // With the two gates swapped, the controlled oracle lies in the lower chunk, and its failure
    // surfaces as std::invalid_argument instead of the two-qubit message.
    reversed[350] = controlled_oracle;
    reversed[1250] = three_qubit_oracle;
    const Case cases[] = {
        {"arity", {gates::H(0), QGate(X, {1}, {0, 2}, {})},
         [](const std::function<void()>& fn) {
             expect_throw_message<std::runtime_error>(
                 fn, "BasicTranslationPass: controlled gate has unsupported arity. supported arity is 1 or 2.");
         }},
        {"no path", {gates::H(0), QGate(TOFFOLI, {0, 1, 2}, {})},
         [](const std::function<void()>& fn) {
             expect_throw_message<std::runtime_error>(fn, "EquivalenceLibrary: gate cannot be converted to target "
                                                          "basic gates. gate=TOFFOLI, target_gates_size=4.");
         }},
        {"rule, direct", {gates::H(0), gates::CNOT(0, 1), three_qubit_oracle}, two_qubit_message},
        {"rule, chunked", chunked, two_qubit_message},
        {"rule, chunked, other order", reversed,
         [](const std::function<void()>& fn) { EXPECT_THROW(fn(), std::invalid_argument); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DAGQCircuit dag = graph_of(c.gates);
        const auto before = signatures(dag.gate_list());
        // Every case runs with basis {CZ, U3} and 8 threads. After the throw, both the gate list
        // and next_id must equal their values before the call.
        c.expect([&] { translation_pass().operate(dag, parameter_for({CZ, U3}, 8)); });
        EXPECT_EQ(signatures(dag.gate_list()), before);
        EXPECT_EQ(dag.next_id, c.gates.size());
    }
}

TEST(BasicTranslationPass, OracleFollowsTheLevelAndTheDegree)
{
    const QGate oracle(Korvex3::testing::random_unitary(4, 9), {0, 1});
    BackendFidelityProfile noisy;
    // The profile gives CZ on qubits (0,1) an error of 0.9, which makes each CZ costly for the
    // level-1 synthesis below.
    noisy.gate_errors[{CZ, {0, 1}}] = 0.9;
    // Level 0 synthesises exactly whatever the degree and the profile say.
    DAGQCircuit exact = graph_of({oracle});
    // This run uses level 0 with degree 0.5 and the noisy profile, and it must still match the
    // oracle within 1e-8.
    translation_pass().operate(exact, parameter_for({CZ, U4}, 4, 0, 0.5, noisy));
    EXPECT_LT(distance_up_to_phase(list_unitary(exact.gate_list(), 2), oracle.matrix(true)), 1e-8);
    // Above level 0 a poor CZ trades exactness for fewer CZ.
    DAGQCircuit weighted = graph_of({oracle});
    translation_pass().operate(weighted, parameter_for({CZ, U4}, 4, 1, std::nullopt, noisy));
    size_t cz = 0;
    for (const QGate& g : weighted.gate_list())
        cz += g.gate_type() == CZ;
    // Exact two-qubit synthesis would use three CZ, so fewer than 3 shows the approximate result
    // was chosen.
    EXPECT_LT(cz, 3u);
}

TEST(BasicTranslationPass, RetiredCircuitOverloadThrows)
{
    ::testing::internal::CaptureStderr();
    // The retired QCircuit overload must throw and write nothing to stderr.
    expect_throw_message<std::runtime_error>([] { translation_pass().operate(QCircuit(), parameter_for({CNOT, U3})); },
                                             "DAGQCircuit BasicTranslationPass::operate() has been deprecated");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(BasicTranslationPass, ProgramFormTranslatesMultiQubitGatesOnly)
{
    QGate cz = gates::CZ(0, 1);
    cz.set_dagger(true);
    DAGQCircuit dag = graph_of({gates::H(0), QGate(Measure, {2}, {3.0}), cz, QGate(X, {1}, {0}, {})});
    QProg prog;
    prog << gates::X(5);
    const std::string name = prog.name;
    std::vector<GateType> basis = {CNOT, H};
    // Gates are appended after the existing X(5). H passes through, the measurement becomes
    // M(2->3), the daggered CZ becomes H, CNOT, H each daggered, and the controlled X becomes
    // CNOT(0,1).
    translation_pass().operate(dag, prog, basis);
    EXPECT_EQ(program_signatures(prog),
              (std::vector<std::string>{"X(5)", "H(0)", "M(2->3)", "H(1)+", "CNOT(0,1)+", "H(1)+", "CNOT(0,1)"}));
    // The basis vector is changed in place, with Measure and BARRIER appended. The program keeps
    // its name, and the graph keeps its 4 gates.
    EXPECT_EQ(basis, (std::vector<GateType>{CNOT, H, Measure, BARRIER}));
    EXPECT_EQ(prog.name, name);
    EXPECT_EQ(dag.get_num_gates(), 4u);

    // An empty basis does nothing at all; a failed search leaves the program alone.
    std::vector<GateType> empty;
    translation_pass().operate(dag, prog, empty);
    EXPECT_TRUE(empty.empty());
    std::vector<GateType> no_two_qubit = {U3};
    // Measure and BARRIER are appended even when the search then fails, and the program stays at
    // the 7 operations of the first call.
    EXPECT_THROW(translation_pass().operate(dag, prog, no_two_qubit), std::runtime_error);
    EXPECT_EQ(no_two_qubit, (std::vector<GateType>{U3, Measure, BARRIER}));
    EXPECT_EQ(prog.ops.size(), 7u);
}

TEST(BasicTranslationPass, ProgramFormChunksGiveTheSameProgram)
{
    std::vector<QGate> source;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 2500; ++i) {
        const size_t a = i % 4;
        const size_t b = (i + 1) % 4;
        source.push_back(i % 2 == 0 ? gates::CZ(a, b) : gates::H(a));
        // Each CZ(a,b) is expected as H(b), CNOT(a,b), H(b) and each H as itself, so the 2500-gate
        // result must equal a gate-by-gate expansion.
        const std::vector<std::string> part =
            i % 2 == 0 ? std::vector<std::string>{signature(gates::H(b)), signature(gates::CNOT(a, b)),
                                                  signature(gates::H(b))}
                       : std::vector<std::string>{signature(gates::H(a))};
        expected.insert(expected.end(), part.begin(), part.end());
    }
    DAGQCircuit dag = graph_of(source);
    QProg chunked;
    std::vector<GateType> basis = {CNOT, H};
    translation_pass().operate(dag, chunked, basis);
    EXPECT_EQ(program_signatures(chunked), expected);
}

TEST(BasicTranslationPass, IsTheRegisteredTranslatorAndKeepsItsSets)
{
    // The registry's "default" translator at level 1 must be this pass.
    EXPECT_NE(dynamic_cast<BasicTranslationPass*>(make_translator("default", 1).get()), nullptr);
    EXPECT_EQ(support_set, (std::set<GateType>{H, X, Y, Z, RX, RY, RZ, P, U1}));
    EXPECT_EQ(merge_set, (std::set<GateType>{X1, Y1, Z1, RX, RY, RZ, P, U1}));
}

TEST(BasicTranslationPass, ExpandOracleOnlyWithCzInTheBasis)
{
    const QGate oracle(Korvex3::testing::random_unitary(4, 3), {0, 1});
    // Without CZ in the basis the oracle comes back unchanged, and a non-oracle gate is returned
    // as is even with CZ present.
    EXPECT_EQ(signatures(expand_oracle_with_fidelity(oracle, {CNOT, U3}, {}, 1.0, 1)),
              signatures({oracle}));
    EXPECT_EQ(signatures(expand_oracle_with_fidelity(gates::H(0), {CZ}, {}, 1.0, 1)), (std::vector<std::string>{"H(0)"}));
    // With CZ and U3, an empty profile and no degree, the expansion must match the oracle within
    // 1e-8.
    const auto expanded = expand_oracle_with_fidelity(oracle, {CZ, U3}, {}, std::nullopt, 1);
    EXPECT_LT(distance_up_to_phase(list_unitary(expanded, 2), oracle.matrix(true)), 1e-8);
}
