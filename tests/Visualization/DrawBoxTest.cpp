/*
 * Tests the single cells a picture is made of. Each DrawBox subtype yields a top, middle and
 * bottom row plus a width, and connections set after construction change the top or bottom row. A
 * table builds each cell through a factory and checks all four values. Further tests cover the
 * width of multi-byte labels, the range checks of setStr, and a BoxOnWire whose width field is set
 * by hand.
 */
#include "Visualization/DrawBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace draw_box_test {

// One table row: a description, a factory for a fresh cell, the three expected rows and the
// expected getLen().
struct CellCase {
    const char* what;
    std::function<std::unique_ptr<Korvex3::DrawBox>()> make;
    std::string top;
    std::string middle;
    std::string bottom;
    int width;
};

// Wraps construction in a function so that each case gets its own cell; the arguments are captured
// by value.
template <class Cell, class... Args>
std::function<std::unique_ptr<Korvex3::DrawBox>()> cell(Args... args)
{
    return [=] { return std::make_unique<Cell>(args...); };
}

// A cell built, then connected upward and/or downward.
template <class Cell, class... Args>
std::function<std::unique_ptr<Korvex3::DrawBox>()> connected(bool up, bool down, Args... args)
{
    // Connections are applied after construction, so these cases check the rows as they stand
    // after both steps.
    return [=] {
        auto c = std::make_unique<Cell>(args...);
        if (up)
            c->setTopConnected();
        if (down)
            c->setBotConnected();
        return c;
    };
}

// Sets the number after construction. The table shows that a fresh TimeSequenceLine has width 0,
// while setNumber(12) gives width 2 and adds "─" to the middle row.
std::unique_ptr<Korvex3::DrawBox> time_step(int value)
{
    auto c = std::make_unique<TimeSequenceLine>();
    c->setNumber(value);
    return c;
}

// Widths in the table: MeasureTo stays at 2 even with a three-digit number. BoxOnQuWire is the
// label length plus 2, so "RX" gives 4 and its upward connector lands in column 2. Multi-wire
// cells are the label length plus 6, so "CZ" gives 8 and "X" gives 7. A two-character tag adds a
// column to the middle row only, and the width stays 8.
const CellCase kCellCases[] = {
    {"measure box", cell<MeasureFrom>(), " ┌─┐", "─┤M├", " └╥┘", 4},
    {"measure end, one digit", cell<MeasureTo>(size_t{3}), "  ", "╩═", " 3", 2},
    {"measure end, two digits", cell<MeasureTo>(size_t{12}), "  ", "╩═", "12", 2},
    {"measure end, three digits overflow the width", cell<MeasureTo>(size_t{123}), "  ", "╩═", "123", 2},
    {"measure crossing", cell<MeasureLine>(std::string("╫")), "║", "╫", "║", 1},
    {"condition crossing", cell<MeasureLine>(std::string("║")), "║", "║", "║", 1},
    {"control dot", cell<ControlQuBit>(), "  ", "*─", "  ", 2},
    {"control dot joined both ways", connected<ControlQuBit>(true, true), "│ ", "*─", "│ ", 2},
    {"control line", connected<ControlLine>(true, true), "│", "┼", "│", 1},
    {"barrier mark", connected<BarrierLine>(true, true), "!", "!", "!", 1},
    {"barrier bridge", cell<BarrierBridgeLine>(), " ", " ", " ", 1},
    {"swap end joined upward", cell<SwapTo>(), "│", "X", " ", 1},
    {"swap end joined downward", cell<SwapFrom>(), " ", "X", "│", 1},
    {"swap end in the middle", connected<SwapFrom>(true, true), "│", "X", "│", 1},
    {"layer column", cell<LayerLine>(), " ", " ", " ", 1},
    {"wrap column", cell<WrapLine>(), ">", ">", ">", 1},
    {"fresh time step has no width", cell<TimeSequenceLine>(), ":", ":", ":", 0},
    {"time step 7", [] { return time_step(7); }, "7", ":", ":", 1},
    {"time step 12", [] { return time_step(12); }, "12", ":─", ": ", 2},
    {"one-wire box", cell<BoxOnQuWire>(std::string("H")), "┌─┐", "┤H├", "└─┘", 3},
    {"one-wire box joined both ways", connected<BoxOnQuWire>(true, true, std::string("H")), "┌┴┐", "┤H├", "└┬┘", 3},
    {"connector of a width-4 box in column 2", connected<BoxOnQuWire>(true, false, std::string("RX")), "┌─┴┐",
     "┤RX├", "└──┘", 4},
    {"empty label", cell<BoxOnQuWire>(std::string()), "┌┐", "┤├", "└┘", 2},
    {"empty label joined upward overwrites column 1", connected<BoxOnQuWire>(true, false, std::string()), "┌┴",
     "┤├", "└┘", 2},
    {"two-wire box, upper cell", cell<BoxMoreTopWire>(std::string("CZ"), "0"), "┌──────┐", "┤0     ├",
     "│      │", 8},
    {"two-wire box, lower cell", cell<BoxMoreBotWire>(std::string("CZ"), "1"), "│  CZ  │", "┤1     ├",
     "└──────┘", 8},
    {"one-character label on a multi-wire cell", cell<BoxMoreTopWire>(std::string("X"), "0"), "┌─────┐",
     "┤0    ├", "│     │", 7},
    {"bottom without label", cell<BoxMoreOraBotWire>(std::string("CZ"), "2"), "│      │", "┤2     ├",
     "└──────┘", 8},
    {"crossed middle wire", cell<BoxMoreMidBWire>(std::string("CZ"), " "), "│      │", "┤      ├", "│      │", 8},
    {"even middle carries the label on top", cell<BoxMoreMidTWire>(std::string("CZ"), "1"), "│  CZ  │",
     "┤1     ├", "│      │", 8},
    {"odd middle carries the label beside the tag", cell<BoxMoreMidWire>(std::string("CZ"), "1"), "│      │",
     "┤1 CZ  ├", "│      │", 8},
    {"two-character tag widens the middle row only", cell<BoxMoreTopWire>(std::string("CZ"), "10"), "┌──────┐",
     "┤10     ├", "│      │", 8},
    {"multi-wire cells ignore connections", connected<BoxMoreMidWire>(true, true, std::string("U"), "1"),
     "│     │", "┤1 U  ├", "│     │", 7},
};

