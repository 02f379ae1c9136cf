// Placement of gates, circuits and measurements: which cells go on which wire,
// at which column, and the text a gate's box carries.

#include "Core/QuantumCircuit/KorvexOptions.h"
#include "Visualization/DrawPicture.h"
#include "Visualization/NodeHandlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace Korvex3 {

namespace {

const std::string kBarrierLabel = "BARRIER";

// Duplicates are kept, so a qubit listed twice gets a cell twice.
std::vector<int> sorted_touched(const std::vector<size_t>& qubits)
{
    std::vector<int> touched;
    touched.reserve(qubits.size());
    for (size_t q : qubits)
        touched.push_back(static_cast<int>(q));
    std::sort(touched.begin(), touched.end());
    return touched;
}

std::vector<size_t> joined(std::vector<size_t> first, const std::vector<size_t>& second)
{
    // first is taken by value and returned with second appended, so the caller's vector is not
    // changed.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// One `Cell` at `column` on every existing wire with a key in [first, end); none is created.
template <class Cell>
void put_on_wires_between(PictureWires& wires, int first, int end, int column)
{
    // An empty or inverted range places nothing.
    if (first >= end)
        return;
    // lower_bound on both ends keeps the range half-open, so the wire at end gets no cell.
    for (auto it = wires.lower_bound(first); it != wires.lower_bound(end); ++it) {
        Cell cell;
        it->second.back()->append(cell, column);
    }
}

bool is_two_target_control_kind(GateType kind)
{
    // These kinds are drawn as a box on the last target, with the other target as a control dot.
    return kind == CNOT || kind == CZ || kind == CU || kind == CP;
}

bool is_swap_kind(GateType kind)
{
    // These kinds are drawn with two X ends and no box.
    return kind == ISWAP || kind == SQISWAP || kind == SWAP;
}

} // namespace

void DrawByLayer::handle_measure_node(QProgOperation& node)
{
    m_picture->appendMeasure(std::get<QMeasure>(node));
}

void DrawByLayer::handle_gate_node(QProgOperation& node)
{
    const QGate& gate = std::get<QGate>(node);
    std::string label = gate.name();
    std::vector<size_t> targets = gate.target_qubits();
    std::vector<size_t> controls = gate.control_qubits();
    const GateType kind = gate.gate_type();

    // A barrier stays a barrier whatever its dagger flag (a daggered circuit toggles it).
    if (label == kBarrierLabel) {
        m_picture->append_barrier_gate(label, targets, controls);
        return;
    }
    // Parameters and ".dag" are added only when showing is on, and only after the barrier test, so
    // a barrier label never gets them.
    if (m_picture->get_param_show())
        m_picture->append_gate_param(label, node);

    // A gate with no targets falls through every branch and draws nothing.
    if (targets.size() == 1) {
        m_picture->append_single_gate(label, targets, controls);
    } else if (targets.size() == 2) {
        if (is_two_target_control_kind(kind)) {
            // All targets but the last become control wires; the last carries the box.
            std::vector<size_t> first(targets.begin(), targets.end() - 1);
            m_picture->append_ctrl_gate(label, static_cast<int>(targets.back()), first, controls);
        } else if (is_swap_kind(kind)) {
            m_picture->append_swap_gate(label, targets, controls);
        } else {
            // MS, RYY, RXX, RZZ, RZX, ORACLE, and kinds without a drawing of their own (P00, P11).
            m_picture->append_double_gate(label, targets);
        }
    } else if (targets.size() > 2) {
        // ORACLE, and kinds without a drawing of their own (TOFFOLI on three targets).
        m_picture->append_oracle_gate(label, targets);
    }
}

void DrawByLayer::handle_circuit_node(QProgOperation& node)
{
    const QCircuit& circuit = std::get<QCircuit>(node);
    std::vector<size_t> qubits = circuit.qubits();
    std::vector<size_t> controls = circuit.control_qubits();
    // Sorting makes the position tags of a circuit's box follow qubit order rather than the
    // circuit's own order.
    std::sort(qubits.begin(), qubits.end());
    std::sort(controls.begin(), controls.end());
    // A circuit's controls are drawn only for a one-qubit circuit. Two or more qubits make a box
    // without them. No qubits reach append_oracle_gate, which draws nothing for an empty list.
    if (qubits.size() == 2)
        m_picture->append_double_gate(circuit.name, qubits);
    else if (qubits.size() == 1)
        m_picture->append_single_gate(circuit.name, qubits, controls);
    else
        m_picture->append_oracle_gate(circuit.name, qubits);
}

void DrawByLayer::handle_prog_node(QProgOperation& node)
{
    m_picture->append_qprog(std::get<QProg>(node));
}

void DrawPicture::append_gate_param(std::string& label, QProgOperation& node)
{
    const QGate& gate = std::get<QGate>(node);
    const std::vector<double> parameters = gate.parameters();
    if (!parameters.empty()) {
        // The precision comes from the "precision" output option. Example: "RX" with 1.5708 at
        // precision 3 becomes "RX(1.571)", and a daggered gate gets ".dag" after that.
        const int precision = KorvexOptions::cout_option("precision");
        label += "(";
        for (size_t k = 0; k < parameters.size(); ++k) {
            if (k)
                label += ", ";
            label += fmt::format("{:.{}f}", parameters[k], precision);
        }
        label += ")";
    }
    if (gate.is_dagger())
        label += ".dag";
}

void DrawPicture::set_connect_direction(const int& qubit, const std::vector<int>& touched, DrawBox& cell)
{
    // A cell alone on its gate needs no vertical connection.
    if (touched.size() == 1)
        return;
    // The lowest wire connects only downwards, the highest only upwards, and any wire between
    // connects in both directions.
    if (qubit == touched.front()) {
        cell.setBotConnected();
    } else if (qubit == touched.back()) {
        cell.setTopConnected();
    } else {
        cell.setTopConnected();
        cell.setBotConnected();
    }
}

void DrawPicture::append_single_gate(std::string label, std::vector<size_t>& targets, std::vector<size_t>& controls)
{
    if (targets.empty())
        return;
    // The box goes on the first target only, with the controls as dots. A label equal to "BARRIER"
    // draws barrier marks instead, and a one-qubit circuit of that name reaches this path.
    append_box_and_dots(label, targets[0], joined({targets[0]}, controls), label == kBarrierLabel);
}

void DrawPicture::append_ctrl_gate(std::string label, int target, std::vector<size_t>& ctrl_qubits,
                                   std::vector<size_t>& controls)
{
    // The target leads the list, followed by the other targets and the controls, which all become
    // dots.
    append_box_and_dots(label, static_cast<size_t>(target),
                        joined(joined({static_cast<size_t>(target)}, ctrl_qubits), controls), false);
}

void DrawPicture::append_box_and_dots(const std::string& label, size_t target, const std::vector<size_t>& qubits,
                                      bool barrier)
{
    require_wires(qubits);
    const std::vector<int> touched = sorted_touched(qubits);
    // The whole gate starts at the longest last segment over the wires from the lowest to the
    // highest touched qubit, wires in between included.
    const int column = span_column(touched.front(), touched.back());
    BoxOnQuWire box(label);
    // Dots and lines go half the box's length past its start: for a length of 3, they sit at
    // column + 1.
    const int middle = column + box.getLen() / 2;
    for (size_t k = 0; k < touched.size(); ++k) {
        const int q = touched[k];
        // With barrier set, even the target gets a barrier mark and no box.
        if (q == static_cast<int>(target) && !barrier) {
            place_connected(q, touched, box, column);
        } else if (barrier) {
            BarrierLine mark;
            place_connected(q, touched, mark, middle);
        } else {
            ControlQuBit dot;
            place_connected(q, touched, dot, middle);
        }
        // From the second touched wire on, the wires strictly between it and the previous touched
        // wire are crossed by a line.
        if (k == 0)
            continue;
        if (barrier)
            append_barrier_line(touched[k - 1] + 1, q, middle);
        else
            append_ctrl_line(touched[k - 1] + 1, q, middle);
    }
}

void DrawPicture::place_connected(int qubit, const std::vector<int>& touched, DrawBox& cell, int column)
{
    set_connect_direction(qubit, touched, cell);
    place(static_cast<size_t>(qubit), cell, column);
}

void DrawPicture::append_ctrl_line(int first, int end, int column)
{
    put_on_wires_between<ControlLine>(m_quantum_bit_wires, first, end, column);
}

void DrawPicture::append_barrier_line(int first, int end, int column)
{
    put_on_wires_between<BarrierBridgeLine>(m_quantum_bit_wires, first, end, column);
}

void DrawPicture::append_barrier_gate(std::string label, std::vector<size_t>& targets,
                                      std::vector<size_t>& /*controls*/)
{
    if (targets.empty())
        return;
    require_wires(targets);
    const std::vector<int> touched = sorted_touched(targets);
    const int column = span_column(touched.front(), touched.back());
    // Marks sit half a "BARRIER" box's length past the start column; the controls are not drawn.
    const int middle = column + BoxOnQuWire(label).getLen() / 2;
    for (size_t k = 0; k < touched.size(); ++k) {
        BarrierLine mark;
        place_connected(touched[k], touched, mark, middle);
        if (k > 0)
            append_barrier_line(touched[k - 1] + 1, touched[k], middle);
    }
}

void DrawPicture::append_swap_gate(std::string /*label*/, std::vector<size_t>& targets,
                                   std::vector<size_t>& controls)
{
    if (targets.empty())
        return;
    // Only the first and last targets are drawn as swap ends, with the controls as dots.
    const std::vector<size_t> qubits = joined({targets.front(), targets.back()}, controls);
    require_wires(qubits);
    const std::vector<int> touched = sorted_touched(qubits);
    const int a = static_cast<int>(targets.front());
    const int b = static_cast<int>(targets.back());

    const int column = span_column(touched.front(), touched.back());
    // In wire order, the first end met gets SwapFrom, whose line goes down, and the second gets
    // SwapTo, whose line comes up. Both ends and the dots share one column.
    bool first_end_met = false;
    for (size_t k = 0; k < touched.size(); ++k) {
        const int q = touched[k];
        if ((q == a || q == b) && !first_end_met) {
            first_end_met = true;
            SwapFrom end;
            place_connected(q, touched, end, column);
        } else if (q == a || q == b) {
            SwapTo end;
            place_connected(q, touched, end, column);
        } else {
            ControlQuBit dot;
            place_connected(q, touched, dot, column);
        }
        if (k > 0)
            append_ctrl_line(touched[k - 1] + 1, q, column);
    }
}

void DrawPicture::append_double_gate(std::string label, std::vector<size_t>& qubits)
{
    append_multi_wire_box(label, qubits, false);
}

void DrawPicture::append_oracle_gate(std::string label, std::vector<size_t>& qubits)
{
    append_multi_wire_box(label, qubits, true);
}

void DrawPicture::append_multi_wire_box(const std::string& label, const std::vector<size_t>& qubits, bool oracle)
{
    if (qubits.empty())
        return;
    require_wires(qubits);
    // The box covers every existing wire from the lowest to the highest qubit, including wires the
    // gate does not use.
    const auto [lo, hi] = std::minmax_element(qubits.begin(), qubits.end());
    std::vector<int> rows;
    for (auto it = m_quantum_bit_wires.lower_bound(static_cast<int>(*lo));
         it != m_quantum_bit_wires.upper_bound(static_cast<int>(*hi)); ++it)
        rows.push_back(it->first);
    const size_t k = rows.size();
    const int column = span_column(rows.front(), rows.back());
    // The middle row is rows[k/2]: with rows {0, 1, 2} it is 1, and with two rows it is the
    // second, which the bottom-row cases take first.
    const int mid = rows[k / 2];
    // Each qubit with its first position in the gate, by qubit: the rows look
    // their positions up, where a search of the list per row cost rows x qubits.
    std::vector<std::pair<size_t, size_t>> positions(qubits.size());
    for (size_t i = 0; i < qubits.size(); ++i)
        positions[i] = {qubits[i], i};
    std::sort(positions.begin(), positions.end());

    for (const int row : rows) {
        // Searching with position 0 finds the first entry for that qubit, so a qubit listed twice
        // is tagged with its first position.
        const auto at = std::lower_bound(positions.begin(), positions.end(),
                                         std::pair<size_t, size_t>{static_cast<size_t>(row), 0});
        const bool among = at != positions.end() && at->first == static_cast<size_t>(row);
        // The row's position in the gate, or a blank for a wire the box only crosses.
        const std::string tag = among ? std::to_string(at->second) : " ";
        // Only an oracle shows the tag on the middle row; other boxes show a blank there.
        const char* mid_tag = oracle ? tag.c_str() : " ";
        if (row == rows.front()) {
            BoxMoreTopWire cell(label, tag.c_str());
            place(row, cell, column);
        } else if (row == rows.back() && k == 2 && !oracle) {
            BoxMoreBotWire cell(label, tag.c_str());
            place(row, cell, column);
        } else if (row == rows.back()) {
            BoxMoreOraBotWire cell(label, tag.c_str());
            place(row, cell, column);
        } else if (!among && row != mid) {
            BoxMoreMidBWire cell(label, " ");
            place(row, cell, column);
        } else if (row == mid && k % 2 == 1) {
            BoxMoreMidWire cell(label, mid_tag);
            place(row, cell, column);
        } else if (row == mid) {
            BoxMoreMidTWire cell(label, mid_tag);
            place(row, cell, column);
        } else {
            // A used wire that is neither first, last nor middle gets its tag and no label.
            BoxMoreMidBWire cell(label, tag.c_str());
            place(row, cell, column);
        }
    }
}

void DrawPicture::appendMeasure(QMeasure& measure)
{
    const size_t qubit = measure.get_qubit();
    require_wires({qubit});
    const int q = static_cast<int>(qubit);
    // The column is the longest last segment from the measured wire downwards and on the classical
    // wire, so the line down clears every wire it crosses.
    const int below = getMaxQuWireLength(m_quantum_bit_wires.lower_bound(q), m_quantum_bit_wires.end());
    const int classical = getMaxQuWireLength(m_class_bit_wires.begin(), m_class_bit_wires.end());
    const int column = std::max(below, classical);

    MeasureFrom box;
    const int end = place(qubit, box, column);
    MeasureTo joint(measure.get_cbit().cbit_index);
    // The classical joint and the crossings go two columns before the value that place returns.
    m_class_bit_wires.at(0).back()->append(joint, end - 2);
    // Every wire with a larger key than the measured one is crossed by a "╫" at that column.
    for (auto it = m_quantum_bit_wires.upper_bound(q); it != m_quantum_bit_wires.end(); ++it) {
        MeasureLine crossing("╫");
        it->second.back()->append(crossing, end - 2);
    }
}

} // namespace Korvex3
