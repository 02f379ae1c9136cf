#pragma once
/// What the transpiler framework calls of the basis translation pass besides
/// `operate`: the control rewrite and the merge-and-translate step that ends
/// every transpilation. The basis translation pass derives from this class.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Transpiler/ExecutionPolicy.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationPass.h"

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Phase corrections (on a, on b) after a CZ on the qubit pair (a, b).
using PhaseCompensation = std::map<std::pair<size_t, size_t>, std::pair<double, double>>;

class BasisTranslator : public TranspilationPass {
public:
    using TranspilationPass::TranspilationPass;

    /// Rewrites in place a gate carrying control qubits into its two-qubit
    /// controlled kind; a gate without controls stays.
    virtual void handle_control(QGate& gate) const = 0;

    /// Appends to `out` the gates, in order, translated into `basis`, merging
    /// one-qubit runs when `level` is not 0. `kinds` holds the kinds present,
    /// `max_qubit` the largest qubit, `count` the gate count the parallel
    /// threshold reads; `policy` may be null.
    virtual void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                        size_t max_qubit, size_t count, const int& level,
                                        const std::vector<GateType>& basis, const ParallelExecutionPolicy* policy,
                                        const BackendFidelityProfile& profile,
                                        const std::optional<double>& approximation_degree) const = 0;

    /// As above for a chip with CZ phase compensation (RPHI basis).
    virtual void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                        size_t max_qubit, size_t count, int level,
                                        const std::vector<GateType>& basis, const PhaseCompensation& compensation,
                                        const bool& compensate, const ParallelExecutionPolicy* policy,
                                        const BackendFidelityProfile& profile,
                                        const std::optional<double>& approximation_degree) const = 0;

    /// The first form with an empty fidelity profile and approximation degree 1.0.
    virtual void merage_and_translation(std::vector<QGate>& gates, QProg& out, std::unordered_set<GateType>& kinds,
                                        size_t max_qubit, size_t count, const int& level,
                                        const std::vector<GateType>& basis,
                                        const ParallelExecutionPolicy* policy) const = 0;
};

} // namespace Korvex3
