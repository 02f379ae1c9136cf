// Amplitude store: initial states, measurement, probabilities, unitary
// accumulation, phase members and index insertion. Included once per
// precision by QStateCPUDouble.cpp and QStateCPUFloat.cpp.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "KernelLoops.h"
#include "QStateCPUChecks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Korvex3 {

namespace kernels {

/// 2^n as a length, for amplitudes of `amplitude_bytes`; a register whose
/// state cannot fit in memory is refused with the bytes it needs.
inline size_t dimension_of(size_t n, size_t amplitude_bytes, const char* function)
{
    require_state_vector_memory(function, n, amplitude_bytes);
    return size_t{1} << n;
}

/// The same for amplitudes about to be filled in place: storage that already holds
/// 2^n of them (a run hands its last final state back) is not allocated again, so
/// only storage that must grow is checked.
template <class A>
size_t dimension_to_fill(size_t n, const std::vector<A>& amplitudes, const char* function)
{
    if (n < 64 && amplitudes.capacity() >= (size_t{1} << n))
        return size_t{1} << n;
    return dimension_of(n, sizeof(A), function);
}

} // namespace kernels

template <class T>
void QStateCPU<T>::require_amplitudes(const char* function) const
{
    if (qubit_count >= 64 || amplitudes.size() != (size_t{1} << qubit_count))
        report_and_throw(__FILE__, __LINE__, function, kernels::kNoAmplitudes);
}

template <class T>
std::vector<std::complex<double>> QStateCPU<T>::get_state_vector()
{
    if constexpr (std::is_same_v<T, double>) {
        std::vector<std::complex<double>> out = std::move(amplitudes);
        amplitudes.clear();
        return out;
    } else {
        std::vector<std::complex<double>> out(amplitudes.size());
        for (size_t i = 0; i < amplitudes.size(); ++i)
            out[i] = {amplitudes[i].real(), amplitudes[i].imag()};
        return out;
    }
}

template <class T>
typename QStateCPU<T>::Amplitudes QStateCPU<T>::convert(const Matrix& m) const
{
    Amplitudes out(m.size());
    for (size_t i = 0; i < m.size(); ++i)
        out[i] = kernels::narrow<T>(m[i]);
    return out;
}

template <class T>
size_t QStateCPU<T>::_omp_thread_num(size_t) const
{
    return 1;
}

// ---- initial state ----------------------------------------------------------

namespace kernels {

inline bool is_normalised(const std::vector<std::complex<double>>& state)
{
    double sum = 0.0;
    for (const auto& a : state)
        sum += a.real() * a.real() + a.imag() * a.imag();
    // Written so that a sum that is not a number fails too.
    return std::fabs(1.0 - sum) <= 1e-10;
}

} // namespace kernels

template <class T>
void QStateCPU<T>::init_state(size_t n, const std::vector<std::complex<double>>& state, bool check)
{
    if (state.empty()) {
        const size_t dim = kernels::dimension_to_fill(n, amplitudes, "init_state");
        amplitudes.assign(dim, Amplitude(0));
        amplitudes[0] = Amplitude(1);
        qubit_count = n;
        hold_init_state = false;
        return;
    }
    // Everything is validated before the count, the held state or the
    // amplitudes change, so a rejected state leaves the store as it was.
    if (n >= 64 || state.size() != (size_t{1} << n))
        throw std::runtime_error("Error: init_state size.");
    if (check && !kernels::is_normalised(state))
        throw std::runtime_error("Error: init_state state.");
    // The held copy and the working amplitudes are made beside the given state.
    require_state_vector_memory("init_state", n, sizeof(Amplitude), 2);
    init_amplitudes.resize(state.size());
    for (size_t i = 0; i < state.size(); ++i)
        init_amplitudes[i] = kernels::narrow<T>(state[i]);
    amplitudes.assign(init_amplitudes.begin(), init_amplitudes.end());
    qubit_count = n;
    hold_init_state = true;
}

