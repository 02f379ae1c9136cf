#pragma once
/// One segment of one wire of a text picture: three rows to which cells are
/// appended, the middle row carrying the wire's line glyph between cells.

#include "Visualization/DrawBox.h"

#include <cstddef>
#include <string>

namespace Korvex3 {

class Wire {
public:
    /// An empty segment drawn with `line_glyph` wherever no cell stands.
    explicit Wire(const std::string& line_glyph);
    virtual ~Wire() = default;

    /// Starts the segment with `label` in the middle row and `width` blanks above
    /// and below; `width` is the label's width in columns.
    virtual void setName(const std::string& label, size_t width);
    /// Pads the segment with the line up to `column`, then appends the cell's rows
    /// (directly at the end when the segment is already longer). Returns `column`
    /// plus the cell's width.
    virtual int append(DrawBox& cell, int column);
    /// Columns drawn so far.
    virtual int getWireLength();
    /// The top and middle rows, and the bottom row unless merged, each ended by a
    /// line break that stays in the stored row.
    virtual std::string draw();
    /// Pads the segment with the line up to `length` and records `length` as its
    /// length, also when that is shorter.
    virtual void updateWireLen(int length);
    /// Marks the bottom row as merged into the next wire's top row (not printed).
    virtual void setMergedFlag(bool merged);
    virtual std::string& getTopLine();
    virtual std::string& getMidLine();
    virtual std::string& getBotLine();

private:
    void extend_one_column();

    std::string m_line_glyph;
    std::string m_top_line;
    std::string m_mid_line;
    std::string m_bot_line;
    int m_length = 0;
    bool m_merged = false;
};

} // namespace Korvex3

/// Segment of a qubit's wire, drawn with "─".
class QuantumWire : public Korvex3::Wire {
public:
    QuantumWire() : Wire("─") {}
};

/// Segment of the classical wire, drawn with "═".
class ClassWire : public Korvex3::Wire {
public:
    ClassWire() : Wire("═") {}
};
