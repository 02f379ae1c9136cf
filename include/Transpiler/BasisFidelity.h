#pragma once
/// The fidelity of one CZ on a qubit pair that two-qubit synthesis weighs its
/// CZ count against: the approximation degree times the CZ's success rate.

#include "Transpiler/FidelityProfile.h"

#include <cstddef>
#include <optional>

namespace Korvex3 {

/// A degree of exactly 1.0 gives 1.0 without reading the profile. Otherwise the
/// degree (1.0 when absent) times 1 − e, e being the profile's CZ error on
/// (q0, q1) in that order (`resolve_gate_error`; factor 1 when none is found),
/// clamped to [0, 1]; NaN passes through.
double resolve_basis_fidelity(const std::optional<double>& approximation_degree,
                              const BackendFidelityProfile& profile, size_t q0, size_t q1);

} // namespace Korvex3
