// The merge-and-translate step that ends a transpilation into a plain basis.

#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "TranslationWorker.h"
#include "Transpiler/TranspilerThreadBudget.h"

#include <algorithm>

namespace Korvex3 {

namespace {

using translation::MergeChunk;
using translation::MergeSettings;
using translation::Range;

/// Up to this many two-qubit gates and gates the list is translated in one piece.
constexpr size_t kDirectTwoQubitGates = 2000;
constexpr size_t kDirectGates = 20000;
constexpr size_t kMaxChunks = 20;
/// The thread count of the default execution settings, used without a policy.
constexpr size_t kDefaultThreads = 4;

} // namespace

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  const int& level, const std::vector<GateType>& basis,
                                                  const ParallelExecutionPolicy* policy,
                                                  const BackendFidelityProfile& profile,
                                                  const std::optional<double>& approximation_degree) const
{
    translation::check_measurements(gates);
    const size_t n = gates.size();
    if (basis.empty()) {
        std::vector<std::vector<QGate>> copy{gates};
        translation::append_all(out, copy);
        return;
    }
    const bool merging = level != 0;
    // Run state is per qubit: every qubit is checked against the bound before any is indexed.
    const size_t run_qubits = merging ? translation::checked_largest_qubit(gates, max_qubit) + 1 : 0;
    std::vector<GateType> working = basis;
    working.insert(working.end(), {Measure, BARRIER, ECHO, IDLE});
    if (merging)
        kinds.insert(U4);
    const TranslationPlan plan = library->basic_search(kinds, working);

    MergeSettings settings;
    settings.plan = &plan;
    settings.merging = merging;
    settings.run_gate = translation::RunGate::U4;
    settings.basis = &basis;
    settings.profile = &profile;
    settings.approximation_degree = &approximation_degree;
    settings.level = level;

    const bool direct = count <= kDirectTwoQubitGates && n <= kDirectGates;
    const size_t chunks = direct ? 1 : std::min(std::max<size_t>(n, 1), kMaxChunks);
    const std::vector<Range> ranges = translation::chunk_ranges(n, chunks);
    std::vector<MergeChunk> states(chunks, MergeChunk(run_qubits));
    const auto run = [&](size_t i) { translation::merge_translate_range(gates, ranges[i], settings, states[i]); };
    if (direct)
        run(0);
    else
        budgeted_parallel_for(chunks, policy != nullptr ? policy->threads : kDefaultThreads, run);

    std::vector<std::vector<QGate>> lists;
    lists.reserve(chunks);
    for (MergeChunk& state : states)
        lists.push_back(std::move(state.out));
    translation::append_all(out, lists);
}

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  const int& level, const std::vector<GateType>& basis,
                                                  const ParallelExecutionPolicy* policy) const
{
    merage_and_translation(gates, out, kinds, max_qubit, count, level, basis, policy, BackendFidelityProfile{},
                           std::optional<double>(1.0));
}

} // namespace Korvex3
