// Branch and loop programs, and programs made from the nodes the VelmirIR reader hands over.

#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Korvex3 {

namespace {
constexpr const char* kNotBranchProg = "The prog is not branch qprog. Shouldn't use branch_exps()";

void require_new_branch(const QProg& prog, const CBitConditionExpression& condition)
{
    if (!prog.branch_data)
        throw std::runtime_error("The prog is not branch qprog, shouldn't add_condition_branch");
    const auto& used = prog.branch_data->used_condition_hashes;
    if (used && used->count(condition.hash))
        throw std::runtime_error("Shouldn't use same CBitConditionExpression");
}

// The branch after `require_new_branch`; every allocation comes before the first change.
void push_branch(QProg& prog, const CBitConditionExpression& condition, QProg body)
{
    body.has_control_flow = true;
    prog.ops.reserve(prog.ops.size() + 1);
    prog.branch_data->conditions.reserve(prog.branch_data->conditions.size() + 1);
    auto& used = prog.branch_data->used_condition_hashes;
    if (used)
        used->insert(condition.hash);
    prog.branch_data->conditions.push_back(condition);
    prog.ops.emplace_back(std::in_place_type<QProg>, std::move(body));
    prog.qubit_register.complete = false;
    prog.cbit_cache.complete = false;
}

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
    require_new_branch(*this, condition);
    push_branch(*this, condition, body);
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
    QuantumRegister::Merger(reg).add(qubits);
    reg.ops_scanned = prog.ops.size();
    reg.complete = true;
    return prog;
}

