// The merge-and-translate step that ends a transpilation into a plain basis.

#include "Transpiler/BasisTranslation/BasicTranslationPass.h"

#include "TranslationWorker.h"

#include <algorithm>

namespace Korvex3 {

namespace {

// The chunk-count argument passed to merge_translate.
constexpr size_t kMaxChunks = 20;

} // namespace

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  const int& level, const std::vector<GateType>& basis,
                                                  const ParallelExecutionPolicy* policy,
                                                  const BackendFidelityProfile& profile,
                                                  const std::optional<double>& approximation_degree) const
{
    translation::check_measurements(gates);
    // With no basis, the gates are copied into a one-list batch and appended untranslated; no plan
    // is built.
    if (basis.empty()) {
        std::vector<std::vector<QGate>> copy{gates};
        translation::append_all(out, copy);
        return;
    }
    // Level 0 turns off run merging: no qubit bound check, no run qubits, and U4 is not added to
    // the kinds to plan for.
    const bool merging = level != 0;
    // Run state is per qubit: every qubit is checked against the bound before any is indexed.
    if (merging)
        translation::checked_largest_qubit(gates, max_qubit);
    const std::vector<size_t> run_qubits = merging ? gate_list_qubits(gates) : std::vector<size_t>{};
    std::vector<GateType> working = basis;
    // Measure, BARRIER, ECHO and IDLE join the search basis, so they count as already reached and
    // get no rewrite stage.
    working.insert(working.end(), {Measure, BARRIER, ECHO, IDLE});
    // Merged runs become U4 gates, so the plan must cover U4 as well.
    if (merging)
        kinds.insert(U4);
    // basic_search throws if any kind in kinds cannot reach the working basis.
    const TranslationPlan plan = library->basic_search(kinds, working);

    const translation::MergeSettings settings{
        &plan, merging, translation::RunGate::U4, &basis, &profile, &approximation_degree, level, &run_qubits};
    std::vector<std::vector<QGate>> lists = translation::merge_translate(gates, count, kMaxChunks, settings, policy);
    translation::append_all(out, lists);
}

void BasicTranslationPass::merage_and_translation(std::vector<QGate>& gates, QProg& out,
                                                  std::unordered_set<GateType>& kinds, size_t max_qubit, size_t count,
                                                  const int& level, const std::vector<GateType>& basis,
                                                  const ParallelExecutionPolicy* policy) const
{
    // This overload uses a default fidelity profile and an approximation degree of 1.0.
    merage_and_translation(gates, out, kinds, max_qubit, count, level, basis, policy, BackendFidelityProfile{},
                           std::optional<double>(1.0));
}

} // namespace Korvex3
