#pragma once
// The derivative rules in Pauli form, shared by the rule templates and the
// adjoint sweep: dG/dθ = Σ coef · Q · G with Q a Pauli string of at most two
// letters, G the gate as applied (controlled rotations included, since the
// projector (I − Z)/2 on the control is what the two terms add up to).

#include "Variational/VariationalQuantumGate.h"

#include <array>
#include <complex>
#include <cstddef>

namespace Korvex3::detail {

struct GeneratorTerm {
    std::complex<double> coef;
    size_t target = 0;
    GateType letter = GateType::X;     ///< X, Y or Z on the target
    bool control_z = false;                   ///< Z on the control as well
    size_t control = 0;
};

struct GeneratorTerms {
    std::array<GeneratorTerm, 2> terms;
    size_t count = 0;
};

/// The rule of a gate with angles, in the order of the rule table. Fails as
/// the rule lookup does: "vector" for missing qubits or angles, a bad variant
/// access for a numeric first angle, "Cannot implement gradient for
/// GateType:<name>" for any other kind.
GeneratorTerms generator_terms(const VariationalQuantumGate& gate);

} // namespace Korvex3::detail
