#pragma once
// Index enumeration and loop drivers shared by the amplitude-store kernels.
//
// A kernel on k target qubits under c controls visits 2^(n-k-c) groups: the
// counter is spread with 0 bits at every target and control position (masks,
// no branches), the control bits are then set, and the kernel's core works on
// the 2^k members of the group. Groups are independent, so large loops are
// split over OpenMP threads with results identical to the serial loop.
//
// Every parallel loop of the simulator and of the Pauli-string kernels goes
// through `for_slices`, so there is one rule for when a team is worth it.

#include "TeamSize.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>

/// Marks the per-group cores and loop bodies: each is referenced from several
/// loop forms, and a call per amplitude group would cost more than its work.
#define KORVEX_KERNEL_INLINE __attribute__((always_inline))

namespace Korvex3::kernels {

/// Loops of at least this much work (iterations times their weight) run on the
/// OpenMP team; smaller ones stay serial, where a team costs more than it saves.
inline constexpr uint64_t kParallelWork = uint64_t{1} << 14;

/// Runs slice(begin, end) over [0, count): the whole range on the calling thread
/// when count · weight is below kParallelWork (or there is one iteration), else
/// one contiguous slice per thread of a team of `team_size()`. Slices never
/// overlap, so a loop whose iterations are independent gives the same bits on
/// any number of threads.
/// Each slice runs on a private copy of `slice`: its captures then live in
/// registers, where stores through an amplitude pointer could otherwise alias
/// them and force a reload per iteration. An exception thrown in a slice (or by
/// its copy) is thrown again to the caller once the team has finished.
template <class Slice>
inline void for_slices(uint64_t count, const Slice& slice, uint64_t weight = 1)
{
    if (count < 2 || count * weight < kParallelWork) {
        const Slice local = slice;
        local(uint64_t{0}, count);
        return;
    }
    // A slice may allocate, or its copy may.
    TeamFailure failure;
    run_team(team_size(), [&] {
        try {
            const Slice local = slice;
            const uint64_t threads = static_cast<uint64_t>(omp_get_num_threads());
            const uint64_t t = static_cast<uint64_t>(omp_get_thread_num());
            const uint64_t share = count / threads;
            const uint64_t extra = count % threads;
            const uint64_t begin = t * share + std::min(t, extra);
            local(begin, begin + share + (t < extra ? 1 : 0));
        } catch (...) {
            failure.keep();
        }
    });
    failure.rethrow();
}

/// Mask with the bits below `pos` set.
inline uint64_t low_mask(unsigned pos)
{
    return (uint64_t{1} << pos) - 1;
}

/// Inserts a 0 bit under the mask of the bits below its position.
inline uint64_t spread_one(uint64_t i, uint64_t low)
{
    return ((i & ~low) << 1) | (i & low);
}

/// Offset of member `c` of a group from its base: bit j of c set adds the bit of
/// qubit targets[j].
template <class Q>
inline uint64_t member_offset(uint64_t c, const Q* targets, size_t k)
{
    uint64_t o = 0;
    for (size_t j = 0; j < k; ++j)
        if ((c >> j) & 1U)
            o |= uint64_t{1} << targets[j];
    return o;
}

/// Ascending zero positions of the groups and the control bits to set.
struct GroupPlan {
    unsigned n = 0;                    ///< register size
    int m = 0;                         ///< number of zero positions
    /// Ascending zero positions (targets and controls); only the first m are
    /// set, which keeps building a plan per gate call cheap.
    std::array<unsigned, 64> pos;
    uint64_t set_bits = 0;             ///< control mask set in every base index
    bool none = false;                 ///< a control can never be 1: no group qualifies

