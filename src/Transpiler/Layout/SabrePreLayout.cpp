#include "Transpiler/Layout/SabrePreLayout.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <climits>

namespace Korvex3 {

std::unordered_map<int, int> SabrePreLayout::run(DAGQCircuit& dag)
{
    QCircuit& circuit = dag.circuit();
    const std::vector<QGate> gates = circuit.gate_operations(true);
    if (gates.empty())
        return {};
    // The pattern has a node per qubit of a two-qubit gate, numbered in ascending qubit
    // order, so its size follows the qubits used rather than the largest number; the
    // searches meet the nodes in the order the qubit numbers would give them.
    const std::vector<size_t> qubits = gate_list_qubits(gates);
    // The mapping names qubits by int: one beyond that range has no place in it.
    int_qubit(qubits.back(), "SabrePreLayout::run");
    const auto node_of = [&qubits](size_t q) { return static_cast<int>(qubit_position(qubits, q)); };
    PatternGraph pattern(qubits.size());
    for (const QGate& gate : gates) {
        const std::vector<size_t> pair = gate.qubits();
        const int a = node_of(pair[0]);
        const int b = node_of(pair[1]);
        pattern[static_cast<size_t>(a)].insert(b);
        pattern[static_cast<size_t>(b)].insert(a);
    }
    if (max_extra_distance < 1)
        return {};

    std::optional<std::unordered_map<int, int>> found = topology.vf2_subgraph_isomorphism(pattern);
    // 64-bit, so doubling past the int range ends the loop instead of overflowing.
    for (long long d = 2; !found && d <= max_extra_distance; d *= 2) {
        DAG widened = add_extra_edges(static_cast<int>(d));
        found = widened.vf2_subgraph_isomorphism(pattern);
        if (found && minimize)
            found = minimize_extra_edges(pattern, *found);
    }
    if (!found)
        return {};
    // Back to qubit numbers, entered in ascending order as the searches enter theirs.
    std::unordered_map<int, int> mapping;
    for (size_t node = 0; node < qubits.size(); ++node) {
        const auto it = found->find(static_cast<int>(node));
        if (it != found->end())
            mapping.emplace(static_cast<int>(qubits[node]), it->second);
    }
    return mapping;
}

DAG SabrePreLayout::add_extra_edges(int d)
{
    const size_t n = topology.nodes.empty() ? 0 : static_cast<size_t>(*topology.nodes.rbegin()) + 1;
    DAG widened;
    widened.adj_mat.assign(n, {});
    for (std::vector<int32_t>& list : widened.adj_mat)
        list.reserve(n);
    const std::vector<std::vector<int>>& distance = topology.dist_mat;
    const size_t rows = std::min(distance.size(), n);
    for (size_t g = 0; g < rows; ++g) {
        for (size_t i = g + 1; i < rows && i < distance[g].size(); ++i) {
            if (distance[g][i] <= d) {
                widened.adj_mat[g].push_back(static_cast<int32_t>(i));
                widened.adj_mat[i].push_back(static_cast<int32_t>(g));
            }
        }
    }
    return widened;
}

std::set<SabrePreLayout::ExtraEdge> SabrePreLayout::get_extra_edges_used(const PatternGraph& pattern,
                                                                        const std::unordered_map<int, int>& mapping)
{
    std::set<ExtraEdge> used;
    const std::vector<std::vector<int>>& distance = topology.dist_mat;
    for (size_t a = 0; a < pattern.size(); ++a) {
        for (int b : pattern[a]) {
            const int pa = mapping.at(static_cast<int>(a));
            const int pb = mapping.at(b);
            const bool inside = pa >= 0 && pb >= 0 && static_cast<size_t>(pa) < distance.size() &&
                                static_cast<size_t>(pb) < distance[static_cast<size_t>(pa)].size();
            if (!inside || distance[static_cast<size_t>(pa)][static_cast<size_t>(pb)] > 1)
                used.emplace(std::min(pa, pb), std::max(pa, pb));
        }
    }
    return used;
}

std::optional<std::unordered_map<int, int>> SabrePreLayout::find_layout(
    const PatternGraph& pattern, const std::vector<std::pair<int, int>>& edges, const std::set<ExtraEdge>& extra_a,
    const std::set<ExtraEdge>& extra_b)
{
    std::vector<std::vector<int>> edge_list;
    edge_list.reserve(edges.size() + extra_a.size() + extra_b.size());
    for (const auto& [u, v] : edges)
        edge_list.push_back({u, v});
    for (const auto& [u, v] : extra_a)
        edge_list.push_back({u, v});
    for (const auto& [u, v] : extra_b)
        edge_list.push_back({u, v});
    DAG graph(edge_list);
    graph.generate_adj_mat();
    return graph.vf2_subgraph_isomorphism(pattern);
}

std::unordered_map<int, int> SabrePreLayout::minimize_extra_edges(const PatternGraph& pattern,
                                                                  const std::unordered_map<int, int>& mapping)
{
    std::vector<std::pair<int, int>> edges;
    for (size_t v = 0; v < topology.adj_mat.size(); ++v) {
        for (int w : topology.adj_mat[v])
            edges.emplace_back(static_cast<int>(v), w);
    }
    std::unordered_map<int, int> result = mapping;
    std::set<ExtraEdge> used = get_extra_edges_used(pattern, mapping);
    std::set<ExtraEdge> kept;
    // Every round takes one edge out of `used` and either keeps it (no embedding
    // without it) or adopts an embedding whose extra edges lie within kept and the
    // rest of used, so `used` strictly shrinks and the loop ends. The result always
    // relies on extra edges of kept and used alone.
    while (!used.empty()) {
        const ExtraEdge edge = *used.begin();
        used.erase(used.begin());
        const auto found = find_layout(pattern, edges, kept, used);
        bool adopted = false;
        if (found) {
            std::set<ExtraEdge> remaining;
            bool within = true;
            for (const ExtraEdge& e : get_extra_edges_used(pattern, *found)) {
                if (kept.count(e) != 0)
                    continue;
                if (used.count(e) == 0) {
                    within = false;
                    break;
                }
                remaining.insert(e);
            }
            if (within) {
                result = *found;
                used = std::move(remaining);
                adopted = true;
            }
        }
        if (!adopted)
            kept.insert(edge);
    }
    return result;
}

} // namespace Korvex3
