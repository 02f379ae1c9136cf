// Conditional programs in a picture: the markers that the layering puts around
// each branch body become an opening box (with the condition carried down to
// the classical wire) and a closing box over the program's wires.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Visualization/DrawPicture.h"
#include "Visualization/TextColumns.h"

#include <algorithm>

namespace Korvex3 {

namespace {

// Condition text of a marker: "<bits>:All 0b1" for QIF and QELSEIF markers (and a
// loop's condition), nothing for the others.
std::string condition_text(const QProg& prog)
{
    // The suffix is added to whatever the expression prints. An empty result means the program has
    // no condition, and the opening box then gets no line down to the classical wire.
    constexpr const char* kAllOnes = ":All 0b1";
    // QIF and QELSEIF markers take only the first of their branch expressions.
    if (prog.kind == QIF_PROG || prog.kind == QELSEIF_MARKER)
        return checked_at(prog.branch_exps(), 0).to_string("") + kAllOnes;
    // A loop without a condition object yields no text, the same as QELSE and QENDIF.
    if (prog.kind == QWHILE_PROG && prog.loop_condition)
        return prog.loop_condition->to_string("") + kAllOnes;
    return {};
}

// The rows passed in are already complete and hold no "%s" slot, so no label filling happens. The
// width is set here because the constructor leaves it to fillRows, which is not called.
BoxOnWire finished_box(const std::string& top, const std::string& middle, const std::string& bottom,
                       const std::string& fill, size_t width)
{
    BoxOnWire cell(top, middle, bottom, fill);
    cell.width = static_cast<int>(width);
    return cell;
}

} // namespace

void DrawPicture::append_qprog(const QProg& prog)
{
    switch (prog.kind) {
    case QIF_PROG:
        append_condition_qprog_start(prog, "QIF");
        break;
    case QELSE_MARKER:
        append_condition_qprog_start(prog, "QELSE");
        break;
    case QELSEIF_MARKER:
        append_condition_qprog_start(prog, "QELSEIF");
        break;
    case QENDIF_MARKER:
        append_condition_qprog_end(prog, "QENDIF");
        break;
    default:
        // Loops and plain programs leave no trace.
        break;
    }
}

// Each of these four entry points draws one marker kind directly, with the same label that
// append_qprog picks for that kind.
void DrawPicture::append_qif_qprog(const QProg& prog)
{
    append_condition_qprog_start(prog, "QIF");
}

void DrawPicture::append_qelse_qprog(const QProg& prog)
{
    append_condition_qprog_start(prog, "QELSE");
}

void DrawPicture::append_qelseif_qprog(const QProg& prog)
{
    append_condition_qprog_start(prog, "QELSEIF");
}

void DrawPicture::append_qendif_qprog(const QProg& prog)
{
    append_condition_qprog_end(prog, "QENDIF");
}

void DrawPicture::append_condition_qprog_start(const QProg& prog, std::string label)
{
    using namespace text_columns;
    const std::vector<size_t> qubits = prog.qubits();
    // A marker over no qubits draws nothing, not even its condition.
    if (qubits.empty())
        return;
    // Throws std::out_of_range for a qubit without a wire, before any cell is placed.
    require_wires(qubits);
    const std::string cond = condition_text(prog);
    const auto [lo_it, hi_it] = std::minmax_element(qubits.begin(), qubits.end());
    const int lo = static_cast<int>(*lo_it);
    const int hi = static_cast<int>(*hi_it);
    // The box starts at the longest last segment among the wires from lo to hi, so it clears
    // whatever those wires already hold.
    const int column = span_column(lo, hi);

    // The first wire's number and the blanks after it take as many columns as the
    // largest number plus one, so the labels of all opening boxes line up.
    const size_t digits = std::to_string(hi).size();
    // Example: label "QIF", hi 12 and a condition 8 columns wide give digits 2, n = max(8, 2+1+3)
    // = 8 and box_width 10. Every row built below is n+2 columns wide.
    const size_t n = std::max(width(cond), digits + 1 + width(label));
    const size_t box_width = n + 2;
    const std::string first_top = "┌" + repeat("─", n + 1);
    const std::string first_mid = pad_right("┤" + pad_right(std::to_string(lo), digits + 1) + label, box_width);
    // The "╥" sits in the box's second column. That is column+1, where the crossing lines and the
    // classical joint are placed further down.
    const std::string closing_bottom = "└" + std::string(cond.empty() ? "─" : "╥") + repeat("─", n);
    const std::string side = pad_right("┤", box_width);

    // With one qubit, a single cell carries the top, the label and the closing bottom.
    if (qubits.size() == 1) {
        BoxOnWire cell = finished_box(first_top, first_mid, closing_bottom, "─", box_width);
        place(*lo_it, cell, column);
    } else {
        // The first wire's cell leaves its bottom open, so the box continues on the next wire.
        BoxOnWire first = finished_box(first_top, first_mid, side, "─", box_width);
        place(*lo_it, first, column);
        // Sorted once: a search of the list per crossed wire cost wires x qubits.
        std::vector<size_t> sorted = qubits;
        std::sort(sorted.begin(), sorted.end());
        // Every existing wire with a key in (lo, hi] gets a cell, including wires the program does
        // not use. Only used wires show their number, and the hi wire closes the box.
        for (auto it = m_quantum_bit_wires.upper_bound(lo); it != m_quantum_bit_wires.upper_bound(hi); ++it) {
            const int j = it->first;
            const bool listed = std::binary_search(sorted.begin(), sorted.end(), static_cast<size_t>(j));
            const std::string number = listed ? std::to_string(j) : "";
            BoxOnWire cell =
                finished_box(side, pad_right("┤" + number, box_width), j == hi ? closing_bottom : side, "─", box_width);
            // The cell is appended through the iterator's own segment rather than through place,
            // since the wire is already known to exist.
            it->second.back()->append(cell, column);
        }
    }

    // Without a condition there is no line to the classical wire.
    if (cond.empty())
        return;
    // Every wire below the box is crossed by a double line at column+1, down to the classical
    // wire.
    for (auto it = m_quantum_bit_wires.upper_bound(hi); it != m_quantum_bit_wires.end(); ++it) {
        MeasureLine crossing("║");
        it->second.back()->append(crossing, column + 1);
    }
    BoxOnWire joint = finished_box(pad_right("║", box_width), "╩" + repeat("═", n + 1), pad_right(cond, box_width),
                                   "═", box_width);
    // The condition joint goes on classical wire 0, with the condition text in its bottom row.
    // map::at throws if init has not made that wire.
    m_class_bit_wires.at(0).back()->append(joint, column + 1);
}

void DrawPicture::append_condition_qprog_end(const QProg& prog, std::string label)
{
    using namespace text_columns;
    const std::vector<size_t> qubits = prog.qubits();
    if (qubits.empty())
        return;
    require_wires(qubits);
    const auto [lo_it, hi_it] = std::minmax_element(qubits.begin(), qubits.end());
    const int lo = static_cast<int>(*lo_it);
    const int hi = static_cast<int>(*hi_it);
    const int column = span_column(lo, hi);

    // Example: "QENDIF" is 6 columns, so m = 6 and each row is 8 columns, ending in "┐", "├" or
    // "┘" on the right.
    const size_t m = width(label);
    const size_t box_width = m + 2;
    const std::string top = repeat("─", m + 1) + "┐";
    const std::string middle = pad_left(label + "├", box_width);
    const std::string bottom = repeat("─", m + 1) + "┘";
    const std::string side = pad_left("├", box_width);

    // With one qubit, the top, the label and the bottom go in one cell and nothing more is drawn.
    if (qubits.size() == 1) {
        BoxOnWire cell = finished_box(top, middle, bottom, "─", box_width);
        place(*lo_it, cell, column);
        return;
    }
    BoxOnWire first = finished_box(top, middle, side, "─", box_width);
    place(*lo_it, first, column);
    // Wires in (lo, hi] get side cells without numbers, unlike the opening box. The hi wire gets
    // the bottom corner.
    for (auto it = m_quantum_bit_wires.upper_bound(lo); it != m_quantum_bit_wires.upper_bound(hi); ++it) {
        BoxOnWire cell = finished_box(side, side, it->first == hi ? bottom : side, "─", box_width);
        it->second.back()->append(cell, column);
    }
}

void DrawPicture::append_time_sequence_line()
{
    if (m_quantum_bit_wires.empty())
        return;
    // The sequence line goes after the longest last segment of all quantum wires, so every wire
    // gets it at the same column.
    const int column = getMaxQuWireLength(m_quantum_bit_wires.begin(), m_quantum_bit_wires.end());
    auto it = m_quantum_bit_wires.begin();
    TimeSequenceLine numbered;
    // Only the first wire shows the number, and setNumber widens that cell to the number's digit
    // count.
    numbered.setNumber(m_time_sequence);
    it->second.back()->append(numbered, column);
    for (++it; it != m_quantum_bit_wires.end(); ++it) {
        TimeSequenceLine colon;
        // The other wires get a plain ":" one column wide.
        colon.width = 1;
        it->second.back()->append(colon, column);
    }
}

} // namespace Korvex3
