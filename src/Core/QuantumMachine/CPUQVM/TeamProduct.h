#pragma once
// Products of large dense matrices on the library's team. Eigen's own parallel
// products are off (their teams would pass by the team sizing), so the products
// that weigh in the synthesis of large unitaries are split here into fixed chunks
// of the result's columns: each chunk is one of Eigen's products, and the split
// does not depend on the team, so neither do the bits.

#include "KernelLoops.h"

#include <Eigen/Core>

#include <algorithm>
#include <cstdint>

namespace Korvex3::kernels {

/// Columns of the result that one chunk of a team product computes.
inline constexpr Eigen::Index kProductChunkColumns = 32;

/// `lhs` · `rhs` into a plain matrix, chunk by chunk of its columns, on the team when
/// the product is large. `lhs` is a matrix or a view of one (an adjoint, a block):
/// every chunk reads it whole.
template <class Lhs, class Rhs>
Eigen::Matrix<typename Lhs::Scalar, Eigen::Dynamic, Eigen::Dynamic> team_product(const Lhs& lhs, const Rhs& rhs)
{
    Eigen::Matrix<typename Lhs::Scalar, Eigen::Dynamic, Eigen::Dynamic> out(lhs.rows(), rhs.cols());
    const Eigen::Index columns = rhs.cols();
    const auto chunks = static_cast<uint64_t>((columns + kProductChunkColumns - 1) / kProductChunkColumns);
    // A chunk's weight is its multiply-adds.
    const uint64_t weight = static_cast<uint64_t>(lhs.rows()) * static_cast<uint64_t>(lhs.cols()) *
                            static_cast<uint64_t>(kProductChunkColumns);
    for_slices(
        chunks,
        [&out, &lhs, &rhs, columns](uint64_t first, uint64_t last) {
            for (uint64_t c = first; c < last; ++c) {
                const Eigen::Index begin = static_cast<Eigen::Index>(c) * kProductChunkColumns;
                const Eigen::Index width = std::min(kProductChunkColumns, columns - begin);
                out.middleCols(begin, width).noalias() = lhs * rhs.middleCols(begin, width);
            }
        },
        weight);
    return out;
}

} // namespace Korvex3::kernels
