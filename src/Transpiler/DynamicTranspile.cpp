/*
 * Transpiles programs that hold QIF and QWHILE control flow. Plain operations collect in a
 * PendingSegment and go through the pass pipeline in runs, while each control-flow node is
 * transpiled branch by branch from the qubit mapping current at its entry. Every branch or loop
 * body must end on that same mapping, so code after the node sees one layout. Kraus nodes cut runs
 * apart and are placed by the current mapping without routing, and control flow inside a body is
 * rejected. resolve_dynamic_initial_mapping chooses the starting mapping.
 */
#include "Transpiler/DynamicTranspile.h"

#include "Core/QuantumCircuit/NestedLists.h"
#include "Core/QuantumCircuit/Overloaded.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/Transpiler.h"

#include <algorithm>
#include <climits>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <variant>

namespace Korvex3 {

namespace {

using Operations = std::vector<QProgOperation>;

[[noreturn]] void fail(const char* message)
{
    throw std::runtime_error(message);
}

bool is_control_flow(const QProg& program)
{
    return program.kind == QIF_PROG || program.kind == QWHILE_PROG;
}

/// A branch or loop body must hold no control flow of its own.
void check_not_nested(const QProg& body)
{
    // Rejects a body that is itself a QIF or QWHILE program, as well as one that holds either at
    // any depth.
    if (is_control_flow(body) || contains_control_flow(body))
        fail("Transpiler.transpile: nested dynamic circuits are not supported.");
}

void append_operation(QProg& target, const QProgOperation& operation)
{
    // Appends whichever alternative the operation holds through the matching operator<<.
    std::visit([&target](const auto& element) { target << element; }, operation);
}

void append_all(QProg& target, const QProg& source)
{
    for (const QProgOperation& operation : source.ops)
        append_operation(target, operation);
}

/// Every int of every coupling edge, ascending.
std::set<int> chip_qubits_of(const std::vector<std::vector<int>>& edges)
{
    // Edges share endpoints, and the set removes the repeats: {{0,1},{1,2}} gives {0,1,2}, while
    // no edges give an empty set.
    std::set<int> chip;
    for (const std::vector<int>& edge : edges)
        chip.insert(edge.begin(), edge.end());
    return chip;
}

/// The body of a QWHILE program, after checking its shape.
const QProg& loop_body(const QProg& program, const char* missing_condition)
{
    // A missing condition fails with the caller's message, and the body must be the only operation
    // and must be a QProg.
    if (!program.loop_condition)
        fail(missing_condition);
    if (program.ops.size() != 1 || !std::holds_alternative<QProg>(program.ops[0]))
        fail("Transpiler.transpile: QWHILE must contain exactly one QProg body.");
    const QProg& body = std::get<QProg>(program.ops[0]);
    check_not_nested(body);
    return body;
}

/// Body `i` of a QIF program: the standard access errors for a missing element
/// or one that is no program.
const QProg& branch_body(const QProg& program, size_t i)
{
    const QProg& body = std::get<QProg>(checked_at(program.ops, i));
    check_not_nested(body);
    return body;
}

// Declared ahead because it and collect_plain_operations call each other.
void collect_body_operations(const QProg& program, QProg& out);

/// Appends the operations of `ops`, plain nested programs walked into, Kraus nodes
/// left out; each QIF or QWHILE program met gives its bodies' operations.
void collect_plain_operations(const Operations& ops, QProg& out)
{
    // The callback returns the list to descend into, or null to stay at the current level. Only
    // plain nested programs are descended; a control-flow program contributes its bodies instead
    // of itself.
    detail::walk_nested_lists(ops, [&out](const QProgOperation& operation) -> const Operations* {
        const Operations* nested = nullptr;
        std::visit(overloaded{
                       [&out](const QGate& gate) { out << gate; },
                       [&out](const QCircuit& circuit) { out << circuit; },
                       [&out](const QMeasure& measure) { out << measure; },
                       [](const Karus&) {},
                       [&](const QProg& program) {
                           if (is_control_flow(program))
                               collect_body_operations(program, out);
                           else
                               nested = &program.ops;
                       },
                   },
                   operation);
        return nested;
    });
}

/// The bodies of a QIF or QWHILE program, each checked before it is collected. A
/// body holds no control flow, so this goes one level down at most.
void collect_body_operations(const QProg& program, QProg& out)
{
    if (program.kind == QWHILE_PROG) {
        collect_plain_operations(loop_body(program, "Transpiler.transpile: QWHILE is missing its condition.").ops, out);
        return;
    }
    const std::vector<CBitConditionExpression>& conditions = program.branch_exps();
    // Branch i's body is ops[i], paired with condition i.
    for (size_t i = 0; i < conditions.size(); ++i)
        collect_plain_operations(branch_body(program, i).ops, out);
}

/// The plain programs nested in `program` that hold control flow at some depth.
std::unordered_set<const QProg*> control_flow_holders(const QProg& program)
{
    std::unordered_set<const QProg*> holders;
    // The plain programs being walked, innermost last, and whether control flow was met in each.
    std::vector<std::pair<const QProg*, bool>> open;
    detail::walk_nested_lists(
        program.ops,
        [&open](const QProgOperation& operation) -> const Operations* {
            const auto* nested = std::get_if<QProg>(&operation);
            if (nested == nullptr)
                return nullptr;
            // A control-flow program marks the innermost open plain program and is not entered.
            if (is_control_flow(*nested)) {
                if (!open.empty())
                    open.back().second = true;
                return nullptr;
            }
            open.emplace_back(nested, false);
            return &nested->ops;
        },
        [&] {
            // Runs as the walk leaves a descended list. The finished program is recorded if it
            // held control flow, and the mark passes to its parent, so every enclosing plain
            // program is recorded too.
            const auto [walked, holds] = open.back();
            open.pop_back();
            if (!holds)
                return;
            holders.insert(walked);
            if (!open.empty())
                open.back().second = true;
        });
    return holders;
}

} // namespace

bool contains_control_flow(const QProg& program)
{
    bool found = false;
    // Stops descending once a QIF or QWHILE is found, so the bodies of control flow are never
    // entered.
    detail::walk_nested_lists(program.ops, [&found](const QProgOperation& operation) -> const Operations* {
        const auto* nested = std::get_if<QProg>(&operation);
        if (found || nested == nullptr)
            return nullptr;
        found = is_control_flow(*nested);
        return found ? nullptr : &nested->ops;
    });
    return found;
}

bool contains_kraus(const QProg& program)
{
    bool found = false;
    // Kraus nodes are searched for only in plain nested programs; the bodies of QIF and QWHILE are
    // not entered.
    detail::walk_nested_lists(program.ops, [&found](const QProgOperation& operation) -> const Operations* {
        if (found)
            return nullptr;
        found = std::holds_alternative<Karus>(operation);
        const auto* nested = std::get_if<QProg>(&operation);
        return nested && !is_control_flow(*nested) ? &nested->ops : nullptr;
    });
    return found;
}

void collect_dynamic_operations(const QProg& program, QProg& out)
{
    if (is_control_flow(program))
        collect_body_operations(program, out);
    else
        collect_plain_operations(program.ops, out);
}

QubitMapping resolve_dynamic_initial_mapping(const QProg& program, const std::vector<std::vector<int>>& edges,
                                             const QubitMapping& init_mapping, const TranspileRunContext& context)
{
    const std::vector<size_t> logical = program.qubits();
    // Logical indices must fit in int because mapping keys are int.
    for (size_t q : logical) {
        if (q > static_cast<size_t>(INT_MAX))
            fail("Transpiler.transpile: logical qubit exceeds mapping range.");
    }
    const std::unordered_set<size_t> logical_set(logical.begin(), logical.end());
    const std::set<int> chip = chip_qubits_of(edges);

    QubitMapping start = init_mapping;
    // With no given mapping and a non-empty topology, a layout is computed. All operations, with
    // control-flow bodies laid in line and Kraus nodes left out, run through the init, layout and
    // routing passes, and the DAG's mapping afterwards is taken. If that list is empty, start
    // stays empty.
    if (start.empty() && !edges.empty()) {
        QProg laid_out;
        collect_dynamic_operations(program, laid_out);
        if (!laid_out.ops.empty()) {
            DAGQCircuit dag;
            dag.from_qprog(laid_out, false, false);
            const TranspilationParameter parameter = make_run_parameter(context);
            const auto init = make_pass(PassRole::INIT, context.init_method, context.optimization_level);
            const auto layout = make_pass(PassRole::LAYOUT, context.layout_method, context.optimization_level);
            const auto routing = make_pass(PassRole::ROUTING, context.routing_method, context.optimization_level);
            init->operate(dag, parameter);
            layout->operate(dag, parameter);
            routing->operate(dag, parameter);
            start = dag.mapping;
        }
    }

    QubitMapping mapping;
    std::set<int> used;
    // Entries for qubits the program does not use are dropped. A kept entry must name a chip qubit
    // when a topology exists and must not share its physical qubit with another entry; otherwise
    // this fails.
    for (const auto& [l, p] : start) {
        if (l < 0 || logical_set.count(static_cast<size_t>(l)) == 0)
            continue;
        if ((!edges.empty() && chip.count(p) == 0) || !used.insert(p).second)
            fail("Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.");
        mapping.emplace(l, p);
    }
    for (size_t q : logical) {
        const int l = static_cast<int>(q);
        if (mapping.count(l) != 0)
            continue;
        // An unmapped qubit keeps its own index if that index is free and, when a topology exists,
        // on the chip. Otherwise it takes the smallest free chip qubit: on chip {0,1,2} with 0
        // taken, logical 3 goes to 1. Without a topology, a taken index fails.
        int choice = l;
        if (edges.empty()) {
            if (used.count(choice) != 0)
                fail("Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.");
        } else if (chip.count(l) == 0 || used.count(l) != 0) {
            auto free = std::find_if(chip.begin(), chip.end(), [&used](int c) { return used.count(c) == 0; });
            if (free == chip.end())
                fail("Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.");
            choice = *free;
        }
        used.insert(choice);
        mapping.emplace(l, choice);
    }
    return mapping;
}

DynamicTranspileResult transpile_dynamic_program(const QProg& program, const QubitMapping& entry,
                                                 const TranspileRunContext& context)
{
    // A top-level QWHILE or QIF ends on its entry mapping, since each body is checked to restore
    // it.
    if (program.kind == QWHILE_PROG)
        return {transpile_qwhile_program(program, entry, context), entry};
    if (program.kind == QIF_PROG)
        return {transpile_qif_program(program, entry, context), entry};

    // A nested plain program that holds control flow is taken element by element, its
    // stretches transpiled apart from those around it; any other is one pending element.
    const std::unordered_set<const QProg*> holders = control_flow_holders(program);
    QProg result;
    PendingSegment segment{QProg(), entry, context, result};
    detail::walk_nested_lists(
        program.ops,
        [&](const QProgOperation& operation) -> const Operations* {
            const auto* nested = std::get_if<QProg>(&operation);
            if (nested == nullptr) {
                // Gates, circuits, measurements and Kraus nodes wait in the pending segment.
                append_operation(segment.pending, operation);
            } else if (nested->kind == QIF_PROG) {
                // Pending work is transpiled first, so the control-flow node starts from the
                // mapping that work leaves.
                flush_dynamic_segment(segment);
                result << transpile_qif_program(*nested, segment.current, context);
            } else if (nested->kind == QWHILE_PROG) {
                flush_dynamic_segment(segment);
                result << transpile_qwhile_program(*nested, segment.current, context);
            } else if (holders.count(nested) != 0) {
                flush_dynamic_segment(segment);
                // What was pending before the holder is flushed, so the holder's own stretches are
                // transpiled apart from it.
                return &nested->ops;
            } else {
                // A plain program without control flow joins the pending segment whole.
                segment.pending << *nested;
            }
            return nullptr;
        },
        [&segment] { flush_dynamic_segment(segment); });
    // Flushes the operations after the last control-flow node.
    flush_dynamic_segment(segment);
    QubitMapping final_mapping = std::move(segment.current);
    return {std::move(result), std::move(final_mapping)};
}

QProg transpile_qif_program(const QProg& program, const QubitMapping& entry, const TranspileRunContext& context)
{
    // Every branch starts from the same entry and must end on it, so the mapping after the QIF
    // does not depend on which branch ran.
    QProg result = QProg::create_qif_prog();
    const std::vector<CBitConditionExpression>& conditions = program.branch_exps();
    for (size_t i = 0; i < conditions.size(); ++i) {
        const QProg& body = branch_body(program, i);
        const DynamicTranspileResult transpiled = transpile_dynamic_body(body, entry, context);
        check_entry_mapping_unchanged(entry, transpiled.final_mapping);
        result.add_condition_branch(conditions[i], transpiled.program);
    }
    result.finished_branch();
    return result;
}

QProg transpile_qwhile_program(const QProg& program, const QubitMapping& entry, const TranspileRunContext& context)
{
    const QProg& body = loop_body(program, "Transpiler.transpile: QWHILE is missing its loop condition.");
    // The loop body runs again from where it ended, so it must end on its entry mapping. Both the
    // body and the loop are marked as holding control flow.
    DynamicTranspileResult transpiled = transpile_dynamic_body(body, entry, context);
    check_entry_mapping_unchanged(entry, transpiled.final_mapping);
    transpiled.program.has_control_flow = true;
    QProg result = QProg::create_qwhile_prog(*program.loop_condition);
    result.has_control_flow = true;
    result << transpiled.program;
    return result;
}

DynamicTranspileResult transpile_dynamic_body(const QProg& body, const QubitMapping& entry,
                                              const TranspileRunContext& context)
{
    // An empty body keeps the entry mapping and yields an empty program.
    if (body.ops.empty())
        return {QProg(), entry};
    QProg output;
    PendingSegment run{QProg(), entry, context, output};
    for (const QProgOperation& operation : body.flatten_operations()) {
        std::visit(overloaded{
                       [&run](const Karus& karus) {
                           // A Kraus node is not routed. The run before it is transpiled first,
                           // then each of its qubits is replaced by its physical qubit under the
                           // current mapping. Qubits beyond int range, unmapped, or mapped to a
                           // negative value keep their index.
                           route_dynamic_run(run);
                           std::vector<size_t> qubits = karus.qubits();
                           for (size_t& q : qubits) {
                               if (q > static_cast<size_t>(INT_MAX))
                                   continue;
                               auto it = run.current.find(static_cast<int>(q));
                               if (it != run.current.end() && it->second >= 0)
                                   q = static_cast<size_t>(it->second);
                           }
                           run.output << Karus(qubits, karus.karus_matrices());
                       },
                       [](const QProg&) { fail("Transpiler.transpile: nested dynamic circuits are not supported."); },
                       [&run](const auto& element) { run.pending << element; },
                   },
                   operation);
    }
    // Transpiles what follows the last Kraus node.
    route_dynamic_run(run);
    QubitMapping final_mapping = std::move(run.current);
    return {std::move(output), std::move(final_mapping)};
}

void flush_dynamic_segment(PendingSegment& segment)
{
    // Transpiles the pending stretch as a body, so any Kraus nodes in it split it further, then
    // carries the resulting mapping forward.
    if (segment.pending.ops.empty())
        return;
    DynamicTranspileResult transpiled = transpile_dynamic_body(segment.pending, segment.current, segment.context);
    append_all(segment.output, transpiled.program);
    segment.current = std::move(transpiled.final_mapping);
    segment.pending.clear();
}

void route_dynamic_run(PendingSegment& segment)
{
    if (segment.pending.ops.empty())
        return;
    const TranspileRunContext& context = segment.context;

    // Every chip qubit gets an occupant: free ones are held by placeholder
    // logical qubits numbered upward from the smallest value not yet taken.
    QubitMapping complete = segment.current;
    std::set<int> used;
    for (const auto& entry : segment.current)
        used.insert(entry.second);
    // Example: current {0→2} on chip {0,1,2} gives the placeholders 1→0 and 2→1, because 0 is
    // already a logical key. Running past INT_MAX fails instead of overflowing.
    int next = 0;
    for (int c : chip_qubits_of(context.topology_edges)) {
        if (used.count(c) != 0)
            continue;
        while (complete.count(next) != 0) {
            if (next == INT_MAX)
                fail("Transpiler.transpile: cannot reserve routing mapping entries.");
            ++next;
        }
        complete.emplace(next, c);
        used.insert(c);
    }

    DAGQCircuit dag;
    dag.mapping = std::move(complete);
    dag.from_qprog(segment.pending, false, false);
    {
        const TranspilationParameter parameter = make_run_parameter(context);
        context.transpiler.run_passes(dag, parameter);
    }
    QubitMapping after;
    // Only the real logical qubits are read back after the passes, and placeholders are dropped. A
    // real qubit missing from the routed mapping is an error.
    for (const auto& entry : segment.current) {
        auto it = dag.mapping.find(entry.first);
        if (it == dag.mapping.end())
            fail("Transpiler.transpile: routing dropped a logical qubit mapping.");
        after.emplace(entry.first, it->second);
    }
    segment.current = std::move(after);
    // The routed DAG is translated to the basis gates and appended to the output.
    append_all(segment.output, translate_dag_to_basis(dag, context));
    segment.pending.clear();
}

void check_entry_mapping_unchanged(const QubitMapping& entry, const QubitMapping& final_mapping)
{
    // The two match only if both hold the same logical qubits with the same physical qubits, so an
    // entry added or dropped in the body also fails.
    bool same = entry.size() == final_mapping.size();
    for (auto it = entry.begin(); same && it != entry.end(); ++it) {
        auto found = final_mapping.find(it->first);
        same = found != final_mapping.end() && found->second == it->second;
    }
    if (!same)
        fail("Transpiler.transpile: dynamic circuit body changed the control-flow entry mapping.");
}

} // namespace Korvex3
