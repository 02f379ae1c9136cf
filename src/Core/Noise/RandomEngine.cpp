#include "Core/Noise/RandomEngine.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace Korvex3 {

std::mt19937_64& init_random_engine19937(std::mt19937_64& engine)
{
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    engine.seed(static_cast<std::uint64_t>(ticks));
    return engine;
}

size_t random_discrete_index(std::mt19937_64& engine, const std::vector<double>& weights)
{
    const std::uint64_t u = engine();
    const double x = std::ldexp(static_cast<double>(u), -64);
    if (weights.size() <= 1)
        return 0;

    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    // Count the running sums not above x; the last index has no bound, so the
    // result stays below weights.size() whatever the weights are.
    size_t index = 0;
    double running = 0.0;
    for (size_t k = 0; k + 1 < weights.size(); ++k) {
        running += weights[k] / total;
        if (running <= x)
            ++index;
    }
    return index;
}

} // namespace Korvex3
