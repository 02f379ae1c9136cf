// Renaming the qubits of circuits and the qubits and classical bits of programs.
// Every form works on a copy and commits it at the end, so a refused remap leaves the
// object as it was.

#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3 {

namespace {

void check_remap_values(const std::vector<int>& values, const std::string& name)
{
    if (std::any_of(values.begin(), values.end(), [](int v) { return v < 0; }))
        throw std::invalid_argument(name + " contains negative values.");
    std::set<int> seen;
    for (int v : values)
        if (!seen.insert(v).second)
            throw std::invalid_argument(name + " contains duplicate values.");
}

[[noreturn]] void throw_duplicate_bits(size_t value)
{
    throw std::invalid_argument("remap map contains duplicate bits: " + std::to_string(value));
}

void check_remap_map(const std::map<size_t, size_t>& map)
{
    std::set<size_t> values;
    for (const auto& [key, value] : map)
        if (!values.insert(value).second)
            throw_duplicate_bits(value);
}

size_t map_or_keep(const std::map<size_t, size_t>& map, size_t q)
{
    auto it = map.find(q);
    return it == map.end() ? q : it->second;
}

// Two used qubits must not end up as one: a value may not name a used qubit that keeps
// its index.
void check_used_qubits_stay_distinct(const std::map<size_t, size_t>& map, const std::vector<size_t>& used)
{
    std::set<size_t> images;
    std::set<size_t> distinct(used.begin(), used.end());
    for (size_t q : distinct)
        if (!images.insert(map_or_keep(map, q)).second)
            throw_duplicate_bits(map_or_keep(map, q));
}

void reset_register(QuantumRegister& reg)
{
    reg.qubits.clear();
    reg.size = 0;
    reg.complete = false;
    reg.ops_scanned = 0;
}

// Position-form table: index i becomes its new index. The used indices take the given
// values and every other index below `size` keeps its own; only the used ones are
// stored, so a huge index costs no table of its size.
class PositionTable {
public:
    PositionTable(size_t size, const std::vector<size_t>& used_sorted, const std::vector<int>& values)
        : m_size(size), m_used(used_sorted), m_values(values.begin(), values.begin() + used_sorted.size())
    {
        for (size_t q : m_used)
            if (q >= m_size)
                throw_std_out_of_range(StdLibText::Vector);
    }

