#pragma once
/// Amplitude store of the CPU state-vector machine and its gate kernels, in
/// double (`QStateCPU<double>`) or single (`QStateCPU<float>`) precision.
///
/// Amplitude i is the coefficient of the basis state in which qubit q has the
/// value of bit q of i (qubit 0 is the least significant bit). Matrices always
/// arrive as flat row-major vectors of complex double (entry r*2^k + c is row r,
/// column c); the float store narrows them before use. Members that take a
/// matrix or a qubit list by non-const reference may rewrite it (dagger edits,
/// transposes, sorting): callers pass fresh copies.
///
/// Index arithmetic is 64-bit throughout. Large loops run on the OpenMP team;
/// gate results are identical for any number of threads, and so are the sums
/// of measurements and norms (taken in fixed chunks).

#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

template <class T>
class QStateCPU {
public:
    using Amplitude = std::complex<T>;
    using Amplitudes = std::vector<Amplitude>;
    /// Flat row-major matrix as every caller hands it over.
    using Matrix = std::vector<std::complex<double>>;

    // ---- construction and access -------------------------------------

    /// Count 0, no amplitudes, no held state.
    QStateCPU() = default;
    /// Count n; no amplitudes exist until an initialisation.
    explicit QStateCPU(size_t qubits) : qubit_count(qubits) {}

    size_t qubits_num() const { return qubit_count; }
    /// Sets the count only; the amplitudes are not touched.
    void set_qubits_num(size_t qubits) { qubit_count = qubits; }

    /// The amplitudes in place.
    Amplitudes& current_state() { return amplitudes; }
    const Amplitudes& current_state() const { return amplitudes; }
    /// The amplitudes as complex double. The double store moves them out and is
    /// left without amplitudes until its next initialisation; the float store
    /// returns a widened copy and keeps its own.
    std::vector<std::complex<double>> get_state_vector();
    /// `m` narrowed (or copied) to the store's precision.
    Amplitudes convert(const Matrix& m) const;
    /// Always 1: the kernels report a single logical thread whatever the argument.
    size_t _omp_thread_num(size_t size) const;

    // ---- initial state -----------------------------------------------

    /// Loads `state` for `n` qubits and holds it as the start of every restart.
    /// An empty state gives |0...0> of n qubits and drops a held state. Throws
    /// "Error: init_state size." for a length other than 2^n and, when `check`
    /// is set, "Error: init_state state." for a norm off by more than 1e-10;
    /// a rejected call changes nothing.
    void init_state(size_t n, const std::vector<std::complex<double>>& state, bool check);
    /// Restarts from the held state (which may enlarge the register) or from |0...0>.
    void init_state();
    /// Throws "Error: init_state state." unless |1 - sum |state_i|^2| <= 1e-10.
    void _verify_state(const std::vector<std::complex<double>>& state) const;
    bool is_init_state() const { return hold_init_state; }
    /// log2 of the held state's length while holding, else 0.
    size_t init_state_qubits_num() const;
    /// Stops restarting from the held state; its storage stays allocated.
    void disable_holding_init_state() { hold_init_state = false; }

    // ---- measurement and probabilities --------------------------------

    /// Measures qubit q with collapse, drawing from the calling thread's engine.
    /// An outcome of probability 0 is never returned.
    bool apply_measure(size_t q);
    /// Measures the listed qubits one after another; one outcome (0 or 1) each.
    std::vector<uint64_t> apply_measure(std::vector<size_t> qubits);
    /// Measures q and, on outcome 1, flips it back to |0>; returns the outcome.
    bool reset(size_t q);
    /// Adds the outcome distribution of the listed qubits to `probs` (resized to
    /// 2^k, existing entries kept); the first listed qubit is the lowest bit.
    void pmeasure(std::vector<size_t>& qubits, std::vector<double>& probs) const;

    // ---- unitary accumulation -----------------------------------------

