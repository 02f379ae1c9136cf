#pragma once
/// Matrix-product-state store: n qubits as a chain of site tensors with bond
/// values between neighbours (Vidal form), so weakly entangled states of many
/// qubits fit in little memory. The only truncation is the cut of singular
/// values at 1e-9.
///
/// Qubits move lazily along the chain: a gate leaves its qubits where it
/// gathered them; `qubit_ordering` (site -> qubit) and `qubit_location`
/// (qubit -> site) always stay inverse to each other. Gate matrices arrive as
/// flat row-major vectors; the first qubit of a gate's list is the most
/// significant bit of the matrix index. A failed singular value decomposition
/// ("svd error" / "svd  error") leaves the store as it was before the call.
///
/// Arguments are checked before anything changes, so a refused call leaves the
/// chain, the caller's lists and the outputs as they were. As the state-vector
/// store does, every operation on the chain refuses, with an error report under
/// its name and `std::runtime_error`, a chain never built (default-constructed,
/// moved-from or of zero qubits: "<op>: state is not initialized. qubits_num=..,
/// sites=.."), a qubit past the chain ("<op>: qubit index out of range.
/// qubit=.., qubits_num=.."), a qubit listed twice where the qubits must differ
/// ("<op>: Repeated qubit positions found. qubit=..") and an empty list of gate
/// qubits ("<op>: gate.qubits_num() == 0.") or read-out qubits ("<op>: no qubit
/// is listed."). A gate or expectation matrix of another size than 2^k x 2^k for
/// k qubits throws `std::runtime_error` "<op> requires a dxd matrix (d^2
/// elements), got ...". A site past the chain throws `std::out_of_range`
/// "<op>: site <s> is outside the chain of <n> sites". Read-outs that contract
/// many sites into one tensor (the full vector, the expectation values, `pmeasure`,
/// `density_matrix`, `convert_qstate_to_mps_form`) are refused with
/// `std::length_error` by the memory check of StateMemory.h before they allocate.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumMachine/MPSQVM/MPSTensor.h"

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

namespace Korvex3 {

class QStateMPS {
public:
    using Flat = std::vector<std::complex<double>>;
    using Index128 = unsigned __int128;

    /// Every gate matrix is read with the gate's first qubit as the most
    /// significant index bit, wide gates included.
    static constexpr bool gate_matrix_in_gate_order = true;

    QStateMPS() = default;

    // ---- initialisation ----------------------------------------------

    /// Holds a copy of `state` as the start of every later rebuild; an empty
    /// state drops it. With `check`, throws "state error" when the norm is off
    /// by more than 1e-6, keeping the previously held state.
    void init_state(size_t, const Flat& state, bool check);
    /// Rebuilds the chain for `qubits_num` qubits.
    void init_state();
    /// Rebuilds the chain for n qubits, from the held state (qubit q at site
    /// n-1-q) or from |0...0> (qubit q at site q). Zero qubits without a held
    /// state leave a chain that is not built.
    void init_state(size_t, size_t, size_t n);
    /// Copies the chain of `other` (not its held state).
    void init_state(const QStateMPS& other);
    /// Rebuilds the chain for n qubits from a matrix whose column index's most
    /// significant bit belongs to site 0 (rows are the left bond). n must be at
    /// least 1, the matrix must have rows and its column count be a multiple of 2^n.
    void init_matrix_state(size_t n, const MPSMatrix& m);
    /// Does nothing.
    void reset(size_t) {}

    // ---- qubit moves -------------------------------------------------

    /// Exchanges the contents (tensor and qubit) of two different sites. A site
    /// past the chain is refused with `std::out_of_range`, the chain unchanged.
    void swap_qubits_location(size_t a, size_t b);
    /// Moves the content of site `from` to site `to`; the sites between shift by
    /// one. Sites are checked as by `swap_qubits_location`.
    void change_qubits_location(size_t from, size_t to);
    /// Gathers the listed sites (at least one, all different) into a consecutive
    /// run centred on their lower median, keeping their relative order.
    void centralize_and_sort_qubits(const std::vector<size_t>& sites, std::vector<size_t>& sorted,
                                    std::vector<size_t>& centralized);
    /// Moves every qubit q to site q; the state is unchanged.
    void move_all_qubits_to_sorted_ordering();
    /// Moves the listed contents (named as in `order`, one entry per site) to
    /// the run of sites ending at the largest listed value, in list order. The
    /// values are different sites of the chain, and `order` reaches the largest.
    void move_qubits_to_right_end(const std::vector<size_t>& values, std::vector<size_t>& target,
                                  std::vector<size_t>& order);

