/*
 * Tests for create_gate, which builds a gate from a name, a qubit list and a parameter list. It
 * takes only as many leading qubits and parameters as the named gate needs, and it maps controlled
 * rotations and TOFFOLI to controlled base gates. Names outside its table give an identity gate on
 * the first qubit. Lists that are too short are refused with out_of_range before anything is read,
 * and IDLE parameters are reduced to whole non-negative values.
 */
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "TestHelpers.h"

namespace Korvex3 {
namespace {

using V = std::vector<size_t>;
using D = std::vector<double>;

struct NameCase {
    std::string name;
    GateType kind;
    V targets;
    V controls;
    D params;
};

TEST(CreateGate, EveryNameMakesItsGate)
{
    // Three qubits and five parameters are passed to every name, so each case shows which leading
    // entries that gate consumes.
    const V q = {4, 2, 7};
    const D p = {0.1, 0.2, 0.3, 0.4, 0.5};
    const std::vector<NameCase> cases = {
        {"ECHO", ECHO, {4}, {}, {0.1}},
        {"IDLE", IDLE, {4}, {}, {0.0}},
        {"H", H, {4}, {}, {}},
        {"T", T, {4}, {}, {}},
        {"S", S, {4}, {}, {}},
        {"X", X, {4}, {}, {}},
        {"Y", Y, {4}, {}, {}},
        {"Z", Z, {4}, {}, {}},
        {"I", I, {4}, {}, {}},
        {"X1", X1, {4}, {}, {}},
        {"Y1", Y1, {4}, {}, {}},
        {"Z1", Z1, {4}, {}, {}},
        {"P", P, {4}, {}, {0.1}},
        {"RX", RX, {4}, {}, {0.1}},
        {"RY", RY, {4}, {}, {0.1}},
        {"RZ", RZ, {4}, {}, {0.1}},
        {"CRX", RX, {2}, {4}, {0.1}},
        {"CRY", RY, {2}, {4}, {0.1}},
        {"CRZ", RZ, {2}, {4}, {0.1}},
        {"U1", U1, {4}, {}, {0.1}},
        {"U2", U2, {4}, {}, {0.1, 0.2}},
        {"RPHI", RPHI, {4}, {}, {0.1, 0.2}},
        {"U3", U3, {4}, {}, {0.1, 0.2, 0.3}},
        {"U4", U4, {4}, {}, {0.1, 0.2, 0.3, 0.4}},
        {"CZ", CZ, {4, 2}, {}, {}},
        {"MS", MS, {4, 2}, {}, {}},
        {"CNOT", CNOT, {4, 2}, {}, {}},
        {"SWAP", SWAP, {4, 2}, {}, {}},
        {"ISWAP", ISWAP, {4, 2}, {}, {}},
        {"SQISWAP", SQISWAP, {4, 2}, {}, {}},
        {"CP", CP, {4, 2}, {}, {0.1}},
        {"CU", CU, {4, 2}, {}, {0.1, 0.2, 0.3, 0.4}},
        {"RXX", RXX, {4, 2}, {}, {0.1}},
        {"RYY", RYY, {4, 2}, {}, {0.1}},
        {"RZZ", RZZ, {4, 2}, {}, {0.1}},
        {"RZX", RZX, {4, 2}, {}, {0.1}},
        {"TOFFOLI", X, {7}, {4, 2}, {}},
        // outside the table: the identity on the first qubit
        {"cnot", I, {4}, {}, {}},
        {"RPhi", I, {4}, {}, {}},
        {"BARRIER", I, {4}, {}, {}},
        {"", I, {4}, {}, {}},
    };
    // For CRX, CRY and CRZ the first qubit becomes the control and the second the target; TOFFOLI
    // takes the first two as controls and the third as target.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QGate g = create_gate(c.name, q, p);
        EXPECT_EQ(g.gate_type(), c.kind);
        EXPECT_EQ(g.name(), gate_type_name(c.kind));
        EXPECT_EQ(g.target_qubits(), c.targets);
        EXPECT_EQ(g.control_qubits(), c.controls);
        EXPECT_EQ(g.parameters(), c.params);
        EXPECT_FALSE(g.is_dagger());
    }
}

TEST(CreateGate, ControlledRotationSkipsTheOverlapTest)
{
    // Unlike TOFFOLI, a controlled rotation accepts the same qubit as control and target.
    const QGate g = create_gate("CRX", {3, 3}, {0.5});
    EXPECT_EQ(g.target_qubits(), (V{3}));
    EXPECT_EQ(g.control_qubits(), (V{3}));
}

TEST(CreateGate, ToffoliOverlapIsReported)
{
    // The overlap is reported from a function named implement, with the shared qubit in the
    // message.
    testing::expect_reported_throw<std::runtime_error>([] { create_gate("TOFFOLI", {0, 1, 1}, {}); }, "implement",
                                                       "You have set same control and target qubit 1");
}

TEST(CreateGate, EchoAndIdleParameters)
{
    // ECHO with no parameters defaults to 0.0, whereas IDLE with none is refused.
    EXPECT_EQ(create_gate("ECHO", {0}, {}).parameters(), (D{0.0}));
    struct Case {
        double given, made;
    };
    // IDLE truncates toward zero: 12.9 becomes 12.0. Negative values, values below 1 and NaN
    // become 0.0, and a value too large saturates at the listed ceiling.
    for (const Case c : {Case{12.9, 12.0}, Case{-3.0, 0.0}, Case{0.4, 0.0}, Case{7.0, 7.0}, Case{NAN, 0.0},
                         Case{1e30, 18446744073709551615.0}})
        EXPECT_EQ(create_gate("IDLE", {0}, {c.given}).parameters(), (D{c.made})) << c.given;
}

TEST(CreateGate, TooShortListsAreRefusedBeforeReading)
{
    struct Case {
        std::string name;
        V qubits;
        D params;
        std::string message;
    };
    // Qubit counts are checked before parameter counts, and an unknown name still needs one qubit
    // for its identity gate.
    const std::vector<Case> cases = {
        {"CNOT", {0}, {}, "create_gate: gate \"CNOT\" needs 2 qubit(s), 1 given"},
        {"TOFFOLI", {0, 1}, {}, "create_gate: gate \"TOFFOLI\" needs 3 qubit(s), 2 given"},
        {"H", {}, {}, "create_gate: gate \"H\" needs 1 qubit(s), 0 given"},
        {"unknown", {}, {}, "create_gate: gate \"unknown\" needs 1 qubit(s), 0 given"},
        {"RX", {0}, {}, "create_gate: gate \"RX\" needs 1 parameter(s), 0 given"},
        {"CU", {0, 1}, {1, 2, 3}, "create_gate: gate \"CU\" needs 4 parameter(s), 3 given"},
        {"IDLE", {0}, {}, "create_gate: gate \"IDLE\" needs 1 parameter(s), 0 given"},
        {"CRZ", {0, 1}, {}, "create_gate: gate \"CRZ\" needs 1 parameter(s), 0 given"},
    };
    for (const auto& c : cases)
        testing::expect_throw_message<std::out_of_range>([&] { create_gate(c.name, c.qubits, c.params); },
                                                         c.message);
}

} // namespace
} // namespace Korvex3
