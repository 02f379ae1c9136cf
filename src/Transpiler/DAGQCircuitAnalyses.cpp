#include "Transpiler/DAGQCircuitAnalyses.h"

#include "Transpiler/DAGQCircuit.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <list>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace Korvex3 {

namespace {

/// Kahn's levels of the linked graph, as node pointers.
std::vector<std::vector<const DAGNode*>> kahn_levels(const std::list<DAGNode>& node_list)
{
    std::unordered_map<const DAGNode*, size_t> remaining;
    remaining.reserve(node_list.size());
    std::vector<const DAGNode*> current;
    for (const DAGNode& node : node_list) {
        remaining[&node] = node.pre_nodes.size();
        if (node.pre_nodes.empty())
            current.push_back(&node);
    }
    std::vector<std::vector<const DAGNode*>> levels;
    while (!current.empty()) {
        std::vector<const DAGNode*> next;
        for (const DAGNode* node : current) {
            for (const DAGNode* post : node->post_nodes) {
                auto it = remaining.find(post);
                if (it != remaining.end() && it->second > 0 && --it->second == 0)
                    next.push_back(post);
            }
        }
        levels.push_back(std::move(current));
        current = std::move(next);
    }
    return levels;
}

} // namespace

size_t DAGQCircuit::get_depth() const
{
    return kahn_levels(node_list).size();
}

std::vector<std::vector<int>> DAGQCircuit::layers() const
{
    std::vector<std::vector<int>> out;
    for (const auto& level : kahn_levels(node_list)) {
        std::vector<int> ids;
        ids.reserve(level.size());
        for (const DAGNode* node : level)
            ids.push_back(static_cast<int>(node->id));
        out.push_back(std::move(ids));
    }
    return out;
}

std::vector<std::list<int>> DAGQCircuit::to_qubits_dag() const
{
    std::vector<std::list<int>> out;
    for (const DAGNode& node : node_list) {
        for (size_t q : node.gate.qubits()) {
            if (q >= out.size())
                out.resize(q + 1);
            out[q].push_back(static_cast<int>(node.id));
        }
    }
    return out;
}

namespace {

std::vector<std::vector<int>> runs_of(const std::list<DAGNode>& node_list, size_t id_count,
                                      const std::function<bool(const QGate&)>& member)
{
    std::vector<char> taken(id_count, 0);
    std::vector<std::vector<int>> runs;
    for (const DAGNode& start : node_list) {
        if (!member(start.gate))
            continue;
        std::vector<int> run;
        const DAGNode* current = &start;
        // Past a node taken by an earlier run the chain is that run's, so the walk
        // stops there; this also ends the walk on links that form a cycle.
        while (!taken[current->id]) {
            run.push_back(static_cast<int>(current->id));
            taken[current->id] = 1;
            if (current->post_nodes.size() != 1)
                break;
            current = current->post_nodes.front();
            if (!member(current->gate))
                break;
        }
        if (!run.empty())
            runs.push_back(std::move(run));
    }
    return runs;
}

} // namespace

std::vector<std::vector<int>> DAGQCircuit::collect_runs(std::set<GateType> kinds)
{
    return runs_of(node_list, node_index.size(),
                   [&kinds](const QGate& gate) { return kinds.count(gate.gate_type()) != 0; });
}

std::vector<std::vector<int>> DAGQCircuit::collect_runs(bool single_qubit)
{
    return runs_of(node_list, node_index.size(),
                   [single_qubit](const QGate& gate) { return (gate.qubits_num() == 1) == single_qubit; });
}