namespace {

// One QIF or QWHILE node being converted: its program, the body being built from a
// list of nodes, and (for QIF) the further branch to take next.
struct NodeConversion {
    NodeConversion(const QIFNode* node, QProg made) : branching(node), prog(std::move(made)) {}
    const QIFNode* branching = nullptr;
    QProg prog;
    std::optional<QProg> body;
    CBitConditionExpression condition;
    const std::vector<QProgNode>* nodes = nullptr;
    size_t next = 0;
    size_t next_branch = 0;
    /// A QIF node of another kind than 1 gives its program at once, without a body.
    bool done = false;
};

NodeConversion start_qif(const QIFNode& node)
{
    NodeConversion c(&node, QProg::create_qif_prog());
    if (node.kind != 1) {
        c.done = true;
        return c;
    }
    c.body.emplace();
    c.condition = CBitConditionExpression(node.cbits);
    c.nodes = &node.body;
    return c;
}

NodeConversion start_qwhile(const QWhileNode& node)
{
    NodeConversion c(nullptr, QProg::create_qwhile_prog(CBitConditionExpression(node.cbits)));
    c.body.emplace();
    c.nodes = &node.body;
    return c;
}

// As appending the program to `body`, without copying it.
void append_converted(QProg& body, QProg prog)
{
    const bool control_flow = prog.has_control_flow;
    body.ops.emplace_back(std::in_place_type<QProg>, std::move(prog));
    if (control_flow)
        body.has_control_flow = true;
    body.qubit_register.complete = false;
    body.cbit_cache.complete = false;
}

// The bodies of a record that its conversion reads, in the order it reads them.
std::vector<const std::vector<QProgNode>*> bodies_of(const QIFNode& node)
{
    std::vector<const std::vector<QProgNode>*> bodies;
    if (node.kind != 1)
        return bodies;
    bodies.push_back(&node.body);
    for (const QIFNode& branch : node.branches) {
        if (branch.kind == 2 || branch.kind == 3)
            bodies.push_back(&branch.body);
    }
    return bodies;
}

std::vector<const std::vector<QProgNode>*> bodies_of(const QWhileNode& node)
{
    return {&node.body};
}

// Walks the records a conversion would enter, in its order, before anything is made. A
// record may be shared (the conversion then copies it at each place), so the walk counts
// the program elements each record gives once per record, and refuses what conversion
// would fail on or never end: a null record (the conversion's own message, at the same
// place) and a record reached again inside its own bodies. The elements of the program
// are then checked against memory.
template <class Root>
void check_record_graph(const Root& root, const std::string& where, const char* function)
{
    struct Frame {
        const void* record;
        std::vector<const std::vector<QProgNode>*> bodies;
        size_t body = 0;
        size_t next = 0;
        size_t elements = 0;
    };
    const auto add = [](size_t& total, size_t more) {
        if (__builtin_add_overflow(total, more, &total))
            total = SIZE_MAX;
    };
    std::unordered_map<const void*, size_t> elements_of;
    std::unordered_set<const void*> open;
    std::vector<Frame> stack;
    stack.push_back({&root, bodies_of(root)});
    open.insert(&root);
    size_t total = 0;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.body == top.bodies.size()) {
            const size_t elements = top.elements;
            elements_of.emplace(top.record, elements);
            open.erase(top.record);
            stack.pop_back();
            // A nested program is one element of its body, holding its own.
            add(stack.empty() ? total : stack.back().elements, stack.empty() ? elements : elements + 1);
            continue;
        }
        const std::vector<QProgNode>& body = *top.bodies[top.body];
        if (top.next == body.size()) {
            add(top.elements, 1); // the body, an element of the record's program
            ++top.body;
            top.next = 0;
            continue;
        }
        const QProgNode& node = body[top.next++];
        const void* nested = nullptr;
        std::vector<const std::vector<QProgNode>*> nested_bodies;
        const auto enter = [&](const auto& record, const char* kind) {
            if (!record)
                throw std::invalid_argument(where + " holds a null " + kind + " node");
            if (open.count(record.get()) != 0)
                throw std::invalid_argument(where + " holds a " + kind + " node that contains itself");
            nested = record.get();
            if (elements_of.count(nested) == 0)
                nested_bodies = bodies_of(*record);
        };
        if (const auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&node)) {
            enter(*qif, "QIF");
        } else if (const auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&node)) {
            enter(*qwhile, "QWHILE");
        } else {
            add(top.elements, 1);
            continue;
        }
        const auto known = elements_of.find(nested);
        if (known != elements_of.end()) {
            add(top.elements, 1);
            add(top.elements, known->second);
            continue;
        }
        open.insert(nested);
        stack.push_back({nested, std::move(nested_bodies)});
    }
    require_tables_memory(function, {{total, 1, sizeof(QProgOperation), 0, total == SIZE_MAX}}, [total] {
        // A count that saturated is told as a bound, not as the count.
        const std::string count = saturated_count_text(total);
        return std::pair<std::string, std::string>{
            fmt::format("a program of {} elements", count),
            fmt::format("{} program elements of {} bytes", count, sizeof(QProgOperation))};
    });
}

// Converts a node and the nodes nested in its bodies from a stack of conversions, not by
// recursion, so a chain of any depth costs heap, not stack; each finished program is moved
// into the body that holds it. The records were walked by check_record_graph first, which
// refuses a null nested node.
QProg convert_node(NodeConversion first)
{
    if (first.done)
        return std::move(first.prog);
    std::vector<NodeConversion> stack;
    stack.push_back(std::move(first));
    for (;;) {
        NodeConversion& top = stack.back();
        if (top.next < top.nodes->size()) {
            const QProgNode& node = (*top.nodes)[top.next++];
            QProg& body = *top.body;
            // Gates, measurements and circuits are appended as they are.
            const auto append = [&body](const auto& element) { body << element; };
            std::visit(overloaded{
                           [&](const std::shared_ptr<QIFNode>& nested) {
                               NodeConversion c = start_qif(*nested);
                               if (c.done)
                                   append_converted(body, std::move(c.prog));
                               else
                                   stack.push_back(std::move(c));
                           },
                           [&](const std::shared_ptr<QWhileNode>& nested) { stack.push_back(start_qwhile(*nested)); },
                           [&](const QGate& gate) { append(gate); },
                           [&](const QMeasure& measure) { append(measure); },
                           [&](const QCircuit& circuit) { append(circuit); },
                       },
                       node);
            continue;
        }

        if (top.branching) {
            require_new_branch(top.prog, top.condition);
            push_branch(top.prog, top.condition, std::move(*top.body));
            top.body.reset();
            const auto& branches = top.branching->branches;
            while (top.next_branch < branches.size() && !top.body) {
                const QIFNode& branch = branches[top.next_branch++];
                if (branch.kind != 2 && branch.kind != 3)
                    continue;
                top.condition = branch.kind == 2 ? CBitConditionExpression() : CBitConditionExpression(branch.cbits);
                top.body.emplace();
                top.nodes = &branch.body;
                top.next = 0;
            }
            if (top.body)
                continue;
            top.prog.finished_branch();
        } else {
            QProg body = std::move(*top.body);
            body.has_control_flow = true;
            top.prog.ops.emplace_back(std::in_place_type<QProg>, std::move(body));
            top.prog.has_control_flow = true;
            top.prog.qubit_register.complete = false;
            top.prog.cbit_cache.complete = false;
        }
        QProg finished = std::move(top.prog);
        stack.pop_back();
        if (stack.empty())
            return finished;
        append_converted(*stack.back().body, std::move(finished));
    }
}

} // namespace

