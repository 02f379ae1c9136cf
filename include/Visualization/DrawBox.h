#pragma once
/// Cells of a text picture: three rows of equal width in display columns that
/// the placement code appends to one wire. Rows are UTF-8; every glyph takes
/// one column (box-drawing glyphs are three bytes, the rest ASCII).

#include <cstddef>
#include <string>

namespace Korvex3 {

/// One cell: a top row, a middle row on the wire's line and a bottom row.
class DrawBox {
public:
    DrawBox(const std::string& top, const std::string& middle, const std::string& bottom);
    virtual ~DrawBox() = default;

    virtual const std::string& getTopStr() const { return m_top; }
    virtual const std::string& getMidStr() const { return m_mid; }
    virtual const std::string& getBotStr() const { return m_bot; }
    /// A vertical line leaves the cell upward; most cells draw nothing for it.
    virtual void setTopConnected() {}
    /// A vertical line leaves the cell downward; most cells draw nothing for it.
    virtual void setBotConnected() {}
    /// Width in display columns.
    virtual int getLen() const = 0;

protected:
    std::string m_top;
    std::string m_mid;
    std::string m_bot;
};

/// Common part of the box cells: rows built from formats holding one "%s",
/// a fill glyph for box edges and a width in columns (0 until the rows are filled).
class BoxCell : public DrawBox {
public:
    BoxCell(const std::string& top, const std::string& middle, const std::string& bottom, const std::string& fill);
    int getLen() const override { return width; }
    /// Overwrites column `column` of `row` with `glyph`, counting three bytes per
    /// column, so it suits rows made only of box glyphs. Past the row's end it throws
    /// `std::out_of_range`, keeping the bytes already written.
    virtual void setStr(std::string& row, int column, const std::string& glyph);

    int width = 0;

protected:
    /// Replaces the "%s" of each stored row by the given content.
    void fill_formats(const std::string& top, const std::string& middle, const std::string& bottom);

    std::string m_fill;
};

} // namespace Korvex3

/// A one-wire box whose rows are given whole or filled around a label.
class BoxOnWire : public Korvex3::BoxCell {
public:
    BoxOnWire(const std::string& top, const std::string& middle, const std::string& bottom, const std::string& fill);
    /// Puts the label in the middle row and as many fill glyphs in the top and
    /// bottom rows; the width becomes the label's columns + 2.
    void fillRows(const std::string& label);
};

/// The box of a gate on one wire: "┌─┐" / "┤H├" / "└─┘"; connectors mark where a
/// control line leaves it (column width / 2).
class BoxOnQuWire : public BoxOnWire {
public:
    explicit BoxOnQuWire(const std::string& label);
    void setTopConnected() override;
    void setBotConnected() override;

private:
    std::string m_up_connector = "┴";
    std::string m_down_connector = "┬";
};

// Bases of the cells of a box that spans several wires. With n the label's
// columns, each cell is n + 6 columns wide; `tag` is the wire's position in the
// gate (or a blank) and stands first in the middle row.

/// Open box top: fill glyphs on top, tag, blanks below.
class BoxTopWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// Box bottom carrying the label in its top row.
class BoxBotWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// Box bottom without the label.
class BoxBotOraWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// Box side on a middle wire, without the label.
class BoxMidBotWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// Box side on a middle wire carrying the label in its top row.
class BoxMidTopWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// Box side on the middle wire carrying the label beside the tag.
class BoxMidWire : public Korvex3::BoxCell {
public:
    using BoxCell::BoxCell;
    void fillRows(const std::string& label, const char* tag);
};

/// First wire of a multi-wire box: "┌──────┐" / "┤0     ├" / "│      │".
class BoxMoreTopWire : public BoxTopWire {
public:
    BoxMoreTopWire(const std::string& label, const char* tag);
};

/// Last wire of a two-wire box, label in its top row: "│  CZ  │" / "┤1     ├" / "└──────┘".
class BoxMoreBotWire : public BoxBotWire {
public:
    BoxMoreBotWire(const std::string& label, const char* tag);
};

/// Last wire of a box over three or more wires.
class BoxMoreOraBotWire : public BoxBotOraWire {
public:
    BoxMoreOraBotWire(const std::string& label, const char* tag);
};

/// A middle wire of a box, without the label.
class BoxMoreMidBWire : public BoxMidBotWire {
public:
    BoxMoreMidBWire(const std::string& label, const char* tag);
};

/// The middle wire of a box over an even number of wires: label in the top row.
class BoxMoreMidTWire : public BoxMidTopWire {
public:
    BoxMoreMidTWire(const std::string& label, const char* tag);
};

/// The middle wire of a box over an odd number of wires: label in the middle row.
class BoxMoreMidWire : public BoxMidWire {
public:
    BoxMoreMidWire(const std::string& label, const char* tag);
};

/// Measurement box on the measured qubit: " ┌─┐" / "─┤M├" / " └╥┘".
class MeasureFrom : public Korvex3::DrawBox {
public:
    MeasureFrom();
    int getLen() const override { return 4; }
};

/// End of a measurement's double line on the classical wire, the bit number below
/// (a number of three or more digits is wider than the cell's 2 columns).
class MeasureTo : public Korvex3::DrawBox {
public:
    explicit MeasureTo(size_t cbit);
    int getLen() const override { return 2; }
};

/// A vertical double line crossing a wire, `glyph` on the wire ("╫" or "║").
class MeasureLine : public Korvex3::DrawBox {
public:
    explicit MeasureLine(const std::string& glyph);
    int getLen() const override { return 1; }
};

/// Control dot "*─".
class ControlQuBit : public Korvex3::DrawBox {
public:
    ControlQuBit();
    void setTopConnected() override;
    void setBotConnected() override;
    int getLen() const override { return 2; }
};

/// A control line crossing a wire: "│" / "┼" / "│".
class ControlLine : public Korvex3::DrawBox {
public:
    ControlLine();
    int getLen() const override { return 1; }
};

/// Barrier mark "!" in all three rows.
class BarrierLine : public Korvex3::DrawBox {
public:
    BarrierLine();
    void setTopConnected() override;
    void setBotConnected() override;
    int getLen() const override { return 1; }
};

/// Blank column a barrier puts on the wires it spans without touching them.
class BarrierBridgeLine : public Korvex3::DrawBox {
public:
    BarrierBridgeLine();
    int getLen() const override { return 1; }
};

/// Swap end joined upward.
class SwapTo : public Korvex3::DrawBox {
public:
    SwapTo();
    void setTopConnected() override;
    void setBotConnected() override;
    int getLen() const override { return 1; }
};

/// Swap end joined downward.
class SwapFrom : public Korvex3::DrawBox {
public:
    SwapFrom();
    void setTopConnected() override;
    void setBotConnected() override;
    int getLen() const override { return 1; }
};

/// Blank column after every layer.
class LayerLine : public Korvex3::DrawBox {
public:
    LayerLine();
    int getLen() const override { return 1; }
};

/// ">" column ending a wrapped segment.
class WrapLine : public Korvex3::DrawBox {
public:
    WrapLine();
    int getLen() const override { return 1; }
};

/// ":" time-step column; its width is 0 until `setNumber` or the owner sets it.
class TimeSequenceLine : public Korvex3::DrawBox {
public:
    TimeSequenceLine();
    /// Writes `value` in the top row and widens the cell to its digits.
    void setNumber(int value);
    int getLen() const override { return width; }

    int width = 0;
};
