#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QProg.h"

#include <algorithm>
#include <stdexcept>

namespace Korvex3 {

namespace {
constexpr const char* kNotBranchProg = "The prog is not branch qprog. Shouldn't use branch_exps()";

QProg body_from_nodes(const std::vector<QProgNode>& nodes);
} // namespace

const std::vector<CBitConditionExpression>& QProg::branch_exps() const
{
    if (!branch_data)
        throw std::runtime_error(kNotBranchProg);
    return branch_data->conditions;
}

QProg QProg::create_qif_prog()
{
    QProg prog;
    prog.branch_data.emplace();
    prog.branch_data->used_condition_hashes.emplace();
    prog.branch_data->used_condition_hashes->max_load_factor(1.0f);
    prog.kind = QIF_PROG;
    prog.has_control_flow = true;
    return prog;
}

QProg QProg::create_qwhile_prog(const CBitConditionExpression& condition)
{
    QProg prog;
    prog.loop_condition = condition;
    prog.kind = QWHILE_PROG;
    prog.has_control_flow = true;
    return prog;
}

void QProg::add_condition_branch(const CBitConditionExpression& condition, const QProg& body)
{
    if (!branch_data)
        throw std::runtime_error("The prog is not branch qprog, shouldn't add_condition_branch");
    auto& used = branch_data->used_condition_hashes;
    if (used && used->count(condition.hash))
        throw std::runtime_error("Shouldn't use same CBitConditionExpression");

    QProg copy(body);
    copy.has_control_flow = true;
    ops.reserve(ops.size() + 1);
    branch_data->conditions.reserve(branch_data->conditions.size() + 1);
    if (used)
        used->insert(condition.hash);
    branch_data->conditions.push_back(condition);
    ops.emplace_back(std::in_place_type<QProg>, std::move(copy));
    mark_stale();
}

void QProg::finished_branch()
{
    if (!branch_data)
        throw std::runtime_error("The prog is not branch qprog, shouldn't finished_branch()");
    branch_data->used_condition_hashes.reset();
}

QProg QProg::get_prog(QProgType kind, const std::vector<size_t>& qubits, const CBitConditionExpression& condition)
{
    QProg prog;
    if (kind > 7 || kind < 0 || kind == QPROG_KIND_2 || kind == PLAIN_PROG)
        throw std::runtime_error("QProg::get_prog : QProgType is error");
    prog.kind = kind;
    if (kind == QIF_PROG || kind == QELSEIF_MARKER) {
        prog.branch_data.emplace();
        prog.branch_data->used_condition_hashes.emplace();
        prog.add_condition_branch(condition, QProg());
    } else if (kind == QWHILE_PROG) {
        prog.loop_condition = condition;
    }
    QuantumRegister& reg = prog.qubit_register;
    for (size_t q : qubits) {
        if (std::find(reg.qubits.begin(), reg.qubits.end(), q) == reg.qubits.end()) {
            reg.qubits.push_back(q);
            reg.size = std::max(reg.size, register_size_for(q, "qubit"));
        }
    }
    reg.complete = true;
    reg.ops_scanned = prog.ops.size();
    return prog;
}

QProg QProg::from_qprog_qifnode(std::shared_ptr<QIFNode> node)
{
    QProg prog = create_qif_prog();
    if (node->kind != 1)
        return prog;
    prog.add_condition_branch(CBitConditionExpression(node->cbits), body_from_nodes(node->body));
    for (const auto& branch : node->branches) {
        if (branch.kind == 2)
            prog.add_condition_branch(CBitConditionExpression(), body_from_nodes(branch.body));
        else if (branch.kind == 3)
            prog.add_condition_branch(CBitConditionExpression(branch.cbits), body_from_nodes(branch.body));
    }
    prog.finished_branch();
    return prog;
}

QProg QProg::from_qprog_qwhilenode(std::shared_ptr<QWhileNode> node)
{
    QProg prog = create_qwhile_prog(CBitConditionExpression(node->cbits));
    QProg body = body_from_nodes(node->body);
    body.has_control_flow = true;
    prog.ops.emplace_back(std::in_place_type<QProg>, std::move(body));
    prog.has_control_flow = true;
    prog.mark_stale();
    return prog;
}

namespace {

QProg body_from_nodes(const std::vector<QProgNode>& nodes)
{
    QProg body;
    const auto append = overloaded{
        [&body](const std::shared_ptr<QIFNode>& node) { body << body.from_qprog_qifnode(node); },
        [&body](const std::shared_ptr<QWhileNode>& node) { body << body.from_qprog_qwhilenode(node); },
        // Gates, measurements and circuits are appended as they are.
        [&body](const auto& element) { body << element; },
    };
    for (const auto& node : nodes)
        std::visit(append, node);
    return body;
}

} // namespace

} // namespace Korvex3