    /// While set, the general members apply the transpose of the given matrix.
    void is_calc_unitary(bool on) { calc_unitary = on; }
    /// With an empty `matrix`: n qubits holding the 2^(n/2)-dimensional identity
    /// in row-major layout (qubits below n/2 are the column bits). A non-empty
    /// matrix leaves the store unchanged.
    void init_matrix_state(size_t n, const Matrix& matrix);
    /// a0' = m0 a0 + m2 a1, a1' = m1 a0 + m3 a1: on an accumulated matrix U with
    /// q a column bit, U becomes U * M.
    void single_qubit_gate_fusion(size_t q, Matrix& m);
    /// Right multiplication by the 4x4 `m` on two column bits, local bit 0 being
    /// q0 as given.
    void double_qubit_gate_fusion(size_t q0, size_t q1, Matrix& m);
    /// Right multiplication by the 4x4 `m` on two column bits, local bit 0 being
    /// the smaller qubit whatever the order given.
    void triple_qubit_gate_fusion(size_t q0, size_t q1, Matrix& m);

    // ---- phase members --------------------------------------------------

    /// Multiplies the amplitudes with bit q set by e^{i theta} (e^{-i theta} with dagger).
    void U1(size_t q, double theta, bool dagger);
    /// Same as `U1`.
    void P(size_t q, double theta, bool dagger);
    /// Multiplies the amplitudes with bit q set by m[3] (conjugated in the
    /// caller's vector first when dagger is set).
    void _U1(size_t q, Matrix& m, bool dagger);
    void _U1(size_t q, Matrix& m, bool dagger, std::vector<size_t>& controls);

    // ---- index insertion ------------------------------------------------

    /// i with a 0 bit inserted at position q.
    static int64_t _insert(int64_t i, size_t q);
    /// 0 bits at both positions, given in either order.
    static int64_t _insert(int64_t i, size_t q0, size_t q1);
    /// 0 bits at three, four or five ascending positions.
    static int64_t _insert(int64_t i, size_t q0, size_t q1, size_t q2);
    static int64_t _insert(int64_t i, size_t q0, size_t q1, size_t q2, size_t q3);
    static int64_t _insert(int64_t i, size_t q0, size_t q1, size_t q2, size_t q3, size_t q4);
    /// Sorts `qubits` ascending in place, then inserts a 0 bit at every listed position.
    static int64_t _insert(int64_t i, std::vector<size_t>& qubits);
    /// Inserts 0 bits at the first `count` positions of the ascending list, in list order.
    static int64_t _insert(std::vector<size_t>& qubits, int count, int64_t i);

    // ---- one-qubit kernels ----------------------------------------------

    /// Applies a one-qubit gate of kind `type` to qubit q; `f` is its 2x2
    /// matrix, rewritten in place by the dagger edit where the kind reads it.
    /// Throws "Error: gate type: <kind>" for a kind without a one-qubit kernel.
    void apply_single_gate(size_t q, Matrix& f, bool dagger, GateType type);
    /// Same, only where every listed control qubit is 1; a control beyond the
    /// register is refused as a target beyond it is ("qubit index out of range.").
    void apply_single_gate_with_control(size_t q, std::vector<size_t>& controls, Matrix& f, bool dagger,
                                        GateType type);

    void _single_qubit_normal_unitary(size_t q, Matrix& f, bool dagger);
    void _single_qubit_normal_unitary(size_t q, std::vector<size_t>& controls, Matrix& f, bool dagger);
    void _X(size_t q);
    void _X(size_t q, std::vector<size_t>& controls);
    void _Y(size_t q);
    void _Y(size_t q, std::vector<size_t>& controls);
    void _Z(size_t q);
    void _Z(size_t q, std::vector<size_t>& controls);
    void _S(size_t q, bool dagger);
    void _S(size_t q, bool dagger, std::vector<size_t>& controls);
    void _P(size_t q, Matrix& f, bool dagger);
    void _P(size_t q, Matrix& f, bool dagger, std::vector<size_t>& controls);
    void _RZ(size_t q, Matrix& f, bool dagger);
    void _RZ(size_t q, Matrix& f, bool dagger, std::vector<size_t>& controls);
    /// Hadamard; `f` is not read.
    void _H(size_t q, Matrix& f);
    void _H(size_t q, Matrix& f, std::vector<size_t>& controls);
    /// Transpose of the square row-major `m` (entries from d^2 on stay 0 when
    /// the length is not a square).
    static Matrix vectorize_matrix(const Matrix& m);

