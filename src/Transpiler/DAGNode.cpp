#include "Transpiler/DAGNode.h"

#include <algorithm>

namespace Korvex3 {

namespace {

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
    for (DAGNode* pre : pre_nodes)
        pre->post_nodes.remove(this);
    for (DAGNode* post : post_nodes)
        post->pre_nodes.remove(this);
}

} // namespace Korvex3
