#include "RefusedAllocations.ipp"
