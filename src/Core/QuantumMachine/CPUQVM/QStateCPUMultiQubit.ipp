// Gates given only by a matrix on any number of targets, with or without
// controls, and the squared norm of a matrix applied to the state. Every path
// reads the matrix with the smallest target as local bit 0. Included once per
// precision by QStateCPUDouble.cpp and QStateCPUFloat.cpp.

#include "Core/QuantumMachine/CPUQVM/CPUSupportAvx2.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "DenseKernels.h"
#include "KernelLoops.h"
#include "QStateCPUChecks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Korvex3 {

namespace {

/// The controls of a gate without any; made as the library loads, so neither a call
/// builds it nor a fork can find it half made.
const std::vector<size_t> kNoControls;

} // namespace

namespace kernels {

/// In-place transpose of the leading m x m block, m the truncated square root
/// of the length.
inline void transpose_square(std::vector<std::complex<double>>& f)
{
    const auto m = static_cast<size_t>(std::sqrt(static_cast<double>(f.size())));
    for (size_t i = 0; i < m; ++i)
        for (size_t j = i + 1; j < m; ++j)
            std::swap(f[i * m + j], f[j * m + i]);
}

/// Dimension 2^k of a matrix on k targets, as long as such a matrix can exist.
inline size_t matrix_dimension(size_t k)
{
    if (k >= 31)
        throw std::bad_alloc();
    return size_t{1} << k;
}

} // namespace kernels

template <class T>
void QStateCPU<T>::apply_dense(const char* function, std::vector<size_t>& targets,
                               const std::vector<size_t>& controls, const Matrix& matrix, bool dagger)
{
    require_amplitudes(function);
    kernels::check_targets(__FILE__, __LINE__, function, targets.data(), targets.size(), qubit_count);
    kernels::check_controls(__FILE__, __LINE__, function, controls, qubit_count);
    const size_t dim = kernels::matrix_dimension(targets.size());
    kernels::check_matrix(function, matrix, dim);
    std::sort(targets.begin(), targets.end());

    const kernels::LaneMatrix<T> m(matrix, dim, dagger);
    std::vector<uint64_t> offsets(dim);
    for (size_t j = 0; j < dim; ++j)
        offsets[j] = kernels::member_offset(j, targets.data(), targets.size());
    const auto plan = kernels::make_plan(qubit_count, targets.data(), targets.size(), controls.data(), controls.size());

    kernels::apply_dense_matrix<T>(amplitudes.data(), plan, offsets, m);
}

template <class T>
void QStateCPU<T>::prepare_matrix_gate(const char* function, std::vector<size_t>& targets,
                                       const std::vector<size_t>& controls, Matrix& matrix)
{
    // Checked before the accumulation transpose, so a rejected call leaves the
    // caller's matrix as it was.
    require_amplitudes(function);
    kernels::check_targets(__FILE__, __LINE__, function, targets.data(), targets.size(), qubit_count);
    kernels::check_controls(__FILE__, __LINE__, function, controls, qubit_count);
    kernels::check_matrix(function, matrix, kernels::matrix_dimension(targets.size()));
    if (calc_unitary && !matrix.empty())
        kernels::transpose_square(matrix);
}

template <class T>
void QStateCPU<T>::apply_gate(std::vector<size_t>& targets, Matrix& matrix, bool dagger)
{
    const std::vector<size_t>& none = kNoControls;
    prepare_matrix_gate(__func__, targets, none, matrix);
    const size_t k = targets.size();
    if (k >= 3 && k <= 5 && is_supported_avx2()) {
        dagger_square_matrix(matrix, dagger);
        CPUAvx2<Amplitudes, T> simd;
        if (k == 3)
            simd._three_qubit_gate_simd(amplitudes, targets, matrix, dagger, qubit_count, none);
        else if (k == 4)
            simd._four_qubit_gate_simd(amplitudes, targets, matrix, dagger, qubit_count, none);
        else
            simd._five_qubit_gate_simd(amplitudes, targets, matrix, dagger, qubit_count, none);
        return;
    }
    switch (k) {
    case 3: _three_qubit_gate(targets, matrix, dagger, none); return;
    case 4: _four_qubit_gate(targets, matrix, dagger, none); return;
    case 5: _five_qubit_gate(targets, matrix, dagger, none); return;
    default: apply_dense(__func__, targets, none, matrix, dagger); return;
    }
}

template <class T>
void QStateCPU<T>::apply_control_gate(std::vector<size_t>& targets, const std::vector<size_t>& controls,
                                      Matrix& matrix, bool dagger)
{
    prepare_matrix_gate(__func__, targets, controls, matrix);
    switch (targets.size()) {
    case 3: _three_qubit_gate(targets, matrix, dagger, controls); return;
    case 4: _four_qubit_gate(targets, matrix, dagger, controls); return;
    case 5: _five_qubit_gate(targets, matrix, dagger, controls); return;
    default: apply_dense(__func__, targets, controls, matrix, dagger); return;
    }
}