    // ---- gates -------------------------------------------------------

    // The gate kind is accepted and not read: every matrix is applied as given
    // (its conjugate transpose with `dagger`).

    /// One-qubit gate; bond values do not change.
    void apply_single_gate(size_t qubit, Flat& matrix, bool dagger, GateType type = GATE_NOP);
    /// One-qubit gate acting when every control is 1; `controls` is extended in
    /// place by the target.
    void apply_single_gate_with_control(size_t target, std::vector<size_t>& controls, Flat& matrix, bool dagger,
                                        GateType type = GATE_NOP);
    /// Two-qubit gate, q1 the high bit of the matrix index; q2 is brought next to q1.
    void apply_double_gate(size_t q1, size_t q2, Flat& matrix, bool dagger, GateType type = GATE_NOP);
    /// Two-qubit gate acting when every control is 1; `controls` is extended in
    /// place by q1 and q2.
    void apply_double_gate_with_control(size_t q1, size_t q2, std::vector<size_t>& controls, Flat& matrix,
                                        bool dagger, GateType type = GATE_NOP);
    /// Gate on the targets, acting when every control is 1.
    void apply_control_gate(std::vector<size_t> targets, const std::vector<size_t>& controls, Flat& matrix,
                            bool dagger);
    /// Gate on the listed qubits without controls (first listed = high bit). A
    /// non-unitary matrix (a Kraus operator) also re-splits the bonds around
    /// the gathered run, so the bond values stay the Schmidt values.
    void apply_gate(std::vector<size_t>& qubits, Flat& flat, bool dagger);

    /// Matrix forms of the gates above, the dagger already applied.
    void execute_one_qubit_gate(size_t qubit, const MPSMatrix& m);
    /// Brings q2 next to q1 (q1 never moves) and applies m with q1 as the high bit.
    void execute_two_qubit_gate(size_t q1, size_t q2, const MPSMatrix& m);
    /// Gathers the qubits in list order at the right end of their span and applies m.
    void execute_multi_qubit_gate(const std::vector<size_t>& qubits, const MPSMatrix& m);

    // ---- read-outs ---------------------------------------------------

    /// Sites first..last (first <= last) contracted with their outer bond
    /// values; site first is the most significant bit of the entry index.
    MPS_Tensor convert_qstate_to_mps_form(size_t first, size_t last) const;
    /// 2^n amplitudes; bit q of the index is qubit q.
    std::vector<std::complex<double>> get_state_vector() const;
    /// Marginal probabilities of the listed qubits (at least one, all
    /// different); bit i of the index is the i-th listed qubit.
    void pmeasure(std::vector<size_t> qubits, std::vector<double>& probs) const;
    /// Copy of v with column c scaled by s[c] (unchanged for the neutral bond);
    /// s must hold a value for every column.
    static MPSMatrix mul_v_by_s(const MPSMatrix& v, const MPSBondValues& s);

    // ---- measurement and expectation values ---------------------------

    /// Measures qubit q with collapse (sorted ordering restored first).
    int apply_measure(size_t q);
    /// Measures the listed qubits in order, each seeing the collapse of the ones
    /// before; a qubit may be listed again.
    std::vector<size_t> apply_measure(std::vector<size_t> qubits);
    /// Same as `apply_measure(qubit)`.
    int qubit_measure(size_t qubit);
    int measure_one_collapsing(size_t qubit);
    /// One row of outcomes per shot, each from a fresh copy of this state. A
    /// table of rows that cannot fit in memory is refused before the first shot.
    std::vector<std::vector<size_t>> measure_all_noncollapsing(std::vector<size_t> qubits, int shots);

