#pragma once
/// The program processor over the matrix-product-state store: runs the gates,
/// Kraus nodes and measurements of a program on a `QStateMPS`.

#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"
#include "Core/QuantumMachine/QuantumState.h"

namespace Korvex3 {

extern template class QuantumState<QStateMPS>;

} // namespace Korvex3
