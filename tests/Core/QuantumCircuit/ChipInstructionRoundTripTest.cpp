// Programs written as chip instructions and read back: the reader must give
// back the gates the writer was given.
#include "CircuitTestUtil.h"

#include "Core/QuantumCircuit/ChipInstructionReader.h"
#include "Core/QuantumCircuit/ChipInstructionWriter.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace Korvex3;

namespace chip_roundtrip_test {

constexpr double kTwoPi = 2 * M_PI;

ChipBackend chip()
{
    ChipBackend c;
    c.echo_duration = 7;
    c.single_gate_duration = 20;
    c.double_gate_duration = 45;
    c.pair_groups = {{{0, 1}, 1}, {{3, 2}, 1}, {{4, 1}, 2}};
    return c;
}

/// Angles away from the wrap point, where a degree value of 360 − ε reads back
/// as a full turn.
double draw_angle(std::mt19937_64& rng)
{
    return std::uniform_real_distribution<double>(1e-6, kTwoPi - 1e-6)(rng);
}

/// A one-qubit chip gate on `q`: RPHI, ECHO or IDLE with a whole positive duration.
QGate draw_single(std::mt19937_64& rng, size_t q)
{
    const QGateImplementation& maker = QGateImplementation::getInstance();
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
    case 0: return gates::RPHI(q, draw_angle(rng), draw_angle(rng));
    case 1: return maker.implement(GateType::ECHO, {q}, {}, {std::uniform_real_distribution<double>(-3, 3)(rng)});
    default:
        return maker.implement(GateType::IDLE, {q}, {},
                               {static_cast<double>(std::uniform_int_distribution<int>(1, 90)(rng))});
    }
}

QGate draw_pair(std::mt19937_64& rng, size_t a, size_t b)
{
    if (std::uniform_int_distribution<int>(0, 1)(rng))
        return gates::CZ(a, b);
    return QGateImplementation::getInstance().implement(GateType::MS, {a, b}, {}, {});
}

/// Measurements of distinct qubits into classical bits 0 .. k−1, in random order.
void append_measurements(std::mt19937_64& rng, QProg& prog, size_t qubits)
{
    std::vector<size_t> order(qubits);
    std::iota(order.begin(), order.end(), size_t{0});
    std::shuffle(order.begin(), order.end(), rng);
    const size_t k = std::uniform_int_distribution<size_t>(0, qubits)(rng);
    std::vector<size_t> cbits(k);
    std::iota(cbits.begin(), cbits.end(), size_t{0});
    std::shuffle(cbits.begin(), cbits.end(), rng);
    for (size_t i = 0; i < k; ++i)
        prog << QMeasure(order[i], CBit(cbits[i]));
}

/// Moments that touch every qubit once, so each moment is one layer and the
/// written order is the program order.
QProg draw_moment_program(std::mt19937_64& rng, size_t qubits, size_t moments)
{
    QProg prog;
    std::vector<size_t> order(qubits);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t m = 0; m < moments; ++m) {
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t i = 0; i < qubits;) {
            if (i + 1 < qubits && std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                prog << draw_pair(rng, order[i], order[i + 1]);
                i += 2;
            } else {
                prog << draw_single(rng, order[i]);
                i += 1;
            }
        }
    }
    append_measurements(rng, prog, qubits);
    return prog;
}

/// Gates in any order, with barriers and circuits among them.
QProg draw_free_program(std::mt19937_64& rng, size_t qubits, size_t gates_count)
{
    QProg prog;
    std::uniform_int_distribution<size_t> qubit(0, qubits - 1);
    for (size_t g = 0; g < gates_count; ++g) {
        const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
        if (pick < 5) {
            prog << draw_single(rng, qubit(rng));
        } else if (pick < 9) {
            const size_t a = qubit(rng);
            size_t b = qubit(rng);
            while (b == a)
                b = qubit(rng);
            prog << draw_pair(rng, a, b);
        } else {
            prog << gates::BARRIER({qubit(rng), qubit(rng)});
        }
    }
    append_measurements(rng, prog, qubits);
    return prog;
}

/// One gate as it must come back: kind, qubits and parameters, RPHI angles
/// reduced to [0, 2π).
struct GateImage {
    GateType kind;
    std::vector<size_t> qubits;
    std::vector<double> params;
};

GateImage image_of(const QGate& gate)
{
    GateImage image{gate.gate_type(), gate.qubits(), gate.parameters()};
    if (image.kind == GateType::RPHI)
        for (double& angle : image.params)
            angle = std::fmod(angle, kTwoPi);
    return image;
}

void expect_same_gate(const GateImage& got, const GateImage& want, const std::string& where)
{
    EXPECT_EQ(got.kind, want.kind) << where;
    EXPECT_EQ(got.qubits, want.qubits) << where;
    ASSERT_EQ(got.params.size(), want.params.size()) << where;
    // RPHI angles pass through degrees; other numbers are written with the
    // shortest exact digits and read back to within the parser's last bit.
    for (size_t i = 0; i < got.params.size(); ++i) {
        if (got.kind == GateType::RPHI)
            EXPECT_NEAR(got.params[i], want.params[i], 1e-12) << where;
        else
            EXPECT_DOUBLE_EQ(got.params[i], want.params[i]) << where;
    }
}