    /// ||(K^T on the qubits) psi||^2 for one or two qubits.
    double get_expectation_value(std::vector<size_t> qubits, Flat& flat);
    /// Same; throws "expectation_value param error" for another qubit count.
    double get_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k);
    /// One and two qubits (q1 the high bit; further listed qubits are not
    /// read); the two-qubit form throws "insert error" for a repeated qubit.
    /// Both expand a copy to the full vector.
    double single_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k);
    double double_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k);
    /// <psi| Z...Z |psi> with one Z per listed qubit (at least one, all different).
    std::complex<double> expectation_value_pauli(const std::vector<size_t>& qubits);
    /// <psi| (x)_s L_s |psi> over sites first..last; `sites` holds the listed
    /// sites then the `gaps` unlisted ones, `letters` one letter per listed site
    /// (the last letter goes with the first site). Every site is in the chain,
    /// first <= last and `gaps` at most the number of sites.
    std::complex<double> expectation_value_pauli_internal(const std::vector<size_t>& sites,
                                                          const std::vector<GateType>& letters, size_t first,
                                                          size_t last, size_t gaps);
    /// Applies the Pauli letter I, X, Y or Z to a one-site tensor's physical
    /// index; a tensor of other than two entries is refused.
    static void contract_with_self(MPS_Tensor& tensor, GateType letter);
    /// Reduced density matrix of the listed qubits (at least one, all
    /// different); the smallest listed qubit is the most significant bit of the
    /// index, whatever the listing order and the chain layout.
    MPSMatrix density_matrix(const std::vector<size_t>& qubits) const;

    // ---- amplitudes by bit strings and index texts ---------------------

    /// Amplitude of the basis state named by n characters, the last one qubit 0.
    /// Throws "pmeasure_bin_index str size error" for a length other than n and
    /// "pmeasure_bin_index str error" for a character other than 0 and 1.
    std::complex<double> pmeasure_bin_index(std::string bits) const;
    /// Every length is checked before any amplitude is formed.
    std::vector<std::complex<double>> pmeasure_bin_subset(const std::vector<std::string>& bits) const;
    /// Amplitude of the basis state whose index (decimal, 0x hexadecimal or 0
    /// octal text) has qubit q as bit q. The text is read over its whole length;
    /// throws std::invalid_argument for an unreadable (a NUL or any character
    /// that is no digit of the base) or overflowing text, std::out_of_range for
    /// an index >= 2^n.
    std::complex<double> pmeasure_dec_index(std::string text) const;
    std::vector<std::complex<double>> pmeasure_dec_subset(const std::vector<std::string>& texts) const;
    /// Reads an index text into `value` (wrapping modulo 2^128); false when a
    /// character is not a digit of the base.
    static bool parse_index_string(Index128& value, const char* text);
    /// `count` characters, most significant first; bits 128 and above read 0.
    static std::string index_to_bit_string(Index128 value, int count);

    // ---- data (public: the chain is part of the store's interface) -----

    Flat held_init_state;
    std::vector<size_t> qubit_ordering;
    std::vector<size_t> qubit_location;
    size_t qubits_num = 0;
    std::vector<MPS_Tensor> site_tensors;
    std::vector<MPSBondValues> lambdas;

private:
    /// On a copy of the chain, gathers the sites of `qubits` next to each other
    /// and contracts them into one tensor, outer bond values included; bit i of
    /// the entry index is the value of the i-th listed qubit.
    MPS_Tensor gathered_tensor(const std::vector<size_t>& qubits) const;
    void recompute_location();
    void restore_sorted_ordering();
    MPSBondValues outer_left(size_t first) const;
    MPSBondValues outer_right(size_t last) const;
    /// Contracts sites b and b+1, exchanges their contents (`swap_sites`) or
    /// applies `m` (when given), and splits again; assigns only on success.
    void two_site_update(size_t b, const MPSMatrix* m, bool swapped, bool swap_sites);
    void adjacent_swap(size_t a, size_t b);
    /// Re-splits bonds outwards from the run lo..hi (rightwards from hi,
    /// leftwards from lo) until a bond of one value, so the bond values are the
    /// Schmidt values again after a non-unitary step on the run.
    void restore_bonds(size_t lo, size_t hi);
    int measure_sorted(size_t q);
    /// The measurements of `apply_measure(qubits)` on checked qubits, without a copy to
    /// roll back to: for a copy of the chain that is thrown away when they fail.
    std::vector<size_t> measure_listed(const std::vector<size_t>& qubits);
    std::string index_text_to_bits(const std::string& text) const;
    std::complex<double> amplitude_of(const std::vector<MPS_Tensor>& folded, const std::string& bits) const;
};

} // namespace Korvex3