#define KORVEX_FIXED_TARGET_KERNEL(name, k)                                                              \
    template <class T>                                                                                   \
    void QStateCPU<T>::name(std::vector<size_t>& targets, Matrix& matrix, bool dagger,                   \
                            const std::vector<size_t>& controls)                                         \
    {                                                                                                    \
        if (targets.size() != (k))                                                                       \
            KORVEX_REPORT_THROW("target qubits number error.");                                          \
        apply_dense(__func__, targets, controls, matrix, dagger);                                        \
    }

KORVEX_FIXED_TARGET_KERNEL(_three_qubit_gate, 3)
KORVEX_FIXED_TARGET_KERNEL(_four_qubit_gate, 4)
KORVEX_FIXED_TARGET_KERNEL(_five_qubit_gate, 5)

#undef KORVEX_FIXED_TARGET_KERNEL

template <class T>
double QStateCPU<T>::get_expectation_value(std::vector<size_t> qubits, Matrix& matrix) const
{
    if (qubits.size() != 1 && qubits.size() != 2)
        KORVEX_REPORT_THROW("get_expectation_value error");
    require_amplitudes(__func__);
    KORVEX_CHECK_TARGETS(qubits.data(), qubits.size(), qubit_count);
    const size_t d = qubits.size() == 1 ? 2 : 4;
    kernels::check_matrix(__func__, matrix, d);

    // The value is that of the transpose A of the matrix applied through the
    // general kernels; with accumulation on they transpose once more, so the
    // matrix itself acts. The norm is taken pair by pair, without a copy.
    const bool transpose = !calc_unitary;
    Amplitude g[16];
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            g[r * d + c] = kernels::narrow<T>(transpose ? matrix[c * d + r] : matrix[r * d + c]);

    const Amplitude* a = amplitudes.data();
    using kernels::cmul;
    using kernels::norm2;
    if (d == 2) {
        const uint64_t low = kernels::low_mask(static_cast<unsigned>(qubits[0]));
        const uint64_t bit = uint64_t{1} << qubits[0];
        const Amplitude g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
        return kernels::ordered_sum(uint64_t{1} << (qubit_count - 1), [=](uint64_t i) KORVEX_KERNEL_INLINE {
            const uint64_t i0 = kernels::spread_one(i, low);
            const Amplitude a0 = a[i0], a1 = a[i0 | bit];
            return static_cast<double>(norm2(cmul(g0, a0) + cmul(g1, a1))) +
                   static_cast<double>(norm2(cmul(g2, a0) + cmul(g3, a1)));
        });
    }
    const size_t lo = std::min(qubits[0], qubits[1]);
    const size_t hi = std::max(qubits[0], qubits[1]);
    const uint64_t low0 = kernels::low_mask(static_cast<unsigned>(lo));
    const uint64_t low1 = kernels::low_mask(static_cast<unsigned>(hi));
    const uint64_t b0 = uint64_t{1} << lo, b1 = uint64_t{1} << hi;
    std::array<Amplitude, 16> m;
    std::copy(g, g + 16, m.begin());
    return kernels::ordered_sum(uint64_t{1} << (qubit_count - 2), [=](uint64_t i) KORVEX_KERNEL_INLINE {
        const uint64_t i0 = kernels::spread_one(kernels::spread_one(i, low0), low1);
        const Amplitude s0 = a[i0], s1 = a[i0 | b0], s2 = a[i0 | b1], s3 = a[i0 | b0 | b1];
        double sum = 0.0;
        for (int r = 0; r < 4; ++r)
            sum += static_cast<double>(
                norm2(cmul(m[4 * r], s0) + cmul(m[4 * r + 1], s1) + cmul(m[4 * r + 2], s2) + cmul(m[4 * r + 3], s3)));
        return sum;
    });
}

template <class T>
void QStateCPU<T>::dagger_square_matrix(Matrix& matrix, bool dagger)
{
    if (!dagger || matrix.empty())
        return;
    const auto d = static_cast<size_t>(std::sqrt(static_cast<double>(matrix.size())));
    if (d * d != matrix.size())
        throw std::runtime_error("Matrix size is not a perfect square.");
    for (auto& v : matrix)
        v = std::conj(v);
    for (size_t i = 0; i < d; ++i)
        for (size_t j = i + 1; j < d; ++j)
            std::swap(matrix[i * d + j], matrix[j * d + i]);
}

} // namespace Korvex3
