#pragma once
/// Gate angles as arithmetic expressions over elements of one parameter
/// tensor: evaluated at the bound values, differentiated by the chain rule
/// into the tensor's gradients, printed, and re-targeted onto another tensor.

#include "Variational/Parameter.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {
namespace VQCParamSystem {

/// Kind of one expression node.
enum ParamExpressionType : int32_t {
    ADD = 0,         ///< left + right
    MULTIPLY = 1,    ///< left * right
    SCALE = 2,       ///< child * constant
    CONSTANT = 3,    ///< constant
    PLACEHOLDER = 4, ///< tensor value at a flat index
    OFFSET = 5,      ///< child + constant
};

/// The most nodes a written form of expressions (a text, a node list) may hold. A
/// written form has one node for each path from a root, so a tree that shares its
/// operands writes far more than it holds (n squarings of a placeholder: 2^(n+1) − 1).
inline constexpr size_t kMaxWrittenNodes = size_t{1} << 24;

/// Refuses writing `nodes` nodes (SIZE_MAX: more than a size_t counts) when they are
/// more than kMaxWrittenNodes: std::length_error "<operation>: writing <nodes> nodes,
/// one for each path from an expression's root, is more than the 16777216 a written
/// form may hold".
void check_written_nodes(const char* operation, size_t nodes);

/// One element of a tensor, as the seed of an expression.
struct ParamPlaceholder {
    std::shared_ptr<Parameter> parameter;
    size_t idx = 0;
};

/// An expression tree over elements of one tensor. Its nodes never change once
/// made and are shared: a copy or a combination takes its operands' roots as
/// they are, so a chain of operations costs time linear in its length. Each
/// expression still owns its evaluation caches: an evaluation replaces the
/// nodes whose cached values change, so copies never see each other's
/// evaluations. A value: copies share the tensor and the nodes.
class ParamExpression {
public:
    /// One node. `m_value` is the constant of SCALE, OFFSET and CONSTANT
    /// nodes, and the value cached by the last evaluation for ADD, MULTIPLY
    /// and PLACEHOLDER nodes.
    struct ParamExpression_ {
        ParamExpressionType m_type = CONSTANT;
        double m_value = 0.0;
        std::vector<size_t> m_operands;

        ParamExpression_() = default;
        ParamExpression_(ParamExpressionType type, double value, std::vector<size_t> operands)
            : m_type(type), m_value(value), m_operands(std::move(operands))
        {
        }
    };

    ParamExpression() = default;
    /// A single constant node; no tensor.
    explicit ParamExpression(double c);
    /// A single placeholder node over the placeholder's tensor.
    ParamExpression(const ParamPlaceholder& placeholder);

    /// There is a node and the root is a constant.
    bool is_constant() const;
    /// There is a node and the root is a placeholder.
    bool is_variable() const;
    std::shared_ptr<Parameter> parameter() const { return m_parameter; }
    /// Flat indices of every placeholder (gathered once per tree, on first use).
    const std::set<size_t>& variables() const;
    const std::set<size_t>& placeholder_idxs() const { return variables(); }
    /// Index of a bare single placeholder; refuses anything else.
    size_t placeholder_idx() const;
    /// The expression as it is (it is already flat).
    const ParamExpression& flatten_exps() const { return *this; }
    /// The number of nodes the text and the node list write, one for each path from the
    /// root (SIZE_MAX when a size_t cannot count them); time linear in the distinct nodes.
    size_t written_nodes() const;
    /// The tree written out as a node list, root last: the left operand's nodes,
    /// then the right operand's, then their root (a shared operand once per use).
    /// Checked first with `check_written_nodes`.
    std::vector<ParamExpression_> exps() const;

    /// Evaluates from the tensor's bound values and refreshes the caches.
    /// 0.0 without nodes. Each distinct node is evaluated once, however many
    /// nodes share it.
    double calculate_expression_val();
    /// The root value from the caches, reading no tensor value.
    double get_expression_val() const;
    /// Adds `g` times each partial derivative into the tensor's gradients.
    /// Uses the caches of the last evaluation. Reverse mode: time linear in
    /// the distinct nodes, not in the paths from the root.
    void calculate_gradient_val(double g);
    /// Text with the stream's default six significant digits; "" without nodes.
    /// Checked first with `check_written_nodes`.
    std::string to_string() const;

    ParamExpression operator+(const ParamExpression& other) const;
    ParamExpression operator*(const ParamExpression& other) const;
    ParamExpression operator+(double c) const;
    ParamExpression operator*(double c) const;

    /// Joins `other` under a new root of `type` (ADD or MULTIPLY). Both must
    /// be over the same tensor, or this one over none. An empty operand (no
    /// node) or another kind is refused with std::invalid_argument; the
    /// operators go through here, so `ParamExpression() * a` is refused too.
    void append_exps(ParamExpressionType type, const ParamExpression& other);
    /// Puts a new root of `type` (SCALE or OFFSET) with constant `c` on top;
    /// refuses an empty expression and another kind as above.
    void append_exps(ParamExpressionType type, double c);

    /// The same tree over `parameter`, every flat index mapped through
    /// `old_to_new`. This expression is unchanged.
    ParamExpression another_object(std::shared_ptr<Parameter> parameter,
                                   const std::unordered_map<size_t, size_t>& old_to_new) const;

    /// One node of the shared tree (defined in the source).
    struct Node;

private:
    using NodePtr = std::shared_ptr<const Node>;

    /// Null for an expression without nodes.
    NodePtr m_root;
    std::shared_ptr<Parameter> m_parameter;
};

} // namespace VQCParamSystem
} // namespace Korvex3
