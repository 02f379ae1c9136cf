#include "Variational/ParamExpression.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace Korvex3 {
namespace VQCParamSystem {

/// Nodes are immutable once made, so any number of expressions (and threads)
/// may share them. `value` is the constant of SCALE, OFFSET and CONSTANT nodes
/// and the cached value of ADD, MULTIPLY and PLACEHOLDER nodes. ADD and
/// MULTIPLY have both children, SCALE and OFFSET the left one only.
struct ParamExpression::Node {
    ParamExpressionType type = CONSTANT;
    double value = 0.0;
    size_t idx = 0;
    NodePtr left;
    NodePtr right;
    /// Longest path to a leaf, counting this node.
    size_t height = 1;

    Node(ParamExpressionType type_, double value_, size_t idx_, NodePtr left_, NodePtr right_)
        : type(type_), value(value_), idx(idx_), left(std::move(left_)), right(std::move(right_))
    {
        height = 1 + std::max(left ? left->height : 0, right ? right->height : 0);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    /// The placeholders of the tree below, gathered on first use.
    const std::set<size_t>& variables() const;

private:
    mutable std::once_flag m_variables_once;
    mutable std::set<size_t> m_variables;
};

namespace {

using Node = ParamExpression::Node;
using NodePtr = std::shared_ptr<const Node>;

/// Trees at least this tall are released without recursion.
constexpr size_t kDeepRelease = 256;

NodePtr make_node(ParamExpressionType type, double value, size_t idx = 0, NodePtr left = {}, NodePtr right = {})
{
    // Made non-const, so the release of a long chain may take over its children.
    return std::make_shared<Node>(type, value, idx, std::move(left), std::move(right));
}

bool same_bits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/// The value of `node` from the caches: constants of SCALE and OFFSET applied
/// to their child's, read down the chain without recursion.
double cached_value(const Node* node)
{
    std::vector<const Node*> chain;
    while (node->type == SCALE || node->type == OFFSET) {
        chain.push_back(node);
        node = node->left.get();
    }
    double v = node->value;
    for (size_t k = chain.size(); k-- > 0;)
        v = chain[k]->type == SCALE ? chain[k]->value * v : chain[k]->value + v;
    return v;
}

constexpr size_t kNoOperand = SIZE_MAX;
/// What a rebuild hands for the operand a unary node lacks; made as the library loads.
const std::pair<NodePtr, double> kNoOperandValue{};

bool is_binary(const Node& n)
{
    return n.type == ADD || n.type == MULTIPLY;
}

bool is_unary(const Node& n)
{
    return n.type == SCALE || n.type == OFFSET;
}

/// Positions of the shared nodes listed so far: a short list searched in
/// turn while there are few, a hash map beyond.
class NodePositions {
public:
    size_t find(const Node* node) const
    {
        if (m_map.empty()) {
            for (const auto& [known, position] : m_small)
                if (known == node)
                    return position;
            return kNoOperand;
        }
        const auto it = m_map.find(node);
        return it == m_map.end() ? kNoOperand : it->second;
    }
    void add(const Node* node, size_t position)
    {
        if (m_map.empty() && m_small.size() < kSmall) {
            m_small.emplace_back(node, position);
            return;
        }
        if (m_map.empty())
            m_map.insert(m_small.begin(), m_small.end());
        m_map.emplace(node, position);
    }

private:
    static constexpr size_t kSmall = 16;
    std::vector<std::pair<const Node*, size_t>> m_small;
    std::unordered_map<const Node*, size_t> m_map;
};

/// The distinct nodes of a tree, each once and after its operands (the left
/// subtree's first), with the positions of its operands. A subexpression
/// shared by many nodes is listed once, so every walk over this list costs
/// time linear in the distinct nodes, where a walk down every path of the
/// tree costs time linear in its leaves written out (2^n for n squarings).
struct NodeGraph {
    std::vector<const Node*> nodes;
    /// The link that holds each node (the root's own for the root), so a
    /// rebuild can hand back the node itself; empty when not asked for.
    std::vector<const NodePtr*> links;
    std::vector<std::array<size_t, 2>> operands;

