#pragma once
// Dense gate kernels for double amplitudes in wide vector registers, compiled
// beside the baseline kernels and chosen once per process from what the CPU
// offers, so one build runs everywhere. Each level is the same code built with
// its own instruction set (VectorKernelsAvx2.cpp, VectorKernelsAvx512.cpp); the
// baseline level has no kernel here and the callers use the store's own.
//
// Results are identical for any number of threads at a given level; levels may
// differ from each other and from the baseline in the last bits (fused
// multiply-adds, another order of the sums).

#include "KernelLoops.h"

#include <complex>
#include <cstddef>
#include <cstdint>

namespace Korvex3::vector_kernels {

enum class Level : int { Baseline = 0, Avx2 = 1, Avx512 = 2 };

/// The widest level this CPU and its operating system support, lowered to the
/// widest the build allows (the CMake option AK_KERNEL_LEVEL).
Level detected_level();
/// The level in use: the detected one unless lowered by `set_level`.
Level active_level();
/// Selects `level`, lowered to the detected one; for tests and benchmarks that
/// compare the levels on one machine. Not safe while kernels run on other threads.
void set_level(Level level);
/// Name of a level: "baseline", "avx2" or "avx512".
const char* level_name(Level level);

/// Widest matrix the vector kernels take: 2^kMaxQubits rows. Wider ones, and
/// the rare shapes a level has no kernel for, run on the baseline kernel.
inline constexpr unsigned kMaxQubits = 5;

/// state ← M·state on the k ascending, distinct targets below n (local bit j of
/// M's row-major 2^k × 2^k index is qubit targets[j]), with the kernels of `level`.
void apply_dense(Level level, std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                 const std::complex<double>* matrix);

/// The same at the active level.
inline void apply_dense(std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                        const std::complex<double>* matrix)
{
    apply_dense(active_level(), state, n, targets, k, matrix);
}

/// state ← M·state for a monomial M (one nonzero entry per row) on the k
/// ascending, distinct targets below n: row r's entry is phases[r] in column
/// sources[r], local bit j of r being qubit targets[j]; a null `phases` means
/// every entry is 1. Amplitudes only move (and turn), so this costs about one
/// streaming pass whatever k, at every level.
void apply_monomial(Level level, std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                    const uint32_t* sources, const std::complex<double>* phases);

/// The same at the active level.
inline void apply_monomial(std::complex<double>* state, unsigned n, const unsigned* targets, unsigned k,
                           const uint32_t* sources, const std::complex<double>* phases)
{
    apply_monomial(active_level(), state, n, targets, k, sources, phases);
}

/// Most steps `adjoint_steps` takes in one pass.
inline constexpr unsigned kMaxSteps = 8;

/// A run of the adjoint sweep over one-qubit gates on `target`, in one pass
/// over two states of 2^n amplitudes: for step j = 0 .. m−1 in order,
/// values[j] = Re Σ_k conj(bra_k)·(G_j·ket)_k with both states as step j finds
/// them, then bra ← U_j·bra and ket ← U_j·ket (G_j, U_j 2×2 row-major, entry
/// 4j on). Sums are taken in fixed chunks, so they do not depend on the number
/// of threads; m is at most kMaxSteps.
void adjoint_steps(Level level, std::complex<double>* bra, std::complex<double>* ket, unsigned n, unsigned target,
                   const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                   double* values);

/// The same at the active level.
inline void adjoint_steps(std::complex<double>* bra, std::complex<double>* ket, unsigned n, unsigned target,
                          const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                          double* values)
{
    adjoint_steps(active_level(), bra, ket, n, target, generators, inverses, m, values);
}

/// The low qubits whose bits select a lane of a register at `level` (none at the
/// baseline): kernels whose targets avoid them move whole registers.
unsigned lane_qubits(Level level);

/// Most qubits `adjoint_window_steps` takes in one pass.
inline constexpr unsigned kMaxWindow = 4;

/// The window `adjoint_window_steps` serves in one pass at `level`: its widest
/// width (0 where it has no kernel), and the lowest qubit it may hold (those
/// below select a lane of a register).
struct WindowShape {
    unsigned width;
    unsigned lowest;
};
WindowShape window_shape(Level level);

/// `adjoint_steps` over one-qubit steps on several qubits: step j acts on
/// qubit window[local[j]] of the w ascending, distinct qubits of `window`
/// (w at most kMaxWindow, m at most kMaxSteps). All m steps take one pass over
/// both states where the level has a kernel for the window, else one pass per
/// window qubit; the values are the same either way to rounding.
void adjoint_window_steps(Level level, std::complex<double>* bra, std::complex<double>* ket, unsigned n,
                          const unsigned* window, unsigned w, const unsigned* local,
                          const std::complex<double>* generators, const std::complex<double>* inverses, unsigned m,
                          double* values);

/// The same at the active level.
inline void adjoint_window_steps(std::complex<double>* bra, std::complex<double>* ket, unsigned n,
                                 const unsigned* window, unsigned w, const unsigned* local,
                                 const std::complex<double>* generators, const std::complex<double>* inverses,
                                 unsigned m, double* values)
{
    adjoint_window_steps(active_level(), bra, ket, n, window, w, local, generators, inverses, m, values);
}

/// Most sums `chunked_sums` keeps: the four complex sums of each qubit of a window.
inline constexpr unsigned kMaxSums = 8 * kMaxWindow;

/// Calls chunk(c, begin, end) for the fixed chunks of `count` counters of
/// `weight` pairs each (one chunk below kernels::kParallelWork pairs or
/// kernels::kSumChunks counters, else kernels::kSumChunks of equal length, on
/// the team), then adds each chunk's m partial sums (m at most
/// kMaxSums) in chunk order. Every level sums its adjoint steps through it.
template <class Chunk>
void chunked_sums(uint64_t count, unsigned m, double* values, const Chunk& chunk, uint64_t weight = 1);

// One entry per instruction set; each returns false, changing nothing, where
// it has no kernel (k above kMaxQubits, fewer groups than a register holds).
// `pair_sums` gives, for each qubit q of the window, the sums S_rc = Σ
// conj(bra_r)·ket_c over the pairs of q (8 doubles: S_00, S_01, S_10, S_11),
// then turns both states on every window qubit by its 2×2 of `turns`.
namespace avx2 {
bool pair_sums(double* bra, double* ket, unsigned n, const unsigned* window, unsigned w, const double* turns,
               double* sums);
bool apply_dense(double* state, unsigned n, const unsigned* targets, unsigned k, const double* matrix);
bool apply_monomial(double* state, unsigned n, const unsigned* targets, unsigned k, const uint32_t* sources,
                    const double* phases);
} // namespace avx2
namespace avx512 {
bool pair_sums(double* bra, double* ket, unsigned n, const unsigned* window, unsigned w, const double* turns,
               double* sums);
bool apply_dense(double* state, unsigned n, const unsigned* targets, unsigned k, const double* matrix);
bool apply_monomial(double* state, unsigned n, const unsigned* targets, unsigned k, const uint32_t* sources,
                    const double* phases);
} // namespace avx512

template <class Chunk>
void chunked_sums(uint64_t count, unsigned m, double* values, const Chunk& chunk, uint64_t weight)
{
    double partial[kernels::kSumChunks][kMaxSums] = {};
    if (count * weight < kernels::kParallelWork || count < kernels::kSumChunks) {
        chunk(partial[0], uint64_t{0}, count);
    } else {
        const uint64_t length = count / kernels::kSumChunks;
        kernels::for_slices(
            kernels::kSumChunks,
            [&partial, &chunk, length](uint64_t first, uint64_t last) {
                for (uint64_t c = first; c < last; ++c)
                    chunk(partial[c], c * length, (c + 1) * length);
            },
            length * weight);
    }
    for (unsigned j = 0; j < m; ++j) {
        double s = 0.0;
        for (uint64_t c = 0; c < kernels::kSumChunks; ++c)
            s += partial[c][j];
        values[j] = s;
    }
}

} // namespace Korvex3::vector_kernels
