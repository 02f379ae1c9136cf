/*
 * Tests virtual_z, which folds RZ rotations into the phases of later X1 and RPHI gates and drops
 * the rotations left at the end, in three ways: exact element lists for hand-built programs, the
 * error messages of refused programs, and equal measured probabilities on the simulator for random
 * programs. elements_of turns a program's top-level operations into comparable records,
 * expect_elements compares those records field by field, and probabilities runs a program once
 * without noise and squares the final amplitudes.
 */
#include "TestHelpers.h"
#include "TranspilerTestSupport.h"

#include "Core/Noise/Karus.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Transpiler/VirtualZ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <variant>
#include <vector>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

namespace virtual_z_test {

constexpr double kHalfPi = M_PI / 2;

using Korvex3::transpiler_testing::gate;

/// Kind, qubits (controls first), parameters and dagger flag of one element.
struct Element {
    // A measurement is recorded with kind Measure, its qubit, and its classical bit index as the
    // only parameter.
    GateType kind; // Measure for a measurement
    std::vector<size_t> qubits;
    std::vector<double> params;
    bool dagger = false;
};

std::vector<Element> elements_of(const QProg& prog)
{
    std::vector<Element> out;
    for (const QProgOperation& op : prog.ops) {
        if (const auto* m = std::get_if<QMeasure>(&op)) {
            // The cbit index is stored as a double so that measurements go through the same
            // parameter comparison as gates; case 0 below expects 3.0 for CBit(3).
            out.push_back({GateType::Measure, {m->get_qubit()}, {static_cast<double>(m->get_cbit().cbit_index)}});
        } else {
            // Any other alternative makes std::get throw std::bad_variant_access, so this helper
            // suits only programs holding nothing but gates and measurements, as virtual_z's
            // output does.
            const QGate& g = std::get<QGate>(op);
            out.push_back({g.gate_type(), g.qubits(), g.parameters(), g.is_dagger()});
        }
    }
    return out;
}

void expect_elements(const QProg& prog, const std::vector<Element>& want, const std::string& what)
{
    const std::vector<Element> got = elements_of(prog);
    // ASSERT rather than EXPECT: on a length mismatch the loop below would index past the shorter
    // list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " element " << i;
        EXPECT_EQ(got[i].qubits, want[i].qubits) << what << " element " << i;
        EXPECT_EQ(got[i].dagger, want[i].dagger) << what << " element " << i;
        ASSERT_EQ(got[i].params.size(), want[i].params.size()) << what << " element " << i;
        // Folded phases are floating-point sums such as 0.1 - a - b, so they are compared within
        // 1e-14 instead of exactly.
        for (size_t p = 0; p < got[i].params.size(); ++p)
            EXPECT_NEAR(got[i].params[p], want[i].params[p], 1e-14) << what << " element " << i;
    }
}

/// Measured-basis probabilities of the program's final state on the simulator.
std::vector<double> probabilities(const QProg& prog)
{
    // One shot with an empty NoiseModel; the squared magnitudes of final_state give the
    // probability of each basis state.
    CPUQVM<double> qvm;
    qvm.run(prog, 1, NoiseModel());
    std::vector<double> out;
    for (const std::complex<double>& a : qvm.result().final_state)
        out.push_back(std::norm(a));
    return out;
}

} // namespace virtual_z_test

using namespace virtual_z_test;

