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

/// (re, im) → (im, re) in every lane, by a constant pattern: one in-lane
/// shuffle, where a pattern held in a variable costs a cross-lane one and the
/// arithmetic of its indices.
KORVEX_KERNEL_INLINE inline V swapped(V v)
{
#if defined(__clang__)
    V r;
    for (unsigned e = 0; e < 2 * W; ++e)
        r[e] = v[e ^ 1U];
    return r;
#elif KORVEX_VK_COMPLEX == 2
    return __builtin_shuffle(v, Mask{1, 0, 3, 2});
#else
    return __builtin_shuffle(v, Mask{1, 0, 3, 2, 5, 4, 7, 6});
#endif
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
    for (unsigned c = 0; c < D; ++c)
        off[c] = 2 * kernels::member_offset(c, targets, K);
    uint64_t low[K];
    for (unsigned j = 0; j < K; ++j)
        low[j] = kernels::low_mask(targets[j]);
    double entries[2 * D * D];
    for (unsigned i = 0; i < 2 * D * D; ++i)
        entries[i] = m[i];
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
                    sw[c] = swapped(in[c]) * sign;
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
    for (unsigned c = 0; c < DH; ++c)
        off[c] = 2 * kernels::member_offset(c, targets + kLaneBits, H);
    uint64_t low[H > 0 ? H : 1] = {};
    for (unsigned j = 0; j < H; ++j)
        low[j] = kernels::low_mask(targets[kLaneBits + j]);
    Mask lanes[W];
    for (unsigned l = 0; l < W; ++l)
        lanes[l] = lane_mask(l);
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
                    const V s = swapped(v) * sign;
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

/// conj(b)·k summed into two registers without a sign per step: `re` gathers
/// b·k (its lanes add up to the real part), `im` gathers b·swap(k) (even lanes
/// minus odd lanes give the imaginary part).
KORVEX_KERNEL_INLINE inline void add_overlap(V& re, V& im, V b, V k, V k_swapped)
{
    re += b * k;
    im += b * k_swapped;
}

/// Real and imaginary parts of what `add_overlap` gathered.
inline void overlap_parts(V re, V im, double* out)
{
    double r = 0.0, i = 0.0;
    for (unsigned e = 0; e < 2 * W; e += 2) {
        r += re[e] + re[e + 1];
        i += im[e] - im[e + 1];
    }
    out[0] = r;
    out[1] = i;
}

/// The four sums S_rc = Σ conj(bra_r)·ket_c over the pairs of `target`, then
/// bra and ket turned by the 2×2 `turn`, for a qubit inside the register: each
/// register holds whole pairs, the partner of lane l being lane l ^ 2^target.
/// Lane l of `S_rc` gathers the products whose bra half is lane l's own.
bool pair_sums_within(double* bra, double* ket, unsigned n, unsigned target, const double* turn, double* sums)
{
    if (n < kLaneBits)
        return false;
    const LaneTwoByTwo u = lane_two_by_two(turn, target);
    Mask partner;
    V own_half;  // 1 in the lanes whose target bit is 0
    for (unsigned e = 0; e < 2 * W; ++e) {
        partner[e] = static_cast<int64_t>(2 * ((e / 2) ^ (1U << target)) + (e & 1U));
        own_half[e] = ((e / 2) >> target) & 1U ? 0.0 : 1.0;
    }
    const V other_half = splat(1.0) - own_half;
    const V sign = sign_vector();
    chunked_sums(uint64_t{1} << (n - kLaneBits), 8, sums, [=](double* out, uint64_t begin, uint64_t end) {
        // Same-lane products give S_00 (lanes of bit 0) and S_11 (bit 1); partner
        // products give S_01 and S_10.
        V same_re{}, same_im{}, cross_re{}, cross_im{};
        for (uint64_t r = begin; r < end; ++r) {
            double* b = bra + 2 * W * r;
            double* k = ket + 2 * W * r;
            const V bv = load(b), kv = load(k);
            const V kp = permute(kv, partner);
            const V kvs = swapped(kv), kps = swapped(kp);
            add_overlap(same_re, same_im, bv, kv, kvs);
            add_overlap(cross_re, cross_im, bv, kp, kps);
            const V bp = permute(bv, partner);
            store(b, lane_times(u, bv, swapped(bv) * sign, bp, swapped(bp) * sign));
            store(k, lane_times(u, kv, kvs * sign, kp, kps * sign));
        }
        overlap_parts(same_re * own_half, same_im * own_half, out);             // S_00
        overlap_parts(cross_re * own_half, cross_im * own_half, out + 2);       // S_01
        overlap_parts(cross_re * other_half, cross_im * other_half, out + 4);   // S_10
        overlap_parts(same_re * other_half, same_im * other_half, out + 6);     // S_11
    }, W / 2);
    return true;
}

/// The four sums of one qubit of a window from the pair (b0, b1), (k0, k1).
KORVEX_KERNEL_INLINE inline void add_pair_sums(V* acc, V b0, V b1, V k0, V k1, V s0, V s1)
{
    add_overlap(acc[0], acc[1], b0, k0, s0);
    add_overlap(acc[2], acc[3], b0, k1, s1);
    add_overlap(acc[4], acc[5], b1, k0, s0);
    add_overlap(acc[6], acc[7], b1, k1, s1);
}

/// (x0, x1) ← turn·(x0, x1), with the swapped lanes of both given.
KORVEX_KERNEL_INLINE inline void turn_pair(const double* u, V& x0, V& x1, V s0, V s1)
{
    const V n0 = add_times(times(u, x0, s0), u + 2, x1, s1);
    const V n1 = add_times(times(u + 4, x0, s0), u + 6, x1, s1);
    x0 = n0;
    x1 = n1;
}

/// Qubit T of a window of K qubits: the sums over every pair (c, c + 2^T) of
/// the group, from the states as the group was loaded.
template <unsigned K, unsigned T>
KORVEX_KERNEL_INLINE inline void window_sums(V* acc, const V* b, const V* k, const V* ks)
{
    constexpr unsigned D = 1U << K;
    constexpr unsigned S = 1U << T;
    for (unsigned c = 0; c < D; ++c)
        if ((c & S) == 0)
            add_pair_sums(acc, b[c], b[c | S], k[c], k[c | S], ks[c], ks[c | S]);
}

/// Qubit T of a window of K qubits: every pair of both states turned.
template <unsigned K, unsigned T>
KORVEX_KERNEL_INLINE inline void window_turn(const double* u, V* b, V* k, V sign)
{
    constexpr unsigned D = 1U << K;
    constexpr unsigned S = 1U << T;
    for (unsigned c = 0; c < D; ++c)
        if ((c & S) == 0) {
            turn_pair(u, b[c], b[c | S], swapped(b[c]) * sign, swapped(b[c | S]) * sign);
            turn_pair(u, k[c], k[c | S], swapped(k[c]) * sign, swapped(k[c | S]) * sign);
        }
}

/// The four sums S_rc of every qubit of a window of K qubits, all above the
/// lane bits, from the states as they come (a unitary on the other qubits of
/// both states leaves them as they are), then both states turned on every
/// qubit: one pass, each group of 2^K amplitudes in registers throughout.
template <unsigned K>
void pair_sums_across(double* bra, double* ket, unsigned n, const unsigned* window, const double* turns,
                      double* sums)
{
    constexpr unsigned D = 1U << K;
    uint64_t off[D];
    for (unsigned c = 0; c < D; ++c)
        off[c] = 2 * kernels::member_offset(c, window, K);
    uint64_t low[K];
    for (unsigned j = 0; j < K; ++j)
        low[j] = kernels::low_mask(window[j]);
    double u[8 * K];
    for (unsigned i = 0; i < 8 * K; ++i)
        u[i] = turns[i];
    const V sign = sign_vector();
    chunked_sums((uint64_t{1} << (n - K)) / W, 8 * K, sums, [=](double* out, uint64_t begin, uint64_t end) {
        V acc[8 * K] = {};
        for (uint64_t r = begin; r < end; ++r) {
            uint64_t base = r * W;
            for (unsigned j = 0; j < K; ++j)
                base = kernels::spread_one(base, low[j]);
            double* pb = bra + 2 * base;
            double* pk = ket + 2 * base;
            V b[D], k[D], ks[D];
            for (unsigned c = 0; c < D; ++c) {
                b[c] = load(pb + off[c]);
                k[c] = load(pk + off[c]);
                ks[c] = swapped(k[c]);
            }
            window_sums<K, 0>(acc, b, k, ks);
            if constexpr (K > 1)
                window_sums<K, 1>(acc + 8, b, k, ks);
            if constexpr (K > 2)
                window_sums<K, 2>(acc + 16, b, k, ks);
            if constexpr (K > 3)
                window_sums<K, 3>(acc + 24, b, k, ks);
            window_turn<K, 0>(u, b, k, sign);
            if constexpr (K > 1)
                window_turn<K, 1>(u + 8, b, k, sign);
            if constexpr (K > 2)
                window_turn<K, 2>(u + 16, b, k, sign);
            if constexpr (K > 3)
                window_turn<K, 3>(u + 24, b, k, sign);
            for (unsigned c = 0; c < D; ++c) {
                store(pb + off[c], b[c]);
                store(pk + off[c], k[c]);
            }
        }
        for (unsigned q = 0; q < K; ++q)
            for (unsigned s = 0; s < 4; ++s)
                overlap_parts(acc[8 * q + 2 * s], acc[8 * q + 2 * s + 1], out + 8 * q + 2 * s);
    }, D * W / 2);
}

/// A monomial block with every target above the lane bits: whole registers
/// move, each row's register loaded from its source's place (and turned by its
/// phase when `Turn`); all rows are read before any is written.
template <unsigned K, bool Turn>
void monomial_across(double* a, unsigned n, const unsigned* targets, const uint32_t* sources, const double* phases)
{
    constexpr unsigned D = 1U << K;
    uint64_t off[D];
    for (unsigned c = 0; c < D; ++c)
        off[c] = 2 * kernels::member_offset(c, targets, K);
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
                        store(p + off[r], times(turn + 2 * r, in[r], swapped(in[r]) * sign));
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

bool pair_sums(double* bra, double* ket, unsigned n, const unsigned* window, unsigned w, const double* turns,
               double* sums)
{
    if (w == 0 || w > kMaxWindow || n < w || window[w - 1] >= n)
        return false;
    if (window[0] < kLaneBits)
        return w == 1 && pair_sums_within(bra, ket, n, window[0], turns, sums);
    if (n - w < kLaneBits)
        return false;
    switch (w) {
    case 1: pair_sums_across<1>(bra, ket, n, window, turns, sums); return true;
    case 2: pair_sums_across<2>(bra, ket, n, window, turns, sums); return true;
    case 3: pair_sums_across<3>(bra, ket, n, window, turns, sums); return true;
    default: pair_sums_across<4>(bra, ket, n, window, turns, sums); return true;
    }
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