template <class T>
void QStateCPU<T>::init_state()
{
    if (hold_init_state) {
        const size_t k = init_state_qubits_num();
        if (k < qubit_count)
            KORVEX_REPORT_THROW("init_state qubits num error.");
        amplitudes.assign(init_amplitudes.begin(), init_amplitudes.end());
        qubit_count = k;
        return;
    }
    amplitudes.assign(kernels::dimension_to_fill(qubit_count, amplitudes, "init_state"), Amplitude(0));
    amplitudes[0] = Amplitude(1);
}

template <class T>
void QStateCPU<T>::_verify_state(const std::vector<std::complex<double>>& state) const
{
    if (!kernels::is_normalised(state))
        throw std::runtime_error("Error: init_state state.");
}

template <class T>
size_t QStateCPU<T>::init_state_qubits_num() const
{
    if (!hold_init_state || init_amplitudes.empty())
        return 0;
    return static_cast<size_t>(std::bit_width(init_amplitudes.size()) - 1);
}

// ---- measurement ------------------------------------------------------------

template <class T>
bool QStateCPU<T>::apply_measure(size_t q)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    Amplitude* a = amplitudes.data();
    const uint64_t low = kernels::low_mask(static_cast<unsigned>(q));
    const uint64_t bit = uint64_t{1} << q;
    const uint64_t pairs = uint64_t{1} << (qubit_count - 1);

    const double p0 = kernels::ordered_sum(pairs, [a, low](uint64_t i) KORVEX_KERNEL_INLINE {
        return static_cast<double>(kernels::norm2(a[kernels::spread_one(i, low)]));
    });
    const double u = simulator_uniform();
    bool one = p0 < u;
    // Never pick an outcome of probability 0 (u can be exactly 0, and 1 - p0
    // exactly 0), which would scale by 1/sqrt(0).
    if (p0 == 0.0)
        one = true;
    else if (p0 == 1.0)
        one = false;

    const T factor = static_cast<T>(one ? 1.0 / std::sqrt(1.0 - p0) : 1.0 / std::sqrt(p0));
    if (one) {
        kernels::run_loop(pairs, [a, low, bit, factor](uint64_t i) KORVEX_KERNEL_INLINE {
            const uint64_t i0 = kernels::spread_one(i, low);
            a[i0] = Amplitude(0);
            a[i0 | bit] *= factor;
        });
    } else {
        kernels::run_loop(pairs, [a, low, bit, factor](uint64_t i) KORVEX_KERNEL_INLINE {
            const uint64_t i0 = kernels::spread_one(i, low);
            a[i0] *= factor;
            a[i0 | bit] = Amplitude(0);
        });
    }
    return one;
}

template <class T>
std::vector<uint64_t> QStateCPU<T>::apply_measure(std::vector<size_t> qubits)
{
    std::vector<uint64_t> outcomes;
    outcomes.reserve(qubits.size());
    for (size_t q : qubits)
        outcomes.push_back(apply_measure(q) ? 1 : 0);
    return outcomes;
}

template <class T>
bool QStateCPU<T>::reset(size_t q)
{
    const bool one = apply_measure(q);
    if (one) {
        Amplitude* a = amplitudes.data();
        const uint64_t low = kernels::low_mask(static_cast<unsigned>(q));
        const uint64_t bit = uint64_t{1} << q;
        kernels::run_loop(uint64_t{1} << (qubit_count - 1), [a, low, bit](uint64_t i) KORVEX_KERNEL_INLINE {
            const uint64_t i0 = kernels::spread_one(i, low);
            std::swap(a[i0], a[i0 | bit]);
        });
    }
    return one;
}

