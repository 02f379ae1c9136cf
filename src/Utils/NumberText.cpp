/*
 * Turns unsigned integers into digit strings in three independent ways: a fixed-width zero-padded
 * binary string, a base 2 to 36 string that is empty for zero, and a base 2 to 10 string that
 * gives "0" for zero.
 */
#include "Utils/NumberText.h"

#include <algorithm>
#include <stdexcept>

namespace Korvex3::Utils {

std::string convert_uinteger_to_binary(uint64_t value, uint64_t n)
{
    // Character n−1−b holds bit b, so the last character is the least significant. For value 5 and
    // n 4, bits 0 and 2 set characters 3 and 1, giving "0101".
    std::string out(n, '0');
    // Bits from 64 on do not exist in the value; their characters stay '0'.
    const uint64_t width = std::min<uint64_t>(n, 64);
    for (uint64_t b = 0; b < width; ++b)
        if ((value >> b) & 1U)
            out[n - 1 - b] = '1';
    return out;
}

std::string number_to_base_string(uint64_t value, uint64_t base)
{
    // An out-of-range base returns this text instead of throwing, unlike convert_int_to_str below.
    if (base < 2 || base > 36)
        return "Invalid base";
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    while (value > 0) {
        out.push_back(digits[value % base]);
        value /= base;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string convert_int_to_str(uint64_t value, uint64_t base)
{
    if (base < 2 || base > 10)
        throw std::invalid_argument("Utils::convert_int_to_str base must be between 2 and 10.");
    std::string out;
    do {
        out.push_back(static_cast<char>('0' + value % base));
        value /= base;
    } while (value > 0);
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace Korvex3::Utils
