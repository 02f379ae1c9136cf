/*
 * Tests the reader that turns chip instruction JSON into QProg objects. instructions_to_qprogs
 * returns one program per stream, and instruction_to_qprog accepts exactly one stream. summary
 * renders each program as compact text, so every case is a string comparison. The cases cover root
 * shapes, time ordering, qubit and bit offsets, both Measure forms, and optional barrier
 * insertion. A second table lists refused inputs with the exact std::runtime_error message for
 * each.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/ChipInstructionReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace chip_reader_test {

/// "KIND(q,q;p,p)" per gate (dagger marked "+"), "M(q->c)" per measurement,
/// separated by blanks; parameters with ten significant digits.
std::string summary(const QProg& prog)
{
    std::string text;
    for (const QProgOperation& op : prog.ops) {
        if (!text.empty())
            text += " ";
        // Measurements print as qubit->cbit and skip the gate formatting below; every other
        // operation is read as a QGate.
        if (const auto* m = std::get_if<QMeasure>(&op)) {
            text += "M(" + std::to_string(m->get_qubit()) + "->" + std::to_string(m->get_cbit().cbit_index) + ")";
            continue;
        }
        const QGate& g = std::get<QGate>(op);
        // The kind comes from name() as the gate reports it, so an RPhi entry shows as RPHI. A
        // dagger gate gets "+" after its name.
        text += g.name() + (g.is_dagger() ? "+" : "") + "(";
        for (size_t i = 0; i < g.qubits().size(); ++i)
            text += (i ? "," : "") + std::to_string(g.qubits()[i]);
        for (size_t i = 0; i < g.parameters().size(); ++i) {
            char buffer[32];
            // Ten significant digits keep degree-to-radian results stable as text; for example,
            // 180° prints as 3.141592654.
            std::snprintf(buffer, sizeof buffer, "%.10g", g.parameters()[i]);
            // ";" separates the qubits from the first parameter, and "," separates the parameters
            // that follow.
            text += (i ? "," : ";") + std::string(buffer);
        }
        text += ")";
    }
    return text;
}

// The offset and barrier flag are passed straight to the reader, and each returned program becomes
// one summary string.
std::vector<std::string> summaries(const std::string& json, int offset = 0, bool barriers = false)
{
    std::vector<std::string> out;
    for (const QProg& prog : instructions_to_qprogs(json, offset, barriers))
        out.push_back(summary(prog));
    return out;
}

using Texts = std::vector<std::string>;

} // namespace chip_reader_test

using namespace chip_reader_test;

TEST(ChipInstructionReader, StreamsAndEntries)
{
    // programs holds one summary per stream, in stream order; an empty string means an empty
    // program.
    struct Case {
        const char* what;
        std::string json;
        int offset;
        bool barriers;
        Texts programs;
    };
    // RPhi payloads are [qubit, phi°, theta°, time] and come out as (theta, phi) in radians;
    // [2,180,90,0] gives 1.5708 then 3.1416. Angles are not reduced, so 360° stays 2π. Entries are
    // ordered by time, and equal times keep input order: the ECHO at −9 comes first, then MS and
    // CZ at −7. An IDLE duration of 12.7 comes back as 12.
    const Case cases[] = {
        {"an empty root is one empty stream", "[]", 0, false, {""}},
        {"two empty streams", "[[],[]]", 0, false, {"", ""}},
        {"one empty stream in a list", "[[]]", 0, false, {""}},
        {"the text ends at its first NUL", std::string("[]\0[", 4), 0, false, {""}},
        {"gates with their qubits and radian angles", R"([{"CZ":[0,1,0]},{"RPhi":[2,180,90,0]}])", 0, false,
         {"CZ(0,1) RPHI(2;1.570796327,3.141592654)"}},
        {"the offset moves every qubit", R"([{"CZ":[0,1,0]},{"RPhi":[2,180,90,0]}])", 5, false,
         {"CZ(5,6) RPHI(7;1.570796327,3.141592654)"}},
        {"entries go in time order", R"([{"RPhi":[0,0,90,20]},{"CZ":[0,1,0]}])", 0, false,
         {"CZ(0,1) RPHI(0;1.570796327,0)"}},
        {"equal times keep input order; negative and sparse times", R"([{"MS":[1,0,-7]},{"CZ":[3,2,-7]},)"
                                                                    R"({"ECHO":[0,2,-9]},{"IDLE":[1,12.7,1000]}])",
         0, false, {"ECHO(0;2) MS(1,0) CZ(3,2) IDLE(1;12)"}},
        {"the writer's example", R"([{"RPhi":[0,180.0,90.0,0]},{"CZ":[0,1,30]},{"Measure":[[0,1],90]}])", 0, false,
         {"RPHI(0;1.570796327,3.141592654) CZ(0,1) M(0->1) M(1->0)"}},
        {"a Measure list counts classical bits down", R"([{"Measure":[[4,7,9],50]}])", 0, false,
         {"M(4->2) M(7->1) M(9->0)"}},
        {"the three-element Measure names its bit", R"([{"Measure":[4,1,50]}])", 0, false, {"M(4->1)"}},
        {"the offset moves classical bits too", R"([{"Measure":[4,1,50]}])", 3, false, {"M(7->4)"}},
        {"an empty Measure list adds nothing", R"([{"Measure":[[],5]},{"CZ":[0,1,0]}])", 0, false, {"CZ(0,1)"}},
        {"barriers join the qubits of neighbouring steps",
         R"([{"RPhi":[0,0,90,0]},{"CZ":[0,1,30]},{"RPhi":[1,0,180,90]},{"RPhi":[0,0,180,90]}])", 0, true,
         {"RPHI(0;1.570796327,0) BARRIER(0,1) CZ(0,1) BARRIER(0,1) RPHI(1;3.141592654,0) RPHI(0;3.141592654,0)"}},
        {"no barriers unless asked",
         R"([{"RPhi":[0,0,90,0]},{"CZ":[0,1,30]},{"RPhi":[1,0,180,90]},{"RPhi":[0,0,180,90]}])", 0, false,
         {"RPHI(0;1.570796327,0) CZ(0,1) RPHI(1;3.141592654,0) RPHI(0;3.141592654,0)"}},
        {"a step without qubits still gets the barrier of the step before",
         R"([{"CZ":[3,2,0]},{"Measure":[[],60]}])", 0, true, {"CZ(3,2) BARRIER(2,3)"}},
        {"streams are read in order", R"([[{"CZ":[0,1,0]}],[],[{"ECHO":[2,0.5,0]}]])", 0, false,
         {"CZ(0,1)", "", "ECHO(2;0.5)"}},
        {"integer angles, fractional IDLE and a zero duration", R"([{"RPhi":[0,-90,360,0]},{"IDLE":[0,0,1]}])", 0,
         false, {"RPHI(0;6.283185307,-1.570796327) IDLE(0;0)"}},
    };
    // A Measure list numbers its bits downward: [4,7,9] gives bits 2, 1, 0. With barriers on, each
    // pair of neighbouring time steps gets a barrier over the union of their qubits, listed in
    // ascending order: CZ(3,2) followed by an empty step gives BARRIER(2,3).
    for (const auto& c : cases)
        EXPECT_EQ(summaries(c.json, c.offset, c.barriers), c.programs) << c.what;
}

TEST(ChipInstructionReader, SingleStreamEntryPoint)
{
    const std::string json = R"([{"CZ":[0,1,0]},{"Measure":[[1],60]}])";
    // With offset 2 the list-form Measure moves qubit 1 to 3, but its bit is still numbered from
    // the list size, so it is 0.
    EXPECT_EQ(summary(instruction_to_qprog(json, 2, false)), summaries(json, 2)[0]);
    EXPECT_EQ(summary(instruction_to_qprog("[" + json + "]", 2, false)), "CZ(2,3) M(3->0)");
    // The single-stream entry point refuses a root that holds more than one stream.
    expect_throw_message<std::runtime_error>(
        [] { instruction_to_qprog("[[],[]]", 0, false); },
        "instruction_to_qprog: input contains multiple instruction streams; use instructions_to_qprogs");
}

TEST(ChipInstructionReader, RefusedTexts)
{
    // Every message uses the instruction_to_qprog prefix, although these cases call
    // instructions_to_qprogs.
    const std::string input = "instruction_to_qprog: input must be a valid JSON array";
    const std::string at = "instruction_to_qprog: invalid instruction at index ";
    // A deeply nested document is still parsed (no call-stack recursion) and
    // then refused for its shape.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    struct Case {
        std::string json;
        int offset;
        std::string message;
    };
    // The parser is strict JSON: trailing commas, NaN, comments, empty text and unclosed brackets
    // all give the generic message. Checks run in order: single key, then array payload, then
    // known gate (the names are case-sensitive), then arity. That is why {"CZ":5} fails on the
    // payload rather than the gate. Integer fields refuse 1.0 and 1e0 and anything from 2^31 up,
    // while IDLE durations must stay below 2^32. A raw qubit plus the offset must land in [0,
    // 2^31): 1 − 2 is negative, and 2147483647 + 1 is out of range.
    const Case cases[] = {
        {"{}", 0, input},
        {"[1,2", 0, input},
        {"[1,]", 0, input},
        {"[NaN]", 0, input},
        {"[] // comment", 0, input},
        {"", 0, input},
        {std::string(200000, '['), 0, input},
        {"[5]", 0, "instruction_to_qprog: stream at index 0 must be an instruction array"},
        {deep, 0, "instruction_to_qprog: stream at index 0 must be an instruction array"},
        {R"([[{"CZ":[0,1,0]}],{"CZ":[0,1,0]}])", 0,
         "instruction_to_qprog: stream at index 1 must be an instruction array"},
        {R"([[{"CZ":[0,1,0]}],[{"CZ":[0,1,0]},3]])", 0,
         "instruction_to_qprog: stream at index 1 must be an instruction array"},
        {R"([{"CZ":[0,1,0],"MS":[0,1,0]}])", 0, at + "0: entry must be a single-key object"},
        {R"([{}])", 0, at + "0: entry must be a single-key object"},
        {R"([{"CZ":5}])", 0, at + "0 for gate CZ: payload must be an array"},
        {R"([{"":5}])", 0, at + "0: payload must be an array"},
        {R"([{"X":[0]}])", 0, at + "0 for gate X: unknown gate. supported=[RPhi,CZ,MS,ECHO,IDLE,Measure]"},
        {R"([{"rphi":[0,0,0,0]}])", 0, at + "0 for gate rphi: unknown gate. supported=[RPhi,CZ,MS,ECHO,IDLE,Measure]"},
        {R"([[{"CZ":[0,1,0]}],[{"X":[0]}]])", 0,
         at + "1 for gate X: unknown gate. supported=[RPhi,CZ,MS,ECHO,IDLE,Measure]"},
        {R"([{"CZ":[0,1]}])", 0, at + "0 for gate CZ: two-qubit payload must be [qubit0, qubit1, time]"},
        {R"([{"MS":[0,1,2,3]}])", 0, at + "0 for gate MS: two-qubit payload must be [qubit0, qubit1, time]"},
        {R"([{"RPhi":[0,0,0]}])", 0, at + "0 for gate RPhi: RPhi payload must be [qubit, phi_deg, theta_deg, time]"},
        {R"([{"ECHO":[0,0]}])", 0, at + "0 for gate ECHO: ECHO payload must be [qubit, param, time]"},
        {R"([{"IDLE":[0]}])", 0, at + "0 for gate IDLE: IDLE payload must be [qubit, duration, time]"},
        {R"([{"IDLE":[0,-1,0]}])", 0, at + "0 for gate IDLE: IDLE duration must be non-negative"},
        {R"([{"IDLE":[0,-0.5,0]}])", 0, at + "0 for gate IDLE: IDLE duration must be non-negative"},
        {R"([{"IDLE":[0,4294967296,0]}])", 0,
         at + "0 for gate IDLE: IDLE duration must fit a 32-bit unsigned integer"},
        {R"([{"Measure":[0,0]}])", 0,
         at + "0 for gate Measure: Measure payload must be [[qubits...], time] or [qubit, cbit, time]"},
        {R"([{"Measure":[[0],0,0,0]}])", 0,
         at + "0 for gate Measure: Measure payload must be [[qubits...], time] or [qubit, cbit, time]"},
        {R"([{"CZ":[0,1.0,0]}])", 0, at + "0 for gate CZ: qubit index must be an integer"},
        {R"([{"CZ":[0,1e0,0]}])", 0, at + "0 for gate CZ: qubit index must be an integer"},
        {R"([{"CZ":[0,2147483648,0]}])", 0, at + "0 for gate CZ: qubit index must be an integer"},
        {R"([{"Measure":[["0"],0]}])", 0, at + "0 for gate Measure: qubit index must be an integer"},
        {R"([{"CZ":[0,1,2.5]}])", 0, at + "0 for gate CZ: timestamp must be an integer"},
        {R"([{"CZ":[0,1,2147483648]}])", 0, at + "0 for gate CZ: timestamp must be an integer"},
        {R"([{"RPhi":[0,"a",90,0]}])", 0, at + "0 for gate RPhi: phi must be numeric"},
        {R"([{"RPhi":[0,0,null,0]}])", 0, at + "0 for gate RPhi: theta must be numeric"},
        {R"([{"ECHO":[0,[],0]}])", 0, at + "0 for gate ECHO: param must be numeric"},
        {R"([{"IDLE":[0,true,0]}])", 0, at + "0 for gate IDLE: duration must be numeric"},
        {R"([{"RPhi":[0,1e308,0,0]}])", 0, at + "0 for gate RPhi: phi is out of range"},
        {R"([{"Measure":[4,1,50]}])", -2,
         at + "0 for gate Measure: normalized qubit index is negative. raw_qubit=1, qubit_offset=-2"},
        {R"([{"CZ":[0,1,0]},{"CZ":[-1,0,0]}])", 0,
         at + "1 for gate CZ: normalized qubit index is negative. raw_qubit=-1, qubit_offset=0"},
        {R"([{"CZ":[2147483647,0,0]}])", 1,
         at + "0 for gate CZ: normalized qubit index is out of range. raw_qubit=2147483647, qubit_offset=1"},
    };
    // Barriers are off here, and every refusal must be a std::runtime_error whose message matches
    // exactly.
    for (const auto& c : cases)
        expect_throw_message<std::runtime_error>([&] { instructions_to_qprogs(c.json, c.offset, false); },
                                                 c.message);
}
