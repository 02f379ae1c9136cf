// Merge and translate for chips whose native gates are RPHI with CZ or MS:
// translation through {CZ, U3}, lowering to RPHI with virtual Z and CZ phase
// compensation, the MS form, and the chip instruction text of the result.

#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "TranslationWorker.h"
#include "Transpiler/BasisTranslation/OneQubitRules.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"
#include "Transpiler/ChipBackend.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace {

constexpr size_t kMaxChunks = 10;

/// How a U3 is lowered before its RZ gates turn into frame phases.
enum class OneQubitLowering { X1_RZ, RX_RZ };

/// The settings of one RPHI translation.
struct RPhiSettings {
    const PhaseCompensation* compensation = nullptr;
    bool compensate = false;
    OneQubitLowering lowering = OneQubitLowering::X1_RZ;
};

/// The name of a kind for messages; kinds without a name by number.
std::string kind_label(GateType kind)
{
    const auto it = gate_type_names.find(kind);
    return it != gate_type_names.end() ? it->second : fmt::format("{}", static_cast<int>(kind));
}

bool kept_in_ms_form(GateType kind)
{
    return kind == RPHI || kind == CZ || kind == MS || kind == BARRIER || kind == ECHO || kind == IDLE;
}

/// What the MS rewrite cannot carry: nested elements, and gates it would otherwise lose.
void refuse_for_ms_rewrite(const QProg& prog)
{
    for (const QProgOperation& op : prog.ops) {
        if (const auto* g = std::get_if<QGate>(&op)) {
            if (!kept_in_ms_form(g->gate_type()))
                throw std::runtime_error(fmt::format("BasicTranslationPass: unsupported gate {} in the program. "
                                                     "supported gates=[RPHI,CZ,MS,BARRIER,ECHO,IDLE].",
                                                     kind_label(g->gate_type())));
        } else if (!std::holds_alternative<QMeasure>(op)) {
            throw std::runtime_error(
                "BasicTranslationPass: unsupported operation node. supported nodes=[QGate,QMeasure].");
        }
    }
}

/// Lowers one translated gate (U3, CZ, fence or measurement) to RPHI and CZ.
void lower_gate(const QGate& gate, std::vector<double>& phases, const RPhiSettings& settings,
                std::vector<QGate>& out)
{
    if (gate.gate_type() >= BARRIER) {
        out.push_back(gate);
        return;
    }
    if (gate.qubits_num() == 1) {
        const std::vector<QGate> parts = settings.lowering == OneQubitLowering::X1_RZ ? translate_u3_to_x1_rz(gate)
                                                                                      : translate_u3_to_rx_rz(gate);
        for (const QGate& part : parts) {
            QGate lowered = decompose_to_RPhi(part, phases, *settings.compensation, settings.compensate);
            // An RZ only moves the qubit's frame.
            if (part.gate_type() != RZ)
                out.push_back(std::move(lowered));
        }
        return;
    }
    out.push_back(decompose_to_RPhi(gate, phases, *settings.compensation, settings.compensate));
}

/// Translates `gates` through {CZ, U3} (merging runs when `level` is not 0) and
/// lowers the result in program order; measurements stay pseudo-gates.
std::vector<QGate> translate_to_rphi(const EquivalenceLibrary& library, const std::vector<QGate>& gates,
                                     std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count, int level,
                                     const std::vector<GateType>& basis, const RPhiSettings& rphi,
                                     const ParallelExecutionPolicy* policy, const BackendFidelityProfile& profile,
                                     const std::optional<double>& approximation_degree)
{
    // Frames and runs are per qubit: every qubit is checked against the bound before any is indexed.
    const size_t qubits = translation::checked_largest_qubit(gates, max_qubit) + 1;
    const std::vector<GateType> working = {CZ, U3, Measure, BARRIER, ECHO, IDLE};
    kinds.insert(U3);
    const TranslationPlan plan = library.basic_search(kinds, working);

    const std::vector<size_t> run_qubits = level != 0 ? gate_list_qubits(gates) : std::vector<size_t>{};
    const translation::MergeSettings settings{
        &plan, level != 0, translation::RunGate::U3, &basis, &profile, &approximation_degree, level, &run_qubits};
    std::vector<std::vector<QGate>> lists = translation::merge_translate(gates, count, kMaxChunks, settings, policy);

    // The frames run through the whole program, so lowering follows program order on this thread.
    std::vector<double> phases(qubits, 0.0);
    size_t total = 0;
    for (const auto& list : lists)
        total += list.size();
    std::vector<QGate> lowered;
    lowered.reserve(total);
    for (auto& list : lists) {
        for (const QGate& g : list)
            lower_gate(g, phases, rphi, lowered);
        std::vector<QGate>().swap(list);
    }
    return lowered;
}

/// Appends the MS form of one element: CZ becomes MS with six RPHI gates.
void append_ms_form(const QProgOperation& op, std::vector<QProgOperation>& out)
{
    if (const auto* g = std::get_if<QGate>(&op)) {
        if (g->gate_type() == CZ) {
            for (QGate& part : translate_cz_to_ms_rphi(*g))
                out.emplace_back(std::move(part));
            return;
        }
    }
    out.push_back(op);
}

