#pragma once
// Products of large dense matrices on the library's team. Eigen's own parallel
// products are off (their teams would pass by the team sizing), so the products
// that weigh in the synthesis of large unitaries are split here into a fixed grid
// of blocks of the result: each block is one of Eigen's products over the whole
// depth, and the grid follows the shapes alone, so the bits do not depend on the
// team.

#include "KernelLoops.h"

#include <Eigen/Core>

#include <algorithm>
#include <cstdint>

namespace Korvex3::kernels {

/// Below this many multiply-adds a product is one of Eigen's products on the
/// calling thread: a team would cost more than it saves.
inline constexpr uint64_t kTeamProductWork = uint64_t{1} << 17;

/// Row and column blocks of the grid, at most; a 4 x 4 grid packs each operand four
/// times over, where one strip per thread would pack the left one once per strip.
inline constexpr Eigen::Index kProductGridSide = 4;

/// `lhs` · `rhs` into a plain matrix, block by block of a grid of the result on the
/// team when the product is large. `lhs` and `rhs` are matrices or views of them (an
/// adjoint, a block): every block reads its rows of the one and its columns of the
/// other.
template <class Lhs, class Rhs>
Eigen::Matrix<typename Lhs::Scalar, Eigen::Dynamic, Eigen::Dynamic> team_product(const Lhs& lhs, const Rhs& rhs)
{
    Eigen::Matrix<typename Lhs::Scalar, Eigen::Dynamic, Eigen::Dynamic> out(lhs.rows(), rhs.cols());
    const Eigen::Index rows = lhs.rows();
    const Eigen::Index cols = rhs.cols();
    const Eigen::Index depth = lhs.cols();
    if (static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * static_cast<uint64_t>(depth) <
        kTeamProductWork) {
        out.noalias() = lhs * rhs;
        return out;
    }
    // Blocks of at least 16 rows and columns.
    const Eigen::Index row_blocks = std::clamp<Eigen::Index>(rows / 16, 1, kProductGridSide);
    const Eigen::Index col_blocks = std::clamp<Eigen::Index>(cols / 16, 1, kProductGridSide);
    const Eigen::Index height = (rows + row_blocks - 1) / row_blocks;
    const Eigen::Index width = (cols + col_blocks - 1) / col_blocks;
    // A block's weight is its multiply-adds.
    const uint64_t weight =
        static_cast<uint64_t>(height) * static_cast<uint64_t>(width) * static_cast<uint64_t>(depth);
    for_slices(
        static_cast<uint64_t>(row_blocks * col_blocks),
        [&out, &lhs, &rhs, rows, cols, col_blocks, height, width](uint64_t first, uint64_t last) {
            for (uint64_t b = first; b < last; ++b) {
                const Eigen::Index top = static_cast<Eigen::Index>(b) / col_blocks * height;
                const Eigen::Index left = static_cast<Eigen::Index>(b) % col_blocks * width;
                const Eigen::Index h = std::min(height, rows - top);
                const Eigen::Index w = std::min(width, cols - left);
                if (h > 0 && w > 0)
                    out.block(top, left, h, w).noalias() = lhs.middleRows(top, h) * rhs.middleCols(left, w);
            }
        },
        weight);
    return out;
}

} // namespace Korvex3::kernels
