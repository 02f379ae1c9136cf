/*
 * Nodes of a gate dependency graph: each holds a gate, its id and lists of predecessor and
 * successor pointers, with helpers that unlink a node from its neighbours, and a reader for the
 * classical bit a measurement pseudo-gate carries in its first parameter.
 */
#include "Transpiler/DAGNode.h"

#include <algorithm>
#include <vector>

namespace Korvex3 {

namespace {

// Only the first link with that id goes, and only on this side; the linked node keeps its link
// back.
void erase_first_with_id(std::list<DAGNode*>& links, size_t id)
{
    auto it = std::find_if(links.begin(), links.end(), [id](const DAGNode* n) { return n->id == id; });
    if (it != links.end())
        links.erase(it);
}

} // namespace

DAGNode::DAGNode(const QGate& gate, size_t id) : id(id), gate(gate) {}

void DAGNode::remove_pre_node(size_t id)
{
    erase_first_with_id(pre_nodes, id);
}

void DAGNode::remove_post_node(size_t id)
{
    erase_first_with_id(post_nodes, id);
}

void DAGNode::remove_edges()
{
    // The neighbours drop every link to this node, but its own lists stay as they were.
    for (DAGNode* pre : pre_nodes)
        pre->post_nodes.remove(this);
    for (DAGNode* post : post_nodes)
        post->pre_nodes.remove(this);
}

std::optional<size_t> pseudo_gate_cbit(const QGate& gate)
{
    const std::vector<double> params = gate.parameters();
    // Truncation of anything outside [0, 2^64) would be undefined.
    if (params.empty() || !(params[0] >= 0.0) || !(params[0] < 18446744073709551616.0) || gate.target_qubits().empty())
        return std::nullopt;
    return static_cast<size_t>(params[0]);
}

} // namespace Korvex3
