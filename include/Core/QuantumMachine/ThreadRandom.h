#pragma once
/// The simulators' per-thread random engine: collapse measurements, Kraus
/// choices and shot sampling draw from it, so machines on different threads
/// draw independently.

#include <random>

namespace Korvex3 {

/// The calling thread's engine, created on the thread's first use with the
/// default seed and then reseeded from the system clock. Seed it to repeat draws.
std::mt19937_64& simulator_random_engine();

/// One uniform number u = x * 2^-64, x the engine's next output rounded to the
/// nearest double, so 0 <= u <= 1 (u is 1 for the largest outputs).
double simulator_uniform();

} // namespace Korvex3
