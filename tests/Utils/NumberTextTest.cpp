/*
 * Checks three integer-to-text helpers: fixed-width binary strings, base-2-to-36 strings that
 * return an error text for a bad base, and base-2-to-10 strings that throw std::invalid_argument
 * for a bad base.
 */
#include "Utils/NumberText.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace Korvex3;

TEST(NumberText, BinaryStringsHaveFixedWidthHighestBitFirst)
{
    // 5 is 101 in binary, and width 4 adds one leading zero, giving 0101; width 2 keeps only the
    // low two bits of 6 (110), giving 10.
    EXPECT_EQ(Utils::convert_uinteger_to_binary(5, 4), "0101");
    EXPECT_EQ(Utils::convert_uinteger_to_binary(6, 2), "10");
    EXPECT_EQ(Utils::convert_uinteger_to_binary(0, 3), "000");
    EXPECT_EQ(Utils::convert_uinteger_to_binary(7, 0), "");
    // Bits above the width are dropped; widths past 64 bits pad with zeros.
    EXPECT_EQ(Utils::convert_uinteger_to_binary(0b1101, 2), "01");
    // 2^40 at width 66 gives 25 zeros, a single 1, then 40 zeros, which is 66 characters in all.
    EXPECT_EQ(Utils::convert_uinteger_to_binary(uint64_t{1} << 40, 66), "00000000000000000000000001" + std::string(40, '0'));
}

TEST(NumberText, BaseStrings)
{
    EXPECT_EQ(Utils::number_to_base_string(255, 16), "FF");
    // Zero gives an empty string here, while convert_int_to_str below gives "0" for it.
    EXPECT_EQ(Utils::number_to_base_string(0, 10), "");
    // 35 in base 36 is one digit, and the expected "Z" shows that digits past 9 are upper-case
    // letters.
    EXPECT_EQ(Utils::number_to_base_string(35, 36), "Z");
    EXPECT_EQ(Utils::number_to_base_string(5, 1), "Invalid base");
    EXPECT_EQ(Utils::number_to_base_string(5, 37), "Invalid base");
}

TEST(NumberText, IntToStr)
{
    EXPECT_EQ(Utils::convert_int_to_str(10, 2), "1010");
    EXPECT_EQ(Utils::convert_int_to_str(0, 2), "0");
    EXPECT_EQ(Utils::convert_int_to_str(1234, 10), "1234");
    // Bases 0, 1 and 11 each lie outside 2..10 and must throw with this exact message.
    for (uint64_t base : {0, 1, 11})
        Korvex3::testing::expect_throw_message<std::invalid_argument>(
            [base] { Utils::convert_int_to_str(7, base); },
            "Utils::convert_int_to_str base must be between 2 and 10.");
}
