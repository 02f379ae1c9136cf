#include "Core/QuantumCircuit/QProg.h"

#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/Overloaded.h"

#include <algorithm>
#include <set>

namespace Korvex3 {

// The default program reserves nothing: a program element is several hundred bytes,
// and most programs (branch bodies, temporaries) hold a handful of elements.
QProg::QProg() : name(NameGenerator::generate("QProg")) {}

QProg::QProg(size_t n) : QProg()
{
    qubit_register = QuantumRegister(static_cast<int>(n));
}

QProg::QProg(const QCircuit& circuit) : QProg()
{
    ops.emplace_back(std::in_place_type<QCircuit>, circuit);
}

QProg::QProg(const QProg&) = default;
QProg::QProg(QProg&&) noexcept = default;
QProg& QProg::operator=(const QProg&) = default;
QProg& QProg::operator=(QProg&&) noexcept = default;
QProg::~QProg() = default;

void QProg::mark_stale()
{
    qubit_register.complete = false;
    cbit_cache.complete = false;
}

QProg& QProg::operator<<(const QGate& gate)
{
    ops.emplace_back(std::in_place_type<QGate>, gate);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const QCircuit& circuit)
{
    ops.emplace_back(std::in_place_type<QCircuit>, circuit);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const Karus& karus)
{
    ops.emplace_back(std::in_place_type<Karus>, karus);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const QMeasure& measure)
{
    ops.emplace_back(std::in_place_type<QMeasure>, measure);
    mark_stale();
    return *this;
}

QProg& QProg::operator<<(const QProg& prog)
{
    const bool control_flow = prog.has_control_flow;
    ops.emplace_back(std::in_place_type<QProg>, prog);
    if (control_flow)
        has_control_flow = true;
    mark_stale();
    return *this;
}

void QProg::reserve(size_t n)
{
    ops.reserve(n);
}

void QProg::clear()
{
    ops.clear();
    qubit_register.qubits.clear();
    qubit_register.size = 0;
    qubit_register.complete = false;
    qubit_register.ops_scanned = 0;
    cbit_cache.cbits.clear();
    cbit_cache.complete = false;
}

void QProg::scan_qubits() const
{
    QuantumRegister& reg = qubit_register;
    if (reg.complete)
        return;

    QuantumRegister::Merger merge(reg);
    for (size_t i = reg.ops_scanned; i < ops.size(); ++i) {
        std::visit([&](const auto& op) { merge.add(op.qubits()); }, ops[i]);
    }
    reg.complete = true;
    reg.ops_scanned = ops.size();
}

void QProg::scan_cbits() const
{
    if (cbit_cache.complete)
        return;
    std::vector<size_t>& cached = cbit_cache.cbits;
    auto add = [&cached](size_t b) {
        if (std::find(cached.begin(), cached.end(), b) == cached.end())
            cached.push_back(b);
    };
    for (const auto& op : ops) {
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            add(m->get_cbit().cbit_index);
        else if (const QProg* p = std::get_if<QProg>(&op))
            for (size_t b : p->cbits())
                add(b);
        else if (op.valueless_by_exception())
            throw std::bad_variant_access();
    }
    cbit_cache.complete = true;
}

std::vector<size_t> QProg::qubits() const
{
    scan_qubits();
    return qubit_register.qubits;
}

size_t QProg::qubits_num() const
{
    scan_qubits();
    return qubit_register.size;
}

std::vector<size_t> QProg::cbits() const
{
    scan_cbits();
    return cbit_cache.cbits;
}

size_t QProg::cbits_num() const
{
    scan_cbits();
    if (cbit_cache.cbits.empty())
        return 0;
    return register_size_for(*std::max_element(cbit_cache.cbits.begin(), cbit_cache.cbits.end()), "classical bit");
}

namespace {

bool is_control_flow_kind(QProgType kind)
{
    return kind == QIF_PROG || kind == QWHILE_PROG;
}

void append_circuit_gates(const QCircuit& circuit, std::vector<QProgOperation>& out)
{
    for (auto& gate : circuit.gate_operations(false))
        out.emplace_back(std::in_place_type<QGate>, std::move(gate));
}

void append_operations(const QProg& prog, std::vector<QProgOperation>& out)
{
    // Plain type tests rather than a visitor: copying the element inside a visitor
    // measured several per cent slower on gate-only programs, which every noisy shot copies.
    for (const auto& op : prog.ops) {
        const QProg* nested = std::get_if<QProg>(&op);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&op))
            append_circuit_gates(*circuit, out);
        else if (nested && !is_control_flow_kind(nested->kind))
            append_operations(*nested, out);
        else if (op.valueless_by_exception())
            throw std::bad_variant_access();
        else // gates, Kraus nodes, measurements and control flow stay whole
            out.push_back(op);
    }
}

