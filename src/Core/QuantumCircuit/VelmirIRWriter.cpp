// Writers of VelmirIR program text for gates, circuits, measurements and programs.

#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace Korvex3 {

namespace {

void append_qubit_list(std::string& out, const std::vector<size_t>& qubits, size_t& max_qubit)
{
    for (size_t i = 0; i < qubits.size(); ++i) {
        if (i)
            out += ',';
        out += "q[";
        out += std::to_string(qubits[i]);
        out += ']';
        max_qubit = std::max(max_qubit, qubits[i]);
    }
}

void append_gate(std::string& out, const QGate& gate, size_t& max_qubit, unsigned precision)
{
    const GateType type = gate.gate_type();
    const auto targets = gate.target_qubits();
    // A barrier over no qubit (BARRIER q before QINIT) fences nothing, and
    // "BARRIER" without an operand is no statement the reader accepts.
    if (type == BARRIER && targets.empty())
        return;
    const auto controls = gate.control_qubits();
    const bool daggered = gate.is_dagger();
    if (!controls.empty()) {
        out += "CONTROL ";
        append_qubit_list(out, controls, max_qubit);
        out += '\n';
    }
    if (daggered)
        out += "DAGGER\n";

    // The reader spells these two kinds differently from the kind-name table.
    if (type == CP)
        out += "CR ";
    else if (type == RPHI)
        out += "RPhi ";
    else
        out += gate.name() + " ";

    append_qubit_list(out, targets, max_qubit);
    const auto params = gate.parameters();
    if (!params.empty()) {
        out += ",(";
        for (size_t i = 0; i < params.size(); ++i) {
            if (i)
                out += ',';
            out += fmt::format("{:.{}f}", params[i], precision);
        }
        out += ')';
    }
    out += '\n';
    if (daggered)
        out += "ENDDAGGER\n";
    if (!controls.empty())
        out += "ENDCONTROL\n";
}

void append_circuit(std::string& out, const QCircuit& circuit, size_t& max_qubit, unsigned precision)
{
    for (const auto& gate : circuit.gate_operations(false))
        append_gate(out, gate, max_qubit, precision);
}

/// Writes into one buffer, walking each node once: nested programs are
/// written where they stand, never copied or flattened first, so the time is
/// linear in the text however deep QIF and QWHILE nest. They are entered from a
/// stack of frames, not by recursion, so the depth costs heap, not stack.
void append_program(std::string& out, const QProg& root, size_t& max_qubit, size_t& max_cbit, unsigned precision)
{
    // `next` counts the elements written for a plain program, the bodies begun for a
    // branch or loop program.
    struct Frame {
        const QProg* prog;
        size_t next;
    };
    // Plain nested programs are written in place, as if inlined.
    const auto write = [&](const QProgOperation& op, std::vector<Frame>& stack) {
        std::visit(overloaded{
                       [&](const QGate& gate) { append_gate(out, gate, max_qubit, precision); },
                       [&](const QCircuit& circuit) { append_circuit(out, circuit, max_qubit, precision); },
                       [&](const Karus&) {
                           std::cerr << "Warrning: \n"
                                     << "\t<Code Pos> QProg\n"
                                     << "\t<Note> The QProg Node is Karus, it will not be show\n";
                           out += "// Karus\n";
                       },
                       [&](const QMeasure& measure) { out += measure.ir_str(max_qubit, max_cbit); },
                       [&](const QProg& nested) {
                           stack.push_back({&nested, 0});
                       },
                   },
                   op);
    };

    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const QProg& prog = *frame.prog;
        const size_t i = frame.next++;
        if (prog.kind == QWHILE_PROG) {
            if (prog.ops.empty()) {
                stack.pop_back();
            } else if (i == 0) {
                const CBitConditionExpression condition = prog.loop_condition
                                                              ? *prog.loop_condition
                                                              : CBitConditionExpression(std::vector<size_t>{});
                out += "QWHILE " + condition.to_string("c") + "\n";
                stack.push_back({&std::get<QProg>(prog.ops[0]), 0});
            } else {
                out += "QENDWHILE\n";
                stack.pop_back();
            }
        } else if (prog.kind == QIF_PROG) {
            const auto& conditions = prog.branch_exps();
            if (conditions.empty()) {
                stack.pop_back();
            } else if (i < conditions.size()) {
                if (i == 0)
                    out += "QIF " + conditions[0].to_string("c") + "\n";
                else if (conditions[i].is_else)
                    out += "QELSE\n";
                else
                    out += "QELSEIF " + conditions[i].to_string("c") + "\n";
                stack.push_back({&std::get<QProg>(checked_at(prog.ops, i)), 0});
            } else {
                out += "QENDIF\n";
                stack.pop_back();
            }
        } else if (i < prog.ops.size()) {
            write(prog.ops[i], stack);
        } else {
            stack.pop_back();
        }
    }
}

} // namespace

std::string QGate::ir_str(size_t& max_qubit, unsigned precision) const
{
    std::string out;
    append_gate(out, *this, max_qubit, precision);
    return out;
}

std::string QMeasure::ir_str(size_t& max_qubit, size_t& max_cbit) const
{
    max_qubit = std::max(max_qubit, qubit);
    max_cbit = std::max<size_t>(max_cbit, cbit.cbit_index);
    return "MEASURE q[" + std::to_string(qubit) + "],c[" + std::to_string(cbit.cbit_index) + "]\n";
}

std::string QCircuit::ir_str(size_t& max_qubit, unsigned precision) const
{
    std::string out;
    append_circuit(out, *this, max_qubit, precision);
    return out;
}

std::string QCircuit::velmirir(unsigned precision) const
{
    size_t max_qubit = 0;
    const std::string body = ir_str(max_qubit, precision);
    return "QINIT " + std::to_string(register_size_for(max_qubit, "qubit")) + "\nCREG 1\n" + body;
}

std::string QProg::ir_str(size_t& max_qubit, size_t& max_cbit, unsigned precision) const
{
    std::string out;
    append_program(out, *this, max_qubit, max_cbit, precision);
    return out;
}

std::string QProg::velmirir(unsigned precision) const
{
    size_t max_qubit = 0;
    size_t max_cbit = 0;
    const std::string body = ir_str(max_qubit, max_cbit, precision);
    return "QINIT " + std::to_string(register_size_for(max_qubit, "qubit")) + "\nCREG " +
           std::to_string(register_size_for(max_cbit, "classical bit")) + "\n" + body;
}

} // namespace Korvex3
