#pragma once
// Argument checks of the amplitude-store kernels. They run once per call,
// before anything is changed, so a rejected call leaves the store and the
// caller's matrix as they were; none of them touches the per-amplitude loops.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex3::kernels {

inline constexpr const char* kQubitOutOfRange = "qubit index out of range.";
inline constexpr const char* kRepeatedQubits = "Repeated qubit positions found.";
inline constexpr const char* kNoTargets = "gate.qubits_num() == 0.";
inline constexpr const char* kNoAmplitudes = "state is not initialized.";

/// Reports and throws unless q is a qubit of an n-qubit register.
inline void check_qubit(const char* file, int line, const char* function, size_t q, size_t n)
{
    if (q >= n)
        report_and_throw(file, line, function, kQubitOutOfRange);
}

/// Reports and throws unless every control is a qubit of an n-qubit register,
/// as for a target: a control beyond it is never 1, so the gate would do nothing.
inline void check_controls(const char* file, int line, const char* function, const std::vector<size_t>& controls,
                           size_t n)
{
    for (size_t c : controls)
        if (c >= n)
            report_and_throw(file, line, function, kQubitOutOfRange);
}

/// Reports and throws unless the targets are non-empty, below n and distinct.
inline void check_targets(const char* file, int line, const char* function, const size_t* targets, size_t k,
                          size_t n)
{
    if (k == 0)
        report_and_throw(file, line, function, kNoTargets);
    uint64_t seen = 0;
    for (size_t t = 0; t < k; ++t) {
        if (targets[t] >= n)
            report_and_throw(file, line, function, kQubitOutOfRange);
        const uint64_t bit = uint64_t{1} << targets[t];
        if ((seen & bit) != 0)
            report_and_throw(file, line, function, kRepeatedQubits);
        seen |= bit;
    }
}

/// Throws, without a report line like the other length errors of the
/// kernels, when a d x d matrix is expected and `f` holds fewer entries.
inline void check_matrix(const char* function, const std::vector<std::complex<double>>& f, size_t d)
{
    if (f.size() < d * d)
        throw std::runtime_error(std::string(function) + " requires a " + std::to_string(d) + "x" +
                                 std::to_string(d) + " matrix (" + std::to_string(d * d) + " elements)");
}

/// "Error: gate type: " and the kind's value, as the dispatchers report it.
[[noreturn]] inline void throw_gate_type(int kind)
{
    throw std::runtime_error("Error: gate type: " + std::to_string(kind));
}

} // namespace Korvex3::kernels

#define KORVEX_CHECK_QUBIT(q, n) ::Korvex3::kernels::check_qubit(__FILE__, __LINE__, __func__, (q), (n))
#define KORVEX_CHECK_CONTROLS(controls, n) \
    ::Korvex3::kernels::check_controls(__FILE__, __LINE__, __func__, (controls), (n))
#define KORVEX_CHECK_TARGETS(ptr, k, n) \
    ::Korvex3::kernels::check_targets(__FILE__, __LINE__, __func__, (ptr), (k), (n))
