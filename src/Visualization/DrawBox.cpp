/*
 * Builds the three text rows (top, middle and bottom) of each kind of cell a picture puts on a
 * wire, together with the cell's width in columns. Boxes start from row templates that hold a "%s"
 * slot. fill_formats replaces that slot with runs sized from the label's column width, and each
 * fillRows then sets the matching width. The fixed cells for measurement, control, swap, barrier,
 * layer, wrap and time marks take literal rows instead. The set…Connected methods rewrite one row
 * so that a vertical line meets the neighbouring wire; setStr addresses bytes of the finished row,
 * so they act on rows already filled.
 */
#include "Visualization/DrawBox.h"

#include "Visualization/TextColumns.h"

#include <string_view>

namespace Korvex3 {

namespace {

constexpr std::string_view kFormatSlot = "%s";

void replace_slot(std::string& row, const std::string& content)
{
    // Only the first "%s" in the row is replaced; a row without one is left as it is.
    const size_t at = row.find(kFormatSlot);
    if (at != std::string::npos)
        row.replace(at, kFormatSlot.size(), content);
}

} // namespace

DrawBox::DrawBox(const std::string& top, const std::string& middle, const std::string& bottom)
    : m_top(top), m_mid(middle), m_bot(bottom)
{
}

BoxCell::BoxCell(const std::string& top, const std::string& middle, const std::string& bottom,
                 const std::string& fill)
    : DrawBox(top, middle, bottom), m_fill(fill)
{
}

// Writes the glyph's bytes over the row from byte column*3, which counts every earlier column as a
// three-byte UTF-8 glyph, as the box-drawing characters are. at() throws std::out_of_range past
// the row's end. Example: in "┌───┐", column 2 starts at byte 6, the middle "─".
void BoxCell::setStr(std::string& row, int column, const std::string& glyph)
{
    for (size_t k = 0; k < glyph.size(); ++k)
        row.at(static_cast<size_t>(column) * 3 + k) = glyph[k];
}

void BoxCell::fill_formats(const std::string& top, const std::string& middle, const std::string& bottom)
{
    replace_slot(m_top, top);
    replace_slot(m_mid, middle);
    replace_slot(m_bot, bottom);
}

} // namespace Korvex3

namespace {

using Korvex3::text_columns::repeat;

size_t label_columns(const std::string& label)
{
    return Korvex3::text_columns::width(label);
}

// Contents of the multi-wire cells; n is the label's width in columns.
std::string blank_run(size_t n)
{
    // n+4 blanks, the same size as the label with two blanks on each side.
    return std::string(n + 4, ' ');
}

std::string labelled_run(const std::string& label)
{
    // Also n+4 columns: two blanks, the label, two blanks.
    return "  " + label + "  ";
}

std::string tag_run(const char* tag, size_t n)
{
    // n+4 columns when the tag takes one column.
    return std::string(tag) + std::string(n + 3, ' ');
}

int multi_wire_width(size_t n)
{
    // The n+4 columns of a run plus the two border glyphs of the template.
    return static_cast<int>(n + 6);
}

} // namespace

BoxOnWire::BoxOnWire(const std::string& top, const std::string& middle, const std::string& bottom,
                     const std::string& fill)
    : BoxCell(top, middle, bottom, fill)
{
}

void BoxOnWire::fillRows(const std::string& label)
{
    const size_t n = label_columns(label);
    // Example: label "H" gives "┌─┐", "┤H├" and "└─┘", with width 3.
    fill_formats(repeat(m_fill, n), label, repeat(m_fill, n));
    width = static_cast<int>(n + 2);
}

BoxOnQuWire::BoxOnQuWire(const std::string& label) : BoxOnWire("┌%s┐", "┤%s├", "└%s┘", "─")
{
    fillRows(label);
}

void BoxOnQuWire::setTopConnected()
{
    setStr(m_top, width / 2, m_up_connector);
}

void BoxOnQuWire::setBotConnected()
{
    setStr(m_bot, width / 2, m_down_connector);
}

void BoxTopWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    // The top is a full border of n+4 fill glyphs, the middle carries the tag, and the bottom
    // stays blank because the box goes on to the next wire.
    fill_formats(repeat(m_fill, n + 4), tag_run(tag, n), blank_run(n));
    width = multi_wire_width(n);
}

void BoxBotWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    // The label sits in the top row of the bottom cell, which is between the two wires of a
    // two-wire box.
    fill_formats(labelled_run(label), tag_run(tag, n), repeat(m_fill, n + 4));
    width = multi_wire_width(n);
}

void BoxBotOraWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    // Like BoxBotWire, but with a blank top row. The gate placement uses it when the label belongs
    // on a middle wire or when the box is an oracle.
    fill_formats(blank_run(n), tag_run(tag, n), repeat(m_fill, n + 4));
    width = multi_wire_width(n);
}

void BoxMidBotWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    fill_formats(blank_run(n), tag_run(tag, n), blank_run(n));
    width = multi_wire_width(n);
}

void BoxMidTopWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    // The label is in the top row, that is, between this wire and the one above.
    fill_formats(labelled_run(label), tag_run(tag, n), blank_run(n));
    width = multi_wire_width(n);
}

void BoxMidWire::fillRows(const std::string& label, const char* tag)
{
    const size_t n = label_columns(label);
    // The label sits on the middle row next to the tag; with a one-column tag this is again n+4
    // columns.
    fill_formats(blank_run(n), std::string(tag) + " " + label + "  ", blank_run(n));
    width = multi_wire_width(n);
}

BoxMoreTopWire::BoxMoreTopWire(const std::string& label, const char* tag) : BoxTopWire("┌%s┐", "┤%s├", "│%s│", "─")
{
    fillRows(label, tag);
}

BoxMoreBotWire::BoxMoreBotWire(const std::string& label, const char* tag) : BoxBotWire("│%s│", "┤%s├", "└%s┘", "─")
{
    fillRows(label, tag);
}

BoxMoreOraBotWire::BoxMoreOraBotWire(const std::string& label, const char* tag)
    : BoxBotOraWire("│%s│", "┤%s├", "└%s┘", "─")
{
    fillRows(label, tag);
}

BoxMoreMidBWire::BoxMoreMidBWire(const std::string& label, const char* tag)
    : BoxMidBotWire("│%s│", "┤%s├", "│%s│", "─")
{
    fillRows(label, tag);
}

BoxMoreMidTWire::BoxMoreMidTWire(const std::string& label, const char* tag)
    : BoxMidTopWire("│%s│", "┤%s├", "│%s│", "─")
{
    fillRows(label, tag);
}

BoxMoreMidWire::BoxMoreMidWire(const std::string& label, const char* tag) : BoxMidWire("│%s│", "┤%s├", "│%s│", "─")
{
    fillRows(label, tag);
}

// The "╥" in the third of four columns starts the line down to the classical wire.
MeasureFrom::MeasureFrom() : DrawBox(" ┌─┐", "─┤M├", " └╥┘") {}

// The bottom row is the classical bit index padded to two columns, under the "╩".
MeasureTo::MeasureTo(size_t cbit) : DrawBox("  ", "╩═", Korvex3::text_columns::pad_left(std::to_string(cbit), 2)) {}

MeasureLine::MeasureLine(const std::string& glyph) : DrawBox("║", glyph, "║") {}

// Two columns wide. The connected setters replace the blank top or bottom with "│ " so the line
// meets the dot's column.
ControlQuBit::ControlQuBit() : DrawBox("  ", "*─", "  ") {}

void ControlQuBit::setTopConnected()
{
    m_top = "│ ";
}

void ControlQuBit::setBotConnected()
{
    m_bot = "│ ";
}

ControlLine::ControlLine() : DrawBox("│", "┼", "│") {}

BarrierLine::BarrierLine() : DrawBox("!", "!", "!") {}

void BarrierLine::setTopConnected()
{
    m_top = std::string(1, '!');
}

void BarrierLine::setBotConnected()
{
    m_bot = std::string(1, '!');
}

BarrierBridgeLine::BarrierBridgeLine() : DrawBox(" ", " ", " ") {}

// SwapTo has only an upward line by default and SwapFrom only a downward one; the connected
// setters add the missing side.
SwapTo::SwapTo() : DrawBox("│", "X", " ") {}

void SwapTo::setTopConnected()
{
    m_top = "│";
}

void SwapTo::setBotConnected()
{
    m_bot = "│";
}

SwapFrom::SwapFrom() : DrawBox(" ", "X", "│") {}

void SwapFrom::setTopConnected()
{
    m_top = "│";
}

void SwapFrom::setBotConnected()
{
    m_bot = "│";
}

LayerLine::LayerLine() : DrawBox(" ", " ", " ") {}

WrapLine::WrapLine() : DrawBox(">", ">", ">") {}

TimeSequenceLine::TimeSequenceLine() : DrawBox(":", ":", ":") {}

void TimeSequenceLine::setNumber(int value)
{
    // The width becomes the digit count. For two or more digits, the middle and bottom rows are
    // extended so all three rows are that wide. Example: 123 gives "123", ":──" and ":  ", with
    // width 3.
    const std::string text = std::to_string(value);
    width = static_cast<int>(text.size());
    if (text.size() >= 2) {
        m_mid += repeat("─", text.size() - 1);
        m_bot += std::string(text.size() - 1, ' ');
    }
    m_top = text;
}
