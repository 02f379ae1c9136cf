#include "VectorKernels.h"

#include "DenseKernels.h"

#include <atomic>
#include <vector>

namespace Korvex3::vector_kernels {

namespace {

#ifndef KORVEX_KERNEL_LEVEL_CAP
#define KORVEX_KERNEL_LEVEL_CAP 2
#endif

Level detect_on_cpu()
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

/// What the CPU offers, lowered to the widest level the build allows.
Level detect()
{
    const int offered = static_cast<int>(detect_on_cpu());
    return static_cast<Level>(offered < KORVEX_KERNEL_LEVEL_CAP ? offered : KORVEX_KERNEL_LEVEL_CAP);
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

void apply_monomial(Level level, std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                    const uint32_t* sources, const std::complex<double>* phases)
{
    using cd = std::complex<double>;
    auto* a = reinterpret_cast<double*>(state);
    const auto* ph = reinterpret_cast<const double*>(phases);
    if (level == Level::Avx512 && avx512::apply_monomial(a, n, targets, k, sources, ph))
        return;
    if (level == Level::Avx2 && avx2::apply_monomial(a, n, targets, k, sources, ph))
        return;
    const unsigned dim = 1U << k;
    uint64_t offset[1U << kMaxQubits];
    for (unsigned c = 0; c < dim; ++c) {
        uint64_t o = 0;
        for (unsigned j = 0; j < k; ++j)
            if ((c >> j) & 1U)
                o |= uint64_t{1} << targets[j];
        offset[c] = o;
    }
    uint64_t low[kMaxQubits];
    for (unsigned j = 0; j < k; ++j)
        low[j] = kernels::low_mask(targets[j]);
    // Rows that keep their amplitude are neither read nor written; the others
    // read their sources into a local copy first, since a source may be overwritten.
    unsigned moved[1U << kMaxQubits];
    unsigned count = 0;
    for (unsigned r = 0; r < dim; ++r)
        if (sources[r] != r || (phases != nullptr && phases[r] != cd(1.0, 0.0)))
            moved[count++] = r;
    if (count == 0)
        return;
    uint64_t to[1U << kMaxQubits], from[1U << kMaxQubits];
    cd turn[1U << kMaxQubits];
    for (unsigned i = 0; i < count; ++i) {
        to[i] = offset[moved[i]];
        from[i] = offset[sources[moved[i]]];
        turn[i] = phases != nullptr ? phases[moved[i]] : cd(1.0, 0.0);
    }
    const bool turns = phases != nullptr;
    kernels::for_slices(
        uint64_t{1} << (n - k),
        [=](uint64_t begin, uint64_t end) {
            cd held[1U << kMaxQubits];
            for (uint64_t g = begin; g < end; ++g) {
                uint64_t base = g;
                for (unsigned j = 0; j < k; ++j)
                    base = kernels::spread_one(base, low[j]);
                cd* p = state + base;
                for (unsigned i = 0; i < count; ++i)
                    held[i] = p[from[i]];
                if (turns)
                    for (unsigned i = 0; i < count; ++i)
                        p[to[i]] = kernels::cmul(turn[i], held[i]);
                else
                    for (unsigned i = 0; i < count; ++i)
                        p[to[i]] = held[i];
            }
        },
        count);
}

void adjoint_steps(Level level, std::complex<double>* bra, std::complex<double>* ket, unsigned n, unsigned target,
                   const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                   double* values)
{
    auto* b = reinterpret_cast<double*>(bra);
    auto* k = reinterpret_cast<double*>(ket);
    const auto* g = reinterpret_cast<const double*>(generators);
    const auto* u = reinterpret_cast<const double*>(inverses);
    if (level == Level::Avx512 && avx512::adjoint_steps(b, k, n, target, g, u, m, values))
        return;
    if (level == Level::Avx2 && avx2::adjoint_steps(b, k, n, target, g, u, m, values))
        return;
    using cd = std::complex<double>;
    const uint64_t bit = uint64_t{1} << target;
    const uint64_t low = kernels::low_mask(target);
    chunked_sums(uint64_t{1} << (n - 1), m, values, [=](double* sums, uint64_t begin, uint64_t end) {
        double acc[kMaxSteps] = {};
        for (uint64_t i = begin; i < end; ++i) {
            const uint64_t i0 = kernels::spread_one(i, low);
            cd b0 = bra[i0], b1 = bra[i0 | bit], k0 = ket[i0], k1 = ket[i0 | bit];
            for (unsigned j = 0; j < m; ++j) {
                const cd* gj = generators + 4 * j;
                const cd* uj = inverses + 4 * j;
                const cd h0 = kernels::cmul(gj[0], k0) + kernels::cmul(gj[1], k1);
                const cd h1 = kernels::cmul(gj[2], k0) + kernels::cmul(gj[3], k1);
                acc[j] += b0.real() * h0.real() + b0.imag() * h0.imag() + b1.real() * h1.real() +
                          b1.imag() * h1.imag();
                const cd nb0 = kernels::cmul(uj[0], b0) + kernels::cmul(uj[1], b1);
                const cd nb1 = kernels::cmul(uj[2], b0) + kernels::cmul(uj[3], b1);
                const cd nk0 = kernels::cmul(uj[0], k0) + kernels::cmul(uj[1], k1);
                const cd nk1 = kernels::cmul(uj[2], k0) + kernels::cmul(uj[3], k1);
                b0 = nb0;
                b1 = nb1;
                k0 = nk0;
                k1 = nk1;
            }
            bra[i0] = b0;
            bra[i0 | bit] = b1;
            ket[i0] = k0;
            ket[i0 | bit] = k1;
        }
        for (unsigned j = 0; j < m; ++j)
            sums[j] = acc[j];
    });
}

} // namespace Korvex3::vector_kernels
