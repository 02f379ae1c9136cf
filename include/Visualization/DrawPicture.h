#pragma once
/// The text picture of a circuit or program: one wire of three rows per qubit
/// and one classical wire, elements drawn layer by layer as UTF-8 box-drawing
/// cells, wrapped into segments at a line width.
///
/// A picture is used once: construction, `set_param_show`, `init`,
/// `draw_by_layer`, `present`. Every qubit an element touches must have a wire
/// made by `init`; an element touching a qubit without one raises
/// `std::out_of_range` before anything of it is drawn.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Visualization/DrawBox.h"
#include "Visualization/Wire.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Korvex3 {

/// Base of pictures: the program to draw, the layering options and the line width.
class AbstractDraw {
public:
    /// `line_width` in columns; 0 never wraps.
    AbstractDraw(const QProg& prog, std::map<std::string, int> options, uint32_t line_width);
    virtual ~AbstractDraw() = default;

    virtual void init(std::vector<size_t>& qubits, std::vector<size_t>& cbits) = 0;
    virtual void draw_by_layer() = 0;
    virtual std::string present(const std::string& file) = 0;

protected:
    QProg m_prog;
    std::map<std::string, int> m_layer_options;
    uint32_t m_line_width;
};

/// Wires by qubit number (ascending); each wire's segments in order, the last one
/// being drawn on.
using PictureWires = std::map<int, std::vector<std::shared_ptr<Wire>>>;
/// Elements to draw, one inner list per layer.
using PictureLayers = std::vector<std::vector<QProgOperation>>;

class DrawPicture : public AbstractDraw {
public:
    /// A program's picture, laid out with `QProg::layers_of_operation(options)`.
    DrawPicture(const QProg& prog, std::map<std::string, int> options, unsigned line_width);
    /// A circuit's picture: the circuit becomes the one element of a new program, is
    /// laid out with `QCircuit::layers_of_operation(options)`, then re-layered so
    /// that no element lies inside the qubit range of another in its layer.
    DrawPicture(const QCircuit& circuit, std::map<std::string, int> options, unsigned line_width);
    /// A program's picture drawn from ready-made layers (no element without qubits).
    DrawPicture(const QProg& prog, const PictureLayers& layers, std::map<std::string, int> options,
                unsigned line_width);

    /// Whether gate labels carry their parameters and the dagger mark.
    void set_param_show(bool show) { m_param_show = show; }
    bool get_param_show() const { return m_param_show; }
    /// Stored only; the picture is UTF-8 whatever it holds.
    void set_draw_encoding(std::string name) { m_encoding = std::move(name); }

    /// Makes one wire per distinct qubit of `qubits` ("q_<n>:" padded to 6 columns,
    /// then "|0>─") and the classical wire " c :   / ═". `cbits` is not read.
    /// Throws `std::invalid_argument` for an empty list, `std::out_of_range` for a
    /// qubit beyond the int range of wire numbers, and `std::length_error` for a
    /// picture whose least possible size (wires × layers) cannot fit in memory.
    void init(std::vector<size_t>& qubits, std::vector<size_t>& cbits) override;
    /// Draws every layer, with a blank column after each, wraps at the line width
    /// (tested after every layer but the last three), then merges neighbouring rows.
    /// An element without a value throws `std::invalid_argument` "Unknown QProgNodeType".
    void draw_by_layer() override;
    /// The picture text: a line break, then per segment every wire's rows and a
    /// blank line. A non-empty `file` also appends the text to the picture file.
    /// A text that cannot fit in memory beside the rows is refused (`std::length_error`).
    std::string present(const std::string& file) override;

    /// Overlays `upper` (a wire's bottom row) onto `lower` (the next wire's top row),
    /// byte by byte, leaving the result in `lower`; "@" marks glyph pairs without a rule.
    static void merge(const std::string& upper, std::string& lower);

    /// Greatest last-segment length among the quantum wires in [first, last); -1 when empty.
    int getMaxQuWireLength(PictureWires::iterator first, PictureWires::iterator last);
    /// Pads every wire's last segment to the longest and records that length.
    void updateTextPicLen();
    /// A blank `LayerLine` column on every quantum wire.
    void append_layer_line();
    /// Starts a new segment on every wire once the first quantum wire is longer than
    /// the line width (0 never wraps).
    void auto_wrap();
    /// A ">" `WrapLine` column on every quantum wire.
    void append_wrap_line();
    /// Merges each wire's bottom row into the next wire's top row, segment by segment.
    void mergeLine();

