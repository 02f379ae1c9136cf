// One-qubit kernels: the kind dispatchers, the general 2x2 kernel and the
// named kernels that move, negate or rotate components instead. Included once
// per precision by QStateCPUDouble.cpp and QStateCPUFloat.cpp.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "KernelLoops.h"
#include "QStateCPUChecks.h"

#include <type_traits>
#include <utility>

namespace Korvex3 {

namespace kernels {

/// The pairs of one target under a control list.
struct PairLoop {
    GroupPlan plan;
    uint64_t bit;
};

inline PairLoop pair_loop(size_t n, size_t q, const size_t* controls, size_t count)
{
    return {make_plan(n, &q, 1, controls, count), uint64_t{1} << q};
}

template <class T>
constexpr T kHadamard = std::is_same_v<T, double> ? T(0.7071067811865476) : T(0.70710677f);

/// The work of each named one-qubit kernel, on the amplitudes of the store.
template <class T>
struct OneQubitKernels {
    using C = std::complex<T>;

    static void swap(C* a, const PairLoop& p)
    {
        const uint64_t bit = p.bit;
        for_each_group(p.plan, [a, bit](uint64_t i0) KORVEX_KERNEL_INLINE {
            std::swap(a[i0], a[i0 | bit]);
        });
    }

    static void pauli_y(C* a, const PairLoop& p)
    {
        const uint64_t bit = p.bit;
        for_each_group(p.plan, [a, bit](uint64_t i0) KORVEX_KERNEL_INLINE {
            const C a0 = a[i0], a1 = a[i0 | bit];
            a[i0] = C(a1.imag(), -a1.real());
            a[i0 | bit] = C(-a0.imag(), a0.real());
        });
    }

    static void negate_one(C* a, const PairLoop& p)
    {
        const uint64_t bit = p.bit;
        for_each_group(p.plan, [a, bit](uint64_t i0) KORVEX_KERNEL_INLINE {
            const C a1 = a[i0 | bit];
            a[i0 | bit] = C(-a1.real(), -a1.imag());
        });
    }

    /// Multiplies the |1> amplitudes by i, or by -i for the adjoint.
    static void times_i(C* a, const PairLoop& p, bool dagger)
    {
        const uint64_t bit = p.bit;
        if (dagger) {
            for_each_group(p.plan, [a, bit](uint64_t i0) KORVEX_KERNEL_INLINE {
                const C a1 = a[i0 | bit];
                a[i0 | bit] = C(a1.imag(), -a1.real());
            });
        } else {
            for_each_group(p.plan, [a, bit](uint64_t i0) KORVEX_KERNEL_INLINE {
                const C a1 = a[i0 | bit];
                a[i0 | bit] = C(-a1.imag(), a1.real());
            });
        }
    }

    static void hadamard(C* a, const PairLoop& p)
    {
        const uint64_t bit = p.bit;
        const T h = kHadamard<T>;
        for_each_group(p.plan, [a, bit, h](uint64_t i0) KORVEX_KERNEL_INLINE {
            const C a0 = a[i0], a1 = a[i0 | bit];
            a[i0] = C((a0.real() + a1.real()) * h, (a0.imag() + a1.imag()) * h);
            a[i0 | bit] = C((a0.real() - a1.real()) * h, (a0.imag() - a1.imag()) * h);
        });
    }

    static void phase_one(C* a, const PairLoop& p, C phase)
    {
        const uint64_t bit = p.bit;
        using L = Lanes<T>;
        const auto g = L::coefficient(phase);
        for_each_group(p.plan, [a, bit, g](uint64_t i0) KORVEX_KERNEL_INLINE {
            const auto v = L::load(a + (i0 | bit));
            L::store(a + (i0 | bit), L::times(g, v, L::swapped(v)));
        });
    }

