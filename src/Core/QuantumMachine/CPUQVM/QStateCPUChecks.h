#pragma once
// Argument checks of the amplitude-store kernels. They run once per call,
// before anything is changed, so a rejected call leaves the store and the
// caller's matrix as they were; none of them touches the per-amplitude loops.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StoreChecks.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Korvex3::kernels {

using store_checks::kNoAmplitudes;
using store_checks::kNoTargets;
using store_checks::kQubitOutOfRange;
using store_checks::kRepeatedQubits;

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
    switch (store_checks::find_qubit_fault(targets, k, n).kind) {
    case store_checks::QubitFault::None:
        return;
    case store_checks::QubitFault::Empty:
        report_and_throw(file, line, function, kNoTargets);
    case store_checks::QubitFault::OutOfRange:
        report_and_throw(file, line, function, kQubitOutOfRange);
    case store_checks::QubitFault::Repeated:
        report_and_throw(file, line, function, kRepeatedQubits);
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
