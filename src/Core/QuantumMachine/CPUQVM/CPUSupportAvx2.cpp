/*
 * Reports AVX2 as unavailable and gives the three-, four- and five-qubit SIMD gate methods bodies
 * that only throw, built for double and float amplitude vectors.
 */
#include "Core/QuantumMachine/CPUQVM/CPUSupportAvx2.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

namespace Korvex3 {

bool is_supported_avx2()
{
    // A constant false, so every call gives the same answer and nothing is probed at run time.
    static const bool is_supported = false;
    return is_supported;
}

template <class Vec, class T>
void CPUAvx2<Vec, T>::_three_qubit_gate_simd(Vec&, std::vector<size_t>&, std::vector<std::complex<double>>&, bool,
                                             uint64_t, const std::vector<size_t>&)
{
    // Every argument is unnamed and unused: each of these methods always throws.
    KORVEX_REPORT_THROW("can not use avx2");
}

template <class Vec, class T>
void CPUAvx2<Vec, T>::_four_qubit_gate_simd(Vec&, std::vector<size_t>&, std::vector<std::complex<double>>&, bool,
                                            uint64_t, const std::vector<size_t>&)
{
    KORVEX_REPORT_THROW("can not use avx2");
}

template <class Vec, class T>
void CPUAvx2<Vec, T>::_five_qubit_gate_simd(Vec&, std::vector<size_t>&, std::vector<std::complex<double>>&, bool,
                                            uint64_t, const std::vector<size_t>&)
{
    KORVEX_REPORT_THROW("can not use avx2");
}

// Explicit instantiations, so callers in other files link against these throwing bodies.
template class CPUAvx2<std::vector<std::complex<double>>, double>;
template class CPUAvx2<std::vector<std::complex<float>>, float>;

} // namespace Korvex3
