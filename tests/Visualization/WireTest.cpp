/*
 * Tests the three text rows of a wire. setName puts the name in the middle row and pads the top
 * and bottom rows with blanks to the given length. append pads with the wire's line glyph up to a
 * column and then places a cell. draw joins the rows with line breaks.
 */
#include "Visualization/Wire.h"

#include <gtest/gtest.h>

namespace wire_test {

TEST(Wire, NameStartsTheRowsAndSetsTheLength)
{
    QuantumWire wire;
    wire.setName("q_0:  |0>─", 10);
    EXPECT_EQ(wire.getTopLine(), std::string(10, ' '));
    EXPECT_EQ(wire.getMidLine(), "q_0:  |0>─");
    EXPECT_EQ(wire.getBotLine(), std::string(10, ' '));
    EXPECT_EQ(wire.getWireLength(), 10);
}

TEST(Wire, AppendPadsWithTheLineGlyphUpToTheColumn)
{
    ClassWire wire;
    wire.setName("c", 1);
    MeasureTo joint(4);
    // The result is the column plus the cell width. The name is 1 long, "══" pads to column 3, and
    // the two-wide joint ends at 3 + 2 = 5, with its 4 in the bottom row.
    EXPECT_EQ(wire.append(joint, 3), 5);
    EXPECT_EQ(wire.getTopLine(), "     ");
    EXPECT_EQ(wire.getMidLine(), "c══╩═");
    EXPECT_EQ(wire.getBotLine(), "    4");
    EXPECT_EQ(wire.getWireLength(), 5);
}

TEST(Wire, AppendAfterTheEndFollowsDirectlyButReportsTheColumn)
{
    QuantumWire wire;
    wire.setName("ab", 2);
    ControlLine line;
    // The segment is already 2 long: the cell goes at its end, the result counts from column 1.
    EXPECT_EQ(wire.append(line, 1), 2);
    EXPECT_EQ(wire.getMidLine(), "ab┼");
    EXPECT_EQ(wire.getWireLength(), 3);
}

TEST(Wire, UpdateLengthPadsOrJustRecords)
{
    QuantumWire wire;
    wire.setName("a", 1);
    // Growing to 3 pads the middle row with ─ and the top row with blanks.
    wire.updateWireLen(3);
    EXPECT_EQ(wire.getMidLine(), "a──");
    EXPECT_EQ(wire.getTopLine(), "   ");
    // Shrinking only records the new length and leaves the row text as it was.
    wire.updateWireLen(1);
    EXPECT_EQ(wire.getWireLength(), 1);
    EXPECT_EQ(wire.getMidLine(), "a──");
}

TEST(Wire, DrawStoresItsLineBreaksAndHidesAMergedBottom)
{
    QuantumWire wire;
    wire.setName("a", 1);
    // Each row is followed by a line break.
    EXPECT_EQ(wire.draw(), " \na\n \n");
    // With the flag set, the bottom row is left out of the output.
    wire.setMergedFlag(true);
    // The breaks of the first draw stay in the rows.
    EXPECT_EQ(wire.draw(), " \n\na\n\n");
}

} // namespace wire_test
