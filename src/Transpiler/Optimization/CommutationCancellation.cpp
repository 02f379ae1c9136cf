/*
 * Removes pairs of self-inverse gates that can be brought together by commutation.
 * commutation_cancel splits each qubit wire into blocks of consecutive candidate gates that all
 * commute with one another, as judged by check_commutation from gate matrices, and records the
 * block index of each gate on each wire. Every cancelling gate is then keyed by name, qubits and
 * those block indices, and gates sharing a key cancel in pairs before the DAG is rebuilt.
 */
#include "Transpiler/Optimization/CommutationCancellation.h"

#include "Transpiler/Optimization/OptimizationPass.h"
#include "Transpiler/Optimization/TwoQubitBlock.h"

#include <Eigen/Core>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

namespace Korvex3 {

namespace {

// Throws out_of_range for a negative id, an id beyond node_index or an erased node.
QGate& gate_at(DAGQCircuit& dag, int id)
{
    if (id < 0 || static_cast<size_t>(id) >= dag.node_index.size() ||
        dag.node_index[static_cast<size_t>(id)] == nullptr)
        throw std::out_of_range("OptimizationPass: node id out of range");
    return dag.node_index[static_cast<size_t>(id)]->gate;
}

bool contains(const std::vector<size_t>& list, size_t q)
{
    return std::find(list.begin(), list.end(), q) != list.end();
}

/// Whether `a` and `b` agree in everything `check_commutation` reads of a gate through
/// its qubits and matrix: the kind, the dagger flag, both qubit lists and the
/// parameters, bit for bit. Such gates give one answer against any other gate.
bool same_commutation_record(const QGate& a, const QGate& b)
{
    if (a.gate_type() != b.gate_type() || a.is_dagger() != b.is_dagger() || a.target_qubits() != b.target_qubits() ||
        a.control_qubits() != b.control_qubits())
        return false;
    const std::vector<double> pa = a.parameters();
    const std::vector<double> pb = b.parameters();
    // Bit for bit: 0.0 and -0.0 differ, and a NaN matches its own bits.
    return pa.size() == pb.size() && (pa.empty() || std::memcmp(pa.data(), pb.data(), pa.size() * sizeof(double)) == 0);
}

} // namespace

bool is_candidate(GateType kind)
{
    switch (kind) {
    case GateType::H:
    case GateType::X:
    case GateType::Y:
    case GateType::Z:
    case GateType::GATE_KIND_14:
    case GateType::T:
    case GateType::S:
    case GateType::CNOT:
    case GateType::CZ:
    case GateType::P:
    case GateType::U1:
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
        return true;
    default:
        return false;
    }
}

// Only these kinds are removed in pairs. Rotation and phase kinds can sit in a block and be
// commuted past, but are never cancelled.
bool is_cancelling(GateType kind)
{
    return kind == GateType::H || kind == GateType::X || kind == GateType::Y || kind == GateType::Z ||
           kind == GateType::CNOT || kind == GateType::CZ;
}

std::string block_index_map_key(std::string name, int node, int wire)
{
    return fmt::format("{}{}qubit_wire{}", name, node, wire);
}

// Example: a CNOT on qubits 0 and 3, in block 2 of wire 0 and block 5 of wire 3, gets its name
// followed by "q0q3,2,5". Qubit order is part of the key, and single-qubit gates pass -1 as the
// other block.
std::string cancellation_map_key(QGate& gate, int, int block, int other_block)
{
    std::string key = gate.name();
    for (size_t q : gate.qubits())
        fmt::format_to(std::back_inserter(key), "q{}", q);
    fmt::format_to(std::back_inserter(key), ",{},{}", block, other_block);
    return key;
}

// Compares the two products of the gates' matrices, widening a single-qubit gate to a pair's two
// qubits when needed. Any mix other than 1+1, 2+2 or 1+2 qubits throws.
bool OptimizationPass::check_commutation(DAGQCircuit& dag, int a, int b, int) const
{
    const QGate& ga = gate_at(dag, a);
    const QGate& gb = gate_at(dag, b);
    const std::vector<size_t> qa = ga.qubits();
    const std::vector<size_t> qb = gb.qubits();
    // Gates with no qubits, or on disjoint qubits, are taken to commute.
    if (qa.empty() || qb.empty())
        return true;
    if (std::none_of(qa.begin(), qa.end(), [&](size_t q) { return contains(qb, q); }))
        return true;

    Eigen::MatrixXcd x;
    Eigen::MatrixXcd y;
    if (qa.size() == 1 && qb.size() == 1) {
        const Eigen::MatrixXcd ma = ga.matrix(true);
        const Eigen::MatrixXcd mb = gb.matrix(true);
        x = ma * mb;
        y = mb * ma;
    } else if (qa.size() == 2 && qb.size() == 2) {
        // Two-qubit gates that share only one qubit are reported as not commuting, with no matrix
        // test.
        if (!std::all_of(qa.begin(), qa.end(), [&](size_t q) { return contains(qb, q); }))
            return false;
        const Eigen::MatrixXcd ma = ga.matrix(true);
        const Eigen::MatrixXcd mb = gb.matrix(true);
        x = ma * mb;
        y = mb * ma;
    } else if (qa.size() + qb.size() == 3) {
        const QGate& single = qa.size() == 1 ? ga : gb;
        const QGate& pair = qa.size() == 1 ? gb : ga;
        std::vector<size_t> q = pair.qubits();
        std::sort(q.begin(), q.end());
        const size_t s = single.qubits()[0];
        const Eigen::Matrix2cd ms = single.matrix(true);
        const Eigen::Matrix2cd id = Eigen::Matrix2cd::Identity();
        Eigen::Matrix4cd e;
        // ms becomes the second tensor factor when s is the smaller qubit of the pair, and the
        // first factor when it is the larger.
        if (s == q[0])
            e = tensor(id, ms);
        else if (s == q[1])
            e = tensor(ms, id);
        else
            throw std::runtime_error("unitary_synthesis error");
        const Eigen::MatrixXcd d = pair.matrix(true);
        x = e * d;
        y = d * e;
    } else {
        throw std::runtime_error("OptimizationPass::check_commutation only supports single and double gate");
    }
    if (x.rows() != y.rows() || x.cols() != y.cols())
        throw std::invalid_argument("Matrices A and B must have the same dimensions.");
    // For unitary products, t/n equals 1 exactly when both orders agree. Example: for X and Z, y =
    // −x, so t/n = −1 and distance = 2.
    const std::complex<double> t = (y.conjugate().cwiseProduct(x)).sum();
    const double n = static_cast<double>(x.rows());
    // Phase-sensitive: anticommuting gates (XZ = −ZX) do not commute, and a block
    // that treated them as commuting would cancel the wrong gates.
    const double distance = std::abs(1.0 - t / n);
    return distance < 1e-8;
}

bool OptimizationPass::commutation_cancel(DAGQCircuit& dag) const
{
    const std::vector<std::list<int>> wires = dag.to_qubits_dag();
    // blocks[w] holds the blocks of wire w in wire order, each as a list of node ids.
    std::vector<std::vector<std::vector<int>>> blocks(wires.size());
    std::unordered_map<std::string, int> block_index_map;
    for (size_t w = 0; w < wires.size(); ++w) {
        std::vector<int> current;
        // The first member of each record in the block, in block order: members of
        // one record answer alike, so a long block of repeated gates costs one
        // check per new gate and distinct record, not one per member.
        std::vector<int> distinct;
        const auto close_block = [&] {
            blocks[w].push_back(std::move(current));
            current.clear();
            distinct.clear();
        };
        for (int v : wires[w]) {
            QGate& gate = gate_at(dag, v);
            if (!is_candidate(gate.gate_type())) {
                // A non-candidate gate belongs to no block. Closing may push an empty block, which
                // still advances the block numbering on this wire.
                close_block();
                continue;
            }
            // A gate joins only when it commutes with every member, so any two
            // members can be brought next to each other. The first member that does
            // not commute (or throws) is the first of its record.
            const bool joins = std::all_of(distinct.begin(), distinct.end(),
                                           [&](int member) { return check_commutation(dag, member, v, 0); });
            if (!joins)
                close_block();
            current.push_back(v);
            if (std::none_of(distinct.begin(), distinct.end(),
                             [&](int member) { return same_commutation_record(gate_at(dag, member), gate); }))
                distinct.push_back(v);
            // Taken after any close, so blocks[w].size() is the index of the block that v has just
            // joined.
            block_index_map[block_index_map_key(gate.name(), v, static_cast<int>(w))] = static_cast<int>(
                blocks[w].size());
        }
        if (!current.empty())
            blocks[w].push_back(std::move(current));
    }

    std::unordered_map<std::string, std::vector<int>> cancellation_map;
    std::vector<std::string> key_order;
    for (size_t w = 0; w < blocks.size(); ++w) {
        for (size_t j = 0; j < blocks[w].size(); ++j) {
            for (int v : blocks[w][j]) {
                QGate& gate = gate_at(dag, v);
                const std::vector<size_t> qv = gate.qubits();
                std::string key;
                if (qv.size() == 1) {
                    key = cancellation_map_key(gate, 0, static_cast<int>(j), -1);
                } else if (qv.size() == 2) {
                    // A two-qubit gate is keyed once, from the wire of its first qubit, using the
                    // block index it received on its second qubit's wire.
                    if (qv[0] != w)
                        continue;
                    const int other = block_index_map.at(block_index_map_key(gate.name(), v, static_cast<int>(qv[1])));
                    key = cancellation_map_key(gate, 0, static_cast<int>(j), other);
                } else {
                    throw std::runtime_error("commutation_cancel: only support 1q_gate and 2q_gate");
                }
                if (!is_cancelling(gate.gate_type()))
                    continue;
                std::vector<int>& list = cancellation_map[key];
                // key_order keeps keys in first-seen order, so removals do not depend on the
                // unordered map's iteration.
                if (list.empty())
                    key_order.push_back(key);
                list.push_back(v);
            }
        }
    }

    std::vector<size_t> removal;
    for (const std::string& key : key_order) {
        const std::vector<int>& ids = cancellation_map[key];
        // Example: four gates under one key are all removed; with three, the first stays and the
        // other two go.
        const size_t first = ids.size() % 2 == 0 ? 0 : 1;
        for (size_t k = first; k < ids.size(); ++k)
            removal.push_back(static_cast<size_t>(ids[k]));
    }
    if (removal.empty())
        return false;
    // The return value reports whether the DAG changed.
    dag.remove_vertexs_need_build(removal);
    dag.build();
    return true;
}

} // namespace Korvex3
