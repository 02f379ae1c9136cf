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

#include <complex>
#include <cstddef>
#include <cstdint>

namespace Korvex3::vector_kernels {

enum class Level : int { Baseline = 0, Avx2 = 1, Avx512 = 2 };

/// The widest level this CPU and its operating system support.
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

// One entry per instruction set; each returns false, changing nothing, where
// it has no kernel (k above kMaxQubits, fewer groups than a register holds).
namespace avx2 {
bool apply_dense(double* state, unsigned n, const unsigned* targets, unsigned k, const double* matrix);
}
namespace avx512 {
bool apply_dense(double* state, unsigned n, const unsigned* targets, unsigned k, const double* matrix);
}

} // namespace Korvex3::vector_kernels
