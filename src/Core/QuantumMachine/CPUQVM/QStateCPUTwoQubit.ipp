// Two-qubit kernels: the kind dispatchers, the general 4x4 kernel (first
// qubit = low local bit) and the named kernels for CNOT, CZ, CU, CP, ISWAP,
// SQISWAP and SWAP, which read the gate's own order (first qubit = high local
// bit) and touch only the amplitudes they change. Included once per precision
// by QStateCPUDouble.cpp and QStateCPUFloat.cpp.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "KernelLoops.h"
#include "QStateCPUChecks.h"

#include <utility>

namespace Korvex3 {

namespace kernels {

/// The groups of two targets under a control list; a_xy of a group with base
/// i0 is amplitude i0 + x * b0 + y * b1 (x the first qubit, y the second).
struct QuadLoop {
    GroupPlan plan;
    uint64_t b0;
    uint64_t b1;
};

inline QuadLoop quad_loop(size_t n, size_t q0, size_t q1, const size_t* controls, size_t count)
{
    const size_t targets[2] = {q0, q1};
    return {make_plan(n, targets, 2, controls, count), uint64_t{1} << q0, uint64_t{1} << q1};
}

template <class T>
struct TwoQubitKernels {
    using C = std::complex<T>;

    /// Exchanges a_{x1 y1} and a_{x2 y2} given as offsets from the base.
    static void exchange(C* a, const QuadLoop& p, uint64_t first, uint64_t second)
    {
        for_each_group(p.plan, [a, first, second](uint64_t i0) KORVEX_KERNEL_INLINE {
            std::swap(a[i0 | first], a[i0 | second]);
        });
    }

    static void negate(C* a, const QuadLoop& p, uint64_t offset)
    {
        for_each_group(p.plan, [a, offset](uint64_t i0) KORVEX_KERNEL_INLINE {
            const C v = a[i0 | offset];
            a[i0 | offset] = C(-v.real(), -v.imag());
        });
    }

    static void phase(C* a, const QuadLoop& p, uint64_t offset, C phase)
    {
        using L = Lanes<T>;
        const auto g = L::coefficient(phase);
        for_each_group(p.plan, [a, offset, g](uint64_t i0) KORVEX_KERNEL_INLINE {
            const auto v = L::load(a + (i0 | offset));
            L::store(a + (i0 | offset), L::times(g, v, L::swapped(v)));
        });
    }

    /// 2x2 block on (a[i0|u], a[i0|v]): u' = g0 u + g1 v, v' = g2 u + g3 v.
    static void block(C* a, const QuadLoop& p, uint64_t u, uint64_t v, C g0, C g1, C g2, C g3)
    {
        using L = Lanes<T>;
        const auto c0 = L::coefficient(g0), c1 = L::coefficient(g1);
        const auto c2 = L::coefficient(g2), c3 = L::coefficient(g3);
        for_each_group(p.plan, [a, u, v, c0, c1, c2, c3](uint64_t i0) KORVEX_KERNEL_INLINE {
            const auto su = L::load(a + (i0 | u)), sv = L::load(a + (i0 | v));
            const auto wu = L::swapped(su), wv = L::swapped(sv);
            L::store(a + (i0 | u), L::times(c0, su, wu) + L::times(c1, sv, wv));
            L::store(a + (i0 | v), L::times(c2, su, wu) + L::times(c3, sv, wv));
        });
    }

    /// a_01' = g01 a_10, a_10' = g10 a_01.
    static void cross(C* a, const QuadLoop& p, C g01, C g10)
    {
        const uint64_t b0 = p.b0, b1 = p.b1;
        using L = Lanes<T>;
        const auto c01 = L::coefficient(g01), c10 = L::coefficient(g10);
        for_each_group(p.plan, [a, b0, b1, c01, c10](uint64_t i0) KORVEX_KERNEL_INLINE {
            const auto s01 = L::load(a + (i0 | b1)), s10 = L::load(a + (i0 | b0));
            L::store(a + (i0 | b1), L::times(c01, s10, L::swapped(s10)));
            L::store(a + (i0 | b0), L::times(c10, s01, L::swapped(s01)));
        });
    }
};

/// Conjugate transpose of a flat 4x4 matrix in place.
inline void conjugate_transpose_4x4(std::vector<std::complex<double>>& f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = r + 1; c < 4; ++c)
            std::swap(f[4 * r + c], f[4 * c + r]);
    for (int i = 0; i < 16; ++i)
        f[i] = std::conj(f[i]);
}

} // namespace kernels

// ---- dispatchers ------------------------------------------------------------

