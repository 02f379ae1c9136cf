#pragma once
// Shorthands shared by the transpiler tests: gates, graphs and their id lists.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/DAGQCircuit.h"

#include <string>
#include <vector>

namespace Korvex3::transpiler_testing {

using V = std::vector<size_t>;
using Ids = std::vector<int>;

inline QGate gate(GateType type, std::vector<size_t> qubits, std::vector<double> params = {})
{
    return QGate(type, std::move(qubits), std::move(params));
}

inline QGate controlled_gate(GateType type, std::vector<size_t> targets, std::vector<size_t> controls,
                             std::vector<double> params = {})
{
    return QGate(type, std::move(targets), std::move(controls), std::move(params));
}

/// A graph holding `gates` as nodes 0 .. n-1, linked.
inline DAGQCircuit linked_graph(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    for (const QGate& g : gates)
        dag.add_vertex(g);
    dag.build();
    return dag;
}

/// Ids of a node list.
inline std::vector<size_t> ids_of(const std::list<DAGNode*>& links)
{
    std::vector<size_t> out;
    for (const DAGNode* n : links)
        out.push_back(n->id);
    return out;
}

/// "NAME(q,q,..)" per gate, for comparing gate sequences; measurements as "M(q->c)".
inline std::string gate_text(const QGate& g)
{
    std::string s = g.name() + "(";
    const std::vector<size_t> qs = g.qubits();
    for (size_t k = 0; k < qs.size(); ++k)
        s += (k ? "," : "") + std::to_string(qs[k]);
    s += ")";
    if (g.is_dagger())
        s += "+";
    return s;
}

/// One text per program element: gates as `gate_text`, measurements "M(q->c)",
/// Kraus nodes "K(q,..)", circuits "C", nested programs "P<kind>".
inline std::vector<std::string> program_texts(const QProg& prog)
{
    std::vector<std::string> out;
    for (const QProgOperation& op : prog.ops) {
        if (const auto* g = std::get_if<QGate>(&op)) {
            out.push_back(gate_text(*g));
        } else if (const auto* m = std::get_if<QMeasure>(&op)) {
            out.push_back("M(" + std::to_string(m->get_qubit()) + "->" + std::to_string(m->get_cbit().cbit_index) +
                          ")");
        } else if (const auto* k = std::get_if<Karus>(&op)) {
            std::string s = "K(";
            const std::vector<size_t> qs = k->qubits();
            for (size_t i = 0; i < qs.size(); ++i)
                s += (i ? "," : "") + std::to_string(qs[i]);
            out.push_back(s + ")");
        } else if (std::holds_alternative<QCircuit>(op)) {
            out.push_back("C");
        } else {
            out.push_back("P" + std::to_string(static_cast<int>(std::get<QProg>(op).kind)));
        }
    }
    return out;
}

} // namespace Korvex3::transpiler_testing