    uint64_t groups() const { return uint64_t{1} << (n - static_cast<unsigned>(m)); }
};

/// Plan for distinct targets below n under any control list. A control that
/// is a target or lies beyond the register selects no group, so the kernel
/// then changes nothing; repeated controls count once.
inline GroupPlan make_plan(size_t n, const size_t* targets, size_t k, const size_t* controls, size_t c)
{
    GroupPlan plan;
    plan.n = static_cast<unsigned>(n);
    uint64_t taken = 0;
    for (size_t t = 0; t < k; ++t) {
        plan.pos[plan.m++] = static_cast<unsigned>(targets[t]);
        taken |= uint64_t{1} << targets[t];
    }
    for (size_t j = 0; j < c; ++j) {
        const size_t q = controls[j];
        if (q >= n || ((taken >> q) & 1U) != 0) {
            if (q >= n || ((plan.set_bits >> q) & 1U) == 0) {
                plan.none = true;
                return plan;
            }
            continue;  // repeated control
        }
        taken |= uint64_t{1} << q;
        plan.set_bits |= uint64_t{1} << q;
        plan.pos[plan.m++] = static_cast<unsigned>(q);
    }
    // Insertion sort: a handful of positions at most.
    for (int j = 1; j < plan.m; ++j) {
        const unsigned v = plan.pos[j];
        int i = j;
        for (; i > 0 && plan.pos[i - 1] > v; --i)
            plan.pos[i] = plan.pos[i - 1];
        plan.pos[i] = v;
    }
    return plan;
}

/// Runs body(i) for i = 0 .. count-1, on the OpenMP team when the loop is large.
/// Each slice runs a private copy of the body: stores through the amplitude
/// pointer could otherwise alias the captured matrix entries and force them to
/// be reloaded for every group.
template <class Body>
inline void run_loop(uint64_t count, const Body& body)
{
    for_slices(count, [&body](uint64_t begin, uint64_t end) KORVEX_KERNEL_INLINE {
        const Body local = body;
        for (uint64_t i = begin; i < end; ++i)
            local(i);
    });
}

template <int M, class Core>
inline void run_fixed(const GroupPlan& plan, const Core& core)
{
    std::array<uint64_t, M> low{};
    for (int j = 0; j < M; ++j)
        low[j] = low_mask(plan.pos[j]);
    const uint64_t set = plan.set_bits;
    run_loop(plan.groups(), [low, set, core](uint64_t i) KORVEX_KERNEL_INLINE {
        for (int j = 0; j < M; ++j)
            i = spread_one(i, low[j]);
        core(i | set);
    });
}

/// Calls core(base) for every group base of the plan.
template <class Core>
inline void for_each_group(const GroupPlan& plan, const Core& core)
{
    if (plan.none)
        return;
    switch (plan.m) {
    case 1: run_fixed<1>(plan, core); return;
    case 2: run_fixed<2>(plan, core); return;
    case 3: run_fixed<3>(plan, core); return;
    case 4: run_fixed<4>(plan, core); return;
    case 5: run_fixed<5>(plan, core); return;
    default: break;
    }
    std::array<uint64_t, 64> low;
    const int m = plan.m;
    for (int j = 0; j < m; ++j)
        low[j] = low_mask(plan.pos[j]);
    const uint64_t set = plan.set_bits;
    run_loop(plan.groups(), [low, m, set, core](uint64_t i) KORVEX_KERNEL_INLINE {
        for (int j = 0; j < m; ++j)
            i = spread_one(i, low[j]);
        core(i | set);
    });
}

/// Sums with a fixed order: small ones add in index order; from kParallelWork
/// terms on, fixed chunks are summed in parallel and the chunk sums added in
/// order, so the value does not depend on the number of threads.
inline constexpr uint64_t kSumChunks = 256;

/// True when `count` terms split into runs of R without a run straddling a
/// chunk of an ordered sum.
template <int R>
constexpr bool runs_fit(uint64_t count)
{
    return count % R == 0 && (count < kParallelWork || (count / kSumChunks) % R == 0);
}

/// The ordered sum of count terms given in runs: add_run(r, s) adds the terms
/// r·R .. r·R + R − 1 to s one by one, in index order, and returns s. The
/// additions are those of a one-term-at-a-time sum, in the same order, so the
/// bits are the same; requires runs_fit<R>(count).
template <int R, class AddRun>
inline double ordered_run_sum(uint64_t count, const AddRun& add_run)
{
    if (count < kParallelWork) {
        const AddRun local = add_run;
        double s = 0.0;
        for (uint64_t r = 0; r < count / R; ++r)
            s = local(r, s);
        return s;
    }
    const uint64_t chunk = count / kSumChunks;
    std::array<double, kSumChunks> part{};
    // Weighted by the chunk length, so the chunks go to the team exactly when
    // the sum is long enough to be chunked.
    for_slices(
        kSumChunks,
        [&part, &add_run, count, chunk](uint64_t first, uint64_t last) {
            const AddRun local = add_run;
            for (uint64_t c = first; c < last; ++c) {
                const uint64_t begin = chunk * c;
                const uint64_t end = c + 1 == kSumChunks ? count : begin + chunk;
                double s = 0.0;
                for (uint64_t r = begin / R; r < end / R; ++r)
                    s = local(r, s);
                part[c] = s;
            }
        },
        chunk);
    double s = 0.0;
    for (double p : part)
        s += p;
    return s;
}

/// Sum of term(i) over i = 0 .. count-1 in double, in the fixed order above.
template <class Term>
inline double ordered_sum(uint64_t count, const Term& term)
{
    return ordered_run_sum<1>(count, [term](uint64_t i, double s) KORVEX_KERNEL_INLINE { return s + term(i); });
}

/// Complex product written out, without the NaN/infinity recovery of the
/// library operator (which would stop vectorisation and cost a call).
template <class T>
KORVEX_KERNEL_INLINE inline std::complex<T> cmul(const std::complex<T>& a, const std::complex<T>& b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

/// A complex number as a two-lane vector (re, im). Products by a fixed
/// coefficient g become two lane-wise products and one add,
///   g * a = (gr, gr) * (ar, ai) + (-gi, gi) * (ai, ar),
/// which is the same arithmetic as `cmul` (so the same bits) without the
/// per-product shuffles the compiler emits for the scalar form.
typedef double TwoDoubles __attribute__((vector_size(16)));
typedef float TwoFloats __attribute__((vector_size(8)));

template <class T>
struct LaneType;
template <>
struct LaneType<double> {
    using type = TwoDoubles;
};
template <>
struct LaneType<float> {
    using type = TwoFloats;
};

template <class T>
struct Lanes {
    using V = typename LaneType<T>::type;

    struct Coefficient {
        V re;  ///< (gr, gr)
        V im;  ///< (-gi, gi)
    };

    static Coefficient coefficient(const std::complex<T>& g)
    {
        return {V{g.real(), g.real()}, V{-g.imag(), g.imag()}};
    }
    KORVEX_KERNEL_INLINE static V load(const std::complex<T>* p)
    {
        V v;
        __builtin_memcpy(&v, static_cast<const void*>(p), sizeof(V));
        return v;
    }
    KORVEX_KERNEL_INLINE static void store(std::complex<T>* p, V v)
    {
        __builtin_memcpy(static_cast<void*>(p), &v, sizeof(V));
    }
    KORVEX_KERNEL_INLINE static V swapped(V v) { return V{v[1], v[0]}; }
    /// g * a, given a and its swapped lanes.
    KORVEX_KERNEL_INLINE static V times(const Coefficient& g, V a, V a_swapped) { return g.re * a + g.im * a_swapped; }
};

/// Squared magnitude in the amplitudes' own precision.
template <class T>
inline T norm2(const std::complex<T>& a)
{
    return a.real() * a.real() + a.imag() * a.imag();
}

/// `m` in precision T, each part rounded to the nearest value.
template <class T>
inline std::complex<T> narrow(const std::complex<double>& m)
{
    return {static_cast<T>(m.real()), static_cast<T>(m.imag())};
}

} // namespace Korvex3::kernels