/// The gates of a program in order, barriers left out, and its measurements.
struct ProgramImage {
    std::vector<GateImage> gates;
    std::map<size_t, size_t> measured_into; // qubit -> classical bit
};

ProgramImage program_image(const QProg& prog)
{
    ProgramImage image;
    for (const QProgOperation& op : prog.flatten_operations()) {
        if (const auto* m = std::get_if<QMeasure>(&op))
            image.measured_into[m->get_qubit()] = m->get_cbit().cbit_index;
        else if (const auto* g = std::get_if<QGate>(&op); g->gate_type() != GateType::BARRIER)
            image.gates.push_back(image_of(*g));
    }
    return image;
}

/// The reader numbers the bits of a "Measure" list from the top down, so bit c
/// of k measured bits comes back as k − 1 − c.
std::map<size_t, size_t> measured_after_reading(const std::map<size_t, size_t>& written)
{
    std::map<size_t, size_t> out;
    for (const auto& [q, c] : written)
        out[q] = written.size() - 1 - c;
    return out;
}

/// The gates on each qubit in order: whatever layering does, it may not
/// reorder the gates of one qubit.
std::map<size_t, std::vector<GateImage>> per_qubit(const ProgramImage& image)
{
    std::map<size_t, std::vector<GateImage>> out;
    for (const GateImage& g : image.gates)
        for (size_t q : g.qubits)
            out[q].push_back(g);
    return out;
}

} // namespace chip_roundtrip_test

using namespace chip_roundtrip_test;

TEST(ChipInstructionRoundTrip, LayeredProgramsComeBackInOrder)
{
    std::mt19937_64 rng(20240611);
    for (int round = 0; round < 40; ++round) {
        const size_t qubits = 1 + round % 6;
        QProg prog = draw_moment_program(rng, qubits, 1 + round % 7);
        const std::string json = prog.to_instruction(chip(), 0, false, false);
        const QProg back = instruction_to_qprog(json, 0, false);

        const ProgramImage want = program_image(prog), got = program_image(back);
        const std::string where = "round " + std::to_string(round) + ": " + json;
        ASSERT_EQ(got.gates.size(), want.gates.size()) << where;
        for (size_t i = 0; i < got.gates.size(); ++i)
            expect_same_gate(got.gates[i], want.gates[i], where + " gate " + std::to_string(i));
        EXPECT_EQ(got.measured_into, measured_after_reading(want.measured_into)) << where;
        // The measurements close the program, after every gate.
        const size_t measures = want.measured_into.size();
        for (size_t i = back.ops.size() - measures; i < back.ops.size(); ++i)
            EXPECT_TRUE(std::holds_alternative<QMeasure>(back.ops[i])) << where;
        // Writing what was read places the gates the same way again.
        QProg again = back;
        const std::string rewritten = again.to_instruction(chip(), 0, false, false);
        const ProgramImage reread = program_image(instruction_to_qprog(rewritten, 0, false));
        ASSERT_EQ(reread.gates.size(), got.gates.size()) << where;
        for (size_t i = 0; i < got.gates.size(); ++i)
            expect_same_gate(reread.gates[i], got.gates[i], where + " rewritten gate " + std::to_string(i));
        EXPECT_EQ(again.duration, prog.duration) << where;
    }
}

TEST(ChipInstructionRoundTrip, EveryQubitKeepsItsGateSequence)
{
    std::mt19937_64 rng(777);
    for (int round = 0; round < 60; ++round) {
        const size_t qubits = 2 + round % 5;
        QProg prog = draw_free_program(rng, qubits, 3 + round % 25);
        const bool scheduling = round % 2 == 0;
        const bool barriers = round % 3 == 0;
        const int offset = round % 4 * 3;
        const std::string json = prog.to_instruction(chip(), offset, scheduling, false);
        const QProg back = instruction_to_qprog(json, -offset, barriers);

        const ProgramImage want = program_image(prog), got = program_image(back);
        const std::string where = "round " + std::to_string(round) + ": " + json;
        const auto want_lines = per_qubit(want), got_lines = per_qubit(got);
        ASSERT_EQ(got_lines.size(), want_lines.size()) << where;
        for (const auto& [q, line] : want_lines) {
            const auto& got_line = got_lines.at(q);
            ASSERT_EQ(got_line.size(), line.size()) << where << " qubit " << q;
            for (size_t i = 0; i < line.size(); ++i)
                expect_same_gate(got_line[i], line[i], where + " qubit " + std::to_string(q));
        }
        EXPECT_EQ(got.measured_into, measured_after_reading(want.measured_into)) << where;
    }
}
