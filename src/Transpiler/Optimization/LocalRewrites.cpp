// The local rewrites of OptimizationPass (declared in OptimizationPass.h):
// CX and H cancellation, rotation merging, one-qubit run folding and the
// replacement of ORACLE gates.

#include "Transpiler/Decomposition/TwoQubitBasisDecomposer.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/Optimization/OptimizationPass.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

namespace Korvex3 {

namespace {

const QGate& node_gate(DAGQCircuit& dag, int id)
{
    return dag.node_index.at(static_cast<size_t>(id))->gate;
}

/// Splits a run into maximal stretches of gates that may be combined: the same
/// full qubit list (controls included) and, when `same_dagger`, the same dagger flag.
std::vector<std::vector<int>> groups_of(DAGQCircuit& dag, const std::vector<int>& run, bool same_dagger)
{
    std::vector<std::vector<int>> groups;
    for (size_t k = 0; k < run.size(); ++k) {
        const QGate& g = node_gate(dag, run[k]);
        bool joins = false;
        if (k > 0) {
            const QGate& prev = node_gate(dag, run[k - 1]);
            joins = prev.qubits() == g.qubits() && (!same_dagger || prev.is_dagger() == g.is_dagger());
        }
        if (!joins)
            groups.emplace_back();
        groups.back().push_back(run[k]);
    }
    return groups;
}

/// Removes the self-inverse gates of `kind` that meet in pairs along its runs.
void cancel_pairs(DAGQCircuit& dag, GateType kind)
{
    std::vector<size_t> marked;
    for (const std::vector<int>& run : dag.collect_runs(std::set<GateType>{kind})) {
        // Self-inverse kinds, controlled or not: the dagger flag changes nothing.
        for (const std::vector<int>& group : groups_of(dag, run, false)) {
            const size_t first = group.size() % 2 == 0 ? 0 : 1;
            marked.insert(marked.end(), group.begin() + static_cast<std::ptrdiff_t>(first), group.end());
        }
    }
    std::sort(marked.begin(), marked.end());
    dag.remove_vertices(marked);
}

/// Adds the angles of each group into its first gate and removes the rest.
void merge_angles(DAGQCircuit& dag, GateType kind)
{
    std::vector<size_t> marked;
    for (const std::vector<int>& run : dag.collect_runs(std::set<GateType>{kind})) {
        // A plain sum of angles is the product only under one dagger flag.
        for (const std::vector<int>& group : groups_of(dag, run, true)) {
            if (group.size() < 2)
                continue;
            QGate& first = dag.node_index.at(static_cast<size_t>(group[0]))->gate;
            for (size_t k = 1; k < group.size(); ++k) {
                const double sum = first.parameters().at(0) + node_gate(dag, group[k]).parameters().at(0);
                first.set_parameters({sum});
                marked.push_back(static_cast<size_t>(group[k]));
            }
        }
    }
    dag.circuit_stale = true;
    std::sort(marked.begin(), marked.end());
    dag.remove_vertices(marked);
}

/// Folds one-qubit runs; `identity_test` drops runs that are a phase times the identity.
std::vector<QGate> fold_runs(const std::vector<QGate>& gates, size_t max_qubit, bool identity_test)
{
    std::vector<Eigen::Matrix2cd> accumulator(max_qubit + 1, Eigen::Matrix2cd::Identity());
    std::vector<bool> touched(max_qubit + 1, false);
    std::vector<QGate> out;
    out.reserve(gates.size());
    auto flush = [&](size_t q) {
        const Eigen::Matrix2cd& m = accumulator[q];
        if (!identity_test || !(std::abs(1.0 - std::abs(m(0, 0) + m(1, 1)) / 2.0) < 1e-12))
            out.push_back(U4_from_matrix(q, m));
        accumulator[q] = Eigen::Matrix2cd::Identity();
        touched[q] = false;
    };
    for (const QGate& gate : gates) {
        const std::vector<size_t> qubits = gate.qubits();
        for (size_t q : qubits)
            if (q > max_qubit)
                throw std::out_of_range("OptimizationPass::merge_q1_gate: qubit beyond the largest qubit index");
        if (qubits.size() == 1 && gate.gate_type() != GateType::Measure) {
            const Eigen::Matrix2cd m = gate.matrix(true);
            accumulator[qubits[0]] = m * accumulator[qubits[0]];
            touched[qubits[0]] = true;
            continue;
        }
        for (size_t q : qubits)
            if (touched[q])
                flush(q);
        out.push_back(gate);
    }
    for (size_t q = 0; q <= max_qubit; ++q)
        if (touched[q])
            flush(q);
    return out;
}

/// Clears the graph and appends `gates` as nodes without links; the measurement
/// pseudo-gates list survives the clear.
void refill(DAGQCircuit& dag, const std::vector<QGate>& gates)
{
    std::vector<QGate> measures = std::move(dag.measure_gates);
    dag.clear();
    dag.measure_gates = std::move(measures);
    for (const QGate& g : gates)
        dag.add_vertex(g);
}

} // namespace

void OptimizationPass::remove_cx(DAGQCircuit& dag) const
{
    cancel_pairs(dag, GateType::CNOT);
}

void OptimizationPass::remove_h(DAGQCircuit& dag) const
{
    cancel_pairs(dag, GateType::H);
}

void OptimizationPass::merge_rx(DAGQCircuit& dag) const
{
    merge_angles(dag, GateType::RX);
}

void OptimizationPass::merge_ry(DAGQCircuit& dag) const
{
    merge_angles(dag, GateType::RY);
}

void OptimizationPass::merge_rz(DAGQCircuit& dag) const
{
    merge_angles(dag, GateType::RZ);
}

void OptimizationPass::merge_q1_gate(DAGQCircuit& dag) const
{
    const std::vector<QGate> gates = dag.gate_list();
    if (gates.empty())
        return;
    size_t max_qubit = 0;
    for (const QGate& g : gates)
        for (size_t q : g.qubits())
            max_qubit = std::max(max_qubit, q);
    const std::vector<QGate> folded = fold_runs(gates, max_qubit, true);
    refill(dag, folded);
}

std::vector<QGate> OptimizationPass::merge_q1_gate(std::vector<QGate>& gates, size_t max_qubit) const
{
    return fold_runs(gates, max_qubit, false);
}

void OptimizationPass::decompose_oracle(DAGQCircuit& dag) const
{
    const std::vector<QGate> gates = dag.gate_list();
    if (gates.empty())
        return;
    const TwoQubitBasisDecomposer& decomposer = TwoQubitBasisDecomposer::getInstance();
    std::vector<QGate> out;
    out.reserve(gates.size());
    for (const QGate& g : gates) {
        if (g.gate_type() != GateType::ORACLE) {
            out.push_back(g);
            continue;
        }
        // The full matrix over the ascending qubits carries the dagger and any controls.
        std::vector<size_t> qubits = g.qubits();
        std::sort(qubits.begin(), qubits.end());
        const std::vector<QGate> s = decomposer.decompose(g.matrix(true), qubits).gate_operations(false);
        out.insert(out.end(), s.begin(), s.end());
    }
    refill(dag, out);
}

} // namespace Korvex3
