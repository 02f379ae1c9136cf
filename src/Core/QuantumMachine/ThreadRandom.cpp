#include "Core/QuantumMachine/ThreadRandom.h"

#include <chrono>
#include <cstdint>

namespace Korvex3 {

std::mt19937_64& simulator_random_engine()
{
    thread_local std::mt19937_64 rng = [] {
        std::mt19937_64 engine;
        engine.seed(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        return engine;
    }();
    return rng;
}

double simulator_uniform()
{
    return static_cast<double>(simulator_random_engine()()) * 0x1p-64;
}

} // namespace Korvex3
