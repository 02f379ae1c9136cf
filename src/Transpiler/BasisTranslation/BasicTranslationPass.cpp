/*
 * Rewrites a circuit's gates into a target basis using a plan searched from the standard
 * equivalence library. Controlled gates are first rewritten by handle_control, and the resulting
 * kinds are collected, so the plan covers what is actually translated. Gates are then translated
 * chunk by chunk, on worker threads for large inputs, and the outputs are concatenated in source
 * order. The graph form clears the graph and rebuilds it only after every gate has been
 * translated; the program form appends the result to a QProg instead. The pass registers its maker
 * with the registry during static initialisation.
 */
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TranslationWorker.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/TranspilationParameter.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Korvex3 {

const std::set<GateType> support_set = {H, X, Y, Z, RX, RY, RZ, P, U1};
const std::set<GateType> merge_set = {X1, Y1, Z1, RX, RY, RZ, P, U1};

namespace {

using translation::Range;

/// Fewer gates than this are translated on the calling thread.
constexpr size_t kChunkedFrom = 2001;
// Inputs of kChunkedFrom gates or more are split into this many chunks.
constexpr size_t kGraphChunks = 10;
/// The thread count of the default execution settings, which the program form uses.
constexpr size_t kDefaultThreads = 4;

/// The kind a one-qubit kind takes under one control, where it is only retagged.
std::optional<GateType> controlled_kind(GateType kind)
{
    switch (kind) {
    case Y: return CONTROLLED_Y;
    case X1: return CONTROLLED_X1;
    case Y1: return CONTROLLED_Y1;
    case Z1: return CONTROLLED_Z1;
    case H: return CONTROLLED_H;
    case T: return CONTROLLED_T;
    case S: return CONTROLLED_S;
    case GATE_KIND_14: return CONTROLLED_KIND_14;
    case RX: return CONTROLLED_RX;
    case RY: return CONTROLLED_RY;
    case RZ: return CONTROLLED_RZ;
    case RPHI: return CONTROLLED_RPHI;
    case U1: return CONTROLLED_U1;
    case U2: return CONTROLLED_U2;
    case U3: return CONTROLLED_U3;
    default: return std::nullopt;
    }
}

/// The graph's gates after `handle_control`, and the kinds among them.
std::vector<QGate> controlled_gates_of(DAGQCircuit& dag, const BasicTranslationPass& pass, GateKindSet& kinds)
{
    // Kinds are recorded after handle_control, so the plan is searched for the replaced or
    // retagged kinds; for example, a controlled X is searched as CNOT.
    std::vector<QGate> gates = dag.gate_list();
    for (QGate& g : gates) {
        pass.handle_control(g);
        kinds.insert(g.gate_type());
    }
    return gates;
}

/// The stages of `kind`, or null when the kind needs no rewriting.
const std::vector<TranslationStage>* stages_for(const TranslationPlan& plan, GateType kind)
{
    const auto entry = plan.find(kind);
    // A kind missing from the plan and a kind mapped to an empty stage list are treated alike: the
    // gate passes through unchanged.
    return entry == plan.end() || entry->second.empty() ? nullptr : &entry->second;
}

/// `outs` through `stages`, inverted for a daggered source, appended to `out`.
void append_translated(const QGate& source, std::vector<QGate> outs, const std::vector<TranslationStage>& stages,
                       std::vector<QGate>& out)
{
    outs = translation::run_stages(stages, std::move(outs));
    // Inversion is applied only after all stages have run, so the whole translated sequence is
    // inverted for a daggered source.
    if (source.is_dagger())
        translation::invert(outs);
    for (QGate& g : outs)
        out.push_back(std::move(g));
}

/// Translates one gate of a graph through the plan, an ORACLE expanded first.
void translate_graph_gate(const QGate& gate, const TranslationPlan& plan, const TranspilationParameter& parameter,
                          std::vector<QGate>& out)
{
    const std::vector<TranslationStage>* stages = stages_for(plan, gate.gate_type());
    if (stages == nullptr) {
        out.push_back(gate);
        return;
    }
    // For anything other than an ORACLE, or when CZ is not in the basis, the expansion returns the
    // gate alone, and the stages then run on just that gate.
    append_translated(gate,
                      expand_oracle_with_fidelity(gate, parameter.basis, parameter.fidelity_profile,
                                                  parameter.approximation_degree, parameter.optimization_level),
                      *stages, out);
}

/// Translates one gate for a program: measurements and one-qubit gates pass.
void translate_program_gate(const QGate& gate, const TranslationPlan& plan, std::vector<QGate>& out)
{
    const std::vector<TranslationStage>* stages = stages_for(plan, gate.gate_type());
    // The program form leaves measurements and one-qubit gates untouched even when the plan has
    // stages for their kind.
    if (gate.gate_type() == Measure || gate.qubits_num() == 1 || stages == nullptr) {
        out.push_back(gate);
        return;
    }
    append_translated(gate, {gate}, *stages, out);
}

/// Runs `translate` over `gates` on the calling thread below the chunking
/// threshold, else in ten chunks on up to `threads` budget workers; the
/// outputs per chunk, in source order.
template <class Translate>
std::vector<std::vector<QGate>> translate_in_chunks(const std::vector<QGate>& gates, size_t threads,
                                                    Translate&& translate)
{
    const size_t n = gates.size();
    // For example, 2000 gates give one chunk; 2001 gives min(2001, 10) = 10 chunks. The max with 1
    // keeps the count positive.
    const size_t chunks = n < kChunkedFrom ? 1 : std::min(std::max<size_t>(n, 1), kGraphChunks);
    const std::vector<Range> ranges = translation::chunk_ranges(n, chunks);
    std::vector<std::vector<QGate>> lists(chunks);
    const auto run = [&](size_t i) {
        // Two output gates per source gate is only a reservation guess; longer outputs just
        // reallocate.
        lists[i].reserve(2 * (ranges[i].last - ranges[i].first));
        for (size_t k = ranges[i].first; k < ranges[i].last; ++k)
            translate(gates[k], lists[i]);
    };
    // With one chunk no worker is used. In parallel, each chunk writes only its own list, so the
    // concatenated order still follows the sources.
    if (chunks == 1)
        run(0);
    else
        budgeted_parallel_for(chunks, threads, run);
    return lists;
}

std::unique_ptr<BasisTranslator> make_basic_translation_pass(const std::string& name, int level)
{
    return std::make_unique<BasicTranslationPass>(name, level);
}

// The comma expression lets the registration call initialise a constant at namespace scope, so it
// runs during static initialisation.
[[maybe_unused]] const bool registered = (register_translator_maker(&make_basic_translation_pass), true);

} // namespace

std::vector<QGate> expand_oracle_with_fidelity(const QGate& gate, const std::vector<GateType>& basis,
                                               const BackendFidelityProfile& profile,
                                               const std::optional<double>& approximation_degree,
                                               int optimization_level)
{
    if (gate.gate_type() != ORACLE || std::find(basis.begin(), basis.end(), CZ) == basis.end())
        return {gate};
    // Level 0 asks for no approximation at all.
    const std::optional<double> degree = optimization_level < 1 ? std::optional<double>(1.0) : approximation_degree;
    return translate_oracle_to_cz_u4(gate, profile, degree);
}

BasicTranslationPass::BasicTranslationPass(const std::string& name, int level)
    : BasisTranslator(name, level), library(&EquivalenceLibrary::get_std_library())
{
}

void BasicTranslationPass::handle_control(QGate& gate) const
{
    // Gates without controls need no rewriting here.
    if (gate.control_qubits().empty())
        return;
    // The count covers controls and targets together, so one control with one target is the only
    // controlled shape accepted.
    const std::vector<size_t> q = gate.qubits();
    // A control without a target is as unsupported as more than one control.
    if (q.size() != 2)
        throw std::runtime_error(
            "BasicTranslationPass: controlled gate has unsupported arity. supported arity is 1 or 2.");
    const GateType kind = gate.gate_type();
    GateType replacement = GATE_UNDEFINED;
    std::vector<double> params;
    switch (kind) {
    case X:
        replacement = CNOT;
        break;
    case Z:
        replacement = CZ;
        break;
    case P:
        replacement = CP;
        // CP takes only the first parameter; at() throws if the P gate carries none.
        params = {gate.parameters().at(0)};
        break;
    case U4:
        replacement = CU;
        params = gate.parameters();
        break;
    // Kinds with no retagged form keep both their type and their controls as they are.
    default:
        if (const auto retagged = controlled_kind(kind))
            gate.set_gate_type(*retagged);
        return;
    }
    // The replacement is a new gate on the same qubits with no separate controls; only the dagger
    // flag is carried over from the original.
    QGate made = QGateImplementation::getInstance().implement(replacement, q, {}, params);
    made.set_dagger(gate.is_dagger());
    gate = std::move(made);
}

void BasicTranslationPass::operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const
{
    if (parameter.basis.empty())
        return;
    // Measure and BARRIER are added to a copy as basis kinds for the search, which leaves the
    // caller's basis as given.
    std::vector<GateType> working = parameter.basis;
    working.push_back(Measure);
    working.push_back(BARRIER);
    GateKindSet kinds;
    const std::vector<QGate> gates = controlled_gates_of(dag, *this, kinds);
    const TranslationPlan plan = library->basic_search(kinds, working);
    std::vector<std::vector<QGate>> lists =
        translate_in_chunks(gates, parameter.execution_policy.threads, [&](const QGate& g, std::vector<QGate>& out) {
            translate_graph_gate(g, plan, parameter, out);
        });
    // Only now, with every gate translated, is the graph rewritten.
    dag.clear();
    // Room for about two vertices per source gate, matching the per-chunk reservation.
    if (dag.node_index.capacity() < 2 * gates.size())
        dag.node_index.reserve(2 * gates.size());
    for (auto& list : lists) {
        for (const QGate& g : list)
            dag.add_vertex(g);
        // Each list is freed once its gates are in the graph, so the translated lists are not held
        // alongside the whole rebuilt graph.
        std::vector<QGate>().swap(list);
    }
}

DAGQCircuit BasicTranslationPass::operate(const QCircuit&, const TranspilationParameter&) const
{
    // This overload always throws; only the in-place graph form translates.
    throw std::runtime_error("DAGQCircuit BasicTranslationPass::operate() has been deprecated");
}

void BasicTranslationPass::operate(DAGQCircuit& dag, QProg& prog, std::vector<GateType>& basis) const
{
    if (basis.empty())
        return;
    // Unlike the graph form, this appends Measure and BARRIER to the caller's own basis vector,
    // which therefore grows on each call.
    basis.push_back(Measure);
    basis.push_back(BARRIER);
    GateKindSet kinds;
    const std::vector<QGate> gates = controlled_gates_of(dag, *this, kinds);
    // Checked before any translation, so a failure here leaves prog unchanged.
    translation::check_measurements(gates);
    const TranslationPlan plan = library->basic_search(kinds, basis);
    std::vector<std::vector<QGate>> lists =
        translate_in_chunks(gates, kDefaultThreads,
                            [&](const QGate& g, std::vector<QGate>& out) { translate_program_gate(g, plan, out); });
    translation::append_all(prog, lists);
}

} // namespace Korvex3