template <class T>
void QStateCPU<T>::pmeasure(std::vector<size_t>& qubits, std::vector<double>& probs) const
{
    require_amplitudes(__func__);
    for (size_t q : qubits)
        KORVEX_CHECK_QUBIT(q, qubit_count);
    const size_t k = qubits.size();
    if (k > 60)
        throw std::length_error("pmeasure: too many qubits");
    const size_t outcomes = size_t{1} << k;
    // A qubit may be listed many times: the sums and the caller's grown list, each
    // of 2^k entries, are refused before either is made when they cannot fit.
    const size_t lists = probs.size() < outcomes ? 2 : 1;
    require_tables_memory("pmeasure", {{outcomes, lists, sizeof(double)}}, [k, lists] {
        return std::pair<std::string, std::string>{
            "a list of 2^" + std::to_string(k) + " probabilities",
            std::to_string(lists) + " lists of 2^" + std::to_string(k) + " entries of 8 bytes"};
    });
    if (probs.size() < outcomes)
        probs.resize(outcomes, 0.0);

    // Sums are gathered in a fresh table and then added, so the entries the
    // caller passes in are added to, never cleared.
    std::vector<double> table(outcomes, 0.0);
    const Amplitude* a = amplitudes.data();
    const size_t dim = amplitudes.size();
    for (size_t i = 0; i < dim; ++i) {
        size_t d = 0;
        for (size_t j = 0; j < k; ++j)
            d |= ((i >> qubits[j]) & 1U) << j;
        table[d] += static_cast<double>(kernels::norm2(a[i]));
    }
    for (size_t d = 0; d < outcomes; ++d)
        probs[d] += table[d];
}

// ---- unitary accumulation ---------------------------------------------------

template <class T>
void QStateCPU<T>::init_matrix_state(size_t n, const Matrix& matrix)
{
    if (!matrix.empty())
        return;
    const size_t dim = kernels::dimension_of(n, sizeof(Amplitude), "init_matrix_state");
    amplitudes.assign(dim, Amplitude(0));
    qubit_count = n;
    const auto d = static_cast<size_t>(std::sqrt(static_cast<double>(dim)));
    for (size_t k = 0; k < d; ++k)
        amplitudes[k * (d + 1)] = Amplitude(1);
}

namespace kernels {

/// Applies the 2x2 matrix g (row-major, local bit 0 = the plan's target) to
/// every pair of the plan.
template <class T>
void apply_pair_matrix(std::complex<T>* a, const GroupPlan& plan, uint64_t bit, const std::complex<T> g[4])
{
    using L = Lanes<T>;
    const auto g0 = L::coefficient(g[0]), g1 = L::coefficient(g[1]);
    const auto g2 = L::coefficient(g[2]), g3 = L::coefficient(g[3]);
    for_each_group(plan, [a, bit, g0, g1, g2, g3](uint64_t i0) KORVEX_KERNEL_INLINE {
        const auto a0 = L::load(a + i0), a1 = L::load(a + (i0 | bit));
        const auto s0 = L::swapped(a0), s1 = L::swapped(a1);
        L::store(a + i0, L::times(g0, a0, s0) + L::times(g1, a1, s1));
        L::store(a + (i0 | bit), L::times(g2, a0, s0) + L::times(g3, a1, s1));
    });
}

/// Applies the 4x4 matrix g (row-major) to every group of the plan, local
/// index (bit of `low_bit`) + 2 * (bit of `high_bit`).
template <class T>
void apply_quad_matrix(std::complex<T>* a, const GroupPlan& plan, uint64_t low_bit, uint64_t high_bit,
                       const std::complex<T> g[16])
{
    using L = Lanes<T>;
    std::array<typename L::Coefficient, 16> m;
    for (int i = 0; i < 16; ++i)
        m[i] = L::coefficient(g[i]);
    for_each_group(plan, [a, low_bit, high_bit, m](uint64_t i0) KORVEX_KERNEL_INLINE {
        const uint64_t idx[4] = {i0, i0 | low_bit, i0 | high_bit, i0 | low_bit | high_bit};
        typename L::V s[4], w[4];
        for (int c = 0; c < 4; ++c) {
            s[c] = L::load(a + idx[c]);
            w[c] = L::swapped(s[c]);
        }
        for (int r = 0; r < 4; ++r) {
            const auto* row = &m[4 * r];
            L::store(a + idx[r], L::times(row[0], s[0], w[0]) + L::times(row[1], s[1], w[1]) +
                                     L::times(row[2], s[2], w[2]) + L::times(row[3], s[3], w[3]));
        }
    });
}

} // namespace kernels