TEST(DrawBox, CellRowsAndWidths)
{
    for (const auto& c : kCellCases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh cell, so connections set in one case cannot carry into another.
        const auto box = c.make();
        EXPECT_EQ(box->getTopStr(), c.top);
        EXPECT_EQ(box->getMidStr(), c.middle);
        EXPECT_EQ(box->getBotStr(), c.bottom);
        EXPECT_EQ(box->getLen(), c.width);
    }
}

TEST(DrawBox, BoxWidthCountsColumnsNotBytes)
{
    // A label of non-ASCII characters: two characters, six bytes.
    BoxOnQuWire box("αβ");
    // 4 is two columns for the label plus the two side bars, counted in characters, not in the six
    // bytes.
    EXPECT_EQ(box.getLen(), 4);
    EXPECT_EQ(box.getTopStr(), "┌──┐");
    BoxMoreTopWire top("αβ", "0");
    // Multi-wire width is 2 + 6 = 8, the same as for a two-letter ASCII label.
    EXPECT_EQ(top.getLen(), 8);
    EXPECT_EQ(top.getMidStr(), "┤0     ├");
}

TEST(DrawBox, SetStrPastTheEndThrowsAndKeepsWrittenBytes)
{
    BoxOnQuWire box("H");
    std::string row = "─";
    // Column 0 holds the three bytes; a four-byte glyph writes three, then fails.
    EXPECT_THROW(box.setStr(row, 0, "\xE2\x94\xB4X"), std::out_of_range);
    // The three bytes of "┴" replaced "─" before the throw, so the row keeps that partial write.
    EXPECT_EQ(row, "┴");
    // Column 1 is past the end of a one-column row, and nothing is written.
    EXPECT_THROW(box.setStr(row, 1, "┬"), std::out_of_range);
    EXPECT_EQ(row, "┴");
}

TEST(DrawBox, FinishedRowsKeepTheirWidthField)
{
    // A BoxOnWire built from ready rows starts at width 0; getLen reports the public width field
    // as it is set.
    BoxOnWire box("┌──", "┤0 ", "└──", "─");
    EXPECT_EQ(box.getLen(), 0);
    box.width = 3;
    EXPECT_EQ(box.getLen(), 3);
    // Connecting afterwards leaves the finished top and bottom rows unchanged.
    box.setTopConnected();
    box.setBotConnected();
    EXPECT_EQ(box.getTopStr(), "┌──");
    EXPECT_EQ(box.getBotStr(), "└──");
}

} // namespace draw_box_test
