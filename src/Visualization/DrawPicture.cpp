// The picture driver: construction, wires, the layer walk with its wrapping,
// the final row merging and the text output.

#include "Visualization/DrawPicture.h"

#include "Core/QuantumMachine/StateMemory.h"
#include "Visualization/NodeHandlers.h"
#include "Visualization/TextColumns.h"
#include "Visualization/WriteQCircuitTextFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace Korvex3 {

namespace {

// Label columns repeated at the start of every wrapped segment: "q_0:  |0>" and " c :   / ".
constexpr size_t kWrapLabelColumns = 9;
// Wire labels are padded to this many columns.
constexpr size_t kLabelColumns = 6;

// Returns -1 for an empty range. Otherwise it returns the longest last segment, so only the
// segment being drawn counts, not earlier wrapped ones.
int max_last_length(PictureWires::iterator first, PictureWires::iterator last)
{
    int longest = -1;
    for (auto it = first; it != last; ++it)
        longest = std::max(longest, it->second.back()->getWireLength());
    return longest;
}

// Brings every last segment to the given length by way of updateWireLen, so the next cells of all
// wires start at one column.
void pad_last_segments(PictureWires& wires, int length)
{
    for (auto& [key, segments] : wires)
        segments.back()->updateWireLen(length);
}

template <class Segment>
void start_wrapped_segments(PictureWires& wires)
{
    for (auto& [key, segments] : wires) {
        auto segment = std::make_shared<Segment>();
        // The new segment is named with the first nine columns of the first segment's middle row,
        // so every wrapped block repeats the wire labels. front() needs the wire to have a segment
        // already.
        const std::string label = text_columns::prefix(segments.front()->getMidLine(), kWrapLabelColumns);
        segment->setName(label, text_columns::width(label));
        segments.push_back(std::move(segment));
    }
}

} // namespace

AbstractDraw::AbstractDraw(const QProg& prog, std::map<std::string, int> options, uint32_t line_width)
    : m_prog(prog), m_layer_options(std::move(options)), m_line_width(line_width)
{
}

// The layers are taken from the program, with the given options, at construction.
DrawPicture::DrawPicture(const QProg& prog, std::map<std::string, int> options, unsigned line_width)
    : AbstractDraw(prog, options, line_width), m_layer_info(prog.layers_of_operation(options))
{
}

// m_prog starts empty here. The layers come from the circuit itself, and the circuit is added to
// m_prog only afterwards.
DrawPicture::DrawPicture(const QCircuit& circuit, std::map<std::string, int> options, unsigned line_width)
    : AbstractDraw(QProg(), options, line_width), m_layer_info(circuit.layers_of_operation(options))
{
    m_prog << circuit;
    again_layer();
}

DrawPicture::DrawPicture(const QProg& prog, const PictureLayers& layers, std::map<std::string, int> options,
                         unsigned line_width)
    : AbstractDraw(prog, std::move(options), line_width), m_layer_info(layers)
{
}

void DrawPicture::init(std::vector<size_t>& qubits, std::vector<size_t>& /*cbits*/)
{
    if (qubits.empty())
        throw std::invalid_argument("DrawPicture::init: the qubit list is empty");
    for (size_t q : qubits) {
        // Wire keys are int, so a qubit above INT_MAX is refused here rather than turned into a
        // wrong key.
        if (q > static_cast<size_t>(INT_MAX))
            throw std::out_of_range(fmt::format("DrawPicture::init: qubit {} is beyond the wire numbers", q));
    }
    require_picture_memory(qubits);

    for (size_t q : qubits) {
        const int key = static_cast<int>(q);
        // A qubit listed twice, or one that already has a wire, keeps its first wire.
        if (m_quantum_bit_wires.count(key))
            continue;
        // Example: qubit 3 gives "q_3:" padded to six columns, then "|0>─", a name 10 columns
        // wide.
        const std::string label = text_columns::pad_right(fmt::format("q_{}:", q), kLabelColumns);
        auto wire = std::make_shared<QuantumWire>();
        wire->setName(label + "|0>" + "─", text_columns::width(label) + 4);
        m_quantum_bit_wires[key] = {std::move(wire)};
    }

    const std::string label = text_columns::pad_right(" c :", kLabelColumns);
    auto classical = std::make_shared<ClassWire>();
    classical->setName(label + " / " + "═", text_columns::width(label) + 4);
    // The single classical wire always has key 0; a second init replaces it with a fresh one.
    m_class_bit_wires[0] = {std::move(classical)};

    // The text length starts at the first quantum wire's label width.
    m_text_len = m_quantum_bit_wires.begin()->second.front()->getWireLength();
    m_quantum_bits_in_use = m_prog.qubits();
}

