#pragma once
/// Gates fused into dense blocks on a few qubits and applied to double
/// amplitudes, one pass over the state per block: a run of gates then costs
/// about one pass in place of one per gate. Amplitude i holds the basis state
/// in which qubit q is bit q of i.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

class QCircuit;
class QGate;

/// A 2^k × 2^k row-major matrix on k ascending qubits: local bit j of a row or
/// column index is qubits[j].
struct FusedBlock {
    std::vector<size_t> qubits;
    std::vector<std::complex<double>> matrix;
};

class FusedCircuit {
public:
    /// Widest block built by default, chosen by measurement on one and on all
    /// cores (bench/peers): a four-qubit block costs more arithmetic per
    /// amplitude than the passes it saves, except on wide registers on many cores.
    static constexpr size_t kDefaultMaxQubits = 3;

    /// Whether `gate` can enter a block of at most `max_qubits` qubits: a
    /// unitary kind on distinct qubits (targets and controls together), or a
    /// kind that acts as the identity (I, barrier, echo, idle).
    static bool fusable(const QGate& gate, size_t max_qubits = kDefaultMaxQubits);
    /// Whether every gate is.
    static bool fusable(const std::vector<QGate>& gates, size_t max_qubits = kDefaultMaxQubits);

    FusedCircuit() = default;
    /// Fuses `gates` in order, or with `inverse` the inverse of their product
    /// (each gate's inverse, last gate first), into blocks of at most
    /// `max_qubits`; gates that only move amplitudes (monomial ones: CNOT,
    /// SWAP, X, CZ, phases) may instead form blocks of their own, of at most
    /// `max_moving_qubits` (at least `max_qubits`), where the active level's
    /// kernels make that cheaper. Throws std::invalid_argument for a gate that
    /// is not `fusable`, before building anything.
    explicit FusedCircuit(const std::vector<QGate>& gates, bool inverse = false,
                          size_t max_qubits = kDefaultMaxQubits, size_t max_moving_qubits = 0);
    /// Fuses `operators` in order, each a gate's matrix already over its
    /// ascending qubits. Throws std::invalid_argument, before building
    /// anything, for one whose qubits are not distinct and ascending, are
    /// none or more than `max_qubits`, or do not match its matrix.
    explicit FusedCircuit(std::vector<FusedBlock> operators, size_t max_qubits = kDefaultMaxQubits);

    /// state ← (product of the gates)·state. Throws std::invalid_argument
    /// unless the state has 2^n amplitudes with every block qubit below n.
    void apply(std::vector<std::complex<double>>& state) const;
    /// The same on `length` amplitudes in place (a column of a matrix, say).
    void apply(std::complex<double>* state, size_t length) const;

    const std::vector<FusedBlock>& blocks() const { return m_blocks; }

private:
    /// Notes the blocks that only move amplitudes, applied by the cheaper kernel.
    void index_monomials();

    std::vector<FusedBlock> m_blocks;
    /// Per block: for a monomial one, row r's source column (and its phase,
    /// unless every phase is 1); empty for the others.
    std::vector<std::vector<uint32_t>> m_sources;
    std::vector<std::vector<std::complex<double>>> m_phases;
};

/// state ← circuit·state in place, for a state of 2^n amplitudes, without a
/// copy of the state: by fused blocks when every gate fuses, else by the
/// machine's gate-by-gate walk on the borrowed amplitudes (whose failures it
/// reports as the machine does). Throws std::invalid_argument for a length
/// that is not a power of two.
void evolve_in_place(std::vector<std::complex<double>>& state, const QCircuit& circuit);

} // namespace Korvex3
