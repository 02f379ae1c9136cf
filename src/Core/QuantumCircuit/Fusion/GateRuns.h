#pragma once
// Splitting of a program's elements into runs of ordinary gates and the
// elements between them, shared by gate fusion and block collection.

#include "Core/QuantumCircuit/QProg.h"

#include <optional>
#include <vector>

namespace Korvex3::fusion_detail {

/// Gates that are never merged with their neighbours: barriers, projectors,
/// the retagged controlled kinds 40 to 54 and gates without qubits. They stay
/// where they are, and no block reaches across them.
bool is_fence_gate(const QGate& gate);

/// A run of ordinary gates followed by the element that ends it (none for
/// the last run).
struct GateRun {
    std::vector<QGate> gates;
    std::optional<QProgOperation> fence;
};

/// The elements of `prog.operations()` cut at every fence: non-gate elements
/// (measurements, Kraus nodes, QIF and QWHILE programs, left whole) and fence
/// gates. Concatenating the runs and fences gives the elements back.
std::vector<GateRun> split_at_fences(const QProg& prog);

/// Appends every element of `runs` (gates and fences) to `prog` in order.
void append_runs(QProg& prog, const std::vector<GateRun>& runs);

} // namespace Korvex3::fusion_detail