template <class T>
void QStateCPU<T>::apply_double_gate(size_t q0, size_t q1, Matrix& f, bool dagger, GateType type)
{
    std::vector<size_t> none;
    apply_double_gate_with_control(q0, q1, none, f, dagger, type);
}

template <class T>
void QStateCPU<T>::apply_double_gate_with_control(size_t q0, size_t q1, std::vector<size_t>& controls, Matrix& f,
                                                  bool dagger, GateType type)
{
    if (calc_unitary && type != GateType::CNOT) {
        require_amplitudes(__func__);
        const size_t targets[2] = {q0, q1};
        KORVEX_CHECK_TARGETS(targets, 2, qubit_count);
        KORVEX_CHECK_CONTROLS(controls, qubit_count);
        kernels::check_matrix("_double_qubit_normal_unitary", f, 4);
        f = vectorize_matrix(f);
        _double_qubit_normal_unitary(q0, q1, controls, f, dagger);
        return;
    }
    switch (type) {
    case GateType::P00:
    case GateType::P11:
    case GateType::MS:
    case GateType::RYY:
    case GateType::RXX:
    case GateType::RZZ:
    case GateType::RZX:
    case GateType::ORACLE:
        _double_qubit_normal_unitary(q0, q1, controls, f, dagger);
        return;
    case GateType::CNOT:
        _CNOT(q0, q1, controls);
        return;
    case GateType::CZ:
        _CZ(q0, q1, controls);
        return;
    case GateType::CU:
        _CU(q0, q1, f, dagger, controls);
        return;
    case GateType::CP:
        if (controls.empty())
            _CP(q0, q1, f, dagger);
        else
            _CP(q0, q1, f, dagger, controls);
        return;
    case GateType::ISWAP:
        _iSWAP(q0, q1, f, dagger, controls);
        return;
    case GateType::SQISWAP:
        _iSWAP_theta(q0, q1, f, dagger, controls);
        return;
    case GateType::SWAP:
        _SWAP(q0, q1, controls);
        return;
    default:
        kernels::throw_gate_type(type);
    }
}

// ---- general kernel ---------------------------------------------------------

template <class T>
void QStateCPU<T>::_double_qubit_normal_unitary(size_t q0, size_t q1, Matrix& f, bool dagger)
{
    std::vector<size_t> none;
    _double_qubit_normal_unitary(q0, q1, none, f, dagger);
}