std::vector<Block2q> DAGQCircuit::collect_2q_blocks()
{
    std::vector<char> done(node_index.size(), 0);
    std::vector<Block2q> blocks;
    blocks.reserve(node_index.size());
    for (DAGNode& seed : node_list) {
        const GateType kind = seed.gate.gate_type();
        if (kind > CONTROLLED_U3) {
            done[seed.id] = 1;
            continue;
        }
        if (done[seed.id] || seed.gate.qubits_num() != 2)
            continue;

        Block2q block;
        block.qubits = seed.gate.qubits();
        block.node_ids.reserve(32);
        std::unordered_set<size_t> in_block;
        auto take = [&](const DAGNode* node) {
            if (done[node->id])
                return;
            block.node_ids.push_back(node->id);
            in_block.insert(node->id);
            done[node->id] = 1;
        };

        // Backward: the one-qubit gates leading into the seed on its qubits.
        std::deque<const DAGNode*> queue{&seed};
        while (!queue.empty()) {
            const DAGNode* x = queue.front();
            queue.pop_front();
            take(x);
            for (const DAGNode* pre : x->pre_nodes) {
                if (pre->gate.gate_type() > CONTROLLED_U3)
                    done[pre->id] = 1;
                else if (!done[pre->id] && pre->gate.qubits_num() == 1)
                    queue.push_back(pre);
            }
        }
        std::reverse(block.node_ids.begin(), block.node_ids.end());

        // Forward: later gates on the pair, a two-qubit one only once all its
        // predecessors are in the block.
        queue.push_back(&seed);
        while (!queue.empty()) {
            const DAGNode* x = queue.front();
            queue.pop_front();
            take(x);
            for (const DAGNode* post : x->post_nodes) {
                const size_t count = post->gate.qubits_num();
                if (post->gate.gate_type() > CONTROLLED_U3) {
                    done[post->id] = 1;
                } else if (count == 1) {
                    queue.push_back(post);
                } else if (count == 2) {
                    if (x->post_nodes.size() != 1)
                        continue;
                    bool on_pair = true;
                    for (size_t q : post->gate.qubits())
                        on_pair = on_pair && std::find(block.qubits.begin(), block.qubits.end(), q) != block.qubits.end();
                    bool preds_in = true;
                    for (const DAGNode* pre : post->pre_nodes)
                        preds_in = preds_in && in_block.count(pre->id) != 0;
                    if (on_pair && preds_in)
                        queue.push_back(post);
                } else {
                    throw std::runtime_error("collect_2q_blocks not support more then 2q gate.");
                }
            }
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void longest_path_dfs(DAGQCircuit& dag, int id, std::vector<int>& marks, std::vector<int>& path,
                      std::vector<int>& best)
{
    // The walk of the recursive definition, its frames on the heap: a walk is as long as
    // the longest chain of gates, which no stack would hold for a long circuit.
    struct Frame {
        std::vector<size_t> preds;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    const auto enter = [&](int node) {
        std::vector<size_t> preds = dag.in_neighbors(static_cast<size_t>(node));
        if (preds.empty()) {
            marks[static_cast<size_t>(node)] = 1;
            path.push_back(node);
            if (&path != &best && best.size() < path.size())
                best = path;
            path.pop_back();
            return;
        }
        path.push_back(node);
        frames.push_back({std::move(preds), 0});
    };
    enter(id);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next == top.preds.size()) {
            path.pop_back();
            frames.pop_back();
            continue;
        }
        enter(static_cast<int>(top.preds[top.next++]));
    }
}

std::vector<int> DAGQCircuit::longest_path()
{
    // The answer of the exhaustive walk (`longest_path_dfs` from every start id in
    // ascending order, a complete walk kept only when strictly longer), without listing
    // the walks: it is the walk of the smallest start whose longest backward walk is
    // longest overall, and from each node it goes to the first predecessor (in link
    // order) whose own longest backward walk is longest. A node on Kahn's level k has a
    // longest backward walk of k + 1 nodes, so the levels give every length at once.
    // Nodes on the longest backward walk from each id, 0 for none: a node on or behind
    // a cycle never gets a level.
    std::vector<size_t> length(node_index.size(), 0);
    const std::vector<std::vector<const DAGNode*>> levels = kahn_levels(node_list);
    for (size_t k = 0; k < levels.size(); ++k) {
        for (const DAGNode* node : levels[k])
            length[node->id] = k + 1;
    }
    const size_t starts = std::min(node_list.size(), node_index.size());
    size_t best_start = 0;
    size_t best_length = 0;
    for (size_t start = 0; start < starts; ++start) {
        // Ids are positions only in the dense state; a hole has no node to start from.
        if (node_index[start] == nullptr)
            continue;
        if (length[start] == 0)
            // The exhaustive walk from here would go round for ever.
            throw std::runtime_error("DAGQCircuit::longest_path: the links form a cycle.");
        if (length[start] > best_length) {
            best_length = length[start];
            best_start = start;
        }
    }

    std::vector<int> best;
    if (best_length == 0)
        return best;
    best.reserve(best_length);
    size_t current = best_start;
    best.push_back(static_cast<int>(current));
    while (length[current] > 1) {
        for (const DAGNode* pre : node_index[current]->pre_nodes) {
            if (length[pre->id] + 1 == length[current]) {
                current = pre->id;
                break;
            }
        }
        best.push_back(static_cast<int>(current));
    }
    std::reverse(best.begin(), best.end());
    return best;
}

} // namespace Korvex3
