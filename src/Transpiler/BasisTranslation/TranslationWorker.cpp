/*
 * Translates a gate list into the target basis chunk by chunk, optionally merging runs of
 * one-qubit gates per qubit into single U3 or U4 gates. merge_translate splits the list with
 * chunk_ranges and runs one RangeMerger per chunk, each writing only to its own MergeChunk.
 * RangeMerger sends gates with plan stages, or oracles when CZ is in the basis, through
 * expand_oracle_with_fidelity and run_stages. It flushes a qubit's run before any multi-qubit
 * output or fence on that qubit. run_stages pushes each gate down the rule stages depth-first
 * through descend, or applies the stages list by list when any stage is not a RuleStage.
 * append_all then concatenates the chunk lists into the program, turning measurement pseudo-gates,
 * which check_measurements must have accepted first, into measurements.
 */
#include "TranslationWorker.h"

#include "Transpiler/BasisTranslation/BasicTranslationPass.h"
#include "Transpiler/BasisTranslation/RPhiRules.h"
#include "Transpiler/DAGNode.h"
#include "Transpiler/Decomposition/U4FromMatrix.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Korvex3::translation {

// Each range spans ceil(n/chunks) gates, clamped to n. E.g. n = 10, chunks = 4 gives [0,3), [3,6),
// [6,9), [9,10); n = 2, chunks = 4 ends with two empty [2,2) ranges. chunks = 0 returns no ranges.
std::vector<Range> chunk_ranges(size_t n, size_t chunks)
{
    const size_t size = chunks == 0 ? n : (n + chunks - 1) / chunks;
    std::vector<Range> ranges(chunks);
    for (size_t i = 0; i < chunks; ++i) {
        ranges[i].first = std::min(i * size, n);
        ranges[i].last = i + 1 == chunks ? n : std::min((i + 1) * size, n);
    }
    return ranges;
}

namespace {

/// `gate` through stages i.. of `stages` (all rule stages), final gates to `out`.
void descend(QGate&& gate, const std::vector<const RuleStage*>& stages, size_t i, std::vector<QGate>& out)
{
    // The first stage at or after i with a matching kind rewrites the gate, and its parts continue
    // from i + 1. So no stage rewrites its own output, and depth stays within stages.size(). A
    // gate that no remaining stage matches is final; out keeps depth-first order.
    for (; i < stages.size(); ++i) {
        if (stages[i]->kind != gate.gate_type())
            continue;
        std::vector<QGate> parts = stages[i]->rule(gate);
        for (QGate& part : parts)
            descend(std::move(part), stages, i + 1, out);
        return;
    }
    out.push_back(std::move(gate));
}

} // namespace

// A stage whose target<RuleStage>() is null makes the whole plan run stage by stage over the full
// list.
std::vector<QGate> run_stages(const std::vector<TranslationStage>& stages, std::vector<QGate> gates)
{
    std::vector<const RuleStage*> rule_stages;
    rule_stages.reserve(stages.size());
    for (const TranslationStage& stage : stages)
        rule_stages.push_back(stage.target<RuleStage>());
    // A stage of another making may look at the whole list: apply such plans list by list.
    if (std::find(rule_stages.begin(), rule_stages.end(), nullptr) != rule_stages.end()) {
        for (const TranslationStage& stage : stages)
            gates = stage(gates);
        return gates;
    }
    std::vector<QGate> out;
    out.reserve(3 * gates.size());
    for (QGate& gate : gates)
        descend(std::move(gate), rule_stages, 0, out);
    return out;
}

std::vector<QGate> apply_plan(const TranslationPlan& plan, GateType kind, std::vector<QGate> gates)
{
    const auto entry = plan.find(kind);
    if (entry == plan.end())
        return gates;
    return run_stages(entry->second, std::move(gates));
}

// E.g. [A, B] becomes [B†, A†]; daggering without the reverse would not invert the product.
void invert(std::vector<QGate>& gates)
{
    for (QGate& g : gates)
        g.dagger_in_place();
    std::reverse(gates.begin(), gates.end());
}

size_t checked_largest_qubit(const std::vector<QGate>& gates, size_t max_qubit)
{
    size_t largest = 0;
    for (const QGate& g : gates) {
        for (size_t q : g.qubits()) {
            if (q > max_qubit)
                throw std::out_of_range(
                    fmt::format("BasicTranslationPass: qubit {} exceeds the max qubit {}.", q, max_qubit));
            // Per-qubit state is sized largest + 1.
            if (q == std::numeric_limits<size_t>::max())
                throw std::out_of_range(fmt::format("BasicTranslationPass: qubit {} is too large.", q));
            largest = std::max(largest, q);
        }
    }
    return largest;
}

