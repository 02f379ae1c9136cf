// Layering, depth and operation counts of circuits and programs.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"

#include <algorithm>

namespace Korvex3 {

namespace {

// Item k goes into the first pass at whose start no earlier unplaced item shares a qubit
// with it; items with no qubit are never placed. That pass is one past the latest pass of
// an earlier item sharing a qubit, so one sweep keeping each qubit's latest pass finds it.
std::vector<std::vector<size_t>> layer_items(std::vector<std::vector<size_t>> lists)
{
    size_t highest = 0;
    for (const auto& list : lists)
        for (size_t q : list)
            highest = std::max(highest, q);
    std::vector<size_t> latest_layer(highest + 1, 0);

    std::vector<std::vector<size_t>> layers;
    for (size_t k = 0; k < lists.size(); ++k) {
        if (lists[k].empty())
            continue;
        size_t layer = 0;
        for (size_t q : lists[k])
            layer = std::max(layer, latest_layer[q]);
        for (size_t q : lists[k])
            latest_layer[q] = layer + 1;
        if (layer == layers.size())
            layers.emplace_back();
        layers[layer].push_back(k);
    }
    return layers;
}

bool option_all(const std::map<std::string, int>& options)
{
    auto it = options.find("all");
    return it != options.end() && it->second != 0;
}

int option_of(const std::map<std::string, int>& options, const std::string& name)
{
    auto it = options.find(name);
    return it == options.end() ? 0 : it->second;
}

void append_gates_as_elements(const std::vector<QGate>& gates, std::vector<QProgOperation>& out)
{
    for (const auto& gate : gates)
        out.emplace_back(std::in_place_index<0>, gate);
}

void flatten_circuit_elements(const std::vector<CircuitOperation>& source, const std::map<std::string, int>& options,
                              std::vector<QProgOperation>& out)
{
    const bool all = option_all(options);
    for (const auto& op : source) {
        if (const QGate* gate = std::get_if<0>(&op)) {
            out.emplace_back(std::in_place_index<0>, *gate);
            continue;
        }
        const QCircuit& nested = std::get<1>(op);
        const int value = all ? 1 : option_of(options, nested.name);
        if (value == 1)
            append_gates_as_elements(nested.gate_operations(false), out);
        else if (value != 0)
            flatten_circuit_elements(nested.ops, options, out);
        else
            out.emplace_back(std::in_place_index<1>, nested);
    }
}

std::vector<size_t> element_qubits(const QProgOperation& op)
{
    std::vector<size_t> list;
    switch (op.index()) {
    case 0: {
        const QGate& gate = std::get<0>(op);
        list = gate.qubits();
        const auto controls = gate.control_qubits();
        list.insert(list.end(), controls.begin(), controls.end());
        break;
    }
    case 1: {
        const QCircuit& circuit = std::get<1>(op);
        list = circuit.qubits();
        const auto controls = circuit.control_qubits();
        list.insert(list.end(), controls.begin(), controls.end());
        break;
    }
    case 2:
        list = std::get<2>(op).qubits();
        break;
    case 3:
        list = std::get<3>(op).qubits();
        break;
    case 4:
        list = std::get<4>(op).qubits();
        break;
    default:
        throw std::bad_variant_access();
    }
    return list;
}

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

size_t depth_of(const std::vector<QGate>& gates)
{
    size_t highest = 0;
    std::vector<std::vector<size_t>> lists;
    lists.reserve(gates.size());
    for (const auto& gate : gates) {
        lists.push_back(gate.qubits());
        for (size_t q : lists.back())
            highest = std::max(highest, q);
    }
    std::vector<int32_t> levels(highest + 1, 0);
    int32_t depth = 0;
    for (const auto& list : lists) {
        int32_t level = 0;
        for (size_t q : list)
            level = std::max(level, levels[q]);
        ++level;
        for (size_t q : list)
            levels[q] = level;
        depth = std::max(depth, level);
    }
    return static_cast<size_t>(depth);
}

std::unordered_map<std::string, int> count_of(const std::vector<QGate>& gates)
{
    std::unordered_map<std::string, int> counts;
    for (const auto& gate : gates) {
        std::string key(gate.control_qubits().size(), 'C');
        key += gate.name();
        ++counts[key];
    }
    return counts;
}

// The layering form of a program's elements: conditional programs become their bodies
// between marker programs; loops and Kraus nodes are left out.
void program_layering_form(const std::vector<QProgOperation>& source, const std::map<std::string, int>& options,
                           std::vector<QProgOperation>& out)
{
    const bool all = option_all(options);
    for (const auto& op : source) {
        switch (op.index()) {
        case 0:
        case 3:
            out.push_back(op);
            break;
        case 2:
            break;
        case 1: {
            const QCircuit& circuit = std::get<1>(op);
            const int value = all ? 1 : option_of(options, circuit.name);
            if (value == 1)
                append_gates_as_elements(circuit.gate_operations(false), out);
            else if (value != 0)
                flatten_circuit_elements(circuit.ops, options, out);
            else
                out.push_back(op);
            break;
        }
        case 4: {
            const QProg& prog = std::get<4>(op);
            if (prog.kind == PLAIN_PROG) {
                const int value = all ? 1 : option_of(options, prog.name);
                if (value == 1)
                    append_gates_as_elements(prog.gate_operations(false), out);
                else if (value != 0)
                    program_layering_form(prog.operations(), options, out);
                else
                    out.push_back(op);
            } else if (prog.kind == QIF_PROG) {
                const auto& conditions = prog.branch_exps();
                const auto qubits = prog.qubits();
                for (size_t i = 0; i < conditions.size(); ++i) {
                    if (i == 0)
                        out.emplace_back(std::in_place_index<4>, QProg::get_prog(QIF_PROG, qubits, conditions[0]));
                    else if (conditions[i].is_else)
                        out.emplace_back(std::in_place_index<4>, QProg::get_prog(QELSE_MARKER, qubits, conditions[i]));
                    else
                        out.emplace_back(std::in_place_index<4>,
                                         QProg::get_prog(QELSEIF_MARKER, qubits, conditions[i]));
                    const QProg& body = std::get<4>(checked_at(prog.ops, i));
                    program_layering_form(body.operations(), options, out);
                }
                out.emplace_back(std::in_place_index<4>,
                                 QProg::get_prog(QENDIF_MARKER, qubits, CBitConditionExpression()));
            }
            break;
        }
        default:
            throw std::bad_variant_access();
        }
    }
}

} // namespace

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
