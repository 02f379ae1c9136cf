#pragma once
/// Random-number helpers shared by the noise rewriter and the simulators.

#include <cstddef>
#include <random>
#include <vector>

namespace Korvex3 {

/// Seeds `engine` with the system clock's tick count since its epoch; the
/// engine's earlier state plays no part. Returns the engine.
std::mt19937_64& init_random_engine19937(std::mt19937_64& engine);

/// Draws an index with probability proportional to its weight, taking exactly
/// one 64-bit output u of `engine` and comparing x = u·2^-64 with the running
/// sums of the normalised weights. One weight or none gives 0. Weights that do
/// not sum to a positive number give an index in range, but no meaningful draw.
size_t random_discrete_index(std::mt19937_64& engine, const std::vector<double>& weights);

} // namespace Korvex3