/// The elements of `prog`, then `lowered`, in MS form.
std::vector<QProgOperation> ms_form(const QProg& prog, const std::vector<QGate>& lowered)
{
    QProg tail;
    std::vector<std::vector<QGate>> lists{lowered};
    translation::append_all(tail, lists);
    std::vector<QProgOperation> out;
    out.reserve(prog.ops.size() + 4 * tail.ops.size());
    for (const QProgOperation& op : prog.ops)
        append_ms_form(op, out);
    for (const QProgOperation& op : tail.ops)
        append_ms_form(op, out);
    return out;
}

/// Appends gate and measurement elements to `prog`.
void append_elements(QProg& prog, const std::vector<QProgOperation>& ops)
{
    prog.reserve(prog.ops.size() + ops.size());
    for (const QProgOperation& op : ops) {
        if (const auto* g = std::get_if<QGate>(&op))
            prog << *g;
        else
            prog << std::get<QMeasure>(op);
    }
}

} // namespace

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  int level, const std::vector<GateType>& basis,
                                                  const PhaseCompensation& compensation, const bool& compensate,
                                                  const ParallelExecutionPolicy* policy,
                                                  const BackendFidelityProfile& profile,
                                                  const std::optional<double>& approximation_degree) const
{
    if (basis.empty() || gates.empty())
        return;
    const bool ms = std::find(basis.begin(), basis.end(), MS) != basis.end();
    if (ms)
        refuse_for_ms_rewrite(out);
    translation::check_measurements(gates);
    RPhiSettings rphi;
    rphi.compensation = &compensation;
    rphi.compensate = !ms && compensate;
    rphi.lowering = ms ? OneQubitLowering::RX_RZ : OneQubitLowering::X1_RZ;
    std::vector<QGate> lowered = translate_to_rphi(*library, gates, kinds, max_qubit, count, level, basis, rphi,
                                                   policy, profile, approximation_degree);
    if (!ms) {
        std::vector<std::vector<QGate>> lists{std::move(lowered)};
        translation::append_all(out, lists);
        return;
    }
    const std::vector<QProgOperation> rewritten = ms_form(out, lowered);
    // The program keeps its name, kind and branch data; only its elements change.
    out.clear();
    append_elements(out, rewritten);
}

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  int level, const std::vector<GateType>& basis,
                                                  const PhaseCompensation& compensation, const bool& compensate,
                                                  const ParallelExecutionPolicy* policy) const
{
    merage_and_translation(gates, out, kinds, max_qubit, count, level, basis, compensation, compensate, policy,
                           BackendFidelityProfile{}, std::optional<double>(1.0));
}

std::string BasicTranslationPass::merage_and_translation_to_json(
    std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
    int level, const std::vector<GateType>& basis, const PhaseCompensation& compensation, const bool& compensate,
    int single_gate_duration, int double_gate_duration, int echo_duration, int qubit_offset,
    const PairGroups& pair_groups, const std::string& chip_kind, QProg* written, const ParallelExecutionPolicy* policy,
    const BackendFidelityProfile& profile, const std::optional<double>& approximation_degree) const
{
    if (basis.empty() || gates.empty())
        return "";
    const bool ion = chip_kind == "ion";
    if (ion)
        refuse_for_ms_rewrite(out);
    translation::check_measurements(gates);
    RPhiSettings rphi;
    rphi.compensation = &compensation;
    rphi.compensate = compensate && !ion;
    rphi.lowering = chip_kind == "superconducting" ? OneQubitLowering::X1_RZ : OneQubitLowering::RX_RZ;
    std::vector<QGate> lowered = translate_to_rphi(*library, gates, kinds, max_qubit, count, level, basis, rphi,
                                                   policy, profile, approximation_degree);

    ChipBackend backend;
    backend.phase_compensation = compensation;
    backend.pair_groups = pair_groups;
    backend.echo_duration = echo_duration;
    backend.single_gate_duration = single_gate_duration;
    backend.double_gate_duration = double_gate_duration;

    // The caller's program and the copy change only once the text is written.
    QProg result = out;
    std::vector<std::vector<QGate>> lists{std::move(lowered)};
    translation::append_all(result, lists);
    std::string text;
    if (ion) {
        QProg ms_program;
        append_elements(ms_program, ms_form(result, {}));
        text = ms_program.to_instruction(backend, qubit_offset, false, false);
        out = std::move(result);
        if (written != nullptr)
            *written = ms_program;
    } else {
        text = result.to_instruction(backend, qubit_offset, !pair_groups.empty(), false);
        out = std::move(result);
        if (written != nullptr)
            *written = out;
    }
    return text;
}

std::string BasicTranslationPass::merage_and_translation_to_json(
    std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
    int level, const std::vector<GateType>& basis, const PhaseCompensation& compensation, const bool& compensate,
    int single_gate_duration, int double_gate_duration, int echo_duration, int qubit_offset,
    const PairGroups& pair_groups, const std::string& chip_kind, QProg* written,
    const ParallelExecutionPolicy* policy) const
{
    return merage_and_translation_to_json(gates, out, kinds, max_qubit, count, level, basis, compensation,
                                          compensate, single_gate_duration, double_gate_duration, echo_duration,
                                          qubit_offset, pair_groups, chip_kind, written, policy,
                                          BackendFidelityProfile{}, std::optional<double>(1.0));
}

} // namespace Korvex3
