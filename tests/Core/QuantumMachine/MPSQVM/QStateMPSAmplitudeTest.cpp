/*
 * Checks reading single amplitudes of the matrix-product state, given either as a bit string with
 * one character per qubit or as index text in decimal, octal or hexadecimal. It pins down what the
 * index parser accepts, how it wraps values at 128 bits, how indices become bit strings, and which
 * errors the read-outs raise. States are built by applying gates to an all-zero chain. One test
 * compares every amplitude with a dense state vector evolved alongside the chain.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "MPSReference.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Korvex3 {
namespace {

using testing::kH;
using testing::zeros;

using testing::basis;
using testing::cd;
using testing::CVec;
using testing::dense_apply;
using testing::to_flat;
using Index128 = QStateMPS::Index128;

// ~0 + 1 overflows to 0 in unsigned arithmetic, so this gives 2^128 + add reduced modulo 2^128,
// which is add.
Index128 pow2_128_plus(unsigned add)
{
    return ~Index128{0} + 1 + add; // wraps to add
}

TEST(QStateMPSAmplitudeTest, ParseIndexTexts)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    // Each row gives the text, whether parsing succeeds and the value left behind. A leading 0x or
    // 0X reads hexadecimal, 017 reads as octal 15, and apostrophes separate digits. A failure
    // keeps what was read before the bad character, such as 12 for 12a.
    const Case cases[] = {
        {"0x1F", true, 31},      {"0X1f", true, 31},    {"017", true, 15},     {"09", true, 9},
        {"08", true, 8},         {"018", false, 1},     {"1'000'000", true, 1000000},
        {"+42", true, 42},       {"", true, 0},         {"+", true, 0},        {"0x", true, 0},
        {"-1", false, 0},        {"12a", false, 12},    {"0x1G", false, 1},    {"0", true, 0},
        {"++1", false, 0},
    };
    for (const auto& c : cases) {
        // Starts at 77 so that every case, a failed one included, must overwrite the value.
        Index128 v = 77;
        EXPECT_EQ(QStateMPS::parse_index_string(v, c.text), c.ok) << c.text;
        EXPECT_TRUE(v == c.value) << c.text;
    }
    Index128 v = 0;
    // 2^128 itself still parses and wraps to 0, and one more wraps to 1, so overflow is taken
    // modulo 2^128 rather than refused.
    EXPECT_TRUE(QStateMPS::parse_index_string(v, "340282366920938463463374607431768211456"));
    EXPECT_TRUE(v == pow2_128_plus(0));
    EXPECT_TRUE(QStateMPS::parse_index_string(v, "340282366920938463463374607431768211457"));
    EXPECT_TRUE(v == 1);
}

TEST(QStateMPSAmplitudeTest, IndexToBitString)
{
    // The most significant bit comes first, padded to the width: 5 in four places is 0101, and a
    // zero or negative width gives an empty string.
    EXPECT_EQ(QStateMPS::index_to_bit_string(5, 4), "0101");
    EXPECT_EQ(QStateMPS::index_to_bit_string(5, 0), "");
    EXPECT_EQ(QStateMPS::index_to_bit_string(5, -3), "");
    // Widths above 128 pad with zeros: the largest index's 128 ones follow two leading zeros.
    const std::string wide = QStateMPS::index_to_bit_string(~Index128{0}, 130);
    ASSERT_EQ(wide.size(), 130U);
    EXPECT_EQ(wide.substr(0, 2), "00");
    EXPECT_EQ(wide.substr(2), std::string(128, '1'));
}

TEST(QStateMPSAmplitudeTest, AmplitudesOfBasisStates)
{
    QStateMPS s = zeros(3);
    // Pauli X as a flat row-major 2 x 2 matrix; each call below gets its own copy.
    std::vector<cd> x{0, 1, 1, 0};
    auto x2 = x;
    s.apply_single_gate(0, x, false);
    s.apply_single_gate(2, x2, false);
    // X on qubits 0 and 2 of three gives the basis state 101, index 5, with amplitude 1; any other
    // string, such as 110, reads 0.
    EXPECT_NEAR(std::abs(s.pmeasure_bin_index("101") - cd(1)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(s.pmeasure_dec_index("5") - cd(1)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(s.pmeasure_bin_index("110")), 0.0, 1e-14);

    QStateMPS bell = zeros(2);
    // Hadamard then CNOT make the Bell pair, with amplitude 1/sqrt(2) on 00 and on 11.
    std::vector<cd> h{kH, kH, kH, -kH};
    std::vector<cd> cnot{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    bell.apply_single_gate(0, h, false);
    bell.apply_double_gate(0, 1, cnot, false);
    const auto amps = bell.pmeasure_bin_subset({"00", "11", "01"});
    ASSERT_EQ(amps.size(), 3U);
    EXPECT_NEAR(amps[0].real(), kH, 1e-14);
    EXPECT_NEAR(amps[1].real(), kH, 1e-14);
    EXPECT_NEAR(std::abs(amps[2]), 0.0, 1e-14);
    // The same three states, named as index texts with one in hexadecimal, must give the same
    // amplitudes in the same order.
    const auto dec = bell.pmeasure_dec_subset({"0", "0x3", "1"});
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(std::abs(dec[i] - amps[i]), 0.0, 1e-14);

    QStateMPS one = zeros(1);
    std::vector<cd> x3{0, 1, 1, 0};
    one.apply_single_gate(0, x3, false);
    // On one qubit the amplitudes come out exact, so equality is checked.
    EXPECT_EQ(one.pmeasure_bin_index("1"), cd(1));
    EXPECT_EQ(one.pmeasure_bin_index("0"), cd(0));
}

/// Qubits scattered along the chain (ordering not its own inverse): every
/// amplitude by string and by index equals the state vector's.
TEST(QStateMPSAmplitudeTest, AmplitudesOutsideSortedOrdering)
{
    std::mt19937_64 rng(4);
    const size_t n = 5;
    QStateMPS s = zeros(n);
    CVec ref = basis(n, 0);
    // No pair is adjacent on the chain when its gate comes, so each gate moves qubits and the
    // ordering ends unsorted.
    for (auto q : std::vector<std::vector<size_t>>{{0, 4}, {1, 3}, {4, 2}, {3, 0}}) {
        const Eigen::MatrixXcd u = testing::random_unitary(4, rng);
        auto f = to_flat(u);
        s.apply_double_gate(q[0], q[1], f, false);
        ref = dense_apply(ref, u, q);
    }
    // A qubit ordering that is its own inverse would hide a read that maps qubits to sites the
    // wrong way, so the test requires one that is not.
    bool self_inverse = true;
    for (size_t j = 0; j < n; ++j)
        self_inverse = self_inverse && s.qubit_ordering[s.qubit_ordering[j]] == j;
    ASSERT_FALSE(self_inverse);
    // Copied to show that the reads below leave the chain's tensors as they were.
    const auto tensors_before = s.site_tensors;
    for (size_t i = 0; i < ref.size(); ++i) {
        // Every basis state is read twice, by bit string and by decimal index text, and compared
        // with the dense vector.
        const std::string bits = QStateMPS::index_to_bit_string(i, static_cast<int>(n));
        EXPECT_LT(std::abs(s.pmeasure_bin_index(bits) - ref[i]), 1e-10) << bits;
        EXPECT_LT(std::abs(s.pmeasure_dec_index(std::to_string(i)) - ref[i]), 1e-10) << i;
    }
    EXPECT_EQ(s.site_tensors[2].data[0], tensors_before[2].data[0]);
}

TEST(QStateMPSAmplitudeTest, Errors)
{
    QStateMPS s = zeros(3);
    // Three qubits need three characters, and the length error comes before any character check.
    testing::expect_throw_message<std::runtime_error>([&] { s.pmeasure_bin_index("10"); },
                                                      "pmeasure_bin_index str size error");
    testing::expect_throw_message<std::runtime_error>([&] { s.pmeasure_bin_index("120"); },
                                                      "pmeasure_bin_index str error");
    // Lengths are checked for the whole list before any character.
    testing::expect_throw_message<std::runtime_error>([&] { s.pmeasure_bin_subset({"1x0", "10"}); },
                                                      "pmeasure_bin_index str size error");
    // With every length right, a character other than 0 or 1 is refused, and the subset call also
    // gives the single-index message.
    testing::expect_throw_message<std::runtime_error>([&] { s.pmeasure_bin_subset({"100", "1x0"}); },
                                                      "pmeasure_bin_index str error");
    QStateMPS one = zeros(1);
    // On one qubit, 2 has the right length but is no bit.
    testing::expect_throw_message<std::runtime_error>([&] { one.pmeasure_bin_index("2"); },
                                                      "pmeasure_bin_index str error");
}

TEST(QStateMPSAmplitudeTest, IndexTextsThatNameNoBasisState)
{
    QStateMPS s = zeros(3);
    // Texts that are not valid indices give invalid_argument; 2^128 is among them here, even
    // though the parser alone accepts it with a wrap.
    for (const char* bad : {"zz", "-1", "12a", "340282366920938463463374607431768211456"})
        EXPECT_THROW(s.pmeasure_dec_index(bad), std::invalid_argument) << bad;
    // Valid indices at or past 2^3 = 8 name no state of three qubits and give out_of_range; 1000
    // reads as decimal.
    for (const char* big : {"8", "0x10", "1000"})
        EXPECT_THROW(s.pmeasure_dec_index(big), std::out_of_range) << big;
    EXPECT_THROW(s.pmeasure_dec_subset({"1", "zz"}), std::invalid_argument);
    // Index 7, the last state, is in range and has amplitude 0 in the all-zero state; the empty
    // text reads as index 0, whose amplitude is 1.
    EXPECT_EQ(s.pmeasure_dec_index("7"), cd(0));
    EXPECT_EQ(s.pmeasure_dec_index(""), cd(1));
}

TEST(QStateMPSAmplitudeTest, IndexTextIsReadOverItsWholeLength)
{
    QStateMPS s = zeros(3);
    // Each would read as index 0 (or 1) if the reader stopped at the NUL.
    const std::string texts[] = {std::string("0\0junk", 6), std::string("0\0", 2), std::string("\0", 1),
                                 std::string("1\0" "1", 3), std::string("0x\0", 3)};
    // Each text holds an embedded NUL, so the string's length, not the first NUL, must bound the
    // read.
    for (const std::string& text : texts) {
        EXPECT_THROW(s.pmeasure_dec_index(text), std::invalid_argument) << text.size();
        EXPECT_THROW(s.pmeasure_dec_subset({"1", text}), std::invalid_argument) << text.size();
    }
    // The same digits without the NUL still read.
    EXPECT_EQ(s.pmeasure_dec_index(std::string("0", 1)), cd(1));
    EXPECT_EQ(s.pmeasure_dec_index("0x0"), cd(1));
}

} // namespace
} // namespace Korvex3
