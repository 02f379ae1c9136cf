#pragma once
/// Piecewise transpilation of programs with conditional (QIF) and loop (QWHILE)
/// nodes, and of programs with Kraus nodes: one initial mapping for the whole
/// program, every straight stretch between Kraus nodes transpiled on a graph of
/// its own from the mapping in force, control flow and Kraus nodes kept in
/// place. A branch or loop body must end with the mapping it started from.

#include "Core/QuantumCircuit/QProg.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspileRunContext.h"

#include <vector>

namespace Korvex3 {

/// One transpiled piece and the mapping in force after it.
struct DynamicTranspileResult {
    QProg program;
    QubitMapping final_mapping;
};

/// Assembly state of a straight segment (or of a body's runs between Kraus
/// nodes): operations not yet transpiled, the mapping in force before them, the
/// call's context and the output they are appended to once transpiled.
struct PendingSegment {
    QProg pending;
    QubitMapping current;
    const TranspileRunContext& context;
    QProg& output;
};

/// Whether some element of `program` is a QIF or QWHILE program or a program
/// that holds one; the program's own kind is not looked at.
bool contains_control_flow(const QProg& program);

/// Whether `program` or a plain program nested in it holds a Kraus node.
bool contains_kraus(const QProg& program);

/// One logical-to-physical mapping for every qubit of `program`: the caller's
/// `init_mapping`, or, when that is empty and there are coupling edges, the one
/// unrolling, layout and routing choose over all branches laid end to end;
/// entries for qubits the program does not use are dropped and unmapped qubits
/// take themselves when free, else the smallest free chip qubit.
QubitMapping resolve_dynamic_initial_mapping(const QProg& program, const std::vector<std::vector<int>>& edges,
                                             const QubitMapping& init_mapping, const TranspileRunContext& context);

/// `program` transpiled from `entry` with its control flow kept.
DynamicTranspileResult transpile_dynamic_program(const QProg& program, const QubitMapping& entry,
                                                 const TranspileRunContext& context);

/// Appends to `out` the operations of all branches and loop bodies end to end
/// (Kraus nodes left out), checking the control-flow structure on the way.
void collect_dynamic_operations(const QProg& program, QProg& out);

/// A new QIF program whose bodies are transpiled from `entry`.
QProg transpile_qif_program(const QProg& program, const QubitMapping& entry, const TranspileRunContext& context);
/// A new QWHILE program whose body is transpiled from `entry`.
QProg transpile_qwhile_program(const QProg& program, const QubitMapping& entry, const TranspileRunContext& context);
/// A body without control flow, its runs between Kraus nodes routed one by one.
DynamicTranspileResult transpile_dynamic_body(const QProg& body, const QubitMapping& entry,
                                              const TranspileRunContext& context);

/// Transpiles the pending operations as a body and appends them to the output.
void flush_dynamic_segment(PendingSegment& segment);
/// Transpiles the pending operations as one run on a graph whose mapping gives
/// every chip qubit an occupant, and appends the translated run to the output.
void route_dynamic_run(PendingSegment& segment);

/// Throws unless `final_mapping` equals `entry`.
void check_entry_mapping_unchanged(const QubitMapping& entry, const QubitMapping& final_mapping);

} // namespace Korvex3
