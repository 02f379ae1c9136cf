#include "Variational/FailingAllocations.ipp"