    static void diagonal(C* a, const PairLoop& p, C d0, C d1)
    {
        const uint64_t bit = p.bit;
        using L = Lanes<T>;
        const auto g0 = L::coefficient(d0), g1 = L::coefficient(d1);
        for_each_group(p.plan, [a, bit, g0, g1](uint64_t i0) KORVEX_KERNEL_INLINE {
            const auto v0 = L::load(a + i0), v1 = L::load(a + (i0 | bit));
            L::store(a + i0, L::times(g0, v0, L::swapped(v0)));
            L::store(a + (i0 | bit), L::times(g1, v1, L::swapped(v1)));
        });
    }
};

inline void conjugate_transpose_2x2(std::vector<std::complex<double>>& f)
{
    const std::complex<double> f1 = f[1];
    f[0] = std::conj(f[0]);
    f[1] = std::conj(f[2]);
    f[2] = std::conj(f1);
    f[3] = std::conj(f[3]);
}

} // namespace kernels

// ---- dispatchers ------------------------------------------------------------

template <class T>
void QStateCPU<T>::apply_single_gate(size_t q, Matrix& f, bool dagger, GateType type)
{
    std::vector<size_t> none;
    apply_single_gate_with_control(q, none, f, dagger, type);
}

template <class T>
void QStateCPU<T>::apply_single_gate_with_control(size_t q, std::vector<size_t>& controls, Matrix& f, bool dagger,
                                                  GateType type)
{
    if (calc_unitary) {
        // Accumulation: every kind takes the general kernel with the transpose.
        require_amplitudes(__func__);
        KORVEX_CHECK_QUBIT(q, qubit_count);
        KORVEX_CHECK_CONTROLS(controls, qubit_count);
        kernels::check_matrix("_single_qubit_normal_unitary", f, 2);
        f = vectorize_matrix(f);
        _single_qubit_normal_unitary(q, controls, f, dagger);
        return;
    }
    switch (type) {
    case GateType::P0:
    case GateType::P1:
    case GateType::X1:
    case GateType::Y1:
    case GateType::RX:
    case GateType::RY:
    case GateType::RPHI:
    case GateType::U2:
    case GateType::U3:
    case GateType::U4:
    case GateType::ORACLE:
        _single_qubit_normal_unitary(q, controls, f, dagger);
        return;
    case GateType::I:
    case GateType::BARRIER:
    case GateType::ECHO:
        return;
    case GateType::X:
        _X(q, controls);
        return;
    case GateType::Y:
        _Y(q, controls);
        return;
    case GateType::Z:
        _Z(q, controls);
        return;
    case GateType::Z1:
    case GateType::RZ:
        _RZ(q, f, dagger, controls);
        return;
    case GateType::H:
        _H(q, f, controls);
        return;
    case GateType::T:
    case GateType::U1:
        _U1(q, f, dagger, controls);
        return;
    case GateType::S:
        _S(q, dagger, controls);
        return;
    case GateType::P:
        _P(q, f, dagger, controls);
        return;
    default:
        kernels::throw_gate_type(type);
    }
}

// ---- general kernel ---------------------------------------------------------

template <class T>
void QStateCPU<T>::_single_qubit_normal_unitary(size_t q, Matrix& f, bool dagger)
{
    std::vector<size_t> none;
    _single_qubit_normal_unitary(q, none, f, dagger);
}

template <class T>
void QStateCPU<T>::_single_qubit_normal_unitary(size_t q, std::vector<size_t>& controls, Matrix& f, bool dagger)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    kernels::check_matrix(__func__, f, 2);
    if (dagger)
        kernels::conjugate_transpose_2x2(f);
    const Amplitude g[4] = {kernels::narrow<T>(f[0]), kernels::narrow<T>(f[1]), kernels::narrow<T>(f[2]),
                            kernels::narrow<T>(f[3])};
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::apply_pair_matrix<T>(amplitudes.data(), p.plan, p.bit, g);
}

// ---- named kernels ----------------------------------------------------------

