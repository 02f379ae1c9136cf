/*
 * These tests cover optimization_q1_gate, which rewrites a program in place. It merges each
 * qubit's run of one-qubit gates and translates the merged run into the given basis. The tests
 * cover runs that cancel completely and where runs close. They also check translation of merged
 * runs into a basis without U4, U4_from_matrix on known matrices, and refusals or failures, which
 * must leave the program's operations as they were.
 */
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::testing::expect_throw_message;

namespace run_merge_test {

// Gates, measurements and circuits are appended in order, and any other variant alternative is
// skipped.
QProg program_of(const std::vector<QProgOperation>& ops)
{
    QProg prog;
    for (const QProgOperation& op : ops) {
        if (const auto* g = std::get_if<QGate>(&op))
            prog << *g;
        else if (const auto* m = std::get_if<QMeasure>(&op))
            prog << *m;
        else if (const auto* c = std::get_if<QCircuit>(&op))
            prog << *c;
    }
    return prog;
}

} // namespace run_merge_test

using namespace run_merge_test;

TEST(OneQubitRunMerge, IdentityRunsVanish)
{
    // The first list is H·H on qubit 0. The second pairs ECHO and IDLE on qubit 1. Both must be
    // removed entirely.
    for (const std::vector<QProgOperation>& ops :
         {std::vector<QProgOperation>{gates::H(0), gates::H(0)},
          std::vector<QProgOperation>{QGate(ECHO, {1}, {}), QGate(IDLE, {1}, {5.0})}}) {
        QProg prog = program_of(ops);
        translation_pass().optimization_q1_gate(prog, {U4, CNOT});
        EXPECT_TRUE(prog.ops.empty());
    }
}

TEST(OneQubitRunMerge, RunsCloseAtTheirQubitsNextTwoQubitGateOrMeasurement)
{
    QGate s_dagger = gates::S(0);
    s_dagger.set_dagger(true);
    QProg prog = program_of({gates::T(0), gates::CNOT(0, 1), s_dagger, gates::H(3), gates::H(2),
                             QMeasure(2, CBit(0)), gates::RZ(1, 0.3), gates::RZ(1, 0.4), gates::X(3)});
    // The name is saved to confirm the rewrite keeps it.
    const std::string name = prog.name;
    translation_pass().optimization_q1_gate(prog, {U4, CNOT});
    const auto texts = program_signatures(prog);
    // Nine operations give seven: RZ(0.3) and RZ(0.4) merge into one gate, and H then X on qubit 3
    // merge into one.
    ASSERT_EQ(texts.size(), 7u);
    const std::vector<QGate> out = program_gates(prog);
    // T, then the CNOT, then H on 2 before its measurement; the open runs at the
    // end in ascending qubit order: 0 (S†), 1 (RZ(0.7)), 3 (X·H).
    EXPECT_LT(distance_up_to_phase(out[0].matrix(true), gates::T(0).matrix(true)), 1e-12);
    EXPECT_EQ(texts[1], "CNOT(0,1)");
    EXPECT_LT(distance_up_to_phase(out[2].matrix(true), gates::H(2).matrix(true)), 1e-12);
    EXPECT_EQ(texts[3], "M(2->0)");
    EXPECT_EQ(out[3].qubits(), (std::vector<size_t>{0}));
    EXPECT_LT(distance_up_to_phase(out[3].matrix(true), s_dagger.matrix(true)), 1e-12);
    EXPECT_EQ(out[4].qubits(), (std::vector<size_t>{1}));
    EXPECT_LT(distance_up_to_phase(out[4].matrix(true), gates::RZ(1, 0.7).matrix(true)), 1e-12);
    EXPECT_EQ(out[5].qubits(), (std::vector<size_t>{3}));
    EXPECT_LT(distance_up_to_phase(out[5].matrix(true), gates::X(3).matrix(true) * gates::H(3).matrix(true)), 1e-12);
    // Merged runs come out as U4 and the two-qubit gate stays CNOT, both in the basis {U4, CNOT}.
    for (const QGate& g : out)
        EXPECT_TRUE(g.gate_type() == U4 || g.gate_type() == CNOT);
    EXPECT_EQ(prog.name, name);
}

TEST(OneQubitRunMerge, RunsAreTranslatedIntoTheBasis)
{
    QProg prog = program_of({gates::H(0), gates::T(0), gates::CZ(0, 1), gates::Y(1)});
    const QProg source = prog;
    // Runs go into RPHI with CZ and are checked up to phase on two qubits.
    translation_pass().optimization_q1_gate(prog, {CZ, RPHI});
    for (const QGate& g : program_gates(prog))
        EXPECT_TRUE(g.gate_type() == RPHI || g.gate_type() == CZ) << signature(g);
    EXPECT_LT(distance_up_to_phase(list_unitary(program_gates(prog), 2), list_unitary(program_gates(source), 2)),
              1e-9);
}

TEST(OneQubitRunMerge, U4FromMatrixOfKnownMatrices)
{
    // The identity gives all-zero parameters, while X gives exactly (π/2, −π, π, 0).
    EXPECT_EQ(U4_from_matrix(0, Eigen::Matrix2cd::Identity()).parameters(), (std::vector<double>{0, 0, 0, 0}));
    const std::vector<double> x = U4_from_matrix(0, gates::X(0).matrix(true)).parameters();
    ASSERT_EQ(x.size(), 4u);
    EXPECT_DOUBLE_EQ(x[0], kPi / 2);
    EXPECT_DOUBLE_EQ(x[1], -kPi);
    EXPECT_DOUBLE_EQ(x[2], kPi);
    EXPECT_DOUBLE_EQ(x[3], 0.0);
}

TEST(OneQubitRunMerge, RefusalsAndFailuresLeaveTheProgramAsItWas)
{
    QCircuit nested;
    nested << gates::H(0);
    QProg with_circuit = program_of({gates::H(0), nested});
    expect_throw_message<std::runtime_error>(
        [&] { translation_pass().optimization_q1_gate(with_circuit, {U4}); },
        "BasicTranslationPass: unsupported operation node. supported nodes=[QGate,QMeasure].");
    // The nested circuit is refused with a fixed message, and both operations remain.
    EXPECT_EQ(with_circuit.ops.size(), 2u);

    QProg unreachable = program_of({gates::H(0), gates::CNOT(0, 1)});
    // {CNOT} alone cannot express the run holding H, so the call throws and the program is
    // unchanged.
    EXPECT_THROW(translation_pass().optimization_q1_gate(unreachable, {CNOT}), std::runtime_error);
    EXPECT_EQ(program_signatures(unreachable), (std::vector<std::string>{"H(0)", "CNOT(0,1)"}));

    // A one-qubit barrier has no matrix: the gate model's error, the program unchanged.
    QProg barrier = program_of({gates::H(0), gates::CNOT(0, 1), gates::BARRIER({1})});
    ::testing::internal::CaptureStderr();
    // Stderr is captured so the text written while the barrier's matrix is requested stays out of
    // the test log.
    EXPECT_THROW(translation_pass().optimization_q1_gate(barrier, {U4, CNOT}), std::runtime_error);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(program_signatures(barrier), (std::vector<std::string>{"H(0)", "CNOT(0,1)", "BARRIER(1)"}));

    QProg empty;
    // An empty program raises nothing and stays empty.
    translation_pass().optimization_q1_gate(empty, {U4});
    EXPECT_TRUE(empty.ops.empty());
}
