// The vector kernels for AVX-512: four complex doubles per register.

#define KORVEX_VK_NAMESPACE avx512
#define KORVEX_VK_COMPLEX 4
#define KORVEX_VK_TARGET "avx512f,avx512dq,avx512vl,avx2,fma"
#include "VectorKernelsImpl.ipp"
