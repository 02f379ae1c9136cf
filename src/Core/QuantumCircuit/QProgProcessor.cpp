#include "Core/QuantumCircuit/QProgProcessor.h"

#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3 {

namespace {
constexpr const char* kMustOverride = "must be implemented by subclass.";

bool all_true(const std::vector<bool>& values)
{
    return std::all_of(values.begin(), values.end(), [](bool v) { return v; });
}
} // namespace

void QProgProcessor::process_gate(const QGate&)
{
    KORVEX_REPORT_THROW(kMustOverride);
}

void QProgProcessor::process_karus(const Karus&)
{
    KORVEX_REPORT_THROW(kMustOverride);
}

void QProgProcessor::process_measure(const QMeasure&)
{
    KORVEX_REPORT_THROW(kMustOverride);
}

std::vector<bool> QProgProcessor::get_cbit_vals(std::vector<size_t>&)
{
    KORVEX_REPORT_THROW(kMustOverride);
}

void QProgProcessor::process_circuit(const QCircuit& circuit)
{
    for (const auto& gate : circuit.gate_operations(false))
        process_gate(gate);
}

namespace {

// One element of a plain program as `QProg::operations` lists it: a gate of an expanded
// circuit, or any other element, pointed to rather than copied (copying a nested branch
// program at every level made deep nesting quadratic).
using WalkItem = std::variant<const QProgOperation*, QGate>;

// `prog.operations()` of a plain program as items, in its order and with its refusal of
// an element without a value.
std::vector<WalkItem> operation_items(const QProg& prog)
{
    std::vector<WalkItem> items;
    items.reserve(prog.ops.size());
    detail::walk_nested_lists(prog.ops, [&](const QProgOperation& op) -> const std::vector<QProgOperation>* {
        const QProg* nested = std::get_if<QProg>(&op);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&op)) {
            for (auto& gate : circuit->gate_operations(false))
                items.emplace_back(std::in_place_type<QGate>, std::move(gate));
        } else if (nested && nested->kind != QIF_PROG && nested->kind != QWHILE_PROG) {
            return &nested->ops;
        } else if (op.valueless_by_exception()) {
            throw std::bad_variant_access();
        } else {
            items.emplace_back(&op);
        }
        return nullptr;
    });
    return items;
}

// One step of the program walk, as one call of the walk's description would be: a
// program to dispatch by kind, a QIF program choosing its branch, a QWHILE program
// repeating its body, or a list of elements.
struct WalkFrame {
    enum Kind { Program, Branch, Loop, List };
    explicit WalkFrame(Kind k) : kind(k) {}
    Kind kind;
    const QProg* prog = nullptr;
    /// List: the elements walked, `list` when given, else `items`.
    const std::vector<QProgOperation>* list = nullptr;
    std::vector<WalkItem> items;
    bool reverse = false;
    /// List: elements handed over; Loop: passes begun.
    size_t next = 0;
    /// Loop: the condition's bits.
    std::vector<size_t> condition;

    size_t size() const { return list ? list->size() : items.size(); }
};

WalkFrame program_frame(WalkFrame::Kind kind, const QProg& prog)
{
    WalkFrame frame(kind);
    frame.prog = &prog;
    return frame;
}

// The walk keeps its place in a stack of frames, not in recursion, so branches and
// loops nested to any depth cost heap, not stack. The derived class sees the same calls
// in the same order as a recursive walk would make.
void walk(QProgProcessor& processor, WalkFrame first)
{
    std::vector<WalkFrame> stack;
    stack.push_back(std::move(first));
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        switch (frame.kind) {
        case WalkFrame::Program:
            if (frame.prog->kind == QWHILE_PROG) {
                frame.kind = WalkFrame::Loop;
            } else if (frame.prog->kind == QIF_PROG) {
                frame.kind = WalkFrame::Branch;
            } else {
                frame.items = operation_items(*frame.prog);
                frame.kind = WalkFrame::List;
            }
            break;
        case WalkFrame::Branch: {
            const QProg& prog = *frame.prog;
            if (!prog.branch_data)
                throw std::runtime_error("The prog is not branch qprog. Shouldn't use branch_exps()");
            const auto& conditions = prog.branch_data->conditions;
            const QProg* chosen = nullptr;
            for (size_t i = 0; i < conditions.size() && !chosen; ++i) {
                bool holds = conditions[i].is_else;
                if (!holds) {
                    std::vector<size_t> bits = conditions[i].cbits;
                    holds = all_true(processor.get_cbit_vals(bits));
                }
                if (holds)
                    chosen = &std::get<QProg>(checked_at(prog.ops, i));
            }
            if (chosen)
                frame = program_frame(WalkFrame::Program, *chosen);
            else
                stack.pop_back();
            break;
        }
        case WalkFrame::Loop: {
            const QProg& prog = *frame.prog;
            if (frame.next == 0) {
                if (prog.ops.empty()) {
                    stack.pop_back();
                    break;
                }
                frame.condition = prog.loop_condition ? prog.loop_condition->cbits : std::vector<size_t>{};
            } else if (frame.next == QProgProcessor::max_loop_times) {
                throw std::runtime_error("Warrning: The loop body of qwhile node has been processed max_loop_times(" +
                                         std::to_string(QProgProcessor::max_loop_times) + ").");
            }
            std::vector<size_t> bits = frame.condition;
            if (!all_true(processor.get_cbit_vals(bits))) {
                stack.pop_back();
                break;
            }
            ++frame.next;
            stack.push_back(program_frame(WalkFrame::Program, std::get<QProg>(prog.ops[0])));
            break;
        }
        case WalkFrame::List: {
            // Elements are handed over in one run up to the next nested program, which
            // is entered on a frame of its own.
            const size_t size = frame.size();
            const QProg* nested = nullptr;
            while (frame.next < size && !nested) {
                const size_t i = frame.reverse ? size - 1 - frame.next : frame.next;
                ++frame.next;
                const QProgOperation* op = nullptr;
                if (frame.list) {
                    op = &(*frame.list)[i];
                } else if (const QGate* expanded = std::get_if<QGate>(&frame.items[i])) {
                    processor.process_gate(*expanded);
                    continue;
                } else {
                    op = std::get<const QProgOperation*>(frame.items[i]);
                }
                // Gates dominate every program: test for them before the general dispatch.
                if (const QGate* gate = std::get_if<QGate>(op)) {
                    processor.process_gate(*gate);
                    continue;
                }
                std::visit(overloaded{
                               [&](const QCircuit& circuit) { processor.process_circuit(circuit); },
                               [&](const Karus& karus) { processor.process_karus(karus); },
                               [&](const QMeasure& measure) { processor.process_measure(measure); },
                               [&](const QProg& prog) { nested = &prog; },
                               [](const QGate&) {},
                           },
                           *op);
            }
            if (nested)
                stack.push_back(program_frame(WalkFrame::Program, *nested));
            else
                stack.pop_back();
            break;
        }
        }
    }
}

} // namespace