    /// Indices 0 .. size-1 have an entry.
    size_t size() const { return m_size; }
    /// The new index of `q`, which must be below `size` (else the pinned vector error).
    size_t at(size_t q) const
    {
        if (q >= m_size)
            throw_std_out_of_range(StdLibText::Vector);
        const int* value = given(q);
        return value ? static_cast<size_t>(*value) : q;
    }
    /// The value given for a used index; null for the others.
    const int* given(size_t q) const
    {
        auto it = std::lower_bound(m_used.begin(), m_used.end(), q);
        return it != m_used.end() && *it == q ? &m_values[static_cast<size_t>(it - m_used.begin())] : nullptr;
    }

private:
    size_t m_size;
    std::vector<size_t> m_used;
    std::vector<int> m_values;
};

// Nested circuits are entered from a work list, not by recursion; the map needs no order.
void remap_circuit_by_map(QCircuit& root, const std::map<size_t, size_t>& map)
{
    std::vector<QCircuit*> pending{&root};
    while (!pending.empty()) {
        QCircuit& circuit = *pending.back();
        pending.pop_back();
        for (auto& segment : circuit.control_segments)
            for (auto& c : segment.controls)
                c = map_or_keep(map, c);
        for (auto& op : circuit.ops) {
            std::visit(
                overloaded{
                    [&map](QGate& gate) { map_gate_qubits(gate, [&map](size_t q) { return map_or_keep(map, q); }); },
                    [&pending](QCircuit& nested) { pending.push_back(&nested); },
                },
                op);
        }
        reset_register(circuit.qubit_register);
    }
}

// A nested circuit follows the table through the map of the qubits it uses.
void remap_nested_circuit(QCircuit& nested, const PositionTable& table)
{
    std::map<size_t, size_t> map;
    for (size_t q : nested.qubits()) {
        if (q >= table.size())
            throw std::out_of_range("remap qubits size error.");
        const int* value = table.given(q);
        if (value && *value < 0)
            throw std::invalid_argument("remap_qubits contains negative values.");
        const size_t image = value ? static_cast<size_t>(*value) : q;
        if (image != q)
            map[q] = image;
    }
    remap_circuit_by_map(nested, map);
}

std::vector<size_t> sorted_unique(std::vector<size_t> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

CBitConditionExpression remap_condition(const CBitConditionExpression& condition,
                                        const std::function<size_t(size_t)>& cbit_of)
{
    if (condition.is_else)
        return condition;
    std::vector<size_t> bits = condition.cbits;
    for (auto& b : bits)
        b = cbit_of(b);
    return CBitConditionExpression(bits);
}

// Rewrites every element of a flattened program and its nested programs, conditions
// included, then resets the caches. Nested programs are entered in order from a stack of
// frames, not by recursion, so a refusal is the one the first offending element gives.
void remap_program_elements(QProg& root, const std::function<size_t(size_t)>& qubit_of,
                            const std::function<size_t(size_t)>& cbit_of,
                            const std::function<void(QCircuit&)>& remap_circuit)
{
    std::vector<std::pair<QProg*, size_t>> stack{{&root, 0}};
    while (!stack.empty()) {
        auto& [prog, next] = stack.back();
        if (next < prog->ops.size()) {
            std::visit(overloaded{
                           [&](QGate& gate) { map_gate_qubits(gate, qubit_of); },
                           [&](QCircuit& circuit) { remap_circuit(circuit); },
                           [&](Karus& karus) {
                               std::vector<size_t> qubits = karus.qubits();
                               for (auto& q : qubits)
                                   q = qubit_of(q);
                               karus = Karus(qubits, karus.karus_matrices());
                           },
                           [&](QMeasure& measure) {
                               measure.qubit = qubit_of(measure.qubit);
                               measure.cbit.cbit_index = cbit_of(measure.cbit.cbit_index);
                           },
                           [&](QProg& nested) { stack.emplace_back(&nested, 0); },
                       },
                       prog->ops[next++]);
            continue;
        }

        if (prog->branch_data) {
            for (auto& condition : prog->branch_data->conditions)
                condition = remap_condition(condition, cbit_of);
            if (prog->branch_data->used_condition_hashes) {
                prog->branch_data->used_condition_hashes->clear();
                for (const auto& condition : prog->branch_data->conditions)
                    prog->branch_data->used_condition_hashes->insert(condition.hash);
            }
        }
        if (prog->loop_condition)
            prog->loop_condition = remap_condition(*prog->loop_condition, cbit_of);

        reset_register(prog->qubit_register);
        std::vector<size_t> cached = prog->cbit_cache.cbits;
        for (auto& b : cached)
            b = cbit_of(b);
        prog->cbit_cache.cbits = sorted_unique(std::move(cached));
        prog->cbit_cache.complete = false;
        stack.pop_back();
    }
}

} // namespace

QCircuit& QCircuit::remap(const std::vector<int>& new_qubits)
{
    const std::vector<size_t> used = sorted_unique(qubits());
    if (new_qubits.size() < used.size())
        KORVEX_REPORT_THROW("remap qubits size error.");
    check_remap_values(new_qubits, "remap_qubits");
    if (used.empty())
        return *this;

    const PositionTable table(used.back() + 1, used, new_qubits);
    auto through = [&table](size_t q) { return table.at(q); };

    QCircuit result(*this);
    for (auto& segment : result.control_segments)
        for (auto& c : segment.controls)
            c = through(c);
    for (auto& op : result.ops) {
        std::visit(overloaded{
                       [&through](QGate& gate) { map_gate_qubits(gate, through); },
                       [&table](QCircuit& nested) { remap_nested_circuit(nested, table); },
                   },
                   op);
    }
    reset_register(result.qubit_register);
    *this = std::move(result);
    return *this;
}

QCircuit& QCircuit::remap(std::initializer_list<int> new_qubits)
{
    return remap(std::vector<int>(new_qubits));
}

QCircuit& QCircuit::remap(const std::map<size_t, size_t>& qubit_map)
{
    check_remap_map(qubit_map);
    check_used_qubits_stay_distinct(qubit_map, qubits());
    QCircuit result(*this);
    remap_circuit_by_map(result, qubit_map);
    *this = std::move(result);
    return *this;
}

QProg& QProg::remap(const std::vector<int>& qubit_values, const std::vector<int>& cbit_values)
{
    QProg result = flatten();
    const size_t nq = result.qubits_num();
    const size_t nc = result.cbits_num();
    const std::vector<size_t> used_qubits = sorted_unique(result.qubits());
    const std::vector<size_t> used_cbits = sorted_unique(result.cbits());

    if (qubit_values.size() < used_qubits.size())
        KORVEX_REPORT_THROW("remap qubits size error.");
    if (cbit_values.size() < used_cbits.size())
        KORVEX_REPORT_THROW("remap cbits size error.");
    check_remap_values(qubit_values, "remap_qubits");
    check_remap_values(cbit_values, "remap_cbits");

    const PositionTable qubit_table(nq, used_qubits, qubit_values);
    const PositionTable cbit_table(nc, used_cbits, cbit_values);
    // Every used qubit and measured bit lies inside its table; condition bits that no
    // measurement writes lie beyond it and keep their index.
    auto qubit_of = [&qubit_table](size_t q) { return qubit_table.at(q); };
    auto cbit_of = [&cbit_table](size_t b) { return b < cbit_table.size() ? cbit_table.at(b) : b; };
    remap_program_elements(result, qubit_of, cbit_of,
                           [&qubit_table](QCircuit& c) { remap_nested_circuit(c, qubit_table); });
    *this = std::move(result);
    return *this;
}

QProg& QProg::remap(std::initializer_list<int> qubit_values, std::initializer_list<int> cbit_values)
{
    return remap(std::vector<int>(qubit_values), std::vector<int>(cbit_values));
}

QProg& QProg::remap(std::map<size_t, size_t> qubit_map, std::map<size_t, size_t> cbit_map)
{
    QProg result = flatten();
    check_remap_map(qubit_map);
    check_remap_map(cbit_map);
    check_used_qubits_stay_distinct(qubit_map, result.qubits());
    auto qubit_of = [&qubit_map](size_t q) { return map_or_keep(qubit_map, q); };
    auto cbit_of = [&cbit_map](size_t b) { return map_or_keep(cbit_map, b); };
    remap_program_elements(result, qubit_of, cbit_of,
                           [&qubit_map](QCircuit& c) { remap_circuit_by_map(c, qubit_map); });
    *this = std::move(result);
    return *this;
}

} // namespace Korvex3