    NodeGraph(const Node* root, const NodePtr* root_link)
    {
        // Only a node held by more than one link can be met twice; a node
        // with one owner is met once, through its one user.
        NodePositions shared;
        struct Frame {
            const Node* node;
            const NodePtr* link;
            int stage;
            std::array<size_t, 2> ops;
        };
        // Only the path from the root is on the stack: a node's operands are
        // finished before its next operand is entered.
        std::vector<Frame> stack{{root, root_link, 0, {kNoOperand, kNoOperand}}};
        while (!stack.empty()) {
            Frame& top = stack.back();
            const Node& n = *top.node;
            const bool maybe_shared = top.link && top.link->use_count() > 1;
            size_t position = top.stage == 0 && maybe_shared ? shared.find(top.node) : kNoOperand;
            if (position == kNoOperand) {
                const int arity = is_binary(n) ? 2 : is_unary(n) ? 1 : 0;
                if (top.stage < arity) {
                    const NodePtr& next = top.stage == 0 ? n.left : n.right;
                    ++top.stage;
                    stack.push_back({next.get(), &next, 0, {kNoOperand, kNoOperand}});
                    continue;
                }
                position = nodes.size();
                if (maybe_shared)
                    shared.add(top.node, position);
                nodes.push_back(top.node);
                if (root_link)
                    links.push_back(top.link);
                operands.push_back(top.ops);
            }
            stack.pop_back();
            if (!stack.empty())
                stack.back().ops[stack.back().stage - 1] = position;
        }
    }
    size_t size() const { return nodes.size(); }
};

/// Rebuild of a tree over its distinct nodes: `leaf` gives the replacement
/// and value of a PLACEHOLDER or CONSTANT node, inner nodes are combined by
/// `inner` from their operands' results. Each node is rebuilt once, so a
/// shared subexpression stays shared in the result; a node whose operands
/// come back unchanged may come back itself.
template <class Leaf, class Inner>
std::pair<NodePtr, double> rebuild(const NodePtr& root, Leaf&& leaf, Inner&& inner)
{
    if (!is_binary(*root) && !is_unary(*root))
        return leaf(root);
    const NodeGraph graph(root.get(), &root);
    std::vector<std::pair<NodePtr, double>> results;
    results.reserve(graph.size());
    for (size_t k = 0; k < graph.size(); ++k) {
        const NodePtr& ptr = *graph.links[k];
        const auto [l, r] = graph.operands[k];
        if (l == kNoOperand)
            results.push_back(leaf(ptr));
        else
            results.push_back(inner(ptr, results[l], r == kNoOperand ? kNoOperandValue : results[r]));
    }
    return std::move(results.back());
}

/// Inner-node step of a rebuild that only re-links children and recomputes
/// values: the node itself comes back when nothing about it changed.
std::pair<NodePtr, double> relink(const NodePtr& ptr, const std::pair<NodePtr, double>& l,
                                  const std::pair<NodePtr, double>& r)
{
    const Node& n = *ptr;
    double v = 0.0;
    switch (n.type) {
    case ADD: v = l.second + r.second; break;
    case MULTIPLY: v = l.second * r.second; break;
    case SCALE: v = l.second * n.value; break;
    default: v = l.second + n.value; break; // OFFSET
    }
    // SCALE and OFFSET keep their constant; the others cache the new value.
    const double stored = (n.type == ADD || n.type == MULTIPLY) ? v : n.value;
    if (l.first == n.left && r.first == n.right && same_bits(stored, n.value))
        return {ptr, v};
    return {make_node(n.type, stored, 0, l.first, r.first), v};
}

} // namespace

namespace {

/// Releases the nodes below `top` that only `top` keeps alive, without recursion
/// and without allocating: a solely owned left operand is rotated up, so what is
/// still to be released always hangs below `top`, and a node with no solely owned
/// left operand is freed once its right operand has taken its place. A node shared
/// elsewhere is left whole for its other owners.
void release_owned(NodePtr top) noexcept
{
    while (top && top.use_count() == 1) {
        // Sole owner: whoever held it before is done with it.
        std::atomic_thread_fence(std::memory_order_acquire);
        Node& n = const_cast<Node&>(*top);
        if (n.left && n.left.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            NodePtr up = std::move(n.left);
            Node& u = const_cast<Node&>(*up);
            n.left = std::move(u.right);
            u.right = std::move(top);
            top = std::move(up);
            continue;
        }
        NodePtr next = std::move(n.right);
        n.left.reset();
        // The node goes with nothing below it left.
        top = std::move(next);
    }
}

} // namespace

ParamExpression::Node::~Node()
{
    // A long chain would otherwise be released by a recursion as deep as the
    // chain. A destructor must not allocate either: running out of memory here
    // would end the process.
    if (height < kDeepRelease || (!left && !right))
        return;
    release_owned(std::move(left));
    release_owned(std::move(right));
}

const std::set<size_t>& ParamExpression::Node::variables() const
{
    std::call_once(m_variables_once, [this] {
        const NodeGraph graph(this, nullptr);
        for (const Node* n : graph.nodes)
            if (n->type == PLACEHOLDER)
                m_variables.insert(n->idx);
    });
    return m_variables;
}

ParamExpression::ParamExpression(double c) : m_root(make_node(CONSTANT, c)) {}

ParamExpression::ParamExpression(const ParamPlaceholder& placeholder)
    : m_root(make_node(PLACEHOLDER, 0.0, placeholder.idx)), m_parameter(placeholder.parameter)
{
}

bool ParamExpression::is_constant() const
{
    return m_root && m_root->type == CONSTANT;
}

bool ParamExpression::is_variable() const
{
    return m_root && m_root->type == PLACEHOLDER;
}

namespace {

// Made as the library loads, so no fork finds it half made.
const std::set<size_t> g_no_variables;

} // namespace

const std::set<size_t>& ParamExpression::variables() const
{
    return m_root ? m_root->variables() : g_no_variables;
}

size_t ParamExpression::placeholder_idx() const
{
    if (variables().size() != 1)
        throw std::runtime_error(
            "ParamExpression::first_placeholder_idx : The ParamExpression object has no placeholder.");
    if (!is_variable())
        throw std::runtime_error(
            "ParamExpression::first_placeholder_idx : The ParamExpression object is not a variable");
    return *variables().begin();
}

void check_written_nodes(const char* operation, size_t nodes)
{
    if (nodes <= kMaxWrittenNodes)
        return;
    const std::string count = saturated_count_text(nodes);
    throw std::length_error(fmt::format("{}: writing {} nodes, one for each path from an expression's root, is more "
                                        "than the {} a written form may hold",
                                        operation, count, kMaxWrittenNodes));
}

size_t ParamExpression::written_nodes() const
{
    if (!m_root)
        return 0;
    // A node writes itself and, once for each use, what its operands write.
    const NodeGraph graph(m_root.get(), nullptr);
    std::vector<size_t> written(graph.size());
    for (size_t k = 0; k < graph.size(); ++k) {
        size_t sum = 1;
        for (const size_t operand : graph.operands[k]) {
            if (operand != kNoOperand)
                sum = saturating_sum(sum, written[operand]);
        }
        written[k] = sum;
    }
    return written.back();
}

std::vector<ParamExpression::ParamExpression_> ParamExpression::exps() const
{
    std::vector<ParamExpression_> out;
    if (!m_root)
        return out;
    check_written_nodes("ParamExpression::exps", written_nodes());
    // Post-order, a shared operand written out once per use, as the flat form always was.
    struct Frame {
        const Node* node;
        int stage;
    };
    std::vector<Frame> stack{{m_root.get(), 0}};
    std::vector<size_t> positions;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Node& n = *f.node;
        const size_t children = (n.type == ADD || n.type == MULTIPLY) ? 2 : (n.type == SCALE || n.type == OFFSET);
        if (static_cast<size_t>(f.stage) < children) {
            const Node* next = f.stage == 0 ? n.left.get() : n.right.get();
            ++f.stage;
            stack.push_back({next, 0});
            continue;
        }
        std::vector<size_t> operands;
        if (n.type == PLACEHOLDER)
            operands.push_back(n.idx);
        for (size_t k = 0; k < children; ++k)
            operands.push_back(positions[positions.size() - children + k]);
        positions.resize(positions.size() - children);
        positions.push_back(out.size());
        out.emplace_back(n.type, n.value, std::move(operands));
        stack.pop_back();
    }
    return out;
}

double ParamExpression::calculate_expression_val()
{
    if (!m_root)
        return 0.0;
    const Parameter* parameter = m_parameter.get();
    auto leaf = [parameter](const NodePtr& ptr) -> std::pair<NodePtr, double> {
        const Node& n = *ptr;
        if (n.type != PLACEHOLDER)
            return {ptr, n.value};
        const double v = parameter ? parameter->val_at(n.idx) : 0.0;
        if (same_bits(v, n.value))
            return {ptr, v};
        return {make_node(PLACEHOLDER, v, n.idx), v};
    };
    // The new tree replaces the old one only once every value was read.
    auto [root, value] = rebuild(m_root, leaf, relink);
    m_root = std::move(root);
    return value;
}

double ParamExpression::get_expression_val() const
{
    return m_root ? cached_value(m_root.get()) : 0.0;
}

void ParamExpression::calculate_gradient_val(double g)
{
    if (!m_root)
        return;
    if (m_root->type == PLACEHOLDER) {
        if (m_parameter)
            m_parameter->collect_gradient(m_root->idx, g);
        return;
    }
    // Reverse mode over the distinct nodes: each node's derivative is the sum
    // of what its users pass down, complete once every user (listed after it)
    // has passed its share; a shared subexpression is visited once.
    const NodeGraph graph(m_root.get(), nullptr);
    const size_t count = graph.size();
    struct Slot {
        double value = 0.0;      ///< the cached value, as `cached_value` reads it
        double derivative = 0.0; ///< what the users passed down so far
        bool reached = false;
    };
    std::vector<Slot> slots(count);
    for (size_t k = 0; k < count; ++k) {
        const Node& n = *graph.nodes[k];
        const size_t child = graph.operands[k][0];
        slots[k].value = n.type == SCALE    ? n.value * slots[child].value
                         : n.type == OFFSET ? n.value + slots[child].value
                                            : n.value;
    }
    auto pass = [&slots](size_t to, double d) {
        Slot& slot = slots[to];
        slot.derivative = slot.reached ? slot.derivative + d : d;
        slot.reached = true;
    };
    pass(count - 1, g);
    for (size_t k = count; k-- > 0;) {
        const Node& n = *graph.nodes[k];
        const auto [l, r] = graph.operands[k];
        const double d = slots[k].derivative;
        switch (n.type) {
        case ADD:
            pass(l, d);
            pass(r, d);
            break;
        case MULTIPLY:
            pass(l, d * slots[r].value);
            pass(r, d * slots[l].value);
            break;
        case SCALE:
            pass(l, d * n.value);
            break;
        case OFFSET:
            pass(l, d);
            break;
        default:
            break;
        }
    }
    if (!m_parameter)
        return;
    // Leaves in the order a walk from the root, left operand first, meets
    // them: the order in which the contributions always reached the tensor.
    for (size_t k = 0; k < count; ++k)
        if (graph.nodes[k]->type == PLACEHOLDER)
            m_parameter->collect_gradient(graph.nodes[k]->idx, slots[k].derivative);
}

std::string ParamExpression::to_string() const
{
    if (!m_root)
        return {};
    check_written_nodes("ParamExpression::to_string", written_nodes());
    std::ostringstream out;
    // Pending pieces, last first: a node to write, a character or a constant.
    struct Piece {
        const Node* node = nullptr;
        char c = 0;
        const double* number = nullptr;
    };
    std::vector<Piece> stack{{m_root.get()}};
    while (!stack.empty()) {
        const Piece piece = stack.back();
        stack.pop_back();
        if (piece.number) {
            out << *piece.number;
            continue;
        }
        if (!piece.node) {
            out << piece.c;
            continue;
        }
        const Node& n = *piece.node;
        switch (n.type) {
        case ADD:
            out << '(';
            stack.push_back({nullptr, ')'});
            stack.push_back({n.right.get()});
            stack.push_back({nullptr, '+'});
            stack.push_back({n.left.get()});
            break;
        case MULTIPLY:
            stack.push_back({n.right.get()});
            stack.push_back({nullptr, '*'});
            stack.push_back({n.left.get()});
            break;
        case SCALE:
            out << n.value << '*';
            stack.push_back({n.left.get()});
            break;
        case OFFSET:
            out << '(';
            stack.push_back({nullptr, ')'});
            stack.push_back({nullptr, 0, &n.value});
            stack.push_back({nullptr, '+'});
            stack.push_back({n.left.get()});
            break;
        case CONSTANT:
            out << n.value;
            break;
        case PLACEHOLDER: {
            std::string label;
            std::vector<size_t> nd;
            if (m_parameter) {
                label = m_parameter->label_of_element_at(n.idx);
                if (label.empty())
                    nd = m_parameter->Nd_idx(n.idx);
            }
            if (!label.empty()) {
                out << label;
                break;
            }
            out << "Param([";
            for (size_t k = 0; k < nd.size(); ++k) {
                if (k != 0)
                    out << ',';
                out << nd[k];
            }
            out << "])";
            break;
        }
        }
    }
    return out.str();
}

ParamExpression ParamExpression::operator+(const ParamExpression& other) const
{
    ParamExpression result(*this);
    result.append_exps(ADD, other);
    return result;
}

ParamExpression ParamExpression::operator*(const ParamExpression& other) const
{
    ParamExpression result(*this);
    result.append_exps(MULTIPLY, other);
    return result;
}

ParamExpression ParamExpression::operator+(double c) const
{
    ParamExpression result(*this);
    result.append_exps(OFFSET, c);
    return result;
}

ParamExpression ParamExpression::operator*(double c) const
{
    ParamExpression result(*this);
    result.append_exps(SCALE, c);
    return result;
}

namespace {

const char* operator_symbol(ParamExpressionType type)
{
    return type == ADD || type == OFFSET ? "+" : "*";
}

/// An empty operand has no root to join, and the tree would name a node that
/// does not exist; refused before anything changes.
void check_operands(ParamExpressionType type, bool left_empty, bool right_empty)
{
    for (const auto& [empty, side] : {std::pair{left_empty, "left"}, std::pair{right_empty, "right"}})
        if (empty)
            throw std::invalid_argument(std::string("ParamExpression: the ") + side + " operand of " +
                                        operator_symbol(type) + " is an empty expression");
}

} // namespace

void ParamExpression::append_exps(ParamExpressionType type, const ParamExpression& other)
{
    if (type != ADD && type != MULTIPLY)
        throw std::invalid_argument("ParamExpression::append_exps : an expression joins under ADD or MULTIPLY only");
    check_operands(type, !m_root, !other.m_root);
    if (m_parameter && m_parameter != other.m_parameter)
        throw std::runtime_error("parameter must same.");
    if (!m_parameter)
        m_parameter = other.m_parameter;
    // Both roots are shared as they are; joining an expression with itself
    // reads the same root twice.
    NodePtr right = other.m_root;
    m_root = make_node(type, 0.0, 0, std::move(m_root), std::move(right));
}

void ParamExpression::append_exps(ParamExpressionType type, double c)
{
    if (type != SCALE && type != OFFSET)
        throw std::invalid_argument("ParamExpression::append_exps : a constant joins under SCALE or OFFSET only");
    check_operands(type, !m_root, false);
    m_root = make_node(type, c, 0, std::move(m_root));
}

ParamExpression ParamExpression::another_object(std::shared_ptr<Parameter> parameter,
                                                const std::unordered_map<size_t, size_t>& old_to_new) const
{
    ParamExpression result;
    result.m_parameter = std::move(parameter);
    for (size_t old_idx : variables())
        checked_unordered_at(old_to_new, old_idx);
    if (!m_root || old_to_new.empty()) {
        result.m_root = m_root;
        return result;
    }
    auto leaf = [&old_to_new](const NodePtr& ptr) -> std::pair<NodePtr, double> {
        const Node& n = *ptr;
        if (n.type != PLACEHOLDER)
            return {ptr, n.value};
        auto it = old_to_new.find(n.idx);
        if (it == old_to_new.end())
            throw std::runtime_error("ParamExpression::another_object : old_idx__new_idx is invalid");
        if (it->second == n.idx)
            return {ptr, n.value};
        return {make_node(PLACEHOLDER, n.value, it->second), n.value};
    };
    // Only the links change: every node keeps its own cached value.
    auto keep = [](const NodePtr& ptr, const std::pair<NodePtr, double>& l, const std::pair<NodePtr, double>& r) {
        const Node& n = *ptr;
        if (l.first == n.left && r.first == n.right)
            return std::pair<NodePtr, double>{ptr, n.value};
        return std::pair<NodePtr, double>{make_node(n.type, n.value, 0, l.first, r.first), n.value};
    };
    result.m_root = rebuild(m_root, leaf, keep).first;
    return result;
}

} // namespace VQCParamSystem
} // namespace Korvex3
