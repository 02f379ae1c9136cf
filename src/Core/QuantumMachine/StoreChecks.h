#pragma once
// Qubit-list checks shared by the amplitude stores (the state-vector store and
// the matrix-product store): what makes a list of qubits unusable on a register
// of n qubits, and the texts the stores refuse it with. Each store words its
// own report around these; the logic lives here once.

#include <cstddef>
#include <unordered_set>

namespace Korvex3::store_checks {

inline constexpr const char* kQubitOutOfRange = "qubit index out of range.";
inline constexpr const char* kRepeatedQubits = "Repeated qubit positions found.";
inline constexpr const char* kNoTargets = "gate.qubits_num() == 0.";
inline constexpr const char* kNoAmplitudes = "state is not initialized.";

/// The first fault of a qubit list, in list order; at one entry a qubit past the
/// register is told before a repetition.
struct QubitFault {
    enum Kind { None, Empty, OutOfRange, Repeated };
    Kind kind = None;
    /// Position in the list of the offending entry (0 for `Empty`).
    size_t position = 0;
};

/// Finds the first entry of `qubits[0..k)` that is not below n or that repeats
/// an earlier one; an empty list is a fault of its own unless `empty_allowed`,
/// and repetitions are let through when `repeats_allowed`.
inline QubitFault find_qubit_fault(const size_t* qubits, size_t k, size_t n, bool empty_allowed = false,
                                   bool repeats_allowed = false)
{
    if (k == 0)
        return {empty_allowed ? QubitFault::None : QubitFault::Empty, 0};
    // Gate lists are short: compare with the earlier entries without allocating.
    // Long lists (measurements of many qubits) go through a set.
    constexpr size_t kShortList = 64;
    if (repeats_allowed || k <= kShortList) {
        for (size_t j = 0; j < k; ++j) {
            if (qubits[j] >= n)
                return {QubitFault::OutOfRange, j};
            for (size_t i = 0; i < j && !repeats_allowed; ++i)
                if (qubits[i] == qubits[j])
                    return {QubitFault::Repeated, j};
        }
        return {};
    }
    std::unordered_set<size_t> seen;
    seen.reserve(k);
    for (size_t j = 0; j < k; ++j) {
        if (qubits[j] >= n)
            return {QubitFault::OutOfRange, j};
        if (!seen.insert(qubits[j]).second)
            return {QubitFault::Repeated, j};
    }
    return {};
}

} // namespace Korvex3::store_checks
