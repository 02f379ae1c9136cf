#include "VectorKernels.h"

#include "DenseKernels.h"
#include "Core/QuantumMachine/ForkSafety.h"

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

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_kernel_level_made_before_fork = make_before_fork([] { active_level(); });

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
    std::vector<uint64_t> offsets(dim);
    for (size_t j = 0; j < dim; ++j)
        offsets[j] = kernels::member_offset(j, targets, k);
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
    for (unsigned c = 0; c < dim; ++c)
        offset[c] = kernels::member_offset(c, targets, k);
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

unsigned lane_qubits(Level level)
{
    switch (level) {
    case Level::Avx512:
        return 2;
    case Level::Avx2:
        return 1;
    default:
        return 0;
    }
}

WindowShape window_shape(Level level)
{
    // Two qubits a pass measured best at both levels (bench_PeerWorkloads):
    // wider windows hold more registers than the saved passes are worth.
    return level == Level::Baseline ? WindowShape{0, 0} : WindowShape{2, lane_qubits(level)};
}

namespace {

using cd = std::complex<double>;

/// out = a·b for row-major 2×2 matrices.
void times2(const cd* a, const cd* b, cd* out)
{
    const cd r[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                     a[2] * b[1] + a[3] * b[3]};
    std::copy(r, r + 4, out);
}

/// The baseline form of `pair_sums` for one qubit: the four sums, then both states turned.
void plain_pair_sums(cd* bra, cd* ket, unsigned n, unsigned target, const cd* turn, double* sums)
{
    const uint64_t bit = uint64_t{1} << target;
    const uint64_t low = kernels::low_mask(target);
    chunked_sums(uint64_t{1} << (n - 1), 8, sums, [=](double* out, uint64_t begin, uint64_t end) {
        cd acc[4] = {};
        for (uint64_t i = begin; i < end; ++i) {
            const uint64_t i0 = kernels::spread_one(i, low);
            const cd b0 = bra[i0], b1 = bra[i0 | bit], k0 = ket[i0], k1 = ket[i0 | bit];
            acc[0] += std::conj(b0) * k0;
            acc[1] += std::conj(b0) * k1;
            acc[2] += std::conj(b1) * k0;
            acc[3] += std::conj(b1) * k1;
            bra[i0] = kernels::cmul(turn[0], b0) + kernels::cmul(turn[1], b1);
            bra[i0 | bit] = kernels::cmul(turn[2], b0) + kernels::cmul(turn[3], b1);
            ket[i0] = kernels::cmul(turn[0], k0) + kernels::cmul(turn[1], k1);
            ket[i0 | bit] = kernels::cmul(turn[2], k0) + kernels::cmul(turn[3], k1);
        }
        for (unsigned s = 0; s < 4; ++s) {
            out[2 * s] = acc[s].real();
            out[2 * s + 1] = acc[s].imag();
        }
    });
}

} // namespace

void adjoint_window_steps(Level level, std::complex<double>* bra, std::complex<double>* ket, unsigned n,
                          const unsigned* window, unsigned w, const unsigned* local,
                          const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                          double* values)
{
    // Step j's value is Re⟨bra|G_j|ket⟩ with both states turned by the undoing
    // gates of the steps before it on its qubit (those on other qubits change
    // nothing of it), that is Re Σ_rc (V†·G_j·V)_rc · S_rc with V their product and
    // S_rc = Σ conj(bra_r)·ket_c over the pairs of the qubit as the run finds
    // them. So the run is one pass: the sums of every qubit, then each qubit
    // turned by the product of its undoing gates.
    cd seen[4 * kMaxSteps];
    cd turns[4 * kMaxWindow];
    for (unsigned q = 0; q < w; ++q) {
        cd* turn = turns + 4 * q;
        turn[0] = turn[3] = 1.0;
        turn[1] = turn[2] = 0.0;
        for (unsigned j = 0; j < m; ++j) {
            if (local[j] != q)
                continue;
            const cd v_adjoint[4] = {std::conj(turn[0]), std::conj(turn[2]), std::conj(turn[1]), std::conj(turn[3])};
            cd gv[4];
            times2(generators + 4 * j, turn, gv);
            times2(v_adjoint, gv, seen + 4 * j);
            times2(inverses + 4 * j, turn, turn);
        }
    }
    double sums[kMaxSums];
    auto* b = reinterpret_cast<double*>(bra);
    auto* k = reinterpret_cast<double*>(ket);
    const auto* t = reinterpret_cast<const double*>(turns);
    const bool done = (level == Level::Avx512 && avx512::pair_sums(b, k, n, window, w, t, sums)) ||
                      (level == Level::Avx2 && avx2::pair_sums(b, k, n, window, w, t, sums));
    if (!done)
        for (unsigned q = 0; q < w; ++q)
            plain_pair_sums(bra, ket, n, window[q], turns + 4 * q, sums + 8 * q);
    for (unsigned j = 0; j < m; ++j) {
        const double* s = sums + 8 * local[j];
        double value = 0.0;
        for (unsigned rc = 0; rc < 4; ++rc)
            value += (seen[4 * j + rc] * cd(s[2 * rc], s[2 * rc + 1])).real();
        values[j] = value;
    }
}

void adjoint_steps(Level level, std::complex<double>* bra, std::complex<double>* ket, unsigned n, unsigned target,
                   const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                   double* values)
{
    unsigned local[kMaxSteps] = {};
    adjoint_window_steps(level, bra, ket, n, &target, 1, local, generators, inverses, m, values);
}

} // namespace Korvex3::vector_kernels
