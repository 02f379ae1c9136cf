#pragma once
// Shorthands for the machine tests: gates, measurements, seeded draws and
// comparisons of amplitude vectors.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumCircuit/QMeasure.h"
#include "Core/QuantumMachine/ThreadRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace Korvex3::testing {

using cd = std::complex<double>;

inline QMeasure measure(size_t qubit, size_t cbit)
{
    return QMeasure(qubit, CBit(cbit));
}

/// Fixes the calling thread's simulator engine so draws repeat.
inline void seed_draws(uint64_t seed)
{
    simulator_random_engine().seed(seed);
}

template <class A, class B>
double max_distance(const std::vector<std::complex<A>>& got, const std::vector<std::complex<B>>& want)
{
    EXPECT_EQ(got.size(), want.size());
    double d = 0.0;
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        d = std::max(d, std::abs(std::complex<double>(got[i]) - std::complex<double>(want[i])));
    return d;
}

/// Amplitude-damping Kraus operators as stored for the simulators (read
/// column by column): (1, 0, 0, sqrt(1-g)) and sqrt(g)|0><1|.
inline std::vector<std::vector<cd>> amplitude_damping_stored(double gamma)
{
    return {{1, 0, 0, std::sqrt(1 - gamma)}, {0, 0, std::sqrt(gamma), 0}};
}

} // namespace Korvex3::testing