template <class T>
void QStateCPU<T>::_double_qubit_normal_unitary(size_t q0, size_t q1, std::vector<size_t>& controls, Matrix& f,
                                                bool dagger)
{
    require_amplitudes(__func__);
    const size_t targets[2] = {q0, q1};
    KORVEX_CHECK_TARGETS(targets, 2, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    kernels::check_matrix(__func__, f, 4);
    if (dagger)
        kernels::conjugate_transpose_4x4(f);
    Amplitude g[16];
    for (int i = 0; i < 16; ++i)
        g[i] = kernels::narrow<T>(f[i]);
    const auto p = kernels::quad_loop(qubit_count, q0, q1, controls.data(), controls.size());
    kernels::apply_quad_matrix<T>(amplitudes.data(), p.plan, p.b0, p.b1, g);
}

// ---- named kernels ----------------------------------------------------------

#define KORVEX_TWO_QUBIT_PLAIN(name)                                   \
    template <class T>                                                 \
    void QStateCPU<T>::name(size_t q0, size_t q1)                      \
    {                                                                  \
        std::vector<size_t> none;                                      \
        name(q0, q1, none);                                            \
    }

#define KORVEX_TWO_QUBIT_MATRIX(name)                                  \
    template <class T>                                                 \
    void QStateCPU<T>::name(size_t q0, size_t q1, Matrix& f, bool dagger) \
    {                                                                  \
        std::vector<size_t> none;                                      \
        name(q0, q1, f, dagger, none);                                 \
    }

/// Checks shared by the named kernels, then the group loop of (q0, q1).
#define KORVEX_TWO_QUBIT_LOOP(p)                                                                  \
    require_amplitudes(__func__);                                                             \
    const size_t targets_[2] = {q0, q1};                                                      \
    KORVEX_CHECK_TARGETS(targets_, 2, qubit_count);                                           \
    KORVEX_CHECK_CONTROLS(controls, qubit_count);                                             \
    const auto p = kernels::quad_loop(qubit_count, q0, q1, controls.data(), controls.size())

KORVEX_TWO_QUBIT_PLAIN(_CNOT)
KORVEX_TWO_QUBIT_PLAIN(_CZ)
KORVEX_TWO_QUBIT_PLAIN(_SWAP)
KORVEX_TWO_QUBIT_MATRIX(_CR)
KORVEX_TWO_QUBIT_MATRIX(_CU)
KORVEX_TWO_QUBIT_MATRIX(_iSWAP)
KORVEX_TWO_QUBIT_MATRIX(_iSWAP_theta)

template <class T>
void QStateCPU<T>::_CNOT(size_t q0, size_t q1, std::vector<size_t>& controls)
{
    KORVEX_TWO_QUBIT_LOOP(p);
    kernels::TwoQubitKernels<T>::exchange(amplitudes.data(), p, p.b0, p.b0 | p.b1);
}

template <class T>
void QStateCPU<T>::_CZ(size_t q0, size_t q1, std::vector<size_t>& controls)
{
    KORVEX_TWO_QUBIT_LOOP(p);
    kernels::TwoQubitKernels<T>::negate(amplitudes.data(), p, p.b0 | p.b1);
}

template <class T>
void QStateCPU<T>::_SWAP(size_t q0, size_t q1, std::vector<size_t>& controls)
{
    KORVEX_TWO_QUBIT_LOOP(p);
    kernels::TwoQubitKernels<T>::exchange(amplitudes.data(), p, p.b0, p.b1);
}

template <class T>
void QStateCPU<T>::_CP(size_t q0, size_t q1, Matrix& f, bool dagger)
{
    // This form has always tested its matrix first, with its own message.
    if (f.size() < 16)
        throw std::runtime_error("_CP requires a 4x4 matrix (16 elements)");
    std::vector<size_t> none;
    _CP(q0, q1, f, dagger, none);
}

template <class T>
void QStateCPU<T>::_CP(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    kernels::check_matrix(__func__, f, 4);
    KORVEX_TWO_QUBIT_LOOP(p);
    if (dagger)
        f[15] = std::conj(f[15]);
    kernels::TwoQubitKernels<T>::phase(amplitudes.data(), p, p.b0 | p.b1, kernels::narrow<T>(f[15]));
}

template <class T>
void QStateCPU<T>::_CR(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    kernels::check_matrix(__func__, f, 4);
    KORVEX_TWO_QUBIT_LOOP(p);
    if (dagger)
        f[15] = std::conj(f[15]);
    kernels::TwoQubitKernels<T>::phase(amplitudes.data(), p, p.b0 | p.b1, kernels::narrow<T>(f[15]));
}

template <class T>
void QStateCPU<T>::_CU(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    kernels::check_matrix(__func__, f, 4);
    KORVEX_TWO_QUBIT_LOOP(p);
    if (dagger) {
        const std::complex<double> f11 = f[11];
        f[10] = std::conj(f[10]);
        f[11] = std::conj(f[14]);
        f[14] = std::conj(f11);
        f[15] = std::conj(f[15]);
    }
    using kernels::narrow;
    kernels::TwoQubitKernels<T>::block(amplitudes.data(), p, p.b0, p.b0 | p.b1, narrow<T>(f[10]), narrow<T>(f[11]),
                                       narrow<T>(f[14]), narrow<T>(f[15]));
}

template <class T>
void QStateCPU<T>::_iSWAP(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    kernels::check_matrix(__func__, f, 4);
    KORVEX_TWO_QUBIT_LOOP(p);
    if (dagger) {
        f[6] = std::complex<double>(0.0, -1.0);
        f[9] = std::complex<double>(0.0, -1.0);
    }
    kernels::TwoQubitKernels<T>::cross(amplitudes.data(), p, kernels::narrow<T>(f[6]), kernels::narrow<T>(f[9]));
}

template <class T>
void QStateCPU<T>::_iSWAP_theta(size_t q0, size_t q1, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    kernels::check_matrix(__func__, f, 4);
    KORVEX_TWO_QUBIT_LOOP(p);
    if (dagger) {
        f[6] = std::conj(f[6]);
        f[9] = std::conj(f[9]);
    }
    // a_01' = f5 a_01 + f6 a_10, a_10' = f9 a_01 + f10 a_10.
    using kernels::narrow;
    kernels::TwoQubitKernels<T>::block(amplitudes.data(), p, p.b1, p.b0, narrow<T>(f[5]), narrow<T>(f[6]),
                                       narrow<T>(f[9]), narrow<T>(f[10]));
}

#undef KORVEX_TWO_QUBIT_PLAIN
#undef KORVEX_TWO_QUBIT_MATRIX
#undef KORVEX_TWO_QUBIT_LOOP

} // namespace Korvex3
