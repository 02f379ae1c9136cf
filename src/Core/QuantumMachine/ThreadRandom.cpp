/*
 * Keeps one 64-bit Mersenne Twister per thread, set up on first use, and turns its raw draws into
 * doubles scaled by 2^-64.
 */
#include "Core/QuantumMachine/ThreadRandom.h"

#include "Core/Noise/RandomEngine.h"

namespace Korvex3 {

std::mt19937_64& simulator_random_engine()
{
    // Being thread_local, no engine is shared or locked between threads.
    thread_local std::mt19937_64 rng = [] {
        std::mt19937_64 engine;  // default seed first, then the clock
        init_random_engine19937(engine);
        return engine;
    }();
    return rng;
}

double simulator_uniform()
{
    return static_cast<double>(simulator_random_engine()()) * 0x1p-64;
}

} // namespace Korvex3
