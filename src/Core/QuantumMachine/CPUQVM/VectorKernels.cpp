#include "VectorKernels.h"

#include "DenseKernels.h"

#include <atomic>
#include <vector>

namespace Korvex3::vector_kernels {

namespace {

Level detect()
{
    __builtin_cpu_init();
    // The checks include the operating system's support for the wide registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma"))
        return Level::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Level::Avx2;
    return Level::Baseline;
}

std::atomic<int>& chosen()
{
    static std::atomic<int> level{static_cast<int>(detected_level())};
    return level;
}

} // namespace

Level detected_level()
{
    static const Level level = detect();
    return level;
}

Level active_level()
{
    return static_cast<Level>(chosen().load(std::memory_order_relaxed));
}

void set_level(Level level)
{
    const int wanted = static_cast<int>(level);
    const int best = static_cast<int>(detected_level());
    chosen().store(wanted < best ? wanted : best, std::memory_order_relaxed);
}

const char* level_name(Level level)
{
    switch (level) {
    case Level::Avx512: return "avx512";
    case Level::Avx2: return "avx2";
    default: return "baseline";
    }
}

void apply_dense(Level level, std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                 const std::complex<double>* matrix)
{
    // std::complex<double> is laid out as two doubles, real part first.
    auto* a = reinterpret_cast<double*>(state);
    const auto* m = reinterpret_cast<const double*>(matrix);
    if (level == Level::Avx512 && avx512::apply_dense(a, n, targets, k, m))
        return;
    if (level == Level::Avx2 && avx2::apply_dense(a, n, targets, k, m))
        return;
    const size_t dim = size_t{1} << k;
    std::vector<size_t> wide(targets, targets + k);
    std::vector<uint64_t> offsets(dim, 0);
    for (size_t j = 0; j < dim; ++j)
        for (unsigned t = 0; t < k; ++t)
            if ((j >> t) & 1U)
                offsets[j] |= uint64_t{1} << targets[t];
    const kernels::LaneMatrix<double> lanes(std::vector<std::complex<double>>(matrix, matrix + dim * dim), dim, false);
    const auto plan = kernels::make_plan(n, wide.data(), k, nullptr, 0);
    kernels::apply_dense_matrix<double>(state, plan, offsets, lanes);
}

} // namespace Korvex3::vector_kernels
