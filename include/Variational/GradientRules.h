#pragma once
/// Derivatives of parameterised gates and templates as short weighted sums of
/// ordinary circuits: d/dθ of a gate or template is Σ coefficient · (operator
/// of the term's template), each template applied in list order.

#include "Variational/AnsatzKitTemplate.h"

#include <complex>
#include <utility>
#include <vector>

namespace Korvex3 {

/// (coefficient, template whose gates form the term's circuit).
using GradientTerm = std::pair<std::complex<double>, AnsatzKitTemplate>;
using GradientTerms = std::vector<GradientTerm>;

/// Appends the terms of one gate (nothing for a gate without angles). Only
/// RX, RY, RZ and their controlled forms are differentiable; a daggered gate
/// gets the terms of its adjoint, d/dθ R(θ)† = (+i/2)·P·R(θ)†. Nothing is
/// appended when the rule fails.
void gradient_lookup(VariationalQuantumGate& gate, GradientTerms& terms);

/// Appends the terms of a whole template: the plain gates around each
/// parameterised gate join its rule terms, and several parameterised gates
/// multiply their rules (the mixed derivative). Terms that cannot fit in memory
/// are refused from their count before any is made (`std::length_error`).
/// Nothing is appended on failure.
void derive_circuit(AnsatzKitTemplate& ansatz, GradientTerms& out);

} // namespace Korvex3
