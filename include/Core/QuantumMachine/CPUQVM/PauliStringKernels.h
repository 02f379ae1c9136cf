#pragma once
/// Pauli strings on state vectors: applied, as expectation values and as
/// overlaps of two states, one pass over the amplitudes per string and no
/// matrix. Amplitude k holds the basis state in which qubit q is bit q of k.
/// The operator evolution, the adjoint gradient and the expectation values all
/// go through these kernels; the sum forms take a whole operator, so passes
/// shared between its terms belong inside them.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace Korvex3 {

class PauliOperator;
namespace HamiltonianPauli {
class PauliTerm;
}

/// A Pauli string on qubits below 64 as two masks: X where only `x` has the
/// qubit's bit, Z where only `z` has it, Y where both have it. As an operator it
/// is the tensor product of its letters, so with nY = popcount(x ∧ z),
///   P|j⟩ = i^nY · (−1)^popcount(j ∧ z) · |j ⊕ x⟩.
struct PauliString {
    uint64_t x = 0;
    uint64_t z = 0;

    /// The letters of `term` (its coefficient is not part of the string).
    /// Throws std::invalid_argument when a letter is on a qubit ≥ 64.
    static PauliString of(const HamiltonianPauli::PauliTerm& term);

    bool is_identity() const { return (x | z) == 0; }
    /// Number of Y letters.
    unsigned y_count() const;
    /// Bits of every qubit with a letter other than I.
    uint64_t support() const { return x | z; }
};

/// A string with its complex coefficient: one term of a Pauli sum.
struct WeightedPauliString {
    PauliString string;
    std::complex<double> coef;
};

/// The terms of `op` in its own term order. Throws std::invalid_argument when
/// a letter is on a qubit ≥ 64.
std::vector<WeightedPauliString> pauli_strings(const PauliOperator& op);

/// Multiplies value by (−i)^(count mod 4) with swaps and sign changes only.
void add_y_phase(uint64_t count, std::complex<double>& value);

// The kernels below take states of 2^n amplitudes and strings on qubits below
// n; they throw std::invalid_argument otherwise, before touching anything.
// Loops of many amplitudes run on the OpenMP team, with the same bits as on
// one thread.

/// state ← P·state.
void apply_pauli_string(std::span<std::complex<double>> state, const PauliString& p);

/// out ← out + coef·P·state; `out` has the state's length and does not overlap it.
void add_pauli_string(std::span<const std::complex<double>> state, std::span<std::complex<double>> out,
                      const PauliString& p, std::complex<double> coef);

/// out ← out + Σ_t coef_t·P_t·state, term by term in the given order (the
/// additions into each amplitude happen in that order).
void add_pauli_sum(std::span<const std::complex<double>> state, std::span<std::complex<double>> out,
                   std::span<const WeightedPauliString> terms);

/// ⟨ψ|P|ψ⟩, real for every Pauli string.
double pauli_expectation(std::span<const std::complex<double>> psi, const PauliString& p);

/// Σ_t Re(coef_t)·⟨ψ|P_t|ψ⟩ for a normalised ψ: an identity term adds Re(coef_t)
/// without a pass over ψ, and terms sharing an X mask (all diagonal terms
/// among them) share one pass, whose sum is added where the first of them
/// stands; the other terms are added one by one in the given order.
double pauli_sum_expectation(std::span<const std::complex<double>> psi, std::span<const WeightedPauliString> terms);

/// Re(c·⟨a|P|b⟩), without touching either state.
double pauli_overlap_re(std::span<const std::complex<double>> a, std::span<const std::complex<double>> b,
                        const PauliString& p, std::complex<double> c);

/// Re⟨a|b⟩ = Σ_k Re(conj(a_k)·b_k), for states of equal length.
double real_inner(std::span<const std::complex<double>> a, std::span<const std::complex<double>> b);

/// Σ_k probabilities[k]·(−1)^popcount(k ∧ z_mask), added in index order: the
/// value of a Z string measured on the bits of z_mask (any length).
double parity_expectation(std::span<const double> probabilities, uint64_t z_mask);

/// Throws std::runtime_error "observable acts on qubit q but the circuit state has
/// n qubits" when the term has a letter on a qubit q ≥ state_qubits.
void check_observable_width(const HamiltonianPauli::PauliTerm& term, size_t state_qubits);
/// The same check for every term, in the operator's term order; the first
/// offending term is reported.
void check_observable_width(const PauliOperator& op, size_t state_qubits);

} // namespace Korvex3
