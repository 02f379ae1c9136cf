#include "Core/QuantumCircuit/QProgProcessor.h"

#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <stdexcept>
#include <string>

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

void QProgProcessor::process_program(const QProg& prog)
{
    if (prog.kind == QWHILE_PROG) {
        process_qwhile_prog(prog);
    } else if (prog.kind == QIF_PROG) {
        process_qif_prog(prog);
    } else {
        const std::vector<QProgOperation> operations = prog.operations();
        process_operations(operations, false);
    }
}

void QProgProcessor::process_qif_prog(const QProg& prog)
{
    if (!prog.branch_data)
        throw std::runtime_error("The prog is not branch qprog. Shouldn't use branch_exps()");
    const auto& conditions = prog.branch_data->conditions;
    for (size_t i = 0; i < conditions.size(); ++i) {
        bool holds = conditions[i].is_else;
        if (!holds) {
            std::vector<size_t> bits = conditions[i].cbits;
            holds = all_true(get_cbit_vals(bits));
        }
        if (holds) {
            const QProg body = std::get<QProg>(checked_at(prog.ops, i));
            process_program(body);
            return;
        }
    }
}

void QProgProcessor::process_qwhile_prog(const QProg& prog)
{
    if (prog.ops.empty())
        return;
    const std::vector<size_t> condition = prog.loop_condition ? prog.loop_condition->cbits : std::vector<size_t>{};
    std::vector<size_t> bits = condition;
    if (!all_true(get_cbit_vals(bits)))
        return;
    for (size_t pass = 1;; ++pass) {
        process_program(std::get<QProg>(prog.ops[0]));
        if (pass == max_loop_times)
            throw std::runtime_error("Warrning: The loop body of qwhile node has been processed max_loop_times(" +
                                     std::to_string(max_loop_times) + ").");
        bits = condition;
        if (!all_true(get_cbit_vals(bits)))
            return;
    }
}

void QProgProcessor::process_operations(const std::vector<QProgOperation>& operations, bool reverse)
{
    const auto process = overloaded{
        [this](const QGate& gate) { process_gate(gate); },
        [this](const QCircuit& circuit) { process_circuit(circuit); },
        [this](const Karus& karus) { process_karus(karus); },
        [this](const QMeasure& measure) { process_measure(measure); },
        [this](const QProg& prog) { process_program(prog); },
    };
    // Gates dominate every program: test for them before the general dispatch.
    const auto process_one = [&](const QProgOperation& op) {
        if (const QGate* gate = std::get_if<QGate>(&op))
            process_gate(*gate);
        else
            std::visit(process, op);
    };
    if (reverse) {
        for (auto it = operations.rbegin(); it != operations.rend(); ++it)
            process_one(*it);
    } else {
        for (const auto& op : operations)
            process_one(op);
    }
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
    if (measured_qubits.empty())
        return;
    auto measured = [this](size_t q) {
        return std::find(measured_qubits.begin(), measured_qubits.end(), q) != measured_qubits.end();
    };
    const auto gate_qubits = gate.qubits();
    if (std::any_of(gate_qubits.begin(), gate_qubits.end(), measured) ||
        std::any_of(control_stack.begin(), control_stack.end(), measured))
        optimize_measure = false;
}

void QProgProcessor::pre_process_circuit(const QCircuit& circuit)
{
    const size_t depth = control_stack.size();
    const auto controls = circuit.control_qubits();
    control_stack.insert(control_stack.end(), controls.begin(), controls.end());
    for (const auto& op : circuit.ops) {
        if (!optimize_measure)
            break;
        std::visit(overloaded{
                       [this](const QGate& gate) { pre_process_gate(gate); },
                       [this](const QCircuit& nested) { pre_process_circuit(nested); },
                   },
                   op);
    }
    control_stack.resize(depth);
}

void QProgProcessor::pre_process_measure(const QMeasure& measure)
{
    const size_t q = measure.get_qubit();
    const size_t b = measure.get_cbit().cbit_index;
    auto it = std::find(measured_cbits.begin(), measured_cbits.end(), b);
    if (it != measured_cbits.end()) {
        measured_qubits[static_cast<size_t>(it - measured_cbits.begin())] = q;
    } else {
        measured_qubits.push_back(q);
        measured_cbits.push_back(b);
    }
}

} // namespace Korvex3