void append_flatten(const std::vector<QProgOperation>& ops, std::vector<QProgOperation>& out)
{
    for (const auto& op : ops) {
        const QProg* nested = std::get_if<QProg>(&op);
        if (const QCircuit* circuit = std::get_if<QCircuit>(&op))
            append_circuit_gates(*circuit, out);
        else if (nested && is_control_flow_kind(nested->kind))
            out.emplace_back(std::in_place_type<QProg>, nested->flatten());
        else if (nested)
            append_flatten(nested->ops, out);
        else if (op.valueless_by_exception())
            throw std::bad_variant_access();
        else
            out.push_back(op);
    }
}

void append_gates(const std::vector<QProgOperation>& ops, bool only_two_qubit, std::vector<QGate>& out)
{
    for (const auto& op : ops) {
        std::visit(overloaded{
                       [&](const QGate& gate) {
                           if (!only_two_qubit || gate.qubits_num() == 2)
                               out.push_back(gate);
                       },
                       [&](const QCircuit& circuit) {
                           auto gates = circuit.gate_operations(only_two_qubit);
                           std::move(gates.begin(), gates.end(), std::back_inserter(out));
                       },
                       [&](const QProg& nested) { append_gates(nested.ops, only_two_qubit, out); },
                       // Kraus nodes and measurements hold no gate.
                       [](const auto&) {},
                   },
                   op);
    }
}

void append_measures(const std::vector<QProgOperation>& ops, std::vector<std::pair<size_t, CBit>>& out)
{
    for (const auto& op : ops) {
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            out.emplace_back(m->get_qubit(), m->get_cbit());
        else if (const QProg* p = std::get_if<QProg>(&op))
            append_measures(p->ops, out);
    }
}

} // namespace

std::vector<QProgOperation> QProg::operations() const
{
    if (is_control_flow_kind(kind))
        return ops;
    std::vector<QProgOperation> out;
    out.reserve(ops.size());
    append_operations(*this, out);
    return out;
}

std::vector<QProgOperation> QProg::flatten_operations() const
{
    std::vector<QProgOperation> out;
    out.reserve(ops.size());
    append_flatten(ops, out);
    return out;
}

QProg QProg::flatten() const
{
    if (is_control_flow_kind(kind)) {
        QProg result(*this);
        for (auto& op : result.ops)
            op.emplace<QProg>(std::get<QProg>(op).flatten());
        return result;
    }
    QProg result;
    for (const auto& op : flatten_operations()) {
        std::visit([&result](const auto& element) { result << element; }, op);
    }
    return result;
}

std::vector<QGate> QProg::gate_operations(bool only_two_qubit) const
{
    std::vector<QGate> out;
    append_gates(ops, only_two_qubit, out);
    return out;
}

QCircuit QProg::to_circuit() const
{
    QCircuit circuit;
    for (auto& gate : gate_operations(false))
        circuit << std::move(gate);
    return circuit;
}

std::vector<QProgOperation> QProg::get_measure_nodes() const
{
    std::vector<QProgOperation> out;
    for (const auto& op : ops)
        if (std::holds_alternative<QMeasure>(op))
            out.push_back(op);
    return out;
}

std::vector<std::pair<size_t, CBit>> QProg::get_measure_qubits_cbits() const
{
    std::vector<std::pair<size_t, CBit>> out;
    append_measures(ops, out);
    return out;
}

std::vector<size_t> QProg::measure_qubits() const
{
    std::set<size_t> found;
    for (const auto& op : ops)
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            found.insert(m->get_qubit());
    return {found.begin(), found.end()};
}

std::vector<size_t> QProg::measure_cbits() const
{
    std::set<size_t> found;
    for (const auto& op : ops)
        if (const QMeasure* m = std::get_if<QMeasure>(&op))
            found.insert(m->get_cbit().cbit_index);
    return {found.begin(), found.end()};
}

} // namespace Korvex3
