/*
 * Checks the gate-maker table that prepare_gate_making_table fills over a fixture's node-list
 * stack. Each PlainCase groups the spellings that share one gate type, the expected target and
 * control split of the statement qubits, the expected parameters, and the smallest qubit and
 * parameter counts the maker reads. The tests check the made gates, refusal of short lists with
 * out_of_range and no appended gate, the parameter rules, appending to the innermost open list,
 * the exact set of names and supported names, and gate_type_by_name.
 */
#include "Compiler/GateMakingTable.h"
#include "GateMakingFixture.h"
#include "TestHelpers.h"

#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace Korvex3::KorvexCompiler {
namespace gate_making_table_test {

using Qubits = std::vector<size_t>;
using Params = std::vector<double>;

using Table = gate_making_testing::GateMakingFixture;

// Expected result of giving a maker statement_qubits and statement_params.
struct PlainCase {
    std::string name;
    GateType kind;
    Qubits targets;
    Qubits controls;
    Params params;
    /// Smallest lists the maker accepts.
    size_t qubits_needed;
    size_t params_needed;
};

// Distinct, non-adjacent qubit numbers make it visible which ones become targets and which become
// controls.
const Qubits statement_qubits = {3, 5, 7};
const Params statement_params = {0.1, 0.2, 0.3, 0.4, 0.5};
// -pi/2, the fixed parameter the SDG spellings produce.
constexpr double minus_half_pi = -1.5707963267948966;

std::vector<PlainCase> plain_cases()
{
    std::vector<PlainCase> cases;
    // Adds one case per spelling, all sharing the same expectations.
    const auto add = [&](std::initializer_list<const char*> names, GateType kind, Qubits targets, Qubits controls,
                         Params params, size_t qubits_needed, size_t params_needed) {
        for (const char* name : names)
            cases.push_back({name, kind, targets, controls, params, qubits_needed, params_needed});
    };
    add({"I", "i", "id", "U0", "u0"}, I, {3}, {}, {}, 1, 0);
    add({"H", "h"}, H, {3}, {}, {}, 1, 0);
    add({"X", "x"}, X, {3}, {}, {}, 1, 0);
    add({"X1", "x1"}, X1, {3}, {}, {}, 1, 0);
    add({"Y", "y"}, Y, {3}, {}, {}, 1, 0);
    add({"Y1", "y1"}, Y1, {3}, {}, {}, 1, 0);
    add({"Z", "z"}, Z, {3}, {}, {}, 1, 0);
    add({"Z1", "z1"}, Z1, {3}, {}, {}, 1, 0);
    add({"S", "s"}, S, {3}, {}, {}, 1, 0);
    add({"T", "t"}, T, {3}, {}, {}, 1, 0);
    // SDG makes a P gate with a fixed -pi/2 and reads no parameter, so params_needed is 0.
    add({"SDG", "sdg", "Sdg"}, P, {3}, {}, {minus_half_pi}, 1, 0);
    add({"P", "p", "phase", "PHASE"}, P, {3}, {}, {0.1}, 1, 1);
    add({"RX", "rx"}, RX, {3}, {}, {0.1}, 1, 1);
    add({"RY", "ry"}, RY, {3}, {}, {0.1}, 1, 1);
    add({"RZ", "rz"}, RZ, {3}, {}, {0.1}, 1, 1);
    add({"U1", "u1"}, U1, {3}, {}, {0.1}, 1, 1);
    add({"U2", "u2"}, U2, {3}, {}, {0.1, 0.2}, 1, 2);
    add({"RPHI", "RPhi"}, RPHI, {3}, {}, {0.1, 0.2}, 1, 2);
    add({"U3", "u3"}, U3, {3}, {}, {0.1, 0.2, 0.3}, 1, 3);
    add({"U4", "u4"}, U4, {3}, {}, {0.1, 0.2, 0.3, 0.4}, 1, 4);
    // ECHO keeps the first given parameter but needs none; with none given it makes 0.0 (see
    // ParameterRulesOfSdgEchoAndIdle).
    add({"ECHO"}, ECHO, {3}, {}, {0.1}, 1, 0);
    // IDLE keeps the whole part of its parameter, never below zero, so 0.1 becomes 0.0.
    add({"IDLE"}, IDLE, {3}, {}, {0.0}, 1, 1);
    add({"CNOT", "cnot", "CX", "cx"}, CNOT, {3, 5}, {}, {}, 2, 0);
    add({"CZ", "cz"}, CZ, {3, 5}, {}, {}, 2, 0);
    add({"SWAP", "swap"}, SWAP, {3, 5}, {}, {}, 2, 0);
    add({"ISWAP", "iswap"}, ISWAP, {3, 5}, {}, {}, 2, 0);
    add({"SQISWAP"}, SQISWAP, {3, 5}, {}, {}, 2, 0);
    add({"CP", "cp", "CU1", "cu1", "cphase", "CPHASE", "CR", "cr"}, CP, {3, 5}, {}, {0.1}, 2, 1);
    add({"CU", "cu"}, CU, {3, 5}, {}, {0.1, 0.2, 0.3, 0.4}, 2, 4);
    add({"RXX", "rxx"}, RXX, {3, 5}, {}, {0.1}, 2, 1);
    add({"RYY", "ryy"}, RYY, {3, 5}, {}, {0.1}, 2, 1);
    add({"RZZ", "rzz"}, RZZ, {3, 5}, {}, {0.1}, 2, 1);
    add({"RZX", "rzx"}, RZX, {3, 5}, {}, {0.1}, 2, 1);
    // The controlled rotations make plain rotations with the first qubit as control and the second
    // as target.
    add({"CRX", "crx"}, RX, {5}, {3}, {0.1}, 2, 1);
    add({"CRY", "cry"}, RY, {5}, {3}, {0.1}, 2, 1);
    add({"CRZ", "crz"}, RZ, {5}, {3}, {0.1}, 2, 1);
    // TOFFOLI makes an X on the third qubit controlled by the first two.
    add({"TOFFOLI", "toffoli", "CCX", "ccx"}, X, {7}, {3, 5}, {}, 3, 0);
    return cases;
}

void expect_vector_refusal(Table& table, const std::string& name, const Qubits& qubits, const Params& params)
{
    SCOPED_TRACE(name);
    // A short list must throw out_of_range with text "vector", and the innermost list must stay
    // empty, so the maker checks sizes before it appends anything.
    testing::expect_throw_message<std::out_of_range>([&] { table.make(name, qubits, params); }, "vector");
    EXPECT_TRUE(table.stack.back().empty()) << "a refused statement appended a gate";
}

TEST(GateMakingTable, EveryPlainNameMakesItsGate)
{
    for (const PlainCase& c : plain_cases()) {
        SCOPED_TRACE(c.name);
        Table table;
        // Each case gets a fresh table, so the innermost list holds exactly the one gate just
        // made.
        table.make(c.name, statement_qubits, statement_params);
        const std::vector<QGate> gates = table.gates();
        ASSERT_EQ(gates.size(), 1u);
        EXPECT_EQ(gates[0].gate_type(), c.kind);
        EXPECT_EQ(gates[0].target_qubits(), c.targets);
        EXPECT_EQ(gates[0].control_qubits(), c.controls);
        EXPECT_EQ(gates[0].parameters(), c.params);
        EXPECT_FALSE(gates[0].is_dagger());
    }
}

TEST(GateMakingTable, ShortListsAreRefusedBeforeAnythingIsRead)
{
    for (const PlainCase& c : plain_cases()) {
        Table table;
        // Cut to exactly the counts the maker needs; qubits_needed and params_needed never exceed
        // the three qubits and five parameters available.
        const Qubits qubits(statement_qubits.begin(), statement_qubits.begin() + c.qubits_needed);
        const Params params(statement_params.begin(), statement_params.begin() + c.params_needed);
        // Exactly the counts it reads are enough.
        table.make(c.name, qubits, params);
        EXPECT_EQ(table.gates().at(0).gate_type(), c.kind) << c.name;
        // Emptied so the refusals below can prove that nothing was appended.
        table.stack.back().clear();

        expect_vector_refusal(table, c.name, Qubits(qubits.begin(), qubits.end() - 1), params);
        // Removing a parameter is tried only for makers that read one.
        if (c.params_needed > 0)
            expect_vector_refusal(table, c.name, qubits, Params(params.begin(), params.end() - 1));
    }
}

TEST(GateMakingTable, ParameterRulesOfSdgEchoAndIdle)
{
    struct Case {
        std::string name;
        Params given;
        Params made;
    };
    // Extra parameters are ignored (RX keeps 0.5). IDLE traced: 2.9 becomes 2.0 and -1.5 becomes
    // 0.0.
    const std::vector<Case> cases = {
        {"SDG", {1.0}, {minus_half_pi}},
        {"sdg", {}, {minus_half_pi}},
        {"Sdg", {2.0, 3.0}, {minus_half_pi}},
        {"ECHO", {}, {0.0}},
        {"ECHO", {2.5, 9.0}, {2.5}},
        {"IDLE", {2.9}, {2.0}},
        {"IDLE", {-1.5}, {0.0}},
        {"RX", {0.5, 9.0}, {0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        table.make(c.name, {0}, c.given);
        EXPECT_EQ(table.gates().at(0).parameters(), c.made);
    }
}

TEST(GateMakingTable, ExtraQubitsAreIgnored)
{
    Table table;
    // H reads only the first qubit; the 5 is ignored.
    table.make("H", {3, 5}, {});
    EXPECT_EQ(table.gates().at(0).target_qubits(), Qubits({3}));
}

TEST(GateMakingTable, GatesGoToTheInnermostOpenList)
{
    Table table;
    table.make("X", {0}, {});
    // Opening a nested list sends later gates there, while the earlier X stays in the outer list.
    table.stack.emplace_back();
    table.make("CNOT", {0, 1}, {});
    ASSERT_EQ(table.stack.size(), 2u);
    ASSERT_EQ(table.stack.front().size(), 1u);
    EXPECT_EQ(std::get<QGate>(table.stack.front()[0]).gate_type(), X);
    ASSERT_EQ(table.gates().size(), 1u);
    EXPECT_EQ(table.gates()[0].gate_type(), CNOT);
}

TEST(GateMakingTable, NoOpenListIsALogicError)
{
    Table table;
    // With no open list, the maker throws logic_error instead of appending.
    table.stack.clear();
    testing::expect_throw_message<std::logic_error>([&] { table.make("H", {0}, {}); },
                                                    "gate maker: no open node list");
}

TEST(GateMakingTable, GateModelRefusalPassesThroughAndAppendsNothing)
{
    Table table;
    // A repeated qubit makes the gate model refuse the gate; the error passes through unchanged
    // and nothing is appended.
    testing::expect_reported_throw<std::runtime_error>([&] { table.make("TOFFOLI", {0, 2, 2}, {}); }, "implement",
                                                       "You have set same control and target qubit 2");
    EXPECT_TRUE(table.stack.back().empty());
}

TEST(GateMakingTable, CopiedMakersAreBoundToTheirOwnStack)
{
    // Two tables side by side: each maker appends to the stack it was registered with.
    Table first;
    // The fixture cannot be copied, and each maker writes to the stack it was registered with, so
    // the second table stays empty.
    Table second;
    first.make("cx", {0, 1}, {});
    EXPECT_EQ(first.gates().size(), 1u);
    EXPECT_TRUE(second.stack.back().empty());
}

TEST(GateMakingTable, TableHoldsEveryStatementName)
{
    // Names without a PlainCase entry; together with the plain cases they must equal the table's
    // keys exactly.
    std::set<std::string> expected = {
        "SX", "sx", "SXDG", "SXdg", "sxdg", "dcx", "DCX", "CS", "cs", "csdg", "CSDG", "CSdg", "CCZ", "ccz",
        "ECR", "ecr", "R", "r", "XXMinusYY", "xx_minus_yy", "xx_plus_yy", "XXPlusYY", "V", "v", "W", "w",
        "CH", "ch", "CSWAP", "cswap", "CSX", "csx", "CU3", "CY", "C3SQRTX", "C3X", "C4X", "RCCX", "RC3X", "TDG",
        "cu3", "cy", "c3sqrtx", "c3x", "c4x", "rccx", "rc3x", "tdg", "Tdg",
    };
    for (const PlainCase& c : plain_cases())
        expected.insert(c.name);
    Table table;
    std::set<std::string> names;
    for (const auto& entry : table.makers) {
        names.insert(entry.first);
        // Each entry must hold a callable function.
        EXPECT_TRUE(entry.second) << entry.first << " holds no function";
    }
    EXPECT_EQ(names, expected);
}

TEST(GateMakingTable, SupportedNamesAreTheTableAndBarrier)
{
    Table table;
    // The supported names are the table's keys plus both barrier spellings. Lookup is by exact
    // spelling, so "Rx" and "Cnot" are absent.
    const std::set<std::string> names = supported_gate_names_of(table.makers);
    std::set<std::string> expected = {"BARRIER", "barrier"};
    for (const auto& entry : table.makers)
        expected.insert(entry.first);
    EXPECT_EQ(names, expected);
    for (const PlainCase& c : plain_cases())
        EXPECT_TRUE(names.count(c.name)) << c.name;
    for (const char* absent : {"Rx", "Cnot", "MS", "BARRIERS", ""})
        EXPECT_FALSE(names.count(absent)) << absent;
    // Barrier statements have their own collector operations, not a maker.
    EXPECT_FALSE(table.makers.count("BARRIER"));
    EXPECT_FALSE(table.makers.count("barrier"));
}

TEST(GateMakingTable, GateTypeByName)
{
    // Unknown names and spellings used only by the statement reader map to GATE_NOP; the RPHI
    // spellings are the only variants that differ in case and still map to one type.
    const std::vector<std::pair<std::string, GateType>> cases = {
        {"GATE_NOP", GATE_NOP}, {"GATE_UNDEFINED", GATE_UNDEFINED},
        {"P0", P0}, {"P1", P1}, {"I", I}, {"X", X}, {"Y", Y}, {"Z", Z},
        {"X1", X1}, {"Y1", Y1}, {"Z1", Z1}, {"H", H}, {"T", T}, {"S", S},
        {"P", P}, {"RX", RX}, {"RY", RY}, {"RZ", RZ},
        {"RPHI", RPHI}, {"RPhi", RPHI}, {"rphi", RPHI},
        {"U1", U1}, {"U2", U2}, {"U3", U3}, {"U4", U4}, {"P00", P00}, {"P11", P11},
        {"CNOT", CNOT}, {"CZ", CZ}, {"CU", CU}, {"CP", CP},
        {"RYY", RYY}, {"RXX", RXX}, {"RZZ", RZZ}, {"RZX", RZX},
        {"ISWAP", ISWAP}, {"SQISWAP", SQISWAP}, {"SWAP", SWAP}, {"ORACLE", ORACLE}, {"TOFFOLI", TOFFOLI},
        {"CRX", CONTROLLED_RX}, {"CRY", CONTROLLED_RY}, {"CRZ", CONTROLLED_RZ},
        {"BARRIER", BARRIER}, {"IDLE", IDLE},
        // Not listed: names of the gate model it leaves out, and reader-only spellings.
        {"MS", GATE_NOP}, {"Measure", GATE_NOP}, {"ECHO", GATE_NOP}, {"cnot", GATE_NOP},
        {"CX", GATE_NOP}, {"SDG", GATE_NOP}, {"CCX", GATE_NOP}, {"rx", GATE_NOP}, {"", GATE_NOP},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(gate_type_by_name(name), kind) << name;
    // Pins the numeric values of the CRX and CRZ types.
    EXPECT_EQ(static_cast<int>(gate_type_by_name("CRX")), 48);
    EXPECT_EQ(static_cast<int>(gate_type_by_name("CRZ")), 50);
}

} // namespace gate_making_table_test
} // namespace Korvex3::KorvexCompiler
