#pragma once
/// Names of the standard noise operators, by number. Nothing looks a name up
/// in it; it documents the numbering.

#include <cstdint>
#include <map>
#include <string>

namespace Korvex3 {

extern const std::map<int32_t, std::string> noise_operator_names;

} // namespace Korvex3