namespace {

/// The classical bit of a checked measurement pseudo-gate.
size_t measured_bit(const QGate& gate)
{
    // The optional is dereferenced directly, so the gate must be a Measure that check_measurements
    // accepted.
    return *pseudo_gate_cbit(gate);
}

} // namespace

void check_measurements(const std::vector<QGate>& gates)
{
    for (const QGate& g : gates) {
        if (g.gate_type() != Measure)
            continue;
        if (!pseudo_gate_cbit(g))
            throw std::runtime_error("BasicTranslationPass: measurement pseudo-gate needs a target qubit and a "
                                     "classical bit number.");
    }
}

void append_gate_element(QProg& prog, const QGate& gate)
{
    if (gate.gate_type() == Measure)
        prog << QMeasure(gate.target_qubits()[0], CBit(measured_bit(gate)));
    else
        prog << gate;
}

void append_all(QProg& prog, std::vector<std::vector<QGate>>& lists)
{
    size_t total = prog.ops.size();
    for (const auto& list : lists)
        total += list.size();
    prog.reserve(total);
    for (auto& list : lists) {
        for (const QGate& g : list)
            append_gate_element(prog, g);
        // Swapping with an empty vector frees each list's storage once its gates are in prog, not
        // at the end.
        std::vector<QGate>().swap(list);
    }
}

MergeChunk::MergeChunk(size_t qubits) : runs(qubits, Eigen::Matrix2cd::Identity()), marked(qubits, 0) {}

namespace {

/// The range worker's loop over one chunk.
class RangeMerger {
public:
    RangeMerger(const MergeSettings& settings, MergeChunk& chunk) : m_settings(settings), m_chunk(chunk) {}

    void translate(const QGate& gate)
    {
        const GateType kind = gate.gate_type();
        // Kinds at or after BARRIER are fences. While merging, non-identity runs on their targets
        // come out first, and the fence passes through untranslated.
        if (kind >= BARRIER) {
            if (m_settings.merging) {
                for (size_t q : gate.target_qubits())
                    flush(q, false);
            }
            emit(gate);
            return;
        }
        const std::vector<size_t> qubits = gate.qubits();
        // While merging, a one-qubit source is not translated here: its matrix joins the run, and
        // the U3 or U4 plan entry applies when the run is flushed.
        if (qubits.size() == 1 && m_settings.merging) {
            accumulate(qubits[0], gate);
            return;
        }
        if (qubits.size() == 1 && m_settings.run_gate == RunGate::U3) {
            emit(u3_gate_from_matrix(qubits[0], gate.matrix(true)));
            return;
        }
        const auto entry = m_settings.plan->find(kind);
        const bool has_stages = entry != m_settings.plan->end() && !entry->second.empty();
        // An ORACLE expands when CZ is in the basis, even without a plan entry.
        const bool expands = kind == ORACLE && std::find(m_settings.basis->begin(), m_settings.basis->end(), CZ) !=
                                                   m_settings.basis->end();
        std::vector<QGate> outs;
        if (has_stages || expands) {
            outs = expand_oracle_with_fidelity(gate, *m_settings.basis, *m_settings.profile,
                                               *m_settings.approximation_degree, m_settings.level);
            if (has_stages)
                outs = run_stages(entry->second, std::move(outs));
            // Rules ignore the dagger flag: the inverse of a daggered source is the inverted list.
            if (gate.is_dagger())
                invert(outs);
        } else {
            // A gate already in the basis keeps its own dagger flag.
            outs.push_back(gate);
        }
        for (QGate& out : outs) {
            const std::vector<size_t> out_qubits = out.qubits();
            // A multi-qubit output closes the runs on all its qubits first, so one-qubit gates
            // stay before the gate they preceded.
            if (out_qubits.size() != 1) {
                if (m_settings.merging) {
                    for (size_t q : out_qubits)
                        flush(q, true);
                }
                emit(std::move(out));
            } else if (m_settings.merging) {
                accumulate(out_qubits[0], out);
            } else if (m_settings.run_gate == RunGate::U3) {
                emit(u3_gate_from_matrix(out_qubits[0], out.matrix(true)));
            } else {
                emit(std::move(out));
            }
        }
    }

    /// Open runs at the end of the range, in ascending qubit order.
    void finish()
    {
        if (!m_settings.merging)
            return;
        for (const size_t q : *m_settings.run_qubits)
            flush(q, false);
    }

private:
    void emit(QGate gate) { m_chunk.out.push_back(std::move(gate)); }

