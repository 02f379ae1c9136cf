#pragma once
/// The classical condition of a branch or loop: bits that must all read 1,
/// or the else mark, which always holds.

#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

class CBitConditionExpression {
public:
    /// Condition on the bits (order and repeats kept); `is_else` false.
    CBitConditionExpression(const std::vector<size_t>& cbits);
    /// The else mark: no bits.
    CBitConditionExpression();

    /// Empty for the else mark; otherwise the bits ascending (repeats kept), each as
    /// "<prefix>[<bit>]" (the bare bit when the prefix is empty), joined by ",".
    std::string to_string(const std::string& prefix) const;

    std::vector<size_t> cbits;
    bool is_else = false;
    /// Identity of the condition: equal for the same bits in any order, and equal for
    /// the else mark and an empty bit list.
    size_t hash = 0;
};

} // namespace Korvex3
