// Layering, depth and operation counts of circuits and programs.

#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QubitTable.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace Korvex3 {

namespace {

// Item k goes into the first pass at whose start no earlier unplaced item shares a qubit
// with it; items with no qubit are never placed. That pass is one past the latest pass of
// an earlier item sharing a qubit, so one sweep keeping each qubit's latest pass finds it.
std::vector<std::vector<size_t>> layer_items(std::vector<std::vector<size_t>> lists)
{
    // Each entry is one past the index of the latest layer that used that qubit, so the highest
    // entry among an item's qubits is the first layer it can join.
    detail::QubitTable<size_t> latest_layer;
    std::vector<std::vector<size_t>> layers;
    for (size_t k = 0; k < lists.size(); ++k) {
        if (lists[k].empty())
            continue;
        // Example: items {0,1}, {1,2}, {3}. Item 0 goes to layer 0 and sets qubits 0 and 1 to 1.
        // Item 1 reads max 1, goes to layer 1 and sets qubits 1 and 2 to 2. Item 2 reads 0 and
        // joins layer 0, giving [[0,2],[1]].
        size_t layer = 0;
        for (size_t q : lists[k])
            layer = std::max(layer, latest_layer[q]);
        for (size_t q : lists[k])
            latest_layer[q] = layer + 1;
        // No entry exceeds layers.size(), so a new layer is needed only when the layer equals that
        // size, and appending one is enough.
        if (layer == layers.size())
            layers.emplace_back();
        layers[layer].push_back(k);
    }
    return layers;
}

// A nonzero "all" overrides every per-name entry: each named circuit or program is then expanded
// to its gates.
bool option_all(const std::map<std::string, int>& options)
{
    auto it = options.find("all");
    return it != options.end() && it->second != 0;
}

// A name missing from the options reads as 0, which keeps that element whole.
int option_of(const std::map<std::string, int>& options, const std::string& name)
{
    auto it = options.find(name);
    return it == options.end() ? 0 : it->second;
}

// Each gate becomes its own program element, so the layering places it separately.
void append_gates_as_elements(const std::vector<QGate>& gates, std::vector<QProgOperation>& out)
{
    for (const auto& gate : gates)
        out.emplace_back(std::in_place_type<QGate>, gate);
}

// Only conditional and loop programs count as control flow. Their stored elements are walked as
// they are, not expanded.
bool is_control_flow_kind(QProgType kind)
{
    return kind == QIF_PROG || kind == QWHILE_PROG;
}

// Nested circuits whose name asks for their own elements are entered, from the heap.
void flatten_circuit_elements(const std::vector<CircuitOperation>& source, const std::map<std::string, int>& options,
                              std::vector<QProgOperation>& out)
{
    const bool all = option_all(options);
    detail::walk_nested_lists(source, [&](const CircuitOperation& op) -> const std::vector<CircuitOperation>* {
        if (const QGate* gate = std::get_if<QGate>(&op)) {
            out.emplace_back(std::in_place_type<QGate>, *gate);
            return nullptr;
        }
        const QCircuit& nested = std::get<QCircuit>(op);
        // 1 replaces the circuit with its gates as gate_operations gives them. Any other nonzero
        // value enters its stored elements as the next list of the walk. 0 keeps the circuit as
        // one element.
        const int value = all ? 1 : option_of(options, nested.name);
        if (value == 1)
            append_gates_as_elements(nested.gate_operations(false), out);
        else if (value != 0)
            return &nested.ops;
        else
            out.emplace_back(std::in_place_type<QCircuit>, nested);
        return nullptr;
    });
}

// Gates and circuits list their controls once more after their qubits.
template <class Element>
std::vector<size_t> qubits_then_controls(const Element& element)
{
    // A control that qubits() also lists appears twice. This is harmless to layer_items, which
    // only takes maxima and writes the same layer for a repeated qubit.
    std::vector<size_t> list = element.qubits();
    const auto controls = element.control_qubits();
    list.insert(list.end(), controls.begin(), controls.end());
    return list;
}

std::vector<size_t> element_qubits(const QProgOperation& op)
{
    return std::visit(overloaded{
                          [](const QGate& gate) { return qubits_then_controls(gate); },
                          [](const QCircuit& circuit) { return qubits_then_controls(circuit); },
                          [](const auto& element) { return element.qubits(); },
                      },
                      op);
}

// Elements with no qubits get an empty list and are dropped by layer_items. Each layer holds
// copies of the elements in their original order.
std::vector<std::vector<QProgOperation>> layer_elements(const std::vector<QProgOperation>& elements)
{
    std::vector<std::vector<size_t>> lists;
    lists.reserve(elements.size());
    for (const auto& element : elements)
        lists.push_back(element_qubits(element));
    std::vector<std::vector<QProgOperation>> result;
    for (const auto& layer : layer_items(std::move(lists))) {
        std::vector<QProgOperation> copies;
        copies.reserve(layer.size());
        for (size_t k : layer)
            copies.push_back(elements[k]);
        result.push_back(std::move(copies));
    }
    return result;
}

// Example: H(0), CX(0,1), H(2) gives levels 1, then 2 on qubits 0 and 1, then 1 on qubit 2, so the
// depth is 2. Only gate.qubits() is read here, not control_qubits() separately.
size_t depth_of(const std::vector<QGate>& gates)
{
    detail::QubitTable<size_t> levels;
    size_t depth = 0;
    for (const auto& gate : gates) {
        const std::vector<size_t> list = gate.qubits();
        size_t level = 0;
        for (size_t q : list)
            level = std::max(level, levels[q]);
        ++level;
        for (size_t q : list)
            levels[q] = level;
        depth = std::max(depth, level);
    }
    return depth;
}

std::unordered_map<std::string, int> count_of(const std::vector<QGate>& gates)
{
    std::unordered_map<std::string, int> counts;
    for (const auto& gate : gates) {
        // One leading C per control, so gate X with two controls is counted under "CCX".
        std::string key(gate.control_qubits().size(), 'C');
        key += gate.name();
        ++counts[key];
    }
    return counts;
}

// A list the layering form walks: the stored elements of a program (names in the options
// apply), the elements `QProg::operations` gives for a plain program (circuits as their
// gates, plain nested programs inlined, the options not asked), or the branches of a QIF
// program, each body between marker programs.
struct LayeringFrame {
    // Stored and Operations walk `list`. Branches walks the branches of `branching` and uses
    // `qubits` for its markers.
    enum Mode { Stored, Operations, Branches };
    LayeringFrame(Mode m, const std::vector<QProgOperation>& elements) : mode(m), list(&elements) {}
    LayeringFrame(const QProg& prog, std::vector<size_t> used)
        : mode(Branches), branching(&prog), qubits(std::move(used))
    {
    }
    Mode mode;
    const std::vector<QProgOperation>* list = nullptr;
    const QProg* branching = nullptr;
    std::vector<size_t> qubits;
    // For list frames this is the next element to read. For Branches it is the next branch, where
    // a value equal to the branch count means the end marker comes next.
    size_t next = 0;
};

// The layering form of a program's elements: conditional programs become their bodies
// between marker programs; loops and Kraus nodes are left out. Nested programs are
// entered from a stack of frames, not by recursion.
void program_layering_form(const std::vector<QProgOperation>& source, const std::map<std::string, int>& options,
                           std::vector<QProgOperation>& out)
{
    const bool all = option_all(options);
    std::vector<LayeringFrame> stack;
    // The layering form of `prog.operations()`: a branch or loop program's are its stored elements.
    const auto enter_operations = [&stack](const QProg& prog) {
        // A conditional or loop program keeps its stored elements as they are. Any other program
        // goes through Operations mode, which ignores the names in the options.
        const auto mode = is_control_flow_kind(prog.kind) ? LayeringFrame::Stored : LayeringFrame::Operations;
        stack.emplace_back(mode, prog.ops);
    };
    const auto enter_branches = [&stack](const QProg& prog) {
        prog.branch_exps();
        // The program's qubits are taken once at entry, so every marker of this conditional
        // carries the same qubit list.
        stack.emplace_back(prog, prog.qubits());
    };
    stack.emplace_back(LayeringFrame::Stored, source);

    while (!stack.empty()) {
        // Each path below advances `next` before pushing a frame. A push can reallocate `stack`
        // and leave this reference dangling, so it must not be touched after a push.
        LayeringFrame& frame = stack.back();
        if (frame.mode == LayeringFrame::Branches) {
            const QProg& prog = *frame.branching;
            const auto& conditions = prog.branch_exps();
            const size_t i = frame.next++;
            // With two branches the output is IF(cond0), body 0, ELSE or ELSEIF(cond1), body 1,
            // ENDIF. Each body's frame sits on top, so it is written out fully before the next
            // marker.
            if (i == conditions.size()) {
                out.emplace_back(std::in_place_type<QProg>,
                                 QProg::get_prog(QENDIF_MARKER, frame.qubits, CBitConditionExpression()));
                stack.pop_back();
                continue;
            }
            // The first branch opens with a QIF program. A later branch opens with ELSE when its
            // condition is marked is_else, and with ELSEIF otherwise.
            if (i == 0)
                out.emplace_back(std::in_place_type<QProg>, QProg::get_prog(QIF_PROG, frame.qubits, conditions[0]));
            else if (conditions[i].is_else)
                out.emplace_back(std::in_place_type<QProg>, QProg::get_prog(QELSE_MARKER, frame.qubits, conditions[i]));
            else
                out.emplace_back(std::in_place_type<QProg>,
                                 QProg::get_prog(QELSEIF_MARKER, frame.qubits, conditions[i]));
            enter_operations(std::get<QProg>(checked_at(prog.ops, i)));
            continue;
        }
        if (frame.next == frame.list->size()) {
            stack.pop_back();
            continue;
        }
        const QProgOperation& op = (*frame.list)[frame.next++];
        const auto keep = [&out, &op] { out.push_back(op); };

        // Names in the options are not consulted here. Circuits always become their gates and
        // plain programs are inlined. A conditional is split into branches, and loops and Kraus
        // nodes add nothing.
        if (frame.mode == LayeringFrame::Operations) {
            std::visit(
                overloaded{
                    [&](const QGate&) { keep(); },
                    [&](const QMeasure&) { keep(); },
                    [](const Karus&) {},
                    [&](const QCircuit& circuit) { append_gates_as_elements(circuit.gate_operations(false), out); },
                    [&](const QProg& prog) {
                        if (!is_control_flow_kind(prog.kind))
                            stack.emplace_back(LayeringFrame::Operations, prog.ops);
                        else if (prog.kind == QIF_PROG)
                            enter_branches(prog);
                    },
                },
                op);
            continue;
        }

        // This follows the same three-way choice as flatten_circuit_elements. For other nonzero
        // values, the circuit's nested circuits are resolved there rather than through this stack.
        const auto circuit_form = [&](const QCircuit& circuit) {
            const int value = all ? 1 : option_of(options, circuit.name);
            if (value == 1)
                append_gates_as_elements(circuit.gate_operations(false), out);
            else if (value != 0)
                flatten_circuit_elements(circuit.ops, options, out);
            else
                keep();
        };
        const auto program_form = [&](const QProg& prog) {
            // Only plain and conditional programs produce output. A program of any other kind, a
            // loop among them, adds nothing.
            if (prog.kind == PLAIN_PROG) {
                const int value = all ? 1 : option_of(options, prog.name);
                if (value == 1)
                    append_gates_as_elements(prog.gate_operations(false), out);
                else if (value != 0)
                    enter_operations(prog);
                else
                    keep();
            } else if (prog.kind == QIF_PROG) {
                enter_branches(prog);
            }
        };
        std::visit(overloaded{
                       [&](const QGate&) { keep(); },
                       [&](const QMeasure&) { keep(); },
                       [](const Karus&) {},
                       circuit_form,
                       program_form,
                   },
                   op);
    }
}

} // namespace

