/*
 * Checks DrawPicture::merge, which folds an upper text row into the lower row in place, against a
 * table of cases. Each case gives a label, the upper row, the lower row and the lower row expected
 * after merging. The table covers single character pairs, rows of different lengths, empty rows
 * and whole box rows.
 */
#include "Visualization/DrawPicture.h"

#include <gtest/gtest.h>

#include <string>

namespace row_merge_test {

// One table entry; what labels the case in failure output, and merged is the expected content of
// lower after the call.
struct MergeCase {
    const char* what;
    std::string upper;
    std::string lower;
    std::string merged;
};

// A pair with no entry in the merge rules comes out as "@", as the │ over ┬ case expects.
const MergeCase kMergeCases[] = {
    {"blank over blank", " ", " ", " "},
    {"blank over barrier", " ", "!", " "},
    {"barrier over barrier", "!", "!", "!"},
    {"barrier over blank", "!", " ", " "},
    {"barrier over line", "!", "─", "─"},
    {"line over barrier", "─", "!", "─"},
    {"blank over glyph keeps the glyph", " ", "┌", "┌"},
    {"blank over ASCII takes three bytes", " ab", "CZ ", "CZ "},
    {"glyph over blank keeps the glyph", "└", " ", "└"},
    {"equal glyphs", "│", "│", "│"},
    {"line over box corner", "─", "┐", "┬"},
    {"line over box start", "─", "┌", "┬"},
    {"bar over upward connector", "│", "┴", "┴"},
    {"box end over box start", "└", "┌", "├"},
    {"box end over box end", "└", "┐", "┼"},
    {"box end over line", "└", "─", "┴"},
    {"right end over box start", "┘", "┌", "┼"},
    {"right end over right corner", "┘", "┐", "┤"},
    {"right end over line", "┘", "─", "┴"},
    {"downward connector over bar", "┬", "│", "┬"},
    {"measure joint over double line", "╥", "║", "╥"},
    {"time columns", ":", ":", ":"},
    {"time column over blank", ":", " ", ":"},
    {"wrap columns", ">", ">", ">"},
    {"pair without a rule", "│", "┬", "@"},
    {"longer upper row keeps its tail", "└─┘ ", " ", "└─┘ "},
    {"longer lower row keeps its tail", " ", "  ┌─┐", "  ┌─┐"},
    {"empty upper row leaves the lower row", "", "┌─┐", "┌─┐"},
    {"empty lower row copies the upper row", "└╥┘", "", "└╥┘"},
    {"box bottom over the next box top", "└─┘ ", "┌─┐ ", "├─┤ "},
    {"two-wire box label row", "│      │", "│  CZ  │", "│  CZ  │"},
};

TEST(RowMerge, PairsFollowTheTables)
{
    for (const auto& c : kMergeCases) {
        SCOPED_TRACE(c.what);
        // The case is copied because merge writes its result into the lower row, which the table
        // must keep unchanged.
        std::string lower = c.lower;
        Korvex3::DrawPicture::merge(c.upper, lower);
        EXPECT_EQ(lower, c.merged);
    }
}

} // namespace row_merge_test
