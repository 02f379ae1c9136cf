#include "FailingAllocations.ipp"