void DrawPicture::draw_by_layer()
{
    DrawByLayer drawer(this);
    // Counts down the layers still to draw, the current one included.
    uint32_t remaining = static_cast<uint32_t>(m_layer_info.size());
    for (auto& layer : m_layer_info) {
        for (auto& node : layer) {
            // A variant left valueless by an earlier exception cannot be visited, so it is refused
            // with an exception.
            if (node.valueless_by_exception())
                throw std::invalid_argument("Unknown QProgNodeType");
            std::visit(
                [&drawer, &node](const auto& element) {
                    using T = std::decay_t<decltype(element)>;
                    if constexpr (std::is_same_v<T, QGate>)
                        drawer.handle_gate_node(node);
                    else if constexpr (std::is_same_v<T, QCircuit>)
                        drawer.handle_circuit_node(node);
                    else if constexpr (std::is_same_v<T, QMeasure>)
                        drawer.handle_measure_node(node);
                    else if constexpr (std::is_same_v<T, QProg>)
                        drawer.handle_prog_node(node);
                    // Kraus nodes leave no trace in a picture.
                },
                node);
        }
        // After each layer, every wire is padded to the longest one and the quantum wires get a
        // separating column.
        updateTextPicLen();
        append_layer_line();
        // Wrapping is checked only while more than three layers remain, the current one included,
        // so the last three layers never start a new segment. With five layers, the check runs
        // after the first two only.
        if (remaining > 3)
            auto_wrap();
        --remaining;
    }
    // Rows of neighbouring wires are merged once, after all layers are drawn.
    mergeLine();
}

std::string DrawPicture::present(const std::string& file)
{
    std::string text = "\n";
    // One block is drawn per segment of the first wire. All wires have the same count, since
    // wrapping adds a segment to every wire in both maps.
    const size_t blocks = m_quantum_bit_wires.empty() ? 0 : m_quantum_bit_wires.begin()->second.size();
    size_t size = 1 + blocks;
    size_t held = 0;
    size_t widest_segment = 0;
    for (const PictureWires* wires : {&m_quantum_bit_wires, &m_class_bit_wires})
        for (const auto& [key, segments] : *wires)
            for (const auto& segment : segments) {
                const size_t rows = segment->getTopLine().size() + segment->getMidLine().size() +
                                    segment->getBotLine().size();
                held += rows;
                widest_segment = std::max(widest_segment, rows);
                // size counts each segment's rows plus three bytes, and one break per block plus
                // the leading one.
                size += rows + 3;
            }
    // The text is made beside the rows it copies, and each segment's part of it
    // passes through a copy of its own, its rows growing by their line breaks.
    require_tables_memory(
        "DrawPicture::present", "the picture's text", {{held, 1, 1}, {size, 1, 1}, {widest_segment + 3, 2, 1}},
        fmt::format("{} bytes of rows, {} of text and twice {} of its widest segment", held, size, widest_segment + 3));
    text.reserve(size);
    // Each block is the k-th segment of every quantum wire in key order, then the classical wire,
    // followed by a line break.
    for (size_t k = 0; k < blocks; ++k) {
        for (auto& [key, segments] : m_quantum_bit_wires)
            text += segments.at(k)->draw();
        for (auto& [key, segments] : m_class_bit_wires)
            text += segments.at(k)->draw();
        text += "\n";
    }
    // An empty name writes no file; the text is returned either way.
    if (!file.empty())
        WriteQCircuitTextFile::get_instance(file).write(text);
    return text;
}

void DrawPicture::require_picture_memory(const std::vector<size_t>& qubits) const
{
    std::vector<size_t> distinct = qubits;
    std::sort(distinct.begin(), distinct.end());
    // The classical wire is one more; a list holds fewer than 2^60 entries, so
    // three rows per wire are counted in size_t.
    const size_t wires = static_cast<size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin()) + 1;
    const size_t layers = m_layer_info.size();
    // Every layer adds at least one column of one byte to each of the three rows
    // of every wire, and the text holds at least the top and middle rows again
    // beside them: the least the picture can need, refused before any wire is made.
    require_tables_memory(
        "DrawPicture::init", fmt::format("a picture of {} wires over {} layers", wires, layers),
        {{wires * 3, layers, 1}, {wires * 2, layers, 1}},
        fmt::format("at least one byte per layer in each of its {} rows and {} rows of text", wires * 3, wires * 2));
}

