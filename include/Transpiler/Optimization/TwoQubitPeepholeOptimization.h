#pragma once
/// The fidelity-aware variant of two-qubit block re-synthesis: per block, the
/// unchanged block, its split into one-qubit gates and a re-synthesis over CZ, each
/// translated into the basis and scored by its two-qubit gate count and the chip's
/// gate errors; a block is replaced only by a candidate strictly better than itself.

#include "Core/EigenLayout.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/FidelityProfile.h"
#include "Transpiler/TranspilationParameter.h"

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <vector>

namespace Korvex3 {

/// One candidate for a block, with its metrics (the fields from `two_qubit_gates`
/// to `missing_error_gates`). Gates of kinds above 54 are not counted.
struct TwoQubitPeepholeCandidate {
    /// In the basis kinds when its translation succeeded.
    QCircuit circuit;
    size_t two_qubit_gates = 0;
    /// Sum of ln(1 − e) over gates with a usable error; absent in the fallback metrics.
    std::optional<double> estimated_log_fidelity;
    size_t gate_count = 0;
    /// The synthesis's expected trace fidelity; 1.0 for the other kinds.
    double expected_fidelity = 1.0;
    size_t exact_error_gates = 0;
    size_t fallback_error_gates = 0;
    size_t missing_error_gates = 0;
    /// 0: the unchanged block; 1: tensor split; 2: re-synthesis over CZ.
    int kind = 0;
    /// Position in the block's candidate list.
    size_t order = 0;
};

/// Stateless; all operations are const.
class TwoQubitPeepholeOptimization {
public:
    /// One sweep over the blocks of `collect_2q_blocks` (the links must be current),
    /// on budgeted worker threads, each block started only before the run's deadline;
    /// the graph is edited once afterwards (rebuilt and renumbered). True when a
    /// block was replaced.
    bool operate(DAGQCircuit& dag, const TranspilationParameter& parameter) const;
    /// The candidates of `block` in list order; empty when its qubits are not two.
    /// Only the unchanged block is listed when the block holds a kind above 54 or a
    /// projector, or when its unitary cannot be formed.
    std::vector<TwoQubitPeepholeCandidate> generate_candidates(DAGQCircuit& dag, const Block2q& block,
                                                               const std::vector<GateType>& basis,
                                                               const BackendFidelityProfile& profile,
                                                               std::optional<double> approximation_degree) const;
    /// The best candidate by `better_peephole_candidate` (ties keep the earlier) if it
    /// beats the unchanged block, else the unchanged block. `candidates` must not be empty.
    TwoQubitPeepholeCandidate select_candidate(std::vector<TwoQubitPeepholeCandidate> candidates) const;
};

/// Strictly better: fewer two-qubit gates; then a present fidelity estimate over an
/// absent one; then the higher of two distinct non-NaN estimates; then fewer gates;
/// then the lower `order`.
bool better_peephole_candidate(const TwoQubitPeepholeCandidate& x, const TwoQubitPeepholeCandidate& y);

/// Whether ‖b − φ·a‖_F ≤ `tolerance` for the unit phase φ that matches `b` to `a` at
/// `a`'s largest entry (the first in column-major order among equals); for a zero
/// `a`, whether ‖b‖_F ≤ `tolerance`. NaN gives false.
bool equivalent_up_to_global_phase(const Eigen::Matrix4cd& a, const Eigen::Matrix4cd& b, double tolerance);

} // namespace Korvex3
