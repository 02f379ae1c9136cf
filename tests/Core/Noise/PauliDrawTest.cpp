/*
 * Checks draw_pauli_string, which turns a Pauli-type QuantumError into one letter per qubit using
 * a caller-supplied 64-bit Mersenne engine. The tests cover errors that are certain, how many
 * engine steps one draw uses, and statistics. histogram draws many strings with a fixed seed, and
 * expect_independent_letters checks that each string's frequency matches the product of one-qubit
 * probabilities. The failure cases use inputs whose qubit counts do not fit and a Kraus-only
 * error, and each must throw a reported runtime_error.
 */
#include "Core/Noise/PauliDraw.h"

#include "Core/Noise/StandardErrors.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>

namespace Korvex3 {
namespace {

using Korvex3::testing::expect_reported_throw;
using NoiseDetail::draw_pauli_string;

// A fixed seed makes the counts the same on every run, so the statistical bounds either always
// pass or always fail.
std::map<std::string, int> histogram(const QuantumError& e, size_t qubits, int draws, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::map<std::string, int> counts;
    for (int i = 0; i < draws; ++i)
        ++counts[draw_pauli_string(e, qubits, engine)];
    return counts;
}

TEST(PauliDraw, CertainErrorsAlwaysDrawTheirString)
{
    std::mt19937_64 engine(1);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(draw_pauli_string(pauli_x_error(1), 1, engine), "X");
        EXPECT_EQ(draw_pauli_string(pauli_z_error(0), 1, engine), "I");
        EXPECT_EQ(draw_pauli_string(pauli_y_error(1), 2, engine), "YY");
        EXPECT_EQ(draw_pauli_string(pauli_x_error(1), 3, engine), "XXX");
        EXPECT_EQ(draw_pauli_string(QuantumError(PauliMap{{"XZ", 1.0}}), 2, engine), "XZ");
    }
}

TEST(PauliDraw, OneDrawPerStringForOneOrTwoQubits)
{
    for (size_t n : {1, 2}) {
        // The engine is compared with a copy advanced by exactly one step, which proves that one
        // or two qubits cost a single random number.
        std::mt19937_64 engine(3), expected(3);
        draw_pauli_string(depolarizing_error(0.3), n, engine);
        expected.discard(1);
        EXPECT_EQ(engine, expected) << n;
    }
    // Longer lists draw once per qubit.
    std::mt19937_64 engine(3), expected(3);
    draw_pauli_string(depolarizing_error(0.3), 4, engine);
    expected.discard(4);
    EXPECT_EQ(engine, expected);
}

/// Each letter of the drawn strings must follow the one-qubit probabilities,
/// independently of the other letters.
void expect_independent_letters(const std::map<std::string, int>& counts, int draws, const PauliMap& single, size_t n)
{
    for (const auto& [s, c] : counts) {
        ASSERT_EQ(s.size(), n);
        // p is the product of letter probabilities. For X at 0.3 on two qubits, "XX" has p = 0.09,
        // so sigma = √(0.09·0.91/20000) ≈ 0.002 and the bound is about 0.010.
        double p = 1;
        for (char letter : s)
            p *= single.at(std::string(1, letter));
        const double sigma = std::sqrt(p * (1 - p) / draws);
        // The 1e-9 keeps the bound above zero when p is 0 or 1, where sigma vanishes.
        EXPECT_NEAR(c / double(draws), p, 5 * sigma + 1e-9) << s;
    }
}

TEST(PauliDraw, OneQubitErrorOnSeveralQubitsStrikesEachIndependently)
{
    const auto e = pauli_x_error(0.3);
    const PauliMap single{{"X", 0.3}, {"I", 0.7}};
    const int draws = 20000;
    for (size_t n : {2, 3}) {
        SCOPED_TRACE(n);
        const auto counts = histogram(e, n, draws, 17);
        // With 20000 draws, all 2ⁿ strings must appear at least once.
        EXPECT_EQ(counts.size(), size_t(1) << n);
        expect_independent_letters(counts, draws, single, n);
    }
}

TEST(PauliDraw, PairErrorOnThreeQubitsUsesItsOneQubitPart)
{
    const auto e = pauli_z_error(0.2);
    // A two-qubit product of Z at 0.2 drawn on three qubits must still give Z with 0.2 per letter,
    // independently.
    const QuantumError pair = e.tensor(e);
    const int draws = 20000;
    const auto counts = histogram(pair, 3, draws, 23);
    expect_independent_letters(counts, draws, PauliMap{{"Z", 0.2}, {"I", 0.8}}, 3);
}

TEST(PauliDraw, Failures)
{
    std::mt19937_64 engine(5);
    const auto pair = pauli_x_error(0.5).tensor(pauli_x_error(0.5));
    // A two-qubit error on one qubit and a three-qubit key on two qubits give the same message.
    expect_reported_throw<std::runtime_error>([&] { draw_pauli_string(pair, 1, engine); }, "error_circuit",
                                              "single gate quantum error qubits != 1.");
    const QuantumError triple(PauliMap{{"XYZ", 1.0}});
    expect_reported_throw<std::runtime_error>([&] { draw_pauli_string(triple, 2, engine); }, "error_circuit",
                                              "single gate quantum error qubits != 1.");
    // Keys of two lengths: all weight on the key that is not listed first, so
    // the drawn string never fits the qubit count taken from the first key.
    PauliMap keys{{"XY", 0.0}, {"Z", 0.0}};
    // The key listed first is read from the map rather than assumed, so the case holds whatever
    // order PauliMap keeps.
    const std::string first = keys.begin()->first;
    for (auto& [key, weight] : keys)
        weight = key == first ? 0.0 : 1.0;
    const QuantumError uneven(keys);
    ASSERT_EQ(uneven.qubit_num(), first.size());
    expect_reported_throw<std::runtime_error>([&] { draw_pauli_string(uneven, first.size(), engine); },
                                              "error_circuit", "error_ops and qubits error.");
    // Only when the first key has one letter is a three-qubit draw still attempted, and it must
    // fail the same way.
    if (first.size() == 1)
        expect_reported_throw<std::runtime_error>([&] { draw_pauli_string(uneven, 3, engine); }, "error_circuit",
                                                  "error_ops and qubits error.");
    // Amplitude damping has no Pauli map, so there is nothing to draw.
    expect_reported_throw<std::runtime_error>([&] { draw_pauli_string(amplitude_damping_error(0.1), 1, engine); },
                                              "error_circuit", "quantum error ops is empty.");
    // Zero qubits give an empty string rather than an error.
    EXPECT_EQ(draw_pauli_string(pauli_x_error(1), 0, engine), "");
}

} // namespace
} // namespace Korvex3
