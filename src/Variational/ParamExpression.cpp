#include "Variational/ParamExpression.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {
namespace VQCParamSystem {

ParamExpression::ParamExpression(double c)
{
    m_exps.emplace_back(CONSTANT, c, std::vector<size_t>{});
}

ParamExpression::ParamExpression(const ParamPlaceholder& placeholder)
    : m_parameter(placeholder.parameter)
{
    m_exps.emplace_back(PLACEHOLDER, 0.0, std::vector<size_t>{placeholder.idx});
    m_variables.insert(placeholder.idx);
}

bool ParamExpression::is_constant() const
{
    return !m_exps.empty() && m_exps.back().m_type == CONSTANT;
}

bool ParamExpression::is_variable() const
{
    return !m_exps.empty() && m_exps.back().m_type == PLACEHOLDER;
}

size_t ParamExpression::placeholder_idx() const
{
    if (m_variables.size() != 1)
        throw std::runtime_error(
            "ParamExpression::first_placeholder_idx : The ParamExpression object has no placeholder.");
    if (!is_variable())
        throw std::runtime_error(
            "ParamExpression::first_placeholder_idx : The ParamExpression object is not a variable");
    return *m_variables.begin();
}

const ParamExpression::ParamExpression_& ParamExpression::node_at(size_t node) const
{
    return checked_at(m_exps, node);
}

double ParamExpression::calculate_expression_val()
{
    return m_exps.empty() ? 0.0 : calculate_expression_val(m_exps.size() - 1);
}

double ParamExpression::calculate_expression_val(size_t node)
{
    const ParamExpression_& n = node_at(node);
    switch (n.m_type) {
    case ADD: {
        const double left = calculate_expression_val(checked_at(n.m_operands, 0));
        const double right = calculate_expression_val(checked_at(n.m_operands, 1));
        // Recursion never resizes the node vector, so `node` still names n.
        return m_exps[node].m_value = left + right;
    }
    case MULTIPLY: {
        const double left = calculate_expression_val(checked_at(n.m_operands, 0));
        const double right = calculate_expression_val(checked_at(n.m_operands, 1));
        return m_exps[node].m_value = left * right;
    }
    case SCALE:
        return calculate_expression_val(checked_at(n.m_operands, 0)) * n.m_value;
    case OFFSET:
        return calculate_expression_val(checked_at(n.m_operands, 0)) + n.m_value;
    case CONSTANT:
        return n.m_value;
    case PLACEHOLDER: {
        const size_t idx = checked_at(n.m_operands, 0);
        const double v = m_parameter ? m_parameter->val_at(idx) : 0.0;
        return m_exps[node].m_value = v;
    }
    }
    return 0.0;
}

double ParamExpression::get_expression_val() const
{
    return m_exps.empty() ? 0.0 : get_expression_val(m_exps.size() - 1);
}

double ParamExpression::get_expression_val(size_t node) const
{
    const ParamExpression_& n = node_at(node);
    switch (n.m_type) {
    case SCALE:
        return n.m_value * get_expression_val(checked_at(n.m_operands, 0));
    case OFFSET:
        return n.m_value + get_expression_val(checked_at(n.m_operands, 0));
    default:
        return n.m_value;
    }
}

void ParamExpression::calculate_gradient_val(double g)
{
    if (!m_exps.empty())
        calculate_gradient_val(m_exps.size() - 1, g);
}

void ParamExpression::calculate_gradient_val(size_t node, double g)
{
    const ParamExpression_& n = node_at(node);
    switch (n.m_type) {
    case ADD:
        calculate_gradient_val(checked_at(n.m_operands, 0), g);
        calculate_gradient_val(checked_at(n.m_operands, 1), g);
        return;
    case MULTIPLY: {
        const size_t left = checked_at(n.m_operands, 0);
        const size_t right = checked_at(n.m_operands, 1);
        calculate_gradient_val(left, g * get_expression_val(right));
        calculate_gradient_val(right, g * get_expression_val(left));
        return;
    }
    case SCALE:
        calculate_gradient_val(checked_at(n.m_operands, 0), g * n.m_value);
        return;
    case OFFSET:
        calculate_gradient_val(checked_at(n.m_operands, 0), g);
        return;
    case PLACEHOLDER: {
        const size_t idx = checked_at(n.m_operands, 0);
        if (m_parameter)
            m_parameter->collect_gradient(idx, g);
        return;
    }
    case CONSTANT:
        return;
    }
}

std::string ParamExpression::to_string() const
{
    if (m_exps.empty())
        return {};
    std::ostringstream out;
    to_string(m_exps.size() - 1, out);
    return out.str();
}

void ParamExpression::to_string(size_t node, std::ostream& out) const
{
    const ParamExpression_& n = node_at(node);
    switch (n.m_type) {
    case ADD:
        out << '(';
        to_string(checked_at(n.m_operands, 0), out);
        out << '+';
        to_string(checked_at(n.m_operands, 1), out);
        out << ')';
        return;
    case MULTIPLY:
        to_string(checked_at(n.m_operands, 0), out);
        out << '*';
        to_string(checked_at(n.m_operands, 1), out);
        return;
    case SCALE:
        out << n.m_value << '*';
        to_string(checked_at(n.m_operands, 0), out);
        return;
    case OFFSET:
        out << '(';
        to_string(checked_at(n.m_operands, 0), out);
        out << '+' << n.m_value << ')';
        return;
    case CONSTANT:
        out << n.m_value;
        return;
    case PLACEHOLDER: {
        const size_t idx = checked_at(n.m_operands, 0);
        std::string label;
        std::vector<size_t> nd;
        if (m_parameter) {
            label = m_parameter->label_of_element_at(idx);
            if (label.empty())
                nd = m_parameter->Nd_idx(idx);
        }
        if (!label.empty()) {
            out << label;
            return;
        }
        out << "Param([";
        for (size_t k = 0; k < nd.size(); ++k) {
            if (k != 0)
                out << ',';
            out << nd[k];
        }
        out << "])";
        return;
    }
    }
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
    check_operands(type, m_exps.empty(), other.m_exps.empty());
    if (m_parameter && m_parameter != other.m_parameter)
        throw std::runtime_error("parameter must same.");
    // Joining an expression with itself must read the nodes as they were.
    const std::vector<ParamExpression_> other_exps = (&other == this) ? m_exps : std::vector<ParamExpression_>{};
    const std::vector<ParamExpression_>& src = (&other == this) ? other_exps : other.m_exps;
    const std::set<size_t> other_vars = other.m_variables;

    if (!m_parameter)
        m_parameter = other.m_parameter;
    const size_t n = m_exps.size();
    const size_t left = n - 1;
    m_exps.reserve(n + src.size() + 1);
    for (const auto& node : src) {
        ParamExpression_ copy = node;
        if (copy.m_type != CONSTANT && copy.m_type != PLACEHOLDER)
            for (auto& op : copy.m_operands)
                op += n;
        m_exps.push_back(std::move(copy));
    }
    const size_t right = m_exps.size() - 1;
    m_exps.emplace_back(type, 0.0, std::vector<size_t>{left, right});
    m_variables.insert(other_vars.begin(), other_vars.end());
}

void ParamExpression::append_exps(ParamExpressionType type, double c)
{
    if (type != SCALE && type != OFFSET)
        throw std::invalid_argument("ParamExpression::append_exps : a constant joins under SCALE or OFFSET only");
    check_operands(type, m_exps.empty(), false);
    const size_t root = m_exps.size() - 1;
    m_exps.emplace_back(type, c, std::vector<size_t>{root});
}

ParamExpression ParamExpression::another_object(std::shared_ptr<Parameter> parameter,
                                                const std::unordered_map<size_t, size_t>& old_to_new) const
{
    ParamExpression result;
    result.m_parameter = std::move(parameter);
    for (size_t old_idx : m_variables)
        result.m_variables.insert(checked_unordered_at(old_to_new, old_idx));
    result.m_exps = m_exps;
    if (!old_to_new.empty()) {
        for (auto& node : result.m_exps) {
            if (node.m_type != PLACEHOLDER)
                continue;
            size_t& op = checked_at(node.m_operands, 0);
            auto it = old_to_new.find(op);
            if (it == old_to_new.end())
                throw std::runtime_error("ParamExpression::another_object : old_idx__new_idx is invalid");
            op = it->second;
        }
    }
    return result;
}

} // namespace VQCParamSystem
} // namespace Korvex3
