/*
 * Converts a chip's measured fidelities into error rates (1 − fidelity) for the single-qubit,
 * readout, pair and gate tables of a BackendFidelityProfile. A NaN entry is skipped as missing
 * data. Any other value that is infinite or outside [0, 1] throws invalid_argument, so a returned
 * profile holds only errors in [0, 1].
 */
#include "Transpiler/FidelityProfile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Korvex3 {

namespace {

/// Whether a measured fidelity may be turned into an error; -0 counts as 0.
bool usable_fidelity(double f)
{
    return std::isfinite(f) && f >= 0.0 && f <= 1.0;
}

void fill_qubit_errors(const std::unordered_map<int, double>& fidelities, std::unordered_map<int, double>& errors)
{
    for (const auto& [qubit, f] : fidelities) {
        if (std::isnan(f))
            continue;
        if (!usable_fidelity(f))
            throw std::invalid_argument("fidelity must be finite and in [0, 1]");
        errors[qubit] = 1.0 - f;
    }
}

} // namespace

BackendFidelityProfile make_fidelity_profile(const ChipBackend& chip)
{
    BackendFidelityProfile profile;
    fill_qubit_errors(chip.single_qubit_fidelity, profile.single_qubit_errors);
    fill_qubit_errors(chip.readout_fidelity, profile.readout_errors);
    for (const auto& [pair, f] : chip.pair_fidelity) {
        if (std::isnan(f))
            continue;
        if (!usable_fidelity(f))
            throw std::invalid_argument("fidelity must be finite and in [0, 1]");
        // The smaller qubit goes first, so (3,1) and (1,3) share one key; if both orientations are
        // given, whichever is visited later overwrites the other.
        profile.pair_errors[{std::min(pair.first, pair.second), std::max(pair.first, pair.second)}] = 1.0 - f;
    }
    for (const auto& [key, f] : chip.gate_fidelity) {
        if (std::isnan(f))
            continue;
        // Infinities also fail this range test and -0 passes it, so gate fidelities meet the same
        // rule as usable_fidelity.
        if (f < 0.0 || f > 1.0)
            throw std::invalid_argument("gate fidelity must be in [0, 1]");
        profile.gate_errors[key] = 1.0 - f;
    }
    return profile;
}

} // namespace Korvex3