TEST(VirtualZ, FoldsZRotationsIntoPhases)
{
    const double a = 0.3, b = -1.1, theta = 0.7;
    QCircuit daggered;
    daggered << gates::RZ(0, a) << gates::X1(0);
    daggered.dagger_in_place(); // X1† first, then RZ†(a), which is lost at the end
    QProg nested;
    nested << gates::RZ(1, a);

    struct Case {
        const char* what;
        QProg prog;
        std::vector<Element> want;
    };
    auto prog = [](std::initializer_list<QGate> gates) {
        QProg p;
        for (const QGate& g : gates)
            p << g;
        return p;
    };
    // The expected phase is the RPHI phase minus the accumulated frame; for example, in "rotations
    // add up" the result is 0.1 - 0.3 - (-1.1) = 0.9, and a daggered RZ adds to the phase instead.
    Case cases[] = {
        {"RZ then X1", prog({gates::RZ(0, a), gates::X1(0)}), {{GateType::RPHI, {0}, {kHalfPi, -a}}}},
        {"a daggered RZ turns the other way", prog({gates::RZ(0, a).dagger(), gates::X1(0)}),
         {{GateType::RPHI, {0}, {kHalfPi, a}}}},
        {"rotations add up before an RPHI", prog({gates::RZ(0, a), gates::RZ(0, b), gates::RPHI(0, M_PI, 0.1)}),
         {{GateType::RPHI, {0}, {M_PI, 0.1 - a - b}}}},
        {"the frame passes through CZ", prog({gates::RZ(1, theta), gates::CZ(0, 1), gates::X1(1)}),
         {{GateType::CZ, {0, 1}, {}}, {GateType::RPHI, {1}, {kHalfPi, -theta}}}},
        {"frames are per qubit", prog({gates::RZ(0, a), gates::X1(1), gates::X1(0)}),
         {{GateType::RPHI, {1}, {kHalfPi, 0.0}}, {GateType::RPHI, {0}, {kHalfPi, -a}}}},
        {"trailing rotations vanish", prog({gates::X1(0), gates::RZ(0, a), gates::RZ(2, b)}),
         {{GateType::RPHI, {0}, {kHalfPi, 0.0}}}},
        {"a daggered X1 is the quarter turn back", prog({gates::RZ(0, a), gates::X1(0).dagger()}),
         {{GateType::RPHI, {0}, {-kHalfPi, -a}}}},
        {"a daggered RPHI keeps its mark", prog({gates::RZ(0, a), gates::RPHI(0, 3 * kHalfPi, 0.2).dagger()}),
         {{GateType::RPHI, {0}, {3 * kHalfPi, 0.2 - a}, true}}},
        {"RPHI(0, 0) passes", prog({gates::RPHI(0, 0.0, 0.0)}), {{GateType::RPHI, {0}, {0.0, 0.0}}}},
        {"CZ, BARRIER, ECHO and IDLE are copied as they are",
         prog({gates::RZ(0, a), gates::CZ(1, 0).dagger(), gates::BARRIER({2, 0}), gate(GateType::ECHO, {0}, {0.5}),
               gate(GateType::IDLE, {1}, {12.0})}),
         {{GateType::CZ, {1, 0}, {}, true},
          {GateType::BARRIER, {2, 0}, {}},
          {GateType::ECHO, {0}, {0.5}},
          {GateType::IDLE, {1}, {12.0}}}},
        {"an empty program", QProg(), {}},
    };
    // Appended after the array is built so that case 0 also checks that a measurement passes
    // through with its qubit and cbit index.
    cases[0].prog << QMeasure(0, CBit(3));
    cases[0].want.push_back({GateType::Measure, {0}, {3.0}});
    for (auto& c : cases)
        expect_elements(virtual_z(c.prog), c.want, c.what);

    // Circuits and plain nested programs are flattened; the input stays as it was.
    QProg outer;
    outer << daggered << nested << gates::X1(1);
    const size_t before = outer.ops.size();
    // Trace: the daggered circuit puts X1† on qubit 0 with no frame yet, giving RPHI(-π/2, 0), and
    // its trailing RZ† is dropped; the nested RZ(1, a) followed by X1(1) gives RPHI(π/2, -a).
    expect_elements(virtual_z(outer), {{GateType::RPHI, {0}, {-kHalfPi, 0.0}}, {GateType::RPHI, {1}, {kHalfPi, -a}}},
                    "flattened elements");
    // virtual_z leaves its argument intact: the count of operations is unchanged and the first one
    // is still the unflattened QCircuit.
    EXPECT_EQ(outer.ops.size(), before);
    EXPECT_TRUE(std::holds_alternative<QCircuit>(outer.ops[0]));
}