// Indexes refer to the gates in gate_operations(false) order. get_qubits_of_gates throws for any
// gate on more than two qubits.
std::vector<std::vector<size_t>> QCircuit::layers_of_gate() const
{
    return layer_items(get_qubits_of_gates());
}

std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>>
QCircuit::layer_of_gate_with_single_double_gates_seperated() const
{
    const auto gates = gate_operations(false);
    std::vector<std::pair<std::vector<size_t>, std::vector<size_t>>> result;
    for (const auto& layer : layers_of_gate()) {
        std::pair<std::vector<size_t>, std::vector<size_t>> split;
        for (size_t k : layer)
            (gates[k].qubits_num() == 1 ? split.first : split.second).push_back(k);
        result.push_back(std::move(split));
    }
    return result;
}

std::vector<std::vector<QProgOperation>> QCircuit::layers_of_operation(std::map<std::string, int> options) const
{
    std::vector<QProgOperation> elements;
    // With no controls or daggers recorded, the stored elements already mean what they say, so no
    // adjusted copy is made.
    if (control_segments.empty() && dagger_runs.empty())
        flatten_circuit_elements(ops, options, elements);
    else
        flatten_circuit_elements(effective_operations(), options, elements);
    return layer_elements(elements);
}

size_t QCircuit::depth(bool only_two_qubit) const
{
    return depth_of(gate_operations(only_two_qubit));
}

std::unordered_map<std::string, int> QCircuit::count_ops(bool only_two_qubit) const
{
    return count_of(gate_operations(only_two_qubit));
}

// Unlike the circuit form, this uses the layering form, so conditionals contribute marker programs
// and their bodies.
std::vector<std::vector<QProgOperation>> QProg::layers_of_operation(std::map<std::string, int> options) const
{
    std::vector<QProgOperation> elements;
    program_layering_form(ops, options, elements);
    return layer_elements(elements);
}

size_t QProg::depth(bool only_two_qubit) const
{
    return depth_of(gate_operations(only_two_qubit));
}

std::unordered_map<std::string, int> QProg::count_ops(bool only_two_qubit) const
{
    return count_of(gate_operations(only_two_qubit));
}

} // namespace Korvex3
