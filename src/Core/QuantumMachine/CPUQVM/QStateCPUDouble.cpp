// The double-precision amplitude store: every member, instantiated here once.

#include "QStateCPUStore.ipp"
#include "QStateCPUOneQubit.ipp"
#include "QStateCPUTwoQubit.ipp"
#include "QStateCPUMultiQubit.ipp"

namespace Korvex3 {
template class QStateCPU<double>;
} // namespace Korvex3
