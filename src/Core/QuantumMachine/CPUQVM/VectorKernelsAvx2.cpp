// The vector kernels for AVX2 with FMA: two complex doubles per register.

#define KORVEX_VK_NAMESPACE avx2
#define KORVEX_VK_COMPLEX 2
#define KORVEX_VK_TARGET "avx2,fma"
#include "VectorKernelsImpl.ipp"