QProg QProg::from_qprog_qifnode(std::shared_ptr<QIFNode> node)
{
    if (!node)
        throw std::invalid_argument("QProg::from_qprog_qifnode: the QIF node is null");
    check_record_graph(*node, "QProg::from_qprog_qifnode: the QIF node", "QProg::from_qprog_qifnode");
    return convert_node(start_qif(*node));
}

QProg QProg::from_qprog_qwhilenode(std::shared_ptr<QWhileNode> node)
{
    if (!node)
        throw std::invalid_argument("QProg::from_qprog_qwhilenode: the QWHILE node is null");
    check_record_graph(*node, "QProg::from_qprog_qwhilenode: the QWHILE node", "QProg::from_qprog_qwhilenode");
    return convert_node(start_qwhile(*node));
}

void QProg::from_qprog_nodes(std::vector<QProgNode>& nodes)
{
    append_qprog_nodes(nodes, false);
}

// The QIF and QWHILE nodes before the first node without a value (where the import stops)
// are converted before anything is appended, so a null node, at the top or nested, leaves
// the program as it was.
void QProg::append_qprog_nodes(std::vector<QProgNode>& nodes, bool take)
{
    const size_t end = static_cast<size_t>(
        std::find_if(nodes.begin(), nodes.end(), [](const QProgNode& node) { return node.valueless_by_exception(); }) -
        nodes.begin());
    std::vector<std::optional<QProg>> converted(end);
    for (size_t i = 0; i < end; ++i) {
        const auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&nodes[i]);
        const auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&nodes[i]);
        if (!qif && !qwhile)
            continue;
        const std::string where = fmt::format("QProg::from_qprog_nodes: node {}", i);
        if (qif && !*qif)
            throw std::invalid_argument(where + " is a null QIF node");
        if (qwhile && !*qwhile)
            throw std::invalid_argument(where + " is a null QWHILE node");
        if (qif)
            check_record_graph(**qif, where, "QProg::from_qprog_nodes");
        else
            check_record_graph(**qwhile, where, "QProg::from_qprog_nodes");
        converted[i] = convert_node(qif ? start_qif(**qif) : start_qwhile(**qwhile));
    }

    ops.reserve(ops.size() + nodes.size());
    auto append = [this, take](auto& element) {
        using Element = std::decay_t<decltype(element)>;
        if (take)
            ops.emplace_back(std::in_place_type<Element>, std::move(element));
        else
            ops.emplace_back(std::in_place_type<Element>, element);
        mark_stale();
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i == end)
            throw std::runtime_error("QProg::from_qprog_nodes");
        if (converted[i]) {
            append_converted(*this, std::move(*converted[i]));
            continue;
        }
        std::visit(overloaded{[&](QGate& gate) { append(gate); }, [&](QMeasure& measure) { append(measure); },
                              [&](QCircuit& circuit) { append(circuit); }, [](const auto&) {}},
                   nodes[i]);
    }
}

} // namespace Korvex3
