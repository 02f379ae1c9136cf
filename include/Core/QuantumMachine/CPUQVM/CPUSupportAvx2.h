#pragma once
/// Slot for vectorised 3-, 4- and 5-target kernels. The support flag reports
/// no support, so the scalar kernels of `QStateCPU` always run; the members
/// here only fail.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3 {

/// Whether the vectorised kernels may be used: decided once per process, false.
bool is_supported_avx2();

/// `Vec` is the store's amplitude vector, `T` its precision.
template <class Vec, class T>
class CPUAvx2 {
public:
    /// Each throws "can not use avx2" after an error report; nothing changes.
    void _three_qubit_gate_simd(Vec& state, std::vector<size_t>& targets, std::vector<std::complex<double>>& matrix,
                                bool dagger, uint64_t qubits, const std::vector<size_t>& controls);
    void _four_qubit_gate_simd(Vec& state, std::vector<size_t>& targets, std::vector<std::complex<double>>& matrix,
                               bool dagger, uint64_t qubits, const std::vector<size_t>& controls);
    void _five_qubit_gate_simd(Vec& state, std::vector<size_t>& targets, std::vector<std::complex<double>>& matrix,
                               bool dagger, uint64_t qubits, const std::vector<size_t>& controls);
};

extern template class CPUAvx2<std::vector<std::complex<double>>, double>;
extern template class CPUAvx2<std::vector<std::complex<float>>, float>;

} // namespace Korvex3