TEST(VirtualZ, RefusedPrograms)
{
    const std::string other_kind =
        "virtual_z: The prog contains QGate other than X1, RZ, RPHI, CZ, BARRIER, ECHO and IDLE";
    const std::string controlled = "virtual_z: controlled gates are not supported";
    const std::string theta = "virtual_z: RPHI theta must be an integer multiple of PI/2";
    // MS is built through the gate implementation singleton; it stands for a two-qubit kind
    // outside the accepted set.
    QGate ms = QGateImplementation::getInstance().implement(GateType::MS, {0, 1}, {}, {});
    struct Case {
        const char* what;
        QGate gate;
        std::string message;
    };
    const Case cases[] = {
        {"H", gate(GateType::H, {0}), other_kind},
        {"MS", ms, other_kind},
        {"a controlled X1", QGate(GateType::X1, {1}, {0}, {}), controlled},
        {"controls are checked before the kind", QGate(GateType::H, {1}, {0}, {}), controlled},
        {"RPHI(π/3, 0)", gates::RPHI(0, M_PI / 3, 0.0), theta},
        {"RPHI just off a quarter turn", gates::RPHI(0, kHalfPi * (1 + 1e-9), 0.0), theta},
        {"RPHI with a NaN angle", gates::RPHI(0, std::nan(""), 0.0), theta},
        {"RPHI with an infinite angle", gates::RPHI(0, INFINITY, 0.0), theta},
        {"an RZ without its qubit", gate(GateType::RZ, {}, {0.1}), "virtual_z: gate RZ lacks its qubit or parameters"},
        {"an RPHI without its phase", gate(GateType::RPHI, {0}, {M_PI}),
         "virtual_z: gate RPHI lacks its qubit or parameters"},
    };
    // Each refused gate sits between two X1 gates, so the refusal has to come from the middle of a
    // program.
    for (const auto& c : cases) {
        QProg prog;
        prog << gates::X1(0) << c.gate << gates::X1(0);
        expect_throw_message<std::runtime_error>([&] { virtual_z(prog); }, c.message);
    }
    // Within 1e-10 of a quarter turn counts as one.
    QProg near;
    // π/2 · (1 + 1e-11) is off by about 1.6e-11, inside the 1e-10 tolerance, whereas the 1e-9 case
    // above (about 1.6e-9 off) is refused; 3π/2 is accepted as well, so both gates survive.
    near << gates::RPHI(0, kHalfPi * (1 + 1e-11), 0.0) << gates::RPHI(0, 3 * kHalfPi, 0.0);
    EXPECT_EQ(virtual_z(near).ops.size(), 2u);

    const std::string other_element = "virtual_z: The input prog contains operations other than QGate and QMeasure";
    QProg with_karus;
    // A Karus channel, like the qif program below, is an operation that is neither a gate nor a
    // measurement, and both get the same message.
    with_karus << gates::X1(0) << Karus({0}, {{1, 0, 0, 1}});
    expect_throw_message<std::runtime_error>([&] { virtual_z(with_karus); }, other_element);
    QProg qif = QProg::create_qif_prog();
    QProg body;
    body << gates::X1(0);
    qif.add_condition_branch(CBitConditionExpression({0}), body);
    qif.finished_branch();
    QProg with_branch;
    with_branch << gates::X1(0) << qif;
    expect_throw_message<std::runtime_error>([&] { virtual_z(with_branch); }, other_element);
}

TEST(VirtualZ, FoldedProgramsMeasureTheSameOnTheSimulator)
{
    std::mt19937_64 rng(99);
    const size_t n = 4;
    std::uniform_int_distribution<size_t> qubit(0, n - 1);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    // quarter gives RPHI angles that are multiples of π/2 from -2π to 2π, all of which virtual_z
    // accepts; pick weights RZ at three in ten.
    std::uniform_int_distribution<int> quarter(-4, 4), pick(0, 9), coin(0, 1);
    for (int round = 0; round < 30; ++round) {
        QProg prog;
        // Both programs keep every qubit, whatever rotations are dropped at the end.
        prog << gates::BARRIER({0, 1, 2, 3});
        for (int g = 0; g < 40; ++g) {
            const size_t q = qubit(rng);
            QGate next;
            switch (pick(rng)) {
            case 0:
            case 1:
            case 2: next = gates::RZ(q, angle(rng)); break;
            case 3:
            case 4: next = gates::X1(q); break;
            case 5:
            case 6: next = gates::RPHI(q, quarter(rng) * kHalfPi, angle(rng)); break;
            case 7: {
                size_t other = qubit(rng);
                while (other == q)
                    other = qubit(rng);
                next = gates::CZ(q, other);
                break;
            }
            case 8: next = gate(GateType::ECHO, {q}); break;
            default: next = gate(GateType::IDLE, {q}, {30.0});
            }
            // About half of all gates, RZ included, are daggered, so frames that turn the other
            // way are exercised too.
            if (coin(rng))
                next.dagger_in_place();
            prog << next;
        }
        const QProg folded = virtual_z(prog);
        // After folding, no RZ may remain anywhere in the output.
        for (const QGate& g : folded.gate_operations(false))
            ASSERT_NE(g.gate_type(), GateType::RZ);
        // Probabilities are compared rather than amplitudes: the dropped trailing rotations are
        // diagonal, so they change phases but not the measured distribution.
        const std::vector<double> want = probabilities(prog), got = probabilities(folded);
        ASSERT_EQ(got.size(), want.size()) << "round " << round;
        // 1e-12 allows for rounding differences between the two gate sequences over 40 gates on 4
        // qubits.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-12) << "round " << round << " basis state " << i;
    }
}
