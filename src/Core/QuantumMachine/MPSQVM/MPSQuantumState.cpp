// The program processor over the matrix-product-state store.

#include "Core/QuantumMachine/MPSQVM/MPSQuantumState.h"
#include "Core/QuantumMachine/QuantumStateImpl.h"

namespace Korvex3 {
template class QuantumState<QStateMPS>;
} // namespace Korvex3
