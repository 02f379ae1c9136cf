/*
 * Identifies a classical-bit condition by a hash of its bits in sorted order; the default
 * constructor instead marks an else branch.
 */
#include "Core/QuantumCircuit/CBitConditionExpression.h"

#include <algorithm>
#include <functional>

namespace Korvex3 {

CBitConditionExpression::CBitConditionExpression(const std::vector<size_t>& bits) : cbits(bits)
{
    // The sorted text makes the identity independent of the order the bits were given in.
    std::vector<size_t> sorted = bits;
    // For example, the bits {3, 1} become the text "1,3," before hashing.
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (size_t b : sorted) {
        text += std::to_string(b);
        text += ',';
    }
    hash = std::hash<std::string>{}(text);
}

CBitConditionExpression::CBitConditionExpression() : is_else(true), hash(std::hash<std::string>{}(std::string())) {}

std::string CBitConditionExpression::to_string(const std::string& prefix) const
{
    // An else branch prints as empty text.
    if (is_else)
        return {};
    std::vector<size_t> sorted = cbits;
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i)
            text += ',';
        // With the prefix "c", the bits {3, 1} print as "c[1],c[3]"; with no prefix they print as
        // "1,3".
        if (prefix.empty())
            text += std::to_string(sorted[i]);
        else
            text += prefix + "[" + std::to_string(sorted[i]) + "]";
    }
    return text;
}

} // namespace Korvex3