    /// The place of qubit `q`'s run. Every qubit met is among the run qubits: they are
    /// those of the gates, and every rule and the oracle synthesis emit gates on the
    /// qubits of their source.
    size_t run_of(size_t q) const { return qubit_position(*m_settings.run_qubits, q); }

    // Later gates multiply on the left, so the run is the product in time order: X then Z on q
    // gives Z·X.
    void accumulate(size_t q, const QGate& gate)
    {
        const size_t r = run_of(q);
        const Eigen::Matrix2cd m = gate.matrix(true);
        m_chunk.runs[r] = (m * m_chunk.runs[r]).eval();
        m_chunk.marked[r] = 1;
    }

    /// Emits the open run of `q`. An identity run emits nothing; with `reset`
    /// it is closed, otherwise it stays open so its phase joins the next run.
    void flush(size_t q, bool reset)
    {
        const size_t r = run_of(q);
        if (!m_chunk.marked[r])
            return;
        Eigen::Matrix2cd& run = m_chunk.runs[r];
        // For a unitary run, |tr|/2 = 1 only for a multiple of the identity; e.g. Z then Z gives
        // trace 2. A fence (reset false) keeps such a phase-only run open, so its phase joins the
        // next product. A non-identity run is emitted and reset either way.
        const double trace = std::abs(run(0, 0) + run(1, 1));
        if (std::fabs(1.0 - trace * 0.5) < 1e-12) {
            if (reset) {
                run.setIdentity();
                m_chunk.marked[r] = 0;
            }
            return;
        }
        const bool u4 = m_settings.run_gate == RunGate::U4;
        // The merged gate goes through the plan entry for its own kind, U4 or U3.
        QGate merged = u4 ? U4_from_matrix(q, run) : u3_gate_from_matrix(q, run);
        for (QGate& out : apply_plan(*m_settings.plan, u4 ? U4 : U3, {std::move(merged)}))
            emit(std::move(out));
        run.setIdentity();
        m_chunk.marked[r] = 0;
    }

    const MergeSettings& m_settings;
    MergeChunk& m_chunk;
};

} // namespace

void merge_translate_range(const std::vector<QGate>& gates, Range range, const MergeSettings& settings,
                           MergeChunk& chunk)
{
    chunk.out.reserve(chunk.out.size() + 2 * (range.last - range.first));
    RangeMerger merger(settings, chunk);
    for (size_t i = range.first; i < range.last; ++i)
        merger.translate(gates[i]);
    merger.finish();
}

std::vector<std::vector<QGate>> merge_translate(const std::vector<QGate>& gates, size_t two_qubit_count,
                                                size_t max_chunks, const MergeSettings& settings,
                                                const ParallelExecutionPolicy* policy)
{
    // Up to these sizes the list is translated in one piece on the calling thread.
    constexpr size_t direct_two_qubit_gates = 2000;
    constexpr size_t direct_gates = 20000;
    // The thread count of the default execution settings, used without a policy.
    constexpr size_t default_threads = 4;
    const size_t n = gates.size();
    const bool direct = two_qubit_count <= direct_two_qubit_gates && n <= direct_gates;
    // Outside the direct case, e.g. 25000 gates with max_chunks 8 give 8 chunks of ceil(25000/8) =
    // 3125 gates.
    const size_t chunks = direct ? 1 : std::min(std::max<size_t>(n, 1), max_chunks);
    const std::vector<Range> ranges = chunk_ranges(n, chunks);
    const size_t run_qubits = settings.run_qubits != nullptr ? settings.run_qubits->size() : 0;
    // Each chunk owns its runs, so a run crossing a chunk boundary is flushed at its chunk's end
    // and restarts in the next. Split output can therefore hold more one-qubit gates than direct
    // output.
    std::vector<MergeChunk> states(chunks, MergeChunk(run_qubits));
    // Each call writes only states[i] and reads gates, ranges and settings, so chunks share no
    // mutable state.
    const auto run = [&](size_t i) { merge_translate_range(gates, ranges[i], settings, states[i]); };
    if (direct)
        run(0);
    else
        budgeted_parallel_for(chunks, policy != nullptr ? policy->threads : default_threads, run);
    std::vector<std::vector<QGate>> lists;
    lists.reserve(chunks);
    for (MergeChunk& state : states)
        lists.push_back(std::move(state.out));
    return lists;
}

} // namespace Korvex3::translation
