/*
 * Checks the JSON instruction text that QProg::to_instruction writes for a chip backend, and the
 * duration it leaves in prog.duration. Each case builds a program, takes gate times from
 * durations(), and goes through expect_written, which plants a sentinel duration and then compares
 * both the returned text and the duration. The tests cover layering and start times, group
 * scheduling over pair_groups, virtual Z folding with phase compensation, refused gates and nodes,
 * numbers outside the 32-bit format, and that writing leaves the program unchanged. Each failing
 * write here must throw std::runtime_error and keep the duration it had before.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/ChipInstructionWriter.h"
#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace chip_writer_test {

/// ECHO 10, RPHI 30, CZ and MS 60 time units.
ChipBackend durations()
{
    ChipBackend chip;
    chip.echo_duration = 10;
    chip.single_gate_duration = 30;
    chip.double_gate_duration = 60;
    return chip;
}

QMeasure measure(size_t qubit, size_t cbit)
{
    return QMeasure(qubit, CBit(cbit));
}

QGate ms(size_t q0, size_t q1)
{
    // MS is built through the gate implementation singleton. Its daggered form is refused by the
    // writer (see UnsupportedElementsAndGates).
    return QGateImplementation::getInstance().implement(GateType::MS, {q0, q1}, {}, {});
}

// An ECHO without a parameter is written with 0.0 as its value (see the idles case).
QGate echo(size_t q, std::vector<double> params = {})
{
    return QGate(GateType::ECHO, {q}, std::move(params));
}

// The one parameter is the idle time: the writer truncates it toward zero (12.7 is written as 12),
// and a negative one is written but adds no time.
QGate idle(size_t q, std::vector<double> params)
{
    return QGate(GateType::IDLE, {q}, std::move(params));
}

// One to_instruction call with the JSON text it should return and the duration it should leave;
// offset, group_scheduling and virtual_z are the three trailing arguments and default to 0 and
// off.
struct WriteCase {
    const char* what;
    QProg prog;
    std::string json;
    size_t duration;
    // Added to every qubit index in the written entries, including the Measure list.
    int offset = 0;
    bool group_scheduling = false;
    bool virtual_z = false;
};

void expect_written(WriteCase& c, const ChipBackend& chip)
{
    // No case expects this value, so the duration check proves the write set it, down to 0 for the
    // empty programs.
    c.prog.duration = 12345;
    EXPECT_EQ(c.prog.to_instruction(chip, c.offset, c.group_scheduling, c.virtual_z), c.json) << c.what;
    EXPECT_EQ(c.prog.duration, c.duration) << c.what;
}

} // namespace chip_writer_test

using namespace chip_writer_test;

// Each entry ends with the start time of its layer, and the closing Measure entry starts at the
// total time, which also becomes prog.duration.
TEST(ChipInstructionWriter, LayersTimesAndEntries)
{
    const double pi = M_PI;
    QProg example;
    // Trace: RPhi on qubit 0 starts at 0 and lasts 30; the CZ starts at 30 and lasts 60; Measure
    // starts at 90 and lists qubits 0 and 1.
    example << gates::RPHI(0, pi / 2, pi) << gates::CZ(0, 1) << measure(0, 0) << measure(1, 1);

    QProg only_measures;
    // No gate layer, so Measure starts at 0; it lists qubit 3 (cbit 0) before qubit 1 (cbit 1).
    only_measures << measure(3, 0) << measure(1, 1);
    QProg no_measure;
    no_measure << gates::RPHI(0, pi, 0.0) << ms(1, 0);
    QProg measure_order;
    // A measurement opens no layer. Its qubits come in cbit order: cbit 0 holds qubit 5, cbit 1
    // holds qubit 2, giving [5,2] at 30.
    measure_order << measure(2, 1) << gates::RPHI(0, pi, 0.0) << measure(5, 0);
    QProg offset;
    // With offset 10, qubits 0 and 1 become 10 and 11. The ECHO starts after the CZ at 90 and
    // lasts 10, so Measure is at 100.
    offset << gates::RPHI(0, pi, 0.0) << gates::CZ(0, 1) << echo(1, {0.25}) << measure(0, 0);
    QProg angles;
    // 3π is 540 degrees and wraps to 180; -π/2 is -90 and wraps to 270. -0.0 is kept, and -1e-300
    // plus 360 rounds to 360.0.
    angles << gates::RPHI(0, -pi / 2, 3 * pi) << gates::RPHI(1, pi / 2, -0.0) << gates::RPHI(2, pi / 2, -1e-300);
    QProg idles;
    // The first layer holds both IDLEs and the ECHO and lasts max(12, 0, 10) = 12, so the RPhi
    // starts at 12 and Measure at 42.
    idles << idle(0, {12.7}) << gates::RPHI(0, pi, 0.0) << idle(1, {-5.0}) << echo(2);
    QProg idle_zero;
    idle_zero << idle(0, {0.0}) << gates::RPHI(0, pi, 0.0);
    QProg two_pairs;
    // Disjoint qubits let both CZs start at 0, so there is one layer of 60.
    two_pairs << gates::CZ(0, 1) << gates::CZ(2, 3);
    QProg barrier;
    barrier << gates::RPHI(0, pi, 0.0);
    for (int i = 0; i < 4; ++i)
        barrier << gates::RPHI(1, pi, 0.0);
    // Without the barrier the last RPhi on qubit 0 would start at 30. The barrier makes it wait
    // for the four RPhi on qubit 1, so it starts at 120.
    barrier << gates::BARRIER({0, 1}) << gates::RPHI(0, pi, 0.0);
    QProg pair_order;
    // Qubit lists are not sorted: CZ stays (3,1) and MS stays (2,0).
    pair_order << gates::CZ(3, 1) << ms(2, 0);
    QCircuit daggered_circuit;
    daggered_circuit << gates::RPHI(0, pi / 2, pi) << gates::CZ(1, 0);
    // The dagger reverses the order, so the CZ comes first. The RPhi's π/2 turns into -π/2,
    // written as 270.0, and its phase of 180 is kept.
    daggered_circuit.dagger_in_place();
    QProg from_circuit;
    from_circuit << daggered_circuit;

    QProg empty;
    QProg no_qubits;
    // Only qubitless elements, so not even a Measure entry is written. no_measure, by contrast,
    // still closes with an empty Measure list.
    no_qubits << gates::BARRIER({}) << QProg();

    WriteCase cases[] = {
        {"the worked example", example, R"([{"RPhi":[0,180.0,90.0,0]},{"CZ":[0,1,30]},{"Measure":[[0,1],90]}])", 90},
        {"empty program", empty, "[]", 0},
        {"operations without qubits", no_qubits, "[]", 0},
        {"measurements alone", only_measures, R"([{"Measure":[[3,1],0]}])", 0},
        {"no measurement still closes with Measure", no_measure,
         R"([{"RPhi":[0,0.0,180.0,0]},{"MS":[1,0,30]},{"Measure":[[],90]}])", 90},
        {"Measure lists qubits by classical bit", measure_order,
         R"([{"RPhi":[0,0.0,180.0,0]},{"Measure":[[5,2],30]}])", 30},
        {"qubit offset on every qubit", offset,
         R"([{"RPhi":[10,0.0,180.0,0]},{"CZ":[10,11,30]},{"ECHO":[11,0.25,90]},{"Measure":[[10],100]}])", 100, 10},
        {"angles wrap into [0, 360), -0 and tiny negatives kept as such", angles,
         R"([{"RPhi":[0,180.0,270.0,0]},{"RPhi":[1,-0.0,90.0,0]},{"RPhi":[2,360.0,90.0,0]},{"Measure":[[],30]}])",
         30},
        {"IDLE truncates its duration; a negative one adds nothing; ECHO without parameter", idles,
         R"([{"IDLE":[0,12,0]},{"IDLE":[1,-5,0]},{"ECHO":[2,0.0,0]},{"RPhi":[0,0.0,180.0,12]},)"
         R"({"Measure":[[],42]}])",
         42},
        {"a layer of a zero IDLE takes no time", idle_zero,
         R"([{"IDLE":[0,0,0]},{"RPhi":[0,0.0,180.0,0]},{"Measure":[[],30]}])", 30},
        {"disjoint pairs share a layer when layering", two_pairs,
         R"([{"CZ":[0,1,0]},{"CZ":[2,3,0]},{"Measure":[[],60]}])", 60},
        {"a barrier aligns its qubits", barrier,
         R"([{"RPhi":[0,0.0,180.0,0]},{"RPhi":[1,0.0,180.0,0]},{"RPhi":[1,0.0,180.0,30]},)"
         R"({"RPhi":[1,0.0,180.0,60]},{"RPhi":[1,0.0,180.0,90]},{"RPhi":[0,0.0,180.0,120]},{"Measure":[[],150]}])",
         150},
        {"two-qubit gates keep their own qubit order", pair_order,
         R"([{"CZ":[3,1,0]},{"MS":[2,0,0]},{"Measure":[[],60]}])", 60},
        {"a daggered circuit is written as its inverse gates", from_circuit,
         R"([{"CZ":[1,0,0]},{"RPhi":[0,180.0,270.0,60]},{"Measure":[[],90]}])", 90},
    };
    const ChipBackend chip = durations();
    for (auto& c : cases)
        expect_written(c, chip);
}

TEST(ChipInstructionWriter, GroupScheduling)
{
    const double pi = M_PI;
    ChipBackend chip = durations();
    // Maps each qubit pair to a group number: (0,1) and (3,2) share group 5, and (4,5) is in group
    // 6.
    chip.pair_groups = {{{0, 1}, 5}, {{3, 2}, 5}, {{4, 5}, 6}};

    QProg same_group;
    // CZ(2,3) is matched by the key (3,2), so the pair's order does not matter for the lookup.
    same_group << gates::CZ(0, 1) << gates::CZ(2, 3);
    QProg other_group;
    other_group << gates::CZ(0, 1) << gates::CZ(4, 5);
    QProg no_group;
    // (6,7) is not a key, so that CZ shares a layer with no other pair.
    no_group << gates::CZ(0, 1) << gates::CZ(6, 7);
    QProg no_groups_at_all;
    no_groups_at_all << gates::CZ(6, 7) << gates::CZ(8, 9);
    // The CZ takes over the layer of the single-qubit gate; the later pair of
    // another group then has to move on, the one of the same group joins.
    QProg takes_over;
    // Trace: RPHI(7) opens layer 0; CZ(1,0) joins it and claims it for group 5; MS(4,5) of group 6
    // moves to 60; CZ(3,2) of group 5 joins layer 0. Entries are written in layer order.
    takes_over << gates::RPHI(7, pi, 0.0) << gates::CZ(1, 0) << ms(4, 5) << gates::CZ(3, 2);

    WriteCase cases[] = {
        {"pairs of one group share a layer", same_group, R"([{"CZ":[0,1,0]},{"CZ":[2,3,0]},{"Measure":[[],60]}])",
         60, 0, true},
        {"pairs of different groups do not", other_group, R"([{"CZ":[0,1,0]},{"CZ":[4,5,60]},{"Measure":[[],120]}])",
         120, 0, true},
        {"a pair without a group shares with no pair", no_group,
         R"([{"CZ":[0,1,0]},{"CZ":[6,7,60]},{"Measure":[[],120]}])", 120, 0, true},
        {"nor with another pair without a group", no_groups_at_all,
         R"([{"CZ":[6,7,0]},{"CZ":[8,9,60]},{"Measure":[[],120]}])", 120, 0, true},
        {"a pair joins a single-qubit layer and makes it its group's", takes_over,
         R"([{"RPhi":[7,0.0,180.0,0]},{"CZ":[1,0,0]},{"CZ":[3,2,0]},{"MS":[4,5,60]},{"Measure":[[],120]}])", 120, 0,
         true},
        {"without scheduling the groups play no part", other_group,
         R"([{"CZ":[0,1,0]},{"CZ":[4,5,0]},{"Measure":[[],60]}])", 60},
    };
    for (auto& c : cases)
        expect_written(c, chip);
}

TEST(ChipInstructionWriter, VirtualZAndPhaseCompensation)
{
    const double pi = M_PI;
    QProg folded;
    // The RZ of π/2 on qubit 0 is not written; it turns the X1 into an RPhi whose phase is 270.0.
    folded << gates::RZ(0, pi / 2) << gates::X1(0) << gates::CZ(0, 1) << measure(0, 0);
    QProg rz_only;
    // With no gate left after folding, not even a Measure entry is written.
    rz_only << gates::RZ(0, 0.3) << gates::RZ(1, 0.2);
    WriteCase plain[] = {
        {"Z rotations fold into the RPHI phase", folded,
         R"([{"RPhi":[0,270.0,90.0,0]},{"CZ":[0,1,30]},{"Measure":[[0],90]}])", 90, 0, false, true},
        {"RZ gates alone leave nothing to write", rz_only, "[]", 0, 0, false, true},
    };
    for (auto& c : plain)
        expect_written(c, durations());

    // (3, 1) -> (π/2 on 3, π/4 on 1): a CZ on (1, 3) is followed by RZ(1, π/4) and RZ(3, π/2).
    ChipBackend chip = durations();
    // The folded RZ(1, π/4) gives X1(1) the phase 315.0, and RZ(3, π/2) gives X1(3) the phase
    // 270.0, the same as in the folded case. Both start after the CZ, at 60.
    chip.phase_compensation = {{{3, 1}, {pi / 2, pi / 4}}};
    QProg compensated;
    compensated << gates::CZ(1, 3) << gates::X1(1) << gates::X1(3);
    WriteCase with_map{"the compensation angles go to the key's qubits", compensated,
                       R"([{"CZ":[1,3,0]},{"RPhi":[1,315.0,90.0,60]},{"RPhi":[3,270.0,90.0,60]},{"Measure":[[],90]}])",
                       90, 0, false, true};
    expect_written(with_map, chip);

    QProg missing;
    missing << gates::CZ(1, 2);
    // A CZ whose pair has no key in the compensation map throws, and duration keeps this value.
    missing.duration = 7;
    expect_throw_message<std::runtime_error>([&] { missing.to_instruction(chip, 0, false, true); },
                                             "to_instruction: invalid compensate qubit pair 1, 2");
    EXPECT_EQ(missing.duration, 7u);
    // Without virtual Z the map is not read, so the same program is written.
    EXPECT_EQ(missing.to_instruction(chip, 0, false, false), R"([{"CZ":[1,2,0]},{"Measure":[[],60]}])");

    QProg ms_gate;
    // Virtual Z refuses MS even though the plain writer accepts it.
    ms_gate << ms(0, 1);
    expect_throw_message<std::runtime_error>(
        [&] { ms_gate.to_instruction(durations(), 0, false, true); },
        "virtual_z: The prog contains QGate other than X1, RZ, RPHI, CZ, BARRIER, ECHO and IDLE");
}

TEST(ChipInstructionWriter, UnsupportedElementsAndGates)
{
    // The list of supported names that closes every "unsupported gate" message.
    const std::string supported = ", supported=[RPhi,CZ,MS,ECHO,IDLE,BARRIER,Measure].";
    QGate retagged = gates::RX(2, 0.5);
    // The retagged type has no name, so the message shows it as unknown with its number.
    retagged.set_gate_type(GateType::CONTROLLED_RX);
    // Ten qubits, so that the message's qubit list is cut after eight with "...".
    std::vector<size_t> ten(10);
    for (size_t i = 0; i < ten.size(); ++i)
        ten[i] = i;

    struct Case {
        const char* what;
        QGate gate;
        bool group_scheduling;
        std::string message;
    };
    // The word after "unsupported gate in" is "scheduling" when group_scheduling is set and
    // "layering" otherwise. Non-finite messages also list the parameters: 1e307 radians overflows
    // when turned into degrees.
    const Case cases[] = {
        {"a kind the chip does not run", make_gate(GateType::H, {3}), false,
         "to_instruction: unsupported gate in layering. gate=H, qubits=[3], size=1" + supported},
        {"the stage word follows the scheduling flag", make_gate(GateType::H, {3}), true,
         "to_instruction: unsupported gate in scheduling. gate=H, qubits=[3], size=1" + supported},
        {"a kind without a name", retagged, false,
         "to_instruction: unsupported gate in layering. gate=unknown(48), qubits=[2], size=1" + supported},
        {"long qubit lists are cut after eight", QGate(GateType::TOFFOLI, ten, {}), false,
         "to_instruction: unsupported gate in layering. gate=TOFFOLI, qubits=[0,1,2,3,4,5,6,7,...], size=10" +
             supported},
        {"a controlled RPHI", make_controlled(GateType::RPHI, {1}, {0}, {M_PI, 0.0}), false,
         "to_instruction: unsupported gate in layering. gate=RPHI, qubits=[0,1], size=2" + supported},
        {"a controlled CZ", make_controlled(GateType::CZ, {1, 2}, {0}), false,
         "to_instruction: unsupported gate in layering. gate=CZ, qubits=[0,1,2], size=3" + supported},
        {"a daggered MS has no exact entry", ms(0, 1).dagger(), false,
         "to_instruction: unsupported gate in layering. gate=MS, qubits=[0,1], size=2" + supported},
        {"an IDLE without its duration", idle(4, {}), false,
         "to_instruction: unsupported gate in layering. gate=IDLE, qubits=[4], size=1" + supported},
        {"an RPHI without its phase", make_gate(GateType::RPHI, {0}, {M_PI}), false,
         "to_instruction: unsupported gate in layering. gate=RPHI, qubits=[0], size=1" + supported},
        {"a CZ with one qubit", make_gate(GateType::CZ, {0}), true,
         "to_instruction: unsupported gate in scheduling. gate=CZ, qubits=[0], size=1" + supported},
        {"an RPHI with a NaN phase", gates::RPHI(1, M_PI, std::nan("")), false,
         "to_instruction: non-finite parameter. gate=RPHI, qubits=[1], size=1, params=[3.141592653589793,nan], "
         "size=2."},
        {"an RPHI whose angle overflows in degrees", gates::RPHI(1, 1e307, 0.0), false,
         "to_instruction: non-finite parameter. gate=RPHI, qubits=[1], size=1, params=[1e+307,0], size=2."},
        {"an ECHO with an infinite parameter", echo(0, {INFINITY}), false,
         "to_instruction: non-finite parameter. gate=ECHO, qubits=[0], size=1, params=[inf], size=1."},
        {"an IDLE with a NaN duration", idle(0, {std::nan("")}), false,
         "to_instruction: non-finite parameter. gate=IDLE, qubits=[0], size=1, params=[nan], size=1."},
        {"an IDLE beyond the 32-bit range", idle(0, {3e9}), false,
         "to_instruction: IDLE duration does not fit a 32-bit int. qubits=[0], size=1, duration=3000000000."},
        {"an IDLE made by name whose cycles saturated", create_gate("IDLE", {0}, {1e30}), false,
         "to_instruction: IDLE duration does not fit a 32-bit int. qubits=[0], size=1, duration=more than "
         "18446744073709551614."},
        {"an IDLE made by name just below the bound", create_gate("IDLE", {0}, {1e19}), false,
         "to_instruction: IDLE duration does not fit a 32-bit int. qubits=[0], size=1, duration=1e+19."},
    };
    for (const auto& c : cases) {
        QProg prog;
        // The bad gate sits between a valid RPHI and a measurement, so the write fails in the
        // middle of the program.
        prog << gates::RPHI(0, M_PI, 0.0) << c.gate << QMeasure(0, CBit(0));
        prog.duration = 5;
        expect_throw_message<std::runtime_error>([&] { prog.to_instruction(durations(), 0, c.group_scheduling, false); },
                                                 c.message);
        // The sentinel 5 survives, so a refused write never sets the duration.
        EXPECT_EQ(prog.duration, 5u) << c.what;
    }

    // Exact folds of daggered gates are written.
    QProg daggered;
    // Trace: RPhi(0) at 0, lasting 30; CZ at 30, lasting 60; ECHO(1) at 90, lasting 10; IDLE(1) of
    // 3 at 100; Measure at 103. The RPhi's π/2 is written as 270.0.
    daggered << gates::RPHI(0, M_PI / 2, 0.0).dagger() << gates::CZ(0, 1).dagger() << echo(1, {0.5}).dagger()
             << idle(1, {3.0}).dagger() << gates::BARRIER({0, 1}).dagger();
    EXPECT_EQ(daggered.to_instruction(durations(), 0, false, false),
              R"([{"RPhi":[0,0.0,270.0,0]},{"CZ":[0,1,30]},{"ECHO":[1,0.5,90]},{"IDLE":[1,3,100]},)"
              R"({"Measure":[[],103]}])");

    QProg qif = QProg::create_qif_prog();
    QProg body;
    body << gates::RPHI(0, M_PI, 0.0);
    // A QIF program nested in the program is refused as a node, whatever its body holds.
    qif.add_condition_branch(CBitConditionExpression({0}), body);
    qif.finished_branch();
    QProg with_branch;
    with_branch << gates::RPHI(0, M_PI, 0.0) << qif;
    expect_throw_message<std::runtime_error>(
        [&] { with_branch.to_instruction(durations(), 0, false, false); },
        "to_instruction: unsupported operation node. supported nodes=[QGate,QMeasure].");
}

TEST(ChipInstructionWriter, NumbersOutsideTheFormatAreRefused)
{
    QProg prog;
    prog << gates::RPHI(1, M_PI, 0.0) << gates::RPHI(1, M_PI, 0.0) << QMeasure(1, CBit(0));
    prog.duration = 9;
    // Qubit 1 plus INT_MAX does not fit an int, so the write is refused with the qubit and offset
    // named.
    expect_throw_message<std::runtime_error>([&] { prog.to_instruction(durations(), INT_MAX, false, false); },
                                             "to_instruction: qubit index out of range. qubit=1, qubit_offset=2147483647");
    // A negative offset is written as long as no qubit becomes negative, which the reader refuses.
    EXPECT_EQ(prog.to_instruction(durations(), -1, false, false),
              R"([{"RPhi":[0,0.0,180.0,0]},{"RPhi":[0,0.0,180.0,30]},{"Measure":[[0],60]}])");
    // The successful write above set the duration to 60, so the sentinel is set again.
    prog.duration = 9;
    expect_throw_message<std::runtime_error>([&] { prog.to_instruction(durations(), -2, false, false); },
                                             "to_instruction: qubit index out of range. qubit=1, qubit_offset=-2");
    EXPECT_EQ(prog.duration, 9u);

    // Two layers of INT_MAX each sum beyond what a 32-bit time can hold.
    ChipBackend slow = durations();
    // Each RPhi layer lasts INT_MAX, so two layers need more than 32 bits.
    slow.single_gate_duration = INT_MAX;
    prog.duration = 9;
    expect_throw_message<std::runtime_error>([&] { prog.to_instruction(slow, 0, false, false); },
                                             "to_instruction: total time exceeds the 32-bit range of the instruction format");
    EXPECT_EQ(prog.duration, 9u);
    QProg one;
    one << gates::RPHI(1, M_PI, 0.0);
    // One layer ends exactly at INT_MAX, the largest time that is accepted.
    EXPECT_EQ(one.to_instruction(slow, 0, false, false),
              R"([{"RPhi":[1,0.0,180.0,0]},{"Measure":[[],2147483647]}])");
    EXPECT_EQ(one.duration, 2147483647u);

    // A negative chip duration never shortens a layer below zero.
    ChipBackend negative = durations();
    // A layer of -30 is raised to 0, so Measure starts at 0.
    negative.single_gate_duration = -30;
    EXPECT_EQ(one.to_instruction(negative, 0, false, false), R"([{"RPhi":[1,0.0,180.0,0]},{"Measure":[[],0]}])");
}

TEST(ChipInstructionWriter, WritingLeavesTheProgramAsItWas)
{
    QProg prog;
    prog << gates::RZ(0, M_PI / 2) << gates::X1(0) << QMeasure(0, CBit(0));
    const std::string name = prog.name;
    // Counts the QProg names drawn so far, so the test can tell whether a write made a new
    // program.
    const uint64_t drawn = NameGenerator::counter_["QProg"];
    // Without the rewriting the program is written as it stands: no new program is made.
    EXPECT_THROW(prog.to_instruction(durations(), 0, false, false), std::runtime_error);
    // The refused write drew no QProg name, so no copy of the program was made.
    EXPECT_EQ(NameGenerator::counter_["QProg"], drawn);
    EXPECT_EQ(prog.to_instruction(durations(), 0, false, true),
              R"([{"RPhi":[0,270.0,90.0,0]},{"Measure":[[0],30]}])");
    // The folding writes RPhi text but leaves the program's name, three ops and leading RZ as they
    // were.
    EXPECT_EQ(prog.name, name);
    ASSERT_EQ(prog.ops.size(), 3u);
    EXPECT_EQ(std::get<QGate>(prog.ops[0]).gate_type(), GateType::RZ);
}
