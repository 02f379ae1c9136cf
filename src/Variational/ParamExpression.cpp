#include "Variational/ParamExpression.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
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

/// Post-order rebuild of a tree: `leaf` gives the replacement and value of a
/// PLACEHOLDER or CONSTANT node, inner nodes are combined by `inner` from their
/// children's results. A node whose children come back unchanged may come back
/// itself; a subtree used twice by one node is rebuilt once.
template <class Leaf, class Inner>
std::pair<NodePtr, double> rebuild(const NodePtr& root, Leaf&& leaf, Inner&& inner)
{
    struct Frame {
        const NodePtr* node;
        int stage;
    };
    std::vector<Frame> stack{{&root, 0}};
    std::vector<std::pair<NodePtr, double>> results;
    while (!stack.empty()) {
        const size_t top = stack.size() - 1;
        const NodePtr& ptr = *stack[top].node;
        const Node& n = *ptr;
        const bool binary = n.type == ADD || n.type == MULTIPLY;
        const bool unary = n.type == SCALE || n.type == OFFSET;
        if (!binary && !unary) {
            results.push_back(leaf(ptr));
            stack.pop_back();
            continue;
        }
        const int stage = stack[top].stage++;
        if (stage == 0) {
            stack.push_back({&n.left, 0});
            continue;
        }
        if (binary && stage == 1) {
            if (n.right.get() == n.left.get())
                results.push_back(results.back());
            else
                stack.push_back({&n.right, 0});
            continue;
        }
        if (binary) {
            std::pair<NodePtr, double> r = std::move(results.back());
            results.pop_back();
            std::pair<NodePtr, double> l = std::move(results.back());
            results.pop_back();
            results.push_back(inner(ptr, std::move(l), std::move(r)));
        } else {
            std::pair<NodePtr, double> c = std::move(results.back());
            results.pop_back();
            results.push_back(inner(ptr, std::move(c), std::pair<NodePtr, double>{}));
        }
        stack.pop_back();
    }
    return std::move(results.back());
}

/// Inner-node step of a rebuild that only re-links children and recomputes
/// values: the node itself comes back when nothing about it changed.
std::pair<NodePtr, double> relink(const NodePtr& ptr, std::pair<NodePtr, double> l, std::pair<NodePtr, double> r)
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
    return {make_node(n.type, stored, 0, std::move(l.first), std::move(r.first)), v};
}

} // namespace

ParamExpression::Node::~Node()
{
    // A long chain would otherwise be released by a recursion as deep as the
    // chain: take over the children of every node this one solely owns.
    if (height < kDeepRelease || (!left && !right))
        return;
    std::vector<NodePtr> pending;
    pending.push_back(std::move(left));
    pending.push_back(std::move(right));
    while (!pending.empty()) {
        NodePtr p = std::move(pending.back());
        pending.pop_back();
        if (p && p.use_count() == 1) {
            // Sole owner: whoever held it before is done with it.
            std::atomic_thread_fence(std::memory_order_acquire);
            Node& n = const_cast<Node&>(*p);
            if (n.left)
                pending.push_back(std::move(n.left));
            if (n.right)
                pending.push_back(std::move(n.right));
        }
    }
}

const std::set<size_t>& ParamExpression::Node::variables() const
{
    std::call_once(m_variables_once, [this] {
        std::vector<const Node*> stack{this};
        while (!stack.empty()) {
            const Node* n = stack.back();
            stack.pop_back();
            if (n->type == PLACEHOLDER)
                m_variables.insert(n->idx);
            if (n->left)
                stack.push_back(n->left.get());
            if (n->right && n->right != n->left)
                stack.push_back(n->right.get());
        }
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

const std::set<size_t>& ParamExpression::variables() const
{
    static const std::set<size_t> none;
    return m_root ? m_root->variables() : none;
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

std::vector<ParamExpression::ParamExpression_> ParamExpression::exps() const
{
    std::vector<ParamExpression_> out;
    if (!m_root)
        return out;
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
    // Depth first, left operand first: the order in which the contributions
    // reach the tensor's gradients is the order of the recursive definition.
    std::vector<std::pair<const Node*, double>> stack{{m_root.get(), g}};
    while (!stack.empty()) {
        const auto [node, dg] = stack.back();
        stack.pop_back();
        const Node& n = *node;
        switch (n.type) {
        case ADD:
            stack.emplace_back(n.right.get(), dg);
            stack.emplace_back(n.left.get(), dg);
            break;
        case MULTIPLY: {
            const double left_value = cached_value(n.left.get());
            const double right_value = cached_value(n.right.get());
            stack.emplace_back(n.right.get(), dg * left_value);
            stack.emplace_back(n.left.get(), dg * right_value);
            break;
        }
        case SCALE:
            stack.emplace_back(n.left.get(), dg * n.value);
            break;
        case OFFSET:
            stack.emplace_back(n.left.get(), dg);
            break;
        case PLACEHOLDER:
            if (m_parameter)
                m_parameter->collect_gradient(n.idx, dg);
            break;
        case CONSTANT:
            break;
        }
    }
}

std::string ParamExpression::to_string() const
{
    if (!m_root)
        return {};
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
    auto keep = [](const NodePtr& ptr, std::pair<NodePtr, double> l, std::pair<NodePtr, double> r) {
        const Node& n = *ptr;
        if (l.first == n.left && r.first == n.right)
            return std::pair<NodePtr, double>{ptr, n.value};
        return std::pair<NodePtr, double>{make_node(n.type, n.value, 0, std::move(l.first), std::move(r.first)),
                                          n.value};
    };
    result.m_root = rebuild(m_root, leaf, keep).first;
    return result;
}

} // namespace VQCParamSystem
} // namespace Korvex3
