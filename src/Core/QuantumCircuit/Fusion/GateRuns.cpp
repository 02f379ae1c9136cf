/*
 * Cuts a program's element list into runs of gates that may be merged, each run closed by the
 * fence element that ended it, and writes the runs back in order. Splitting and appending are
 * meant as inverses around a pass that rewrites only the gates of each run.
 */
#include "Core/QuantumCircuit/Fusion/GateRuns.h"

namespace Korvex3::fusion_detail {

bool is_fence_gate(const QGate& gate)
{
    const GateType kind = gate.gate_type();
    if (kind == BARRIER || kind == P0 || kind == P1 || kind == P00 || kind == P11)
        return true;
    // Depends on these controlled kinds being contiguous in the GateType order.
    if (kind >= CONTROLLED_Y && kind <= CONTROLLED_U3)
        return true;
    return gate.qubits_num() == 0;
}

std::vector<GateRun> split_at_fences(const QProg& prog)
{
    // Starts with one empty run, so an empty program, or one opening with a fence, still yields a
    // run. The final run never gets a fence.
    std::vector<GateRun> runs(1);
    for (auto& element : prog.operations()) {
        QGate* gate = std::get_if<QGate>(&element);
        if (gate != nullptr && !is_fence_gate(*gate)) {
            runs.back().gates.push_back(std::move(*gate));
            continue;
        }
        // Non-gate elements, where get_if gives null, also end a run.
        runs.back().fence = std::move(element);
        runs.emplace_back();
    }
    return runs;
}

void append_runs(QProg& prog, const std::vector<GateRun>& runs)
{
    for (const GateRun& run : runs) {
        for (const QGate& gate : run.gates)
            prog << gate;
        if (run.fence)
            std::visit([&prog](const auto& element) { prog << element; }, *run.fence);
    }
}

} // namespace Korvex3::fusion_detail