    /// Completes a gate label: parameters in parentheses at the "precision" print
    /// option, then ".dag" for a daggered gate.
    void append_gate_param(std::string& label, QProgOperation& node);
    /// A box on targets[0], control dots under its middle column; for the label
    /// "BARRIER" barrier marks instead.
    void append_single_gate(std::string label, std::vector<size_t>& targets, std::vector<size_t>& controls);
    /// A box on `target`, dots on `ctrl_qubits` and `controls`.
    void append_ctrl_gate(std::string label, int target, std::vector<size_t>& ctrl_qubits,
                          std::vector<size_t>& controls);
    /// Marks the cell's connectors by the qubit's place among the sorted `touched` qubits.
    void set_connect_direction(const int& qubit, const std::vector<int>& touched, DrawBox& cell);
    /// A `ControlLine` at `column` on every existing wire in [first, end).
    void append_ctrl_line(int first, int end, int column);
    /// A blank `BarrierBridgeLine` at `column` on every existing wire in [first, end).
    void append_barrier_line(int first, int end, int column);
    /// "!" marks on the targets, blank bridges between them.
    void append_barrier_gate(std::string label, std::vector<size_t>& targets, std::vector<size_t>& controls);
    /// A box over the wires from the smallest to the largest qubit, each qubit's wire
    /// tagged with its position in `qubits`.
    void append_double_gate(std::string label, std::vector<size_t>& qubits);
    /// Swap ends on the first and last target, dots on the controls.
    void append_swap_gate(std::string label, std::vector<size_t>& targets, std::vector<size_t>& controls);
    /// As `append_double_gate`, for three or more qubits.
    void append_oracle_gate(std::string label, std::vector<size_t>& qubits);
    /// Measure box on the qubit, a double line down to the classical wire and the bit number.
    void appendMeasure(QMeasure& measure);

    /// Splits every layer into sub-layers in which no element has a qubit inside the
    /// qubit range of an element chosen before it.
    void again_layer();
    /// Whether some qubit lies within some [smallest, largest] span.
    bool has_overlap(std::vector<size_t>& qubits, std::vector<std::vector<size_t>>& spans);
    /// Sorts both lists in place; the entries of `a` that `b` does not cancel, one for one.
    std::vector<size_t> get_qvec_difference(std::vector<size_t>& a, std::vector<size_t>& b);
    bool is_qubit_in_vec(int qubit, const std::vector<size_t>& list);

    /// Opening box for QIF, QELSEIF and QELSE markers, closing box for QENDIF; other
    /// program kinds draw nothing.
    void append_qprog(const QProg& prog);
    void append_qif_qprog(const QProg& prog);
    void append_qelse_qprog(const QProg& prog);
    void append_qelseif_qprog(const QProg& prog);
    void append_qendif_qprog(const QProg& prog);
    /// A box open on the right over the marker's wires; with a condition, a double
    /// line down to the classical wire, which gets the condition text.
    void append_condition_qprog_start(const QProg& prog, std::string label);
    /// A box open on the left over the marker's wires.
    void append_condition_qprog_end(const QProg& prog, std::string label);
    /// A ":" column on every quantum wire, the time-sequence value atop the first.
    void append_time_sequence_line();

    const PictureLayers& layers() const { return m_layer_info; }

private:
    /// Refuses, before any wire is made, a picture of the distinct `qubits` over the
    /// layers whose least possible rows and text cannot fit in memory.
    void require_picture_memory(const std::vector<size_t>& qubits) const;
    /// The last segment of the qubit's wire; `std::out_of_range` when it has none.
    Wire& last_segment(size_t qubit);
    /// Throws `std::out_of_range` unless every listed qubit has a wire.
    void require_wires(const std::vector<size_t>& qubits) const;
    /// Greatest last-segment length of the existing wires with keys in [first, last]; -1 when none.
    int span_column(int first, int last);
    /// Places `cell` on the qubit's wire at `column`; returns the column after it.
    int place(size_t qubit, DrawBox& cell, int column);
    /// `place` after marking the cell's connectors by the qubit's place among `touched`.
    void place_connected(int qubit, const std::vector<int>& touched, DrawBox& cell, int column);
    /// A box on `target` and dots (for `barrier`: "!" marks, the target's included) on
    /// the other `qubits`, joined by a line under the box's middle column.
    void append_box_and_dots(const std::string& label, size_t target, const std::vector<size_t>& qubits,
                             bool barrier);
    /// Box over the existing wires from the smallest to the largest qubit;
    /// `oracle` selects the oracle form of the tags and of the bottom cell.
    void append_multi_wire_box(const std::string& label, const std::vector<size_t>& qubits, bool oracle);

    PictureWires m_quantum_bit_wires;
    PictureWires m_class_bit_wires;
    int m_text_len = 0;
    int m_time_sequence = 0;
    std::vector<size_t> m_quantum_bits_in_use;
    PictureLayers m_layer_info;
    bool m_param_show = false;
    std::string m_encoding = "gbk";
};

} // namespace Korvex3