    // ---- two-qubit kernels ----------------------------------------------

    /// Applies a two-qubit gate of kind `type` (24 to 38) to (q0, q1). The named
    /// kernels read `f` in the gate's own order (q0 the high local bit), the
    /// general kernel with q0 as the low local bit. Throws "Error: gate type:
    /// <kind>" for other kinds.
    void apply_double_gate(size_t q0, size_t q1, Matrix& f, bool dagger, GateType type);
    /// Same, only where every listed control qubit is 1; controls are checked as targets are.
    void apply_double_gate_with_control(size_t q0, size_t q1, std::vector<size_t>& controls, Matrix& f,
                                        bool dagger, GateType type);

    void _double_qubit_normal_unitary(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _double_qubit_normal_unitary(size_t q0, size_t q1, std::vector<size_t>& controls, Matrix& f,
                                      bool dagger);
    void _CNOT(size_t q0, size_t q1);
    void _CNOT(size_t q0, size_t q1, std::vector<size_t>& controls);
    void _CZ(size_t q0, size_t q1);
    void _CZ(size_t q0, size_t q1, std::vector<size_t>& controls);
    void _SWAP(size_t q0, size_t q1);
    void _SWAP(size_t q0, size_t q1, std::vector<size_t>& controls);
    void _CP(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _CP(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls);
    void _CR(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _CR(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls);
    void _CU(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _CU(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls);
    void _iSWAP(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _iSWAP(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls);
    void _iSWAP_theta(size_t q0, size_t q1, Matrix& f, bool dagger);
    void _iSWAP_theta(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls);

    // ---- gates given by a matrix ----------------------------------------

    /// Applies the 2^k x 2^k `matrix` to the k targets, the smallest target being
    /// local bit 0. Sorts `targets` in place.
    void apply_gate(std::vector<size_t>& targets, Matrix& matrix, bool dagger);
    /// Same, only where every listed control qubit is 1; controls are checked as targets are.
    void apply_control_gate(std::vector<size_t>& targets, const std::vector<size_t>& controls, Matrix& matrix,
                            bool dagger);
    void _three_qubit_gate(std::vector<size_t>& targets, Matrix& matrix, bool dagger,
                           const std::vector<size_t>& controls);
    void _four_qubit_gate(std::vector<size_t>& targets, Matrix& matrix, bool dagger,
                          const std::vector<size_t>& controls);
    void _five_qubit_gate(std::vector<size_t>& targets, Matrix& matrix, bool dagger,
                          const std::vector<size_t>& controls);
    /// ||A psi||^2 for the transpose A of the one- or two-qubit `matrix` applied
    /// to the listed qubits (in `apply_gate` order); the store is not changed.
    double get_expectation_value(std::vector<size_t> qubits, Matrix& matrix) const;
    /// Conjugate transpose of the flat square matrix in place when `dagger` is set.
    static void dagger_square_matrix(Matrix& matrix, bool dagger);

private:
    /// Checks targets, controls and matrix, then transposes the matrix in accumulation mode.
    void prepare_matrix_gate(const char* function, std::vector<size_t>& targets, const std::vector<size_t>& controls,
                             Matrix& matrix);
    /// Applies a dense 2^k x 2^k matrix to sorted targets under a control list.
    void apply_dense(const char* function, std::vector<size_t>& targets, const std::vector<size_t>& controls,
                     const Matrix& matrix, bool dagger);
    /// Throws unless the store holds 2^n amplitudes for its count.
    void require_amplitudes(const char* function) const;

    size_t qubit_count = 0;
    bool calc_unitary = false;
    bool hold_init_state = false;
    Amplitudes amplitudes;
    Amplitudes init_amplitudes;
};

extern template class QStateCPU<double>;
extern template class QStateCPU<float>;

} // namespace Korvex3
