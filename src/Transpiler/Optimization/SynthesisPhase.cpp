/*
 * Finds the global phase a gate sequence leaves relative to a target matrix. It does this by
 * simulating the sequence on one basis vector instead of multiplying full matrices. apply_to_state
 * applies each gate's matrix in place to the state indexed over `qubits`, and synthesis_phase
 * reads the phase off the overlap with the target's matching column.
 */
#include "SynthesisPhase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace Korvex3 {

namespace {

/// Applies `gate.matrix(true)` to `state`, indexed over `qubits`.
void apply_to_state(Eigen::VectorXcd& state, const QGate& gate, const std::vector<size_t>& qubits)
{
    // The gate's matrix is read with own[j], taken in ascending order and without duplicates, as
    // bit j of its own index.
    std::vector<size_t> own = gate.qubits();
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    std::vector<Eigen::Index> bit(own.size());
    Eigen::Index mask = 0;
    for (size_t j = 0; j < own.size(); ++j) {
        const auto it = std::find(qubits.begin(), qubits.end(), own[j]);
        if (it == qubits.end())
            throw std::logic_error("synthesis_phase: a gate acts outside the synthesised qubits");
        bit[j] = Eigen::Index{1} << (it - qubits.begin());
        mask |= bit[j];
    }
    const Eigen::MatrixXcd m = gate.matrix(true);
    const Eigen::Index sub = m.rows();
    // offset[s] lifts the gate-local index s to state bits. For example, with qubits {2, 5, 7} and
    // a gate on {7, 2}: own = {2, 7}, bit = {1, 4}, mask = 5, and offset = {0, 1, 4, 5}.
    std::vector<Eigen::Index> offset(static_cast<size_t>(sub), 0);
    for (Eigen::Index s = 0; s < sub; ++s)
        for (size_t j = 0; j < own.size(); ++j)
            if ((s >> j) & 1)
                offset[static_cast<size_t>(s)] |= bit[j];
    Eigen::VectorXcd local(sub);
    // Each base with all gate bits clear picks one slice of `sub` amplitudes; the gate multiplies
    // that slice and writes it back.
    for (Eigen::Index base = 0; base < state.size(); ++base) {
        if ((base & mask) != 0)
            continue;
        for (Eigen::Index s = 0; s < sub; ++s)
            local(s) = state(base + offset[static_cast<size_t>(s)]);
        const Eigen::VectorXcd out = m * local;
        for (Eigen::Index s = 0; s < sub; ++s)
            state(base + offset[static_cast<size_t>(s)]) = out(s);
    }
}

} // namespace

double synthesis_phase(const std::vector<QGate>& gates, const std::vector<size_t>& qubits,
                       const Eigen::MatrixXcd& target, Eigen::Index column)
{
    // The state is sized to target's rows, so `column` must be below that.
    Eigen::VectorXcd state = Eigen::VectorXcd::Zero(target.rows());
    state(column) = 1.0;
    for (const QGate& g : gates)
        apply_to_state(state, g, qubits);
    // Eigen's dot conjugates its first operand, so an exact match gives overlap e^{iα}; atan2
    // returns α in (-π, π].
    const std::complex<double> overlap = target.col(column).dot(state);
    return std::atan2(overlap.imag(), overlap.real());
}

} // namespace Korvex3