#define KORVEX_ONE_QUBIT_PLAIN(name, work)                                                        \
    template <class T>                                                                          \
    void QStateCPU<T>::name(size_t q)                                                           \
    {                                                                                           \
        std::vector<size_t> none;                                                               \
        name(q, none);                                                                          \
    }                                                                                           \
    template <class T>                                                                          \
    void QStateCPU<T>::name(size_t q, std::vector<size_t>& controls)                            \
    {                                                                                           \
        require_amplitudes(__func__);                                                           \
        KORVEX_CHECK_QUBIT(q, qubit_count);                                                     \
        KORVEX_CHECK_CONTROLS(controls, qubit_count);                                           \
        const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());    \
        kernels::OneQubitKernels<T>::work(amplitudes.data(), p);                                \
    }

KORVEX_ONE_QUBIT_PLAIN(_X, swap)
KORVEX_ONE_QUBIT_PLAIN(_Y, pauli_y)
KORVEX_ONE_QUBIT_PLAIN(_Z, negate_one)

#undef KORVEX_ONE_QUBIT_PLAIN

template <class T>
void QStateCPU<T>::_S(size_t q, bool dagger)
{
    std::vector<size_t> none;
    _S(q, dagger, none);
}

template <class T>
void QStateCPU<T>::_S(size_t q, bool dagger, std::vector<size_t>& controls)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::OneQubitKernels<T>::times_i(amplitudes.data(), p, dagger);
}

template <class T>
void QStateCPU<T>::_H(size_t q, Matrix& f)
{
    std::vector<size_t> none;
    _H(q, f, none);
}

template <class T>
void QStateCPU<T>::_H(size_t q, Matrix&, std::vector<size_t>& controls)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::OneQubitKernels<T>::hadamard(amplitudes.data(), p);
}

template <class T>
void QStateCPU<T>::_U1(size_t q, Matrix& m, bool dagger)
{
    std::vector<size_t> none;
    _U1(q, m, dagger, none);
}

template <class T>
void QStateCPU<T>::_U1(size_t q, Matrix& m, bool dagger, std::vector<size_t>& controls)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    kernels::check_matrix(__func__, m, 2);
    if (dagger)
        m[3] = std::conj(m[3]);
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::OneQubitKernels<T>::phase_one(amplitudes.data(), p, kernels::narrow<T>(m[3]));
}

template <class T>
void QStateCPU<T>::_P(size_t q, Matrix& f, bool dagger)
{
    std::vector<size_t> none;
    _P(q, f, dagger, none);
}

template <class T>
void QStateCPU<T>::_P(size_t q, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    kernels::check_matrix(__func__, f, 2);
    if (dagger)
        f[3] = std::conj(f[3]);
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::OneQubitKernels<T>::phase_one(amplitudes.data(), p, kernels::narrow<T>(f[3]));
}

template <class T>
void QStateCPU<T>::_RZ(size_t q, Matrix& f, bool dagger)
{
    std::vector<size_t> none;
    _RZ(q, f, dagger, none);
}

template <class T>
void QStateCPU<T>::_RZ(size_t q, Matrix& f, bool dagger, std::vector<size_t>& controls)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    KORVEX_CHECK_CONTROLS(controls, qubit_count);
    kernels::check_matrix(__func__, f, 2);
    if (dagger) {
        f[0] = std::conj(f[0]);
        f[3] = std::conj(f[3]);
    }
    const auto p = kernels::pair_loop(qubit_count, q, controls.data(), controls.size());
    kernels::OneQubitKernels<T>::diagonal(amplitudes.data(), p, kernels::narrow<T>(f[0]),
                                          kernels::narrow<T>(f[3]));
}

template <class T>
typename QStateCPU<T>::Matrix QStateCPU<T>::vectorize_matrix(const Matrix& m)
{
    Matrix out(m.size());
    const auto d = static_cast<size_t>(std::sqrt(static_cast<double>(m.size())));
    for (size_t i = 0; i < d; ++i)
        for (size_t j = 0; j < d; ++j)
            out[i * d + j] = m[j * d + i];
    return out;
}

} // namespace Korvex3
