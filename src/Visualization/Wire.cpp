/*
 * Builds the text of one qubit line as three rows, top, middle and bottom. setName starts the
 * rows, append pads with the line glyph up to a cell's column and then adds that cell's three
 * rows, and draw joins the rows with newlines. draw leaves out the bottom row when the merged flag
 * is set. m_length counts columns rather than bytes, because one glyph can take several bytes.
 */
#include "Visualization/Wire.h"

namespace Korvex3 {

Wire::Wire(const std::string& line_glyph) : m_line_glyph(line_glyph) {}

// The label goes into the middle row exactly as given, while the column count is set to `width`.
void Wire::setName(const std::string& label, size_t width)
{
    m_top_line.append(width, ' ');
    m_mid_line += label;
    m_bot_line.append(width, ' ');
    m_length = static_cast<int>(width);
}

void Wire::extend_one_column()
{
    m_top_line += ' ';
    m_mid_line += m_line_glyph;
    m_bot_line += ' ';
    ++m_length;
}

// Returns the column just after the cell, which is where the next cell on this wire may start.
int Wire::append(DrawBox& cell, int column)
{
    while (m_length < column)
        extend_one_column();
    m_top_line += cell.getTopStr();
    m_mid_line += cell.getMidStr();
    m_bot_line += cell.getBotStr();
    m_length += cell.getLen();
    return column + cell.getLen();
}

int Wire::getWireLength()
{
    return m_length;
}

// Each call appends newlines to the stored rows, so the rows are changed, not just read.
std::string Wire::draw()
{
    m_top_line += '\n';
    m_mid_line += '\n';
    std::string text = m_top_line + m_mid_line;
    if (!m_merged) {
        m_bot_line += '\n';
        text += m_bot_line;
    }
    return text;
}

// The count is set to `length` even when it was already larger; no text is removed from the rows.
void Wire::updateWireLen(int length)
{
    while (m_length < length)
        extend_one_column();
    m_length = length;
}

void Wire::setMergedFlag(bool merged)
{
    m_merged = merged;
}

std::string& Wire::getTopLine()
{
    return m_top_line;
}

std::string& Wire::getMidLine()
{
    return m_mid_line;
}

std::string& Wire::getBotLine()
{
    return m_bot_line;
}

} // namespace Korvex3
