// The framework's translation paths with the basis translation pass registered:
// the driver's final step (plain and phase-compensation forms) and `decompose`.

#include "BasisTranslationTestSupport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/Decompose.h"
#include "Transpiler/TestPasses.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::translation_testing;
using Korvex3::testing::distance_up_to_phase;
using Korvex3::transpiler_testing::RecordingPass;
using Korvex3::transpiler_testing::ScopedMakers;

namespace framework_translation_test {

/// The translator maker the library registered when it loaded.
TranslatorMaker library_translator()
{
    // Registering null hands back the maker that was installed, and the second call puts it
    // straight back, so this reads the current maker and leaves the registration as it found it.
    const TranslatorMaker current = register_translator_maker(nullptr);
    register_translator_maker(current);
    return current;
}

/// A random program of one- and two-qubit gates (controls included) and final measurements.
QProg random_program(uint32_t seed, size_t qubits, size_t count)
{
    QProg prog;
    // Gates go in list order, so the program's unitary is the product of the list's gate
    // unitaries, as the checks below assume.
    for (const QGate& g : random_gates(seed, qubits, count))
        prog << g;
    return prog;
}

TranspilationExecutionConfig seeded_config()
{
    TranspilationExecutionConfig config;
    // The seed is fixed, so every transpile call in these tests runs with the same execution
    // setting.
    config.seed = 5;
    return config;
}

} // namespace framework_translation_test

using namespace framework_translation_test;

TEST(FrameworkTranslation, TheLibraryRegistersTheBasisTranslationPass)
{
    // The cast is non-null only when the "default" translator made at level 1 is a
    // BasicTranslationPass.
    EXPECT_NE(dynamic_cast<BasicTranslationPass*>(make_translator("default", 1).get()), nullptr);
}

TEST(FrameworkTranslation, DriverTranslatesIntoTheChipBasis)
{
    // The pipeline holds one recording pass, so any move into the named basis comes from the
    // driver's final translation step.
    RecordingPass keep("keep", 1);
    const Transpiler t({keep});
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"CZ", "U3"}, std::vector<std::string>{"CNOT", "RX", "RY", "RZ"},
          std::vector<std::string>{"CZ", "RPhi"}}) {
        for (int level : {0, 1, 2}) {
            // Each level gets its own seed (900, 901, 902), with three qubits and 30 gates.
            const QProg source = random_program(900 + static_cast<uint32_t>(level), 3, 30);
            const QProg out =
                t.transpile(source, CouplingEdges{}, QubitMapping{}, level, names, "decay", "default", seeded_config(),
                            1.0);
            std::vector<GateType> basis;
            // at() throws if a chip name has no GateType entry, so the basis list must hold only
            // known names.
            for (const std::string& n : names)
                basis.push_back(gate_name_types.at(n));
            const std::vector<QGate> gates = program_gates(out);
            for (const QGate& g : gates)
                EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << signature(g);
            // Two checks: every output gate is in the basis, and the output matches the source up
            // to a global phase within 1e-8.
            EXPECT_LT(distance_up_to_phase(list_unitary(gates, 3), list_unitary(program_gates(source), 3)), 1e-8)
                << names[0] << " level " << level;
        }
    }
}

TEST(FrameworkTranslation, ChipWithPhaseCompensationLowersToRphiWithVirtualZ)
{
    RecordingPass keep("keep", 1);
    const Transpiler t({keep});
    ChipBackend chip;
    // Three qubits in a line, with CZ and RPhi as native gates. Every edge has a zero compensation
    // pair, so compensation is on but shifts nothing.
    chip.topology_edges = {{0, 1}, {1, 2}};
    chip.basic_gates = {"CZ", "RPhi"};
    chip.phase_compensation = {{{0, 1}, {0.0, 0.0}}, {{1, 2}, {0.0, 0.0}}};
    QProg source;
    source << gates::H(0) << gates::CNOT(0, 1) << gates::RZ(1, 0.4) << gates::CNOT(1, 2) << gates::X(2)
           << QMeasure(2, CBit(0));
    const QubitMapping identity{{0, 0}, {1, 1}, {2, 2}};
    // The identity mapping keeps logical qubit i on physical qubit i, so source and output
    // unitaries compare on the same three qubits.
    const QProg out = t.transpile(source, chip, identity, 1, "default", "decay", "default", seeded_config(), 1.0);
    const std::vector<QGate> gates = program_gates(out);
    for (const QGate& g : gates)
        EXPECT_TRUE(g.gate_type() == RPHI || g.gate_type() == CZ) << signature(g);
    // The measurement stays last, still on qubit 2 into classical bit 0.
    EXPECT_EQ(program_signatures(out).back(), "M(2->0)");
    // Zero corrections: the program equals the source up to the open Z frames at the end.
    const Eigen::MatrixXcd d = list_unitary(program_gates(source), 3) * list_unitary(gates, 3).adjoint();
    // Subtracting d's own diagonal leaves only its off-diagonal entries. All of them must be below
    // 1e-8, so source·out† is diagonal.
    EXPECT_LT((d - Eigen::MatrixXcd(d.diagonal().asDiagonal())).cwiseAbs().maxCoeff(), 1e-8);
}

TEST(FrameworkTranslation, DecomposeMatrixProgramAndCircuit)
{
    // A random 8×8 unitary (seed 77) is synthesised on qubits 0, 1 and 2 into CZ and U3.
    const Eigen::MatrixXcd u = Korvex3::testing::random_unitary(8, 77);
    const QCircuit synthesised = decompose(u, {0, 1, 2}, {"CZ", "U3"});
    for (const QGate& g : synthesised.gate_operations(false))
        EXPECT_TRUE(g.gate_type() == CZ || g.gate_type() == U3) << signature(g);
    EXPECT_LT(distance_up_to_phase(list_unitary(synthesised.gate_operations(false), 3), u), 1e-8);

    // Unrolling and optimisation are other passes: stand-ins that change nothing.
    ScopedMakers makers(library_translator());
    makers.pass(PassRole::INIT, &Korvex3::transpiler_testing::make_recording_pass<RecordingPass::Edit::NONE>)
        .pass(PassRole::OPTIMIZATION, &Korvex3::transpiler_testing::make_recording_pass<RecordingPass::Edit::NONE>);

    QProg prog = random_program(31, 3, 25);
    // A measurement of qubit 0 into bit 1 after the random gates must come out as the last
    // element.
    prog << QMeasure(0, CBit(1));
    const QProg decomposed = decompose(prog, {"CNOT", "U3"});
    EXPECT_EQ(program_signatures(decomposed).back(), "M(0->1)");
    for (const QGate& g : program_gates(decomposed))
        EXPECT_TRUE(g.gate_type() == CNOT || g.gate_type() == U3) << signature(g);
    EXPECT_LT(distance_up_to_phase(list_unitary(program_gates(decomposed), 3), list_unitary(program_gates(prog), 3)),
              1e-8);

    QCircuit circuit;
    for (const QGate& g : random_gates(32, 3, 25))
        circuit << g;
    // The circuit form goes into CZ and RPhi and is checked up to a global phase only.
    const QCircuit merged = decompose(circuit, {"CZ", "RPhi"});
    for (const QGate& g : merged.gate_operations(false))
        EXPECT_TRUE(g.gate_type() == CZ || g.gate_type() == RPHI) << signature(g);
    EXPECT_LT(distance_up_to_phase(list_unitary(merged.gate_operations(false), 3),
                                   list_unitary(circuit.gate_operations(false), 3)),
              1e-8);
}
