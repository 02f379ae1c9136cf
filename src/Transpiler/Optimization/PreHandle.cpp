#include "Transpiler/Optimization/PreHandle.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/ForkSafety.h"
#include "SynthesisPhase.h"
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <algorithm>
#include <cmath>

namespace Korvex3 {

namespace {

/// Below this many gates the translation runs inline, without chunks.
constexpr size_t kSerialBelow = 2001;
/// Always ten chunks, so the result and the chunk a failure is reported from do
/// not depend on the thread count.
constexpr size_t kChunks = 10;
/// Output gates reserved per input gate.
constexpr size_t kGrowth = 10;
/// A translation phase below this is left uncompensated.
constexpr double kPhaseCut = 1e-12;

/// The translation of one gate under `plan`.
std::vector<QGate> translate_gate(const QGate& gate, const TranslationPlan& plan)
{
    const auto found = plan.find(gate.gate_type());
    if (found == plan.end() || found->second.empty())
        return {gate};
    // The kinds 40 to 54 hold their control as part of the kind, and their rules read
    // it. Every other rule reads the source's qubits as the kind's own, so it gets the
    // gate without controls and dagger; both are put back on its output below.
    const bool controlled_kind = gate.gate_type() >= GateType::CONTROLLED_Y &&
                                 gate.gate_type() <= GateType::CONTROLLED_U3;
    QGate source = gate;
    if (!controlled_kind) {
        source.clear_control();
        source.set_dagger(false);
    }
    std::vector<QGate> out{source};
    for (const TranslationStage& stage : found->second)
        out = stage(out);
    const std::vector<size_t> controls = controlled_kind ? std::vector<size_t>{} : gate.control_qubits();
    if (!controls.empty()) {
        // The gate's controls go in front of any control a rule put on its own output.
        for (QGate& g : out) {
            std::vector<size_t> all = controls;
            const std::vector<size_t> own = g.control_qubits();
            all.insert(all.end(), own.begin(), own.end());
            g.control_in_place(all);
        }
    }
    if (gate.is_dagger()) {
        std::reverse(out.begin(), out.end());
        for (QGate& g : out)
            g.dagger_in_place();
    }
    if (!controls.empty()) {
        // The rules hold up to a global phase; under controls that phase becomes
        // relative. It is read on the state with every control 1 and undone there.
        std::vector<size_t> qubits = gate.qubits();
        std::sort(qubits.begin(), qubits.end());
        Eigen::Index column = 0;
        for (size_t c : controls)
            column |= Eigen::Index{1} << (std::lower_bound(qubits.begin(), qubits.end(), c) - qubits.begin());
        const double alpha = synthesis_phase(out, qubits, gate.matrix(true), column);
        if (std::abs(alpha) > kPhaseCut) {
            const std::vector<size_t> rest(controls.begin(), controls.end() - 1);
            QGate phase = gates::P(controls.back(), -alpha);
            if (!rest.empty())
                phase.control_in_place(rest);
            out.push_back(phase);
        }
    }
    return out;
}

void translate_range(const std::vector<QGate>& gates, size_t from, size_t to, const TranslationPlan& plan,
                     std::vector<QGate>& out)
{
    for (size_t k = from; k < to; ++k) {
        std::vector<QGate> t = translate_gate(gates[k], plan);
        out.insert(out.end(), std::make_move_iterator(t.begin()), std::make_move_iterator(t.end()));
    }
}

} // namespace

const std::vector<GateType>& pre_handle_basis()
{
    static const std::vector<GateType> basis = {
        GateType::CU, GateType::CZ, GateType::CP, GateType::ORACLE,  GateType::CNOT,   GateType::TOFFOLI, GateType::H,
        GateType::I,  GateType::RX, GateType::RY, GateType::RZ,      GateType::U1,     GateType::U2,      GateType::U3,
        GateType::U4, GateType::X,  GateType::X1, GateType::Y,       GateType::Y1,     GateType::Z,       GateType::Z1,
        GateType::S,  GateType::P,  GateType::T,  GateType::Measure, GateType::BARRIER};
    return basis;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_pre_handle_basis_made_before_fork = make_before_fork([] { pre_handle_basis(); });

void pre_handle(DAGQCircuit& dag, const ParallelExecutionPolicy& policy)
{
    const std::vector<QGate> gates = dag.gate_list();
    const size_t n = gates.size();
    GateKindSet sources;
    for (const QGate& g : gates)
        sources.insert(g.gate_type());
    const TranslationPlan plan = EquivalenceLibrary::get_std_library().basic_search(sources, pre_handle_basis());

    std::vector<std::vector<QGate>> chunks;
    if (n < kSerialBelow) {
        chunks.resize(1);
        chunks[0].reserve(kGrowth * n);
        translate_range(gates, 0, n, plan, chunks[0]);
    } else {
        chunks.resize(kChunks);
        const size_t size = (n + kChunks - 1) / kChunks;
        const size_t workers = std::min(policy.threads, kChunks);
        budgeted_parallel_for(kChunks, workers, [&](size_t k) {
            const size_t from = std::min(k * size, n);
            const size_t to = k + 1 == kChunks ? n : std::min(from + size, n);
            chunks[k].reserve(kGrowth * (to - from));
            translate_range(gates, from, to, plan, chunks[k]);
        });
    }

    // Every gate is translated: only now is the graph replaced.
    std::vector<QGate> measures = std::move(dag.measure_gates);
    dag.clear();
    dag.measure_gates = std::move(measures);
    if (dag.node_index.capacity() < kGrowth * n)
        dag.node_index.reserve(kGrowth * n);
    for (const std::vector<QGate>& chunk : chunks)
        for (const QGate& g : chunk)
            dag.add_vertex(g);
}

} // namespace Korvex3