int DrawPicture::getMaxQuWireLength(PictureWires::iterator first, PictureWires::iterator last)
{
    // Takes any range of a PictureWires map, classical wires included.
    return max_last_length(first, last);
}

void DrawPicture::updateTextPicLen()
{
    const int quantum = max_last_length(m_quantum_bit_wires.begin(), m_quantum_bit_wires.end());
    const int classical = max_last_length(m_class_bit_wires.begin(), m_class_bit_wires.end());
    const int longest = std::max(quantum, classical);
    pad_last_segments(m_quantum_bit_wires, longest);
    pad_last_segments(m_class_bit_wires, longest);
    // Both families are padded to the longer of the two, so a classical wire stretched by a
    // measurement joint pushes the quantum wires too.
    m_text_len = longest;
}

void DrawPicture::append_layer_line()
{
    // Only quantum wires get this column, at the longest of their last segments.
    const int column = max_last_length(m_quantum_bit_wires.begin(), m_quantum_bit_wires.end());
    for (auto& [key, segments] : m_quantum_bit_wires) {
        LayerLine cell;
        segments.back()->append(cell, column);
    }
}

void DrawPicture::append_wrap_line()
{
    const int column = max_last_length(m_quantum_bit_wires.begin(), m_quantum_bit_wires.end());
    for (auto& [key, segments] : m_quantum_bit_wires) {
        WrapLine cell;
        segments.back()->append(cell, column);
    }
}

void DrawPicture::auto_wrap()
{
    // A line width of 0 turns wrapping off.
    if (m_line_width == 0 || m_quantum_bit_wires.empty())
        return;
    // Only the first wire's length is checked. draw_by_layer calls this right after padding every
    // wire and adding the same layer column to all quantum wires.
    const int length = m_quantum_bit_wires.begin()->second.back()->getWireLength();
    // Example: with a width of 100, a segment of 104 columns wraps and one of 100 does not.
    if (length < 0 || static_cast<uint32_t>(length) <= m_line_width)
        return;
    // The ">" column closes the current quantum segments before every wire, classical included,
    // starts a new segment.
    append_wrap_line();
    start_wrapped_segments<QuantumWire>(m_quantum_bit_wires);
    start_wrapped_segments<ClassWire>(m_class_bit_wires);
}

void DrawPicture::mergeLine()
{
    if (m_quantum_bit_wires.empty() || m_quantum_bit_wires.begin()->second.empty())
        return;
    // For each block, the wires are chained top to bottom: quantum wires in key order, then the
    // classical wire. Each wire's bottom row is merged with the next one's top row and the upper
    // wire is flagged as merged, so the last wire of the chain is not flagged.
    const size_t blocks = m_quantum_bit_wires.begin()->second.size();
    for (size_t i = 0; i < blocks; ++i) {
        auto first = m_quantum_bit_wires.begin();
        Wire* prev = first->second.at(i).get();
        auto step = [&prev, i](std::vector<std::shared_ptr<Wire>>& segments) {
            Wire* cur = segments.at(i).get();
            merge(prev->getBotLine(), cur->getTopLine());
            prev->setMergedFlag(true);
            prev = cur;
        };
        for (auto it = std::next(first); it != m_quantum_bit_wires.end(); ++it)
            step(it->second);
        for (auto& [key, segments] : m_class_bit_wires)
            step(segments);
    }
}

Wire& DrawPicture::last_segment(size_t qubit)
{
    // Throws std::out_of_range before the find, so the dereference always has a wire.
    require_wires({qubit});
    return *m_quantum_bit_wires.find(static_cast<int>(qubit))->second.back();
}

void DrawPicture::require_wires(const std::vector<size_t>& qubits) const
{
    for (size_t q : qubits) {
        if (q > static_cast<size_t>(INT_MAX) || !m_quantum_bit_wires.count(static_cast<int>(q)))
            throw std::out_of_range(fmt::format("DrawPicture: qubit {} has no wire", q));
    }
}

int DrawPicture::span_column(int first, int last)
{
    // Returns -1 for an inverted range, and also when no wire has a key in [first, last].
    if (first > last)
        return -1;
    return max_last_length(m_quantum_bit_wires.lower_bound(first), m_quantum_bit_wires.upper_bound(last));
}

int DrawPicture::place(size_t qubit, DrawBox& cell, int column)
{
    // Returns what append returns for the cell; appendMeasure places its joint from that value.
    return last_segment(qubit).append(cell, column);
}

} // namespace Korvex3
