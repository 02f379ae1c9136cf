#include "Core/Noise/StandardErrors.h"

#include <fmt/format.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {

namespace {

using cd = std::complex<double>;

/// Refuses a parameter outside [0, 1] (NaN and infinities included): the
/// channel would have negative or non-finite weights and be sampled silently.
void check_probability(const char* function, const char* name, double value)
{
    if (!(value >= 0.0 && value <= 1.0))
        throw std::invalid_argument(
            fmt::format("{}: {} must be a probability in [0, 1], got {}", function, name, value));
}

FlatMatrix scaled_identity(double s) { return {s, 0.0, 0.0, s}; }

/// A flip error: the Pauli map {letter: p, I: 1 − p} with the Kraus pair
/// √(1 − p)·I, √p·pauli.
QuantumError flip_error(const std::string& letter, double p, const FlatMatrix& scaled_pauli)
{
    PauliMap map;
    map.emplace(letter, p);
    map.emplace("I", 1.0 - p);
    QuantumError error(map);
    error.set_karus_matrices({scaled_identity(std::sqrt(1.0 - p)), scaled_pauli});
    return error;
}

} // namespace

QuantumError pauli_x_error(double p)
{
    check_probability(__func__, "p", p);
    const double s = std::sqrt(p);
    return flip_error("X", p, {0.0, s, s, 0.0});
}

QuantumError pauli_y_error(double p)
{
    check_probability(__func__, "p", p);
    const double s = std::sqrt(p);
    return flip_error("Y", p, {0.0, cd(0.0, -s), cd(0.0, s), 0.0});
}

QuantumError pauli_z_error(double p)
{
    check_probability(__func__, "p", p);
    const double s = std::sqrt(p);
    return flip_error("Z", p, {s, 0.0, 0.0, -s});
}

QuantumError depolarizing_error(double p)
{
    check_probability(__func__, "p", p);
    PauliMap map;
    map.emplace("X", p / 4);
    map.emplace("Y", p / 4);
    map.emplace("Z", p / 4);
    map.emplace("I", 1.0 - 3.0 * p / 4);
    QuantumError error(map);

    const double s = std::sqrt(p / 4);
    error.set_karus_matrices({
        scaled_identity(std::sqrt(1.0 - 3.0 * p / 4)),
        {0.0, s, s, 0.0},
        {0.0, cd(0.0, -s), cd(0.0, s), 0.0},
        {s, 0.0, 0.0, -s},
    });
    return error;
}

QuantumError amplitude_damping_error(double gamma)
{
    check_probability(__func__, "gamma", gamma);
    return QuantumError(KarusMatrices{
        {1.0, 0.0, 0.0, std::sqrt(1.0 - gamma)},
        {0.0, 0.0, std::sqrt(gamma), 0.0},
    });
}

QuantumError phase_damping_error(double lambda)
{
    check_probability(__func__, "lambda", lambda);
    return pauli_z_error((1.0 - std::sqrt(1.0 - lambda)) / 2);
}

QuantumError decoherence_error(double T1, double T2, double time_param)
{
    // Written as negated comparisons so that NaN fails the first check reading it. The four range
    // checks are runtime errors, which callers catch as such; infinities are argument errors.
    if (!(T1 > 0))
        throw std::runtime_error("T1 must be positive.");
    if (!(T2 > 0))
        throw std::runtime_error("T2 must be positive.");
    if (!(time_param >= 0))
        throw std::runtime_error("time_param must be non-negative.");
    if (!(T2 <= 2 * T1))
        throw std::runtime_error("T2 must be less than or equal to 2 * T1.");
    // An infinite time gives inf/inf in the dephasing exponent, hence NaN weights.
    const std::pair<const char*, double> named[] = {{"T1", T1}, {"T2", T2}, {"time_param", time_param}};
    for (const auto& [name, value] : named)
        if (!std::isfinite(value))
            throw std::invalid_argument(fmt::format("decoherence_error: {} must be finite, got {}", name, value));

    const double t = time_param;
    const double gamma = 1.0 - std::exp(-t / T1);
    const KarusMatrices amplitude{
        {1.0, 0.0, 0.0, std::sqrt(1.0 - gamma)},
        {0.0, std::sqrt(gamma), 0.0, 0.0},
    };

    const double c = std::exp(-(t / T2 - t / (2 * T1)));
    const double pz = (1.0 - c) / 2;
    const double s1 = std::sqrt(pz);
    const KarusMatrices dephasing{
        scaled_identity(std::sqrt(1.0 - pz)),
        {s1, 0.0, 0.0, -s1},
    };

    using NoiseUtils::operator*;
    KarusMatrices matrices;
    for (const auto& a : amplitude) {
        for (const auto& b : dephasing) {
            const FlatMatrix m = a * b;
            if (m.size() != 4)
                throw std::runtime_error("karus matrix size error");
            // Stored transposed: the simulators read the flat matrix column by column.
            matrices.push_back({m[0], m[2], m[1], m[3]});
        }
    }
    NoiseUtils::optimize_karus_matrices(matrices);
    return QuantumError(matrices);
}

} // namespace Korvex3
