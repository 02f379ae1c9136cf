#pragma once
/// Number-to-text helpers: fixed-width binary strings (the outcome keys of
/// measurement results) and digits in other bases.

#include <cstdint>
#include <string>

namespace Korvex3::Utils {

/// Exactly `n` characters '0'/'1' for bits n-1 down to 0 of `value` (bit 0
/// last); higher bits are dropped. (5, 4) gives "0101".
std::string convert_uinteger_to_binary(uint64_t value, uint64_t n);

/// Digits of `value` in `base` (2 to 36, digits 0-9 then A-Z), most
/// significant first; 0 gives "". Another base gives the text "Invalid base".
std::string number_to_base_string(uint64_t value, uint64_t base);

/// Digits of `value` in `base` (2 to 10), most significant first; 0 gives "0".
/// Throws `std::invalid_argument` for another base.
std::string convert_int_to_str(uint64_t value, uint64_t base);

} // namespace Korvex3::Utils
