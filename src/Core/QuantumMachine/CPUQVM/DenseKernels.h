#pragma once
// The baseline dense kernel: a 2^k x 2^k matrix on k targets under a control
// list, one group of 2^k amplitudes at a time, in the two-lane complex form of
// `Lanes`. The amplitude store and the dense gate blocks of the vector-kernel
// dispatcher both use it.

#include "KernelLoops.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace Korvex3::kernels {

/// A dense matrix as lane coefficients, row-major, each entry prepared once
/// per call for the two-lane products of `Lanes`.
template <class T>
struct LaneMatrix {
    using L = Lanes<T>;
    size_t dim = 0;
    std::vector<typename L::Coefficient> entries;

    LaneMatrix(const std::vector<std::complex<double>>& f, size_t d, bool dagger) : dim(d), entries(d * d)
    {
        for (size_t r = 0; r < d; ++r)
            for (size_t c = 0; c < d; ++c)
                entries[r * d + c] =
                    L::coefficient(narrow<T>(dagger ? std::conj(f[c * d + r]) : f[r * d + c]));
    }
};

/// new[r] = sum over c of M(r, c) * old[c] for one group, the products added
/// from the first column on; `v` and `w` hold the gathered amplitudes and
/// their swapped lanes.
template <class T>
KORVEX_KERNEL_INLINE inline void dense_rows(std::complex<T>* a, uint64_t base, const uint64_t* off, size_t dim,
                                            const typename Lanes<T>::Coefficient* m, typename Lanes<T>::V* v,
                                            typename Lanes<T>::V* w)
{
    using L = Lanes<T>;
    for (size_t c = 0; c < dim; ++c) {
        v[c] = L::load(a + (base | off[c]));
        w[c] = L::swapped(v[c]);
    }
    for (size_t r = 0; r < dim; ++r) {
        const auto* row = m + r * dim;
        auto acc = L::times(row[0], v[0], w[0]);
        for (size_t c = 1; c < dim; ++c)
            acc += L::times(row[c], v[c], w[c]);
        L::store(a + (base | off[r]), acc);
    }
}

template <class T, size_t DIM>
void apply_dense_fixed(std::complex<T>* a, const GroupPlan& plan, const std::vector<uint64_t>& offsets,
                       const LaneMatrix<T>& m)
{
    using L = Lanes<T>;
    std::array<uint64_t, DIM> off;
    std::copy(offsets.begin(), offsets.end(), off.begin());
    const typename L::Coefficient* entries = m.entries.data();
    for_each_group(plan, [a, off, entries](uint64_t base) KORVEX_KERNEL_INLINE {
        typename L::V v[DIM], w[DIM];
        dense_rows<T>(a, base, off.data(), DIM, entries, v, w);
    });
}

/// Any dimension: each slice of the loop owns one gather buffer for the whole call.
template <class T>
void apply_dense_any(std::complex<T>* a, const GroupPlan& plan, const std::vector<uint64_t>& off,
                     const LaneMatrix<T>& m)
{
    using L = Lanes<T>;
    if (plan.none)
        return;
    const size_t dim = m.dim;
    const uint64_t count = plan.groups();
    std::array<uint64_t, 64> low;
    for (int j = 0; j < plan.m; ++j)
        low[j] = low_mask(plan.pos[j]);
    const int npos = plan.m;
    const uint64_t set = plan.set_bits;
    // Each group gathers `dim` amplitudes: that is its weight for the team.
    for_slices(
        count,
        [&](uint64_t begin, uint64_t end) {
            std::vector<typename L::V> buffer(2 * dim);
            for (uint64_t g = begin; g < end; ++g) {
                uint64_t base = g;
                for (int j = 0; j < npos; ++j)
                    base = spread_one(base, low[j]);
                dense_rows<T>(a, base | set, off.data(), dim, m.entries.data(), buffer.data(), buffer.data() + dim);
            }
        },
        dim);
}

/// Applies the prepared matrix to every group of the plan; `offsets[j]` is the
/// amplitude offset of local index j from a group's base.
template <class T>
void apply_dense_matrix(std::complex<T>* a, const GroupPlan& plan, const std::vector<uint64_t>& offsets,
                        const LaneMatrix<T>& m)
{
    switch (m.dim) {
    case 2: apply_dense_fixed<T, 2>(a, plan, offsets, m); return;
    case 4: apply_dense_fixed<T, 4>(a, plan, offsets, m); return;
    case 8: apply_dense_fixed<T, 8>(a, plan, offsets, m); return;
    case 16: apply_dense_fixed<T, 16>(a, plan, offsets, m); return;
    case 32: apply_dense_fixed<T, 32>(a, plan, offsets, m); return;
    default: apply_dense_any<T>(a, plan, offsets, m); return;
    }
}

} // namespace Korvex3::kernels
