/*
 * Turns an approximation degree and the chip's CZ error on a qubit pair into the fidelity asked of
 * two-qubit synthesis, clamped to [0, 1].
 */
#include "Transpiler/BasisFidelity.h"

#include "Transpiler/TranspilationMetrics.h"

#include <vector>

namespace Korvex3 {

double resolve_basis_fidelity(const std::optional<double>& approximation_degree,
                              const BackendFidelityProfile& profile, size_t q0, size_t q1)
{
    // Exact synthesis asked for: no chip error may make it approximate.
    if (approximation_degree.has_value() && *approximation_degree == 1.0)
        return 1.0;
    // An absent degree counts as 1; for example, degree 0.99 with CZ error 0.01 gives 0.99 * 0.99
    // = 0.9801.
    double fidelity = approximation_degree.value_or(1.0);
    const GateErrorLookup lookup = resolve_gate_error(profile, CZ, std::vector<size_t>{q0, q1});
    if (lookup.error.has_value())
        fidelity *= 1.0 - *lookup.error;
    if (fidelity > 1.0)
        return 1.0;
    if (fidelity < 0.0)
        return 0.0;
    return fidelity;
}

} // namespace Korvex3
