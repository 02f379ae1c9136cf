// The vector kernels, written once for registers of KORVEX_VK_COMPLEX complex
// doubles and included by one source per instruction set, which also defines
// KORVEX_VK_NAMESPACE and KORVEX_VK_TARGET. Headers come before the target
// region: inline functions they define are then compiled for the baseline, so
// whichever copy the linker keeps runs on every CPU. Everything compiled for
// the wider set sits in an anonymous namespace, out of the linker's reach.

#include "KernelLoops.h"
#include "VectorKernels.h"

#define KORVEX_VK_PRAGMA(text) _Pragma(#text)
#define KORVEX_VK_BEGIN(isa) KORVEX_VK_PRAGMA(GCC target(isa))
#define KORVEX_VK_BEGIN_CLANG(isa) \
    KORVEX_VK_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#if defined(__clang__)
KORVEX_VK_BEGIN_CLANG(KORVEX_VK_TARGET)
#else
#pragma GCC push_options
KORVEX_VK_BEGIN(KORVEX_VK_TARGET)
#endif

namespace Korvex3::vector_kernels::KORVEX_VK_NAMESPACE {

namespace {

/// Complex amplitudes per register, and log2 of it: the qubits whose bits
/// select a lane.
constexpr unsigned W = KORVEX_VK_COMPLEX;
constexpr unsigned kLaneBits = W == 2 ? 1 : 2;
static_assert((1u << kLaneBits) == W);

typedef double V __attribute__((vector_size(16 * W)));

/// Rows of a dense block computed together: their accumulators, an input and
/// its swapped lanes fill the register file without spilling.
constexpr unsigned kRowBlock = W == 2 ? 8 : 16;
typedef int64_t Mask __attribute__((vector_size(16 * W)));

KORVEX_KERNEL_INLINE inline V load(const double* p)
{
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

KORVEX_KERNEL_INLINE inline void store(double* p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

KORVEX_KERNEL_INLINE inline V splat(double x)
{
#if KORVEX_VK_COMPLEX == 2
    return V{x, x, x, x};
#else
    return V{x, x, x, x, x, x, x, x};
#endif
}

/// Element e of the result is element m[e] of v.
KORVEX_KERNEL_INLINE inline V permute(V v, Mask m)
{
#if defined(__clang__)
    // No variable-mask shuffle there; this form is only for builds that
    // check the code (the fuzz targets), not for speed.
    V r;
    for (unsigned e = 0; e < 2 * W; ++e)
        r[e] = v[m[e]];
    return r;
#else
    return __builtin_shuffle(v, m);
#endif
}

/// (re, im) → (im, re) in every lane.
inline Mask swap_mask()
{
    Mask m;
    for (unsigned e = 0; e < 2 * W; ++e)
        m[e] = static_cast<int64_t>(e ^ 1U);
    return m;
}

/// Every lane takes complex lane `lane`.
inline Mask lane_mask(unsigned lane)
{
    Mask m;
    for (unsigned e = 0; e < 2 * W; ++e)
        m[e] = static_cast<int64_t>(2 * lane + (e & 1U));
    return m;
}

/// (−1, +1) per lane: with the swapped lanes, g·a = gr·a + gi·(−ai, ar).
inline V sign_vector()
{
    V s;
    for (unsigned e = 0; e < 2 * W; ++e)
        s[e] = (e & 1U) != 0 ? 1.0 : -1.0;
    return s;
}

/// Targets all at or above kLaneBits: lane l of a register is group l of a run
/// of W consecutive groups, so every lane takes the same matrix entry.
template <unsigned K>
void dense_across(double* a, unsigned n, const unsigned* targets, const double* m)
{
    constexpr unsigned D = 1U << K;
    uint64_t off[D];
    for (unsigned c = 0; c < D; ++c) {
        uint64_t o = 0;
        for (unsigned j = 0; j < K; ++j)
            if ((c >> j) & 1U)
                o |= uint64_t{1} << targets[j];
        off[c] = 2 * o;
    }
    uint64_t low[K];
    for (unsigned j = 0; j < K; ++j)
        low[j] = kernels::low_mask(targets[j]);
    double entries[2 * D * D];
    for (unsigned i = 0; i < 2 * D * D; ++i)
        entries[i] = m[i];
    const Mask swap = swap_mask();
    const V sign = sign_vector();
    const uint64_t runs = (uint64_t{1} << (n - K)) / W;
    kernels::for_slices(
        runs,
        [=](uint64_t begin, uint64_t end) {
            for (uint64_t g = begin; g < end; ++g) {
                uint64_t base = g * W;
                for (unsigned j = 0; j < K; ++j)
                    base = kernels::spread_one(base, low[j]);
                double* p = a + 2 * base;
                // Rows in blocks whose accumulators stay in registers; the
                // inputs are gathered first (all stores come after), and wide
                // blocks read them back from the first level cache.
                V in[D], sw[D];
                for (unsigned c = 0; c < D; ++c) {
                    in[c] = load(p + off[c]);
                    sw[c] = permute(in[c], swap) * sign;
                }
                for (unsigned r0 = 0; r0 < D; r0 += kRowBlock) {
                    constexpr unsigned RB = D < kRowBlock ? D : kRowBlock;
                    V acc[RB] = {};
                    for (unsigned c = 0; c < D; ++c) {
                        const V v = in[c];
                        const V s = sw[c];
                        for (unsigned r = 0; r < RB; ++r) {
                            const double* e = entries + 2 * (D * (r0 + r) + c);
                            // One product per statement: each addition is a fused multiply-add.
                            acc[r] += splat(e[0]) * v;
                            acc[r] += splat(e[1]) * s;
                        }
                    }
                    for (unsigned r = 0; r < RB; ++r)
                        store(p + off[r0 + r], acc[r]);
                }
            }
        },
        D * W);
}

/// Targets that include every lane qubit (0 .. kLaneBits − 1, the first of
/// them): a group is DH registers, lane l holding local low bits l, so the
/// matrix entries differ from lane to lane and each input lane is broadcast.
template <unsigned K>
void dense_within(double* a, unsigned n, const unsigned* targets, const double* m)
{
    constexpr unsigned D = 1U << K;
    constexpr unsigned H = K - kLaneBits;
    constexpr unsigned DH = 1U << H;
    // coef[(rh·DH + ch)·W + cl] lane l = M[(rh << kLaneBits) | l][(ch << kLaneBits) | cl].
    static_assert(DH * DH * W * sizeof(V) <= 16384, "coefficient table on the stack");
    V re[DH * DH * W], im[DH * DH * W];
    for (unsigned rh = 0; rh < DH; ++rh)
        for (unsigned ch = 0; ch < DH; ++ch)
            for (unsigned cl = 0; cl < W; ++cl) {
                V r, i;
                for (unsigned l = 0; l < W; ++l) {
                    const unsigned row = (rh << kLaneBits) | l;
                    const unsigned col = (ch << kLaneBits) | cl;
                    r[2 * l] = r[2 * l + 1] = m[2 * (row * D + col)];
                    i[2 * l] = i[2 * l + 1] = m[2 * (row * D + col) + 1];
                }
                re[(rh * DH + ch) * W + cl] = r;
                im[(rh * DH + ch) * W + cl] = i;
            }
    uint64_t off[DH];
    for (unsigned c = 0; c < DH; ++c) {
        uint64_t o = 0;
        for (unsigned j = 0; j < H; ++j)
            if ((c >> j) & 1U)
                o |= uint64_t{1} << targets[kLaneBits + j];
        off[c] = 2 * o;
    }
    uint64_t low[H > 0 ? H : 1] = {};
    for (unsigned j = 0; j < H; ++j)
        low[j] = kernels::low_mask(targets[kLaneBits + j]);
    Mask lanes[W];
    for (unsigned l = 0; l < W; ++l)
        lanes[l] = lane_mask(l);
    const Mask swap = swap_mask();
    const V sign = sign_vector();
    const V* pre = re;
    const V* pim = im;
    const uint64_t groups = uint64_t{1} << (n - K);
    kernels::for_slices(
        groups,
        [=](uint64_t begin, uint64_t end) {
            for (uint64_t g = begin; g < end; ++g) {
                uint64_t base = g << kLaneBits;
                for (unsigned j = 0; j < H; ++j)
                    base = kernels::spread_one(base, low[j]);
                double* p = a + 2 * base;
                V acc[DH] = {};
                for (unsigned c = 0; c < DH; ++c) {
                    const V v = load(p + off[c]);
                    const V s = permute(v, swap) * sign;
                    for (unsigned l = 0; l < W; ++l) {
                        const V bv = permute(v, lanes[l]);
                        const V bs = permute(s, lanes[l]);
                        for (unsigned r = 0; r < DH; ++r) {
                            const unsigned at = (r * DH + c) * W + l;
                            acc[r] += pre[at] * bv;
                            acc[r] += pim[at] * bs;
                        }
                    }
                }
                for (unsigned r = 0; r < DH; ++r)
                    store(p + off[r], acc[r]);
            }
        },
        D);
}

bool dispatch_across(double* a, unsigned n, const unsigned* t, unsigned k, const double* m)
{
    switch (k) {
    case 1: dense_across<1>(a, n, t, m); return true;
    case 2: dense_across<2>(a, n, t, m); return true;
    case 3: dense_across<3>(a, n, t, m); return true;
    case 4: dense_across<4>(a, n, t, m); return true;
    case 5: dense_across<5>(a, n, t, m); return true;
    default: return false;
    }
}

/// Widest count of targets above the lane bits whose lane-varying coefficient
/// table still fits the stack budget of `dense_within`.
constexpr unsigned kWithinHigh = W == 2 ? 4 : 3;

template <unsigned K>
bool within_if_fits(double* a, unsigned n, const unsigned* t, const double* m)
{
    if constexpr (K <= kMaxQubits && K - kLaneBits <= kWithinHigh) {
        dense_within<K>(a, n, t, m);
        return true;
    }
    return false;
}

bool dispatch_within(double* a, unsigned n, const unsigned* t, unsigned k, const double* m)
{
    switch (k - kLaneBits) {
    case 0: return within_if_fits<kLaneBits>(a, n, t, m);
    case 1: return within_if_fits<kLaneBits + 1>(a, n, t, m);
    case 2: return within_if_fits<kLaneBits + 2>(a, n, t, m);
    case 3: return within_if_fits<kLaneBits + 3>(a, n, t, m);
    case 4: return within_if_fits<kLaneBits + 4>(a, n, t, m);
    default: return false;
    }
}

/// g·v for a coefficient given as (re, im) doubles, the swapped-and-signed
/// lanes of v given.
KORVEX_KERNEL_INLINE inline V times(const double* g, V v, V s)
{
    V out = splat(g[0]) * v;
    out += splat(g[1]) * s;
    return out;
}

/// acc + g·v, as two fused multiply-adds.
KORVEX_KERNEL_INLINE inline V add_times(V acc, const double* g, V v, V s)
{
    acc += splat(g[0]) * v;
    acc += splat(g[1]) * s;
    return acc;
}

/// Lane-varying form of a 2×2 matrix on a qubit inside the register: lane l
/// (target bit b) takes new_l = M[b][b]·x_l + M[b][1−b]·x_partner.
struct LaneTwoByTwo {
    V diag_re, diag_im, off_re, off_im;
};

LaneTwoByTwo lane_two_by_two(const double* m, unsigned target)
{
    LaneTwoByTwo out;
    for (unsigned l = 0; l < W; ++l) {
        const unsigned b = (l >> target) & 1U;
        const double* d = m + 2 * (3 * b);          // entry (b, b)
        const double* o = m + 2 * (2 * b + 1 - b);  // entry (b, 1 − b)
        out.diag_re[2 * l] = out.diag_re[2 * l + 1] = d[0];
        out.diag_im[2 * l] = out.diag_im[2 * l + 1] = d[1];
        out.off_re[2 * l] = out.off_re[2 * l + 1] = o[0];
        out.off_im[2 * l] = out.off_im[2 * l + 1] = o[1];
    }
    return out;
}

KORVEX_KERNEL_INLINE inline V lane_times(const LaneTwoByTwo& m, V x, V xs, V y, V ys)
{
    V out = m.diag_re * x;
    out += m.diag_im * xs;
    out += m.off_re * y;
    out += m.off_im * ys;
    return out;
}

/// Adjoint steps on a qubit inside the register: each register holds whole
/// pairs, the partner of lane l being lane l ^ 2^target.
bool adjoint_steps_within(double* bra, double* ket, unsigned n, unsigned target, const double* generators,
                          const double* inverses, unsigned m, double* values)
{
    if (n < kLaneBits)
        return false;
    LaneTwoByTwo g[kMaxSteps], u[kMaxSteps];
    for (unsigned j = 0; j < m; ++j) {
        g[j] = lane_two_by_two(generators + 8 * j, target);
        u[j] = lane_two_by_two(inverses + 8 * j, target);
    }
    Mask partner;
    for (unsigned e = 0; e < 2 * W; ++e)
        partner[e] = static_cast<int64_t>(2 * ((e / 2) ^ (1U << target)) + (e & 1U));
    const Mask swap = swap_mask();
    const V sign = sign_vector();
    chunked_sums(uint64_t{1} << (n - kLaneBits), m, values, [=](double* sums, uint64_t begin, uint64_t end) {
        V acc[kMaxSteps];
        for (unsigned j = 0; j < m; ++j)
            acc[j] = V{};
        for (uint64_t r = begin; r < end; ++r) {
            double* b = bra + 2 * W * r;
            double* k = ket + 2 * W * r;
            V bv = load(b), kv = load(k);
            for (unsigned j = 0; j < m; ++j) {
                const V kp = permute(kv, partner);
                const V ks = permute(kv, swap) * sign, kps = permute(kp, swap) * sign;
                const V h = lane_times(g[j], kv, ks, kp, kps);
                acc[j] += bv * h;
                const V bp = permute(bv, partner);
                const V bs = permute(bv, swap) * sign, bps = permute(bp, swap) * sign;
                bv = lane_times(u[j], bv, bs, bp, bps);
                kv = lane_times(u[j], kv, ks, kp, kps);
            }
            store(b, bv);
            store(k, kv);
        }
        for (unsigned j = 0; j < m; ++j) {
            double s = 0.0;
            for (unsigned e = 0; e < 2 * W; ++e)
                s += acc[j][e];
            sums[j] = s;
        }
    });
    return true;
}

/// Shapes of an adjoint step across registers, by the exact zeros of its 2×2
/// matrices: the rotations of the usual ansätze skip most of the products.
enum class StepShape : unsigned char {
    General,
    /// Generator and undoing gate diagonal (phase rotations: RZ, P, U1).
    Diagonal,
    /// Generator off the diagonal, undoing gate real (RY).
    RealRotation,
};

StepShape step_shape(const double* g, const double* u)
{
    const auto zero = [](const double* z) { return z[0] == 0.0 && z[1] == 0.0; };
    if (zero(g + 2) && zero(g + 4) && zero(u + 2) && zero(u + 4))
        return StepShape::Diagonal;
    if (zero(g) && zero(g + 6) && u[1] == 0.0 && u[3] == 0.0 && u[5] == 0.0 && u[7] == 0.0)
        return StepShape::RealRotation;
    return StepShape::General;
}

/// A monomial block with every target above the lane bits: whole registers
/// move, each row's register loaded from its source's place (and turned by its
/// phase when `Turn`); all rows are read before any is written.
template <unsigned K, bool Turn>
void monomial_across(double* a, unsigned n, const unsigned* targets, const uint32_t* sources, const double* phases)
{
    constexpr unsigned D = 1U << K;
    uint64_t off[D];
    for (unsigned c = 0; c < D; ++c) {
        uint64_t o = 0;
        for (unsigned j = 0; j < K; ++j)
            if ((c >> j) & 1U)
                o |= uint64_t{1} << targets[j];
        off[c] = 2 * o;
    }
    uint64_t from[D];
    for (unsigned r = 0; r < D; ++r)
        from[r] = off[sources[r]];
    uint64_t low[K];
    for (unsigned j = 0; j < K; ++j)
        low[j] = kernels::low_mask(targets[j]);
    double turn[Turn ? 2 * D : 1] = {};
    if constexpr (Turn)
        for (unsigned i = 0; i < 2 * D; ++i)
            turn[i] = phases[i];
    const Mask swap = swap_mask();
    const V sign = sign_vector();
    kernels::for_slices(
        (uint64_t{1} << (n - K)) / W,
        [=](uint64_t begin, uint64_t end) {
            for (uint64_t g = begin; g < end; ++g) {
                uint64_t base = g * W;
                for (unsigned j = 0; j < K; ++j)
                    base = kernels::spread_one(base, low[j]);
                double* p = a + 2 * base;
                V in[D];
                for (unsigned r = 0; r < D; ++r)
                    in[r] = load(p + from[r]);
                for (unsigned r = 0; r < D; ++r) {
                    if constexpr (Turn)
                        store(p + off[r], times(turn + 2 * r, in[r], permute(in[r], swap) * sign));
                    else
                        store(p + off[r], in[r]);
                }
            }
        },
        D * W);
}

template <bool Turn>
bool dispatch_monomial(double* a, unsigned n, const unsigned* t, unsigned k, const uint32_t* s, const double* ph)
{
    switch (k) {
    case 1: monomial_across<1, Turn>(a, n, t, s, ph); return true;
    case 2: monomial_across<2, Turn>(a, n, t, s, ph); return true;
    case 3: monomial_across<3, Turn>(a, n, t, s, ph); return true;
    case 4: monomial_across<4, Turn>(a, n, t, s, ph); return true;
    case 5: monomial_across<5, Turn>(a, n, t, s, ph); return true;
    default: return false;
    }
}

} // namespace

bool adjoint_steps(double* bra, double* ket, unsigned n, unsigned target, const double* generators,
                   const double* inverses, unsigned m, double* values)
{
    if (target >= n || m > kMaxSteps || m == 0)
        return false;
    if (target < kLaneBits)
        return adjoint_steps_within(bra, ket, n, target, generators, inverses, m, values);
    const uint64_t pairs = uint64_t{1} << (n - 1);
    const uint64_t bit = uint64_t{2} << target;  // in doubles
    const uint64_t low = kernels::low_mask(target);
    double g[8 * kMaxSteps], u[8 * kMaxSteps];
    StepShape shapes[kMaxSteps];
    for (unsigned i = 0; i < 8 * m; ++i) {
        g[i] = generators[i];
        u[i] = inverses[i];
    }
    for (unsigned j = 0; j < m; ++j)
        shapes[j] = step_shape(g + 8 * j, u + 8 * j);
    const Mask swap = swap_mask();
    const V sign = sign_vector();
    chunked_sums(pairs, m, values, [=](double* sums, uint64_t begin, uint64_t end) {
        V acc[kMaxSteps];
        for (unsigned j = 0; j < m; ++j)
            acc[j] = V{};
        for (uint64_t r = begin; r < end; r += W) {
            double* b = bra + 2 * kernels::spread_one(r, low);
            double* k = ket + 2 * kernels::spread_one(r, low);
            V b0 = load(b), b1 = load(b + bit), k0 = load(k), k1 = load(k + bit);
            for (unsigned j = 0; j < m; ++j) {
                const double* gj = g + 8 * j;
                const double* uj = u + 8 * j;
                // The products skipped by a shape are by exact zeros: the sums are the general form's.
                switch (shapes[j]) {
                case StepShape::Diagonal: {
                    const V s0 = permute(k0, swap) * sign, s1 = permute(k1, swap) * sign;
                    acc[j] += b0 * times(gj, k0, s0);
                    acc[j] += b1 * times(gj + 6, k1, s1);
                    const V t0 = permute(b0, swap) * sign, t1 = permute(b1, swap) * sign;
                    b0 = times(uj, b0, t0);
                    b1 = times(uj + 6, b1, t1);
                    k0 = times(uj, k0, s0);
                    k1 = times(uj + 6, k1, s1);
                    break;
                }
                case StepShape::RealRotation: {
                    const V s0 = permute(k0, swap) * sign, s1 = permute(k1, swap) * sign;
                    acc[j] += b0 * times(gj + 2, k1, s1);
                    acc[j] += b1 * times(gj + 4, k0, s0);
                    V nb0 = splat(uj[0]) * b0;
                    nb0 += splat(uj[2]) * b1;
                    V nb1 = splat(uj[4]) * b0;
                    nb1 += splat(uj[6]) * b1;
                    V nk0 = splat(uj[0]) * k0;
                    nk0 += splat(uj[2]) * k1;
                    V nk1 = splat(uj[4]) * k0;
                    nk1 += splat(uj[6]) * k1;
                    b0 = nb0;
                    b1 = nb1;
                    k0 = nk0;
                    k1 = nk1;
                    break;
                }
                case StepShape::General: {
                    const V s0 = permute(k0, swap) * sign, s1 = permute(k1, swap) * sign;
                    const V h0 = add_times(times(gj, k0, s0), gj + 2, k1, s1);
                    const V h1 = add_times(times(gj + 4, k0, s0), gj + 6, k1, s1);
                    acc[j] += b0 * h0;
                    acc[j] += b1 * h1;
                    const V t0 = permute(b0, swap) * sign, t1 = permute(b1, swap) * sign;
                    const V nb0 = add_times(times(uj, b0, t0), uj + 2, b1, t1);
                    const V nb1 = add_times(times(uj + 4, b0, t0), uj + 6, b1, t1);
                    const V nk0 = add_times(times(uj, k0, s0), uj + 2, k1, s1);
                    const V nk1 = add_times(times(uj + 4, k0, s0), uj + 6, k1, s1);
                    b0 = nb0;
                    b1 = nb1;
                    k0 = nk0;
                    k1 = nk1;
                    break;
                }
                }
            }
            store(b, b0);
            store(b + bit, b1);
            store(k, k0);
            store(k + bit, k1);
        }
        for (unsigned j = 0; j < m; ++j) {
            double s = 0.0;
            for (unsigned e = 0; e < 2 * W; ++e)
                s += acc[j][e];
            sums[j] = s;
        }
    });
    return true;
}

bool apply_monomial(double* a, unsigned n, const unsigned* targets, unsigned k, const uint32_t* sources,
                    const double* phases)
{
    if (k == 0 || k > kMaxQubits || n < k || targets[0] < kLaneBits || n - k < kLaneBits)
        return false;
    return phases != nullptr ? dispatch_monomial<true>(a, n, targets, k, sources, phases)
                             : dispatch_monomial<false>(a, n, targets, k, sources, phases);
}

bool apply_dense(double* a, unsigned n, const unsigned* targets, unsigned k, const double* m)
{
    if (k == 0 || k > kMaxQubits || n < k)
        return false;
    if (targets[0] >= kLaneBits) {
        if (n - k < kLaneBits)
            return false;
        return dispatch_across(a, n, targets, k, m);
    }
    // A target below the lane bits: widen the matrix to every lane qubit (the
    // identity on the added ones), which keeps each group in whole registers.
    unsigned wide[kMaxQubits + kLaneBits];
    unsigned position[kMaxQubits];
    unsigned kw = 0;
    unsigned j = 0;
    for (unsigned q = 0; q < kLaneBits; ++q) {
        if (j < k && targets[j] == q)
            position[j++] = kw;
        wide[kw++] = q;
    }
    for (; j < k; ++j) {
        position[j] = kw;
        wide[kw++] = targets[j];
    }
    if (kw > kMaxQubits || kw > n)
        return false;
    const unsigned dw = 1U << kw;
    uint64_t added = 0;
    for (unsigned b = 0; b < kw; ++b)
        added |= uint64_t{1} << b;
    for (unsigned t = 0; t < k; ++t)
        added &= ~(uint64_t{1} << position[t]);
    static_assert(kMaxQubits <= 5, "widened matrix on the stack");
    double widened[2 * 32 * 32];
    for (unsigned r = 0; r < dw; ++r)
        for (unsigned c = 0; c < dw; ++c) {
            double re = 0.0, im = 0.0;
            if (((r ^ c) & added) == 0) {
                unsigned rr = 0, cc = 0;
                for (unsigned t = 0; t < k; ++t) {
                    rr |= ((r >> position[t]) & 1U) << t;
                    cc |= ((c >> position[t]) & 1U) << t;
                }
                re = m[2 * ((rr << k) + cc)];
                im = m[2 * ((rr << k) + cc) + 1];
            }
            widened[2 * (r * dw + c)] = re;
            widened[2 * (r * dw + c) + 1] = im;
        }
    return dispatch_within(a, n, wide, kw, widened);
}

} // namespace Korvex3::vector_kernels::KORVEX_VK_NAMESPACE

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
