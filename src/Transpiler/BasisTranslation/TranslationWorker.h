#pragma once
// What the translating operations of the basis translation pass share: chunk
// ranges, plan application, inversion of a rewritten list, the qubit-bound and
// measurement checks, program appends, and the range worker that translates
// gates with or without one-qubit run merging.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

namespace Korvex3::translation {

/// Gate indices [first, last).
struct Range {
    size_t first = 0;
    size_t last = 0;
};

/// `chunks` ranges of ceil(n / chunks) gates covering [0, n), the last one ending at n.
std::vector<Range> chunk_ranges(size_t n, size_t chunks);

/// `stages` applied in order to `gates`. Stages made by the search rewrite gate by
/// gate, so each gate runs down the stages alone and only final gates are stored.
std::vector<QGate> run_stages(const std::vector<TranslationStage>& stages, std::vector<QGate> gates);

/// The stages of `kind` in `plan` applied in order to `gates` (none when it has no entry).
std::vector<QGate> apply_plan(const TranslationPlan& plan, GateType kind, std::vector<QGate> gates);

/// Flips every dagger flag and reverses the list: the inverse of the list's product.
void invert(std::vector<QGate>& gates);

/// The largest qubit of `gates` (0 for none); `std::out_of_range` when one exceeds `max_qubit`.
size_t checked_largest_qubit(const std::vector<QGate>& gates, size_t max_qubit);

/// Refuses a measurement pseudo-gate without a target or a classical bit in [0, 2^64).
void check_measurements(const std::vector<QGate>& gates);

/// Appends `gate` to `prog`; a measurement pseudo-gate becomes its measurement.
void append_gate_element(QProg& prog, const QGate& gate);

/// Appends every gate of `lists`, in order, to `prog` and empties each list.
void append_all(QProg& prog, std::vector<std::vector<QGate>>& lists);

/// What a merged run is re-emitted as.
enum class RunGate { U4, U3 };

/// The read-only inputs of the range worker.
struct MergeSettings {
    const TranslationPlan* plan = nullptr;
    bool merging = false;
    RunGate run_gate = RunGate::U4;
    /// The caller's basis, for the ORACLE expansion.
    const std::vector<GateType>* basis = nullptr;
    const BackendFidelityProfile* profile = nullptr;
    const std::optional<double>* approximation_degree = nullptr;
    int level = 0;
    /// When merging: the qubits with a run, ascending (`gate_list_qubits` of the gates). Runs
    /// are kept by a qubit's place in this list, so they follow the qubits used, not the
    /// largest qubit number.
    const std::vector<size_t>* run_qubits = nullptr;
};

/// One chunk's output and run state: per qubit the product of its open run.
struct MergeChunk {
    /// Room for `qubits` runs, one for each run qubit (none when not merging).
    explicit MergeChunk(size_t qubits);

    std::vector<QGate> out;
    std::vector<Eigen::Matrix2cd> runs;
    std::vector<char> marked;
};

/// Translates gates [range.first, range.last) into `chunk.out`. Merging: runs of
/// one-qubit gates (and one-qubit outputs) accumulate per qubit and come out as
/// one gate before the next multi-qubit output or fence on the qubit, or at the
/// end in ascending qubit order; an identity run (|1 − |tr|/2| < 1e-12) vanishes.
/// Not merging with U3 runs: one-qubit gates become the U3 of their matrix.
void merge_translate_range(const std::vector<QGate>& gates, Range range, const MergeSettings& settings,
                           MergeChunk& chunk);

/// The range worker over all of `gates`: in one piece up to 2000 two-qubit gates
/// (`two_qubit_count`) and 20000 gates, else in min(n, `max_chunks`) chunks on
/// up to the policy's threads (4 without a policy) from the thread budget, each
/// chunk with its own runs, one per qubit of `settings.run_qubits`. The outputs per chunk, in order.
std::vector<std::vector<QGate>> merge_translate(const std::vector<QGate>& gates, size_t two_qubit_count,
                                                size_t max_chunks, const MergeSettings& settings,
                                                const ParallelExecutionPolicy* policy);

} // namespace Korvex3::translation