void QProgProcessor::process_program(const QProg& prog)
{
    walk(*this, program_frame(WalkFrame::Program, prog));
}

void QProgProcessor::process_qif_prog(const QProg& prog)
{
    walk(*this, program_frame(WalkFrame::Branch, prog));
}

void QProgProcessor::process_qwhile_prog(const QProg& prog)
{
    walk(*this, program_frame(WalkFrame::Loop, prog));
}

void QProgProcessor::process_operations(const std::vector<QProgOperation>& operations, bool reverse)
{
    WalkFrame frame(WalkFrame::List);
    frame.list = &operations;
    frame.reverse = reverse;
    walk(*this, std::move(frame));
}

void QProgProcessor::pre_process_program(const QProg& prog)
{
    if (prog.kind != PLAIN_PROG)
        return;
    pre_process_operations(prog.operations());
}

void QProgProcessor::pre_process_operations(const std::vector<QProgOperation>& operations)
{
    const auto pre_process = overloaded{
        [this](const QGate& gate) { pre_process_gate(gate); },
        [this](const QCircuit& circuit) { pre_process_circuit(circuit); },
        // A Kraus node is applied per shot, so measurements cannot be deferred past it.
        [this](const Karus&) { optimize_measure = false; },
        [this](const QMeasure& measure) { pre_process_measure(measure); },
        [this](const QProg& prog) { pre_process_program(prog); },
    };
    for (const auto& op : operations) {
        if (!optimize_measure)
            return;
        std::visit(pre_process, op);
    }
}

void QProgProcessor::pre_process_gate(const QGate& gate)
{
    if (measured_so_far.empty())
        return;
    // Every qubit measured so far counts, not only those still sampled: a measurement
    // whose bit was written again has still collapsed its qubit.
    auto measured = [this](size_t q) { return measured_so_far.count(q) != 0; };
    const auto gate_qubits = gate.qubits();
    if (std::any_of(gate_qubits.begin(), gate_qubits.end(), measured) ||
        std::any_of(control_stack.begin(), control_stack.end(), measured))
        optimize_measure = false;
}

// Nested circuits are entered from a stack of frames, not by recursion; each frame
// remembers the length of the control stack to restore when it is done.
void QProgProcessor::pre_process_circuit(const QCircuit& circuit)
{
    struct Frame {
        const QCircuit* circuit;
        size_t next;
        size_t restore;
    };
    std::vector<Frame> stack;
    const auto enter = [this, &stack](const QCircuit& c) {
        stack.push_back({&c, 0, control_stack.size()});
        const auto controls = c.control_qubits();
        control_stack.insert(control_stack.end(), controls.begin(), controls.end());
    };
    enter(circuit);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (!optimize_measure || frame.next == frame.circuit->ops.size()) {
            control_stack.resize(frame.restore);
            stack.pop_back();
            continue;
        }
        std::visit(overloaded{
                       [this](const QGate& gate) { pre_process_gate(gate); },
                       [&enter](const QCircuit& nested) { enter(nested); },
                   },
                   frame.circuit->ops[frame.next++]);
    }
}

void QProgProcessor::pre_process_measure(const QMeasure& measure)
{
    const size_t q = measure.get_qubit();
    const size_t b = measure.get_cbit().cbit_index;
    measured_so_far.insert(q);
    if (deferred_entry_of_cbit.size() != measured_cbits.size()) {
        deferred_entry_of_cbit.clear();
        for (size_t j = 0; j < measured_cbits.size(); ++j)
            deferred_entry_of_cbit.emplace(measured_cbits[j], j);
    }
    const auto [entry, added] = deferred_entry_of_cbit.emplace(b, measured_cbits.size());
    if (!added) {
        measured_qubits[entry->second] = q;
    } else {
        measured_qubits.push_back(q);
        measured_cbits.push_back(b);
    }
}

void QProgProcessor::clear_deferred_measurements()
{
    measured_qubits.clear();
    measured_cbits.clear();
    measured_so_far.clear();
    deferred_entry_of_cbit.clear();
}

} // namespace Korvex3