template <class T>
void QStateCPU<T>::single_qubit_gate_fusion(size_t q, Matrix& m)
{
    require_amplitudes(__func__);
    KORVEX_CHECK_QUBIT(q, qubit_count);
    kernels::check_matrix(__func__, m, 2);
    // The transpose of m: on an accumulated matrix this multiplies from the right.
    const Amplitude g[4] = {kernels::narrow<T>(m[0]), kernels::narrow<T>(m[2]), kernels::narrow<T>(m[1]),
                            kernels::narrow<T>(m[3])};
    const auto plan = kernels::make_plan(qubit_count, &q, 1, nullptr, 0);
    kernels::apply_pair_matrix<T>(amplitudes.data(), plan, uint64_t{1} << q, g);
}

namespace kernels {

template <class T>
void fuse_two(std::complex<T>* a, size_t n, size_t low, size_t high, const std::vector<std::complex<double>>& m)
{
    std::complex<T> g[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g[4 * r + c] = narrow<T>(m[4 * c + r]);
    const size_t targets[2] = {low, high};
    const auto plan = make_plan(n, targets, 2, nullptr, 0);
    apply_quad_matrix<T>(a, plan, uint64_t{1} << low, uint64_t{1} << high, g);
}

} // namespace kernels

template <class T>
void QStateCPU<T>::double_qubit_gate_fusion(size_t q0, size_t q1, Matrix& m)
{
    require_amplitudes(__func__);
    const size_t targets[2] = {q0, q1};
    KORVEX_CHECK_TARGETS(targets, 2, qubit_count);
    kernels::check_matrix(__func__, m, 4);
    kernels::fuse_two<T>(amplitudes.data(), qubit_count, q0, q1, m);
}

template <class T>
void QStateCPU<T>::triple_qubit_gate_fusion(size_t q0, size_t q1, Matrix& m)
{
    require_amplitudes(__func__);
    const size_t targets[2] = {q0, q1};
    KORVEX_CHECK_TARGETS(targets, 2, qubit_count);
    kernels::check_matrix(__func__, m, 4);
    kernels::fuse_two<T>(amplitudes.data(), qubit_count, std::min(q0, q1), std::max(q0, q1), m);
}

// ---- phase members ----------------------------------------------------------

template <class T>
void QStateCPU<T>::U1(size_t q, double theta, bool dagger)
{
    Matrix m = {1.0, 0.0, 0.0, std::complex<double>(std::cos(theta), std::sin(theta))};
    _U1(q, m, dagger);
}

template <class T>
void QStateCPU<T>::P(size_t q, double theta, bool dagger)
{
    U1(q, theta, dagger);
}

// ---- index insertion --------------------------------------------------------

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, size_t q)
{
    const uint64_t low = kernels::low_mask(static_cast<unsigned>(q));
    return static_cast<int64_t>(kernels::spread_one(static_cast<uint64_t>(i), low));
}

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, size_t q0, size_t q1)
{
    return _insert(_insert(i, std::min(q0, q1)), std::max(q0, q1));
}

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, size_t q0, size_t q1, size_t q2)
{
    return _insert(_insert(_insert(i, q0), q1), q2);
}

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, size_t q0, size_t q1, size_t q2, size_t q3)
{
    return _insert(_insert(i, q0, q1, q2), q3);
}

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, size_t q0, size_t q1, size_t q2, size_t q3, size_t q4)
{
    return _insert(_insert(i, q0, q1, q2, q3), q4);
}

template <class T>
int64_t QStateCPU<T>::_insert(int64_t i, std::vector<size_t>& qubits)
{
    std::sort(qubits.begin(), qubits.end());
    for (size_t q : qubits)
        i = _insert(i, q);
    return i;
}

template <class T>
int64_t QStateCPU<T>::_insert(std::vector<size_t>& qubits, int count, int64_t i)
{
    const size_t used = count <= 0 ? 0 : std::min(qubits.size(), static_cast<size_t>(count));
    for (size_t j = 0; j < used; ++j)
        i = _insert(i, qubits[j]);
    return i;
}

} // namespace Korvex3
