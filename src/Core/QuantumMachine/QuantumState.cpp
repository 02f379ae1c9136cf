// The program processor over the two CPU amplitude stores.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "QuantumStateImpl.h"

namespace Korvex3 {
template class QuantumState<QStateCPU<double>>;
template class QuantumState<QStateCPU<float>>;
} // namespace Korvex3
