// The program processor over the two CPU amplitude stores.

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/ForkSafety.h"
#include "QuantumStateImpl.h"

#include <string>
#include <utility>

namespace Korvex3 {

namespace {

// Refuses any amplitude whose magnitude is not finite; hypot of a NaN or infinite part is itself
// NaN or infinite.
template <class T>
void require_finite_amplitudes(const std::vector<std::complex<T>>& state, const char* function)
{
    for (const auto& a : state)
        if (!std::isfinite(std::hypot(a.real(), a.imag())))
            report_and_throw(__FILE__, __LINE__, function, "init_state: state contains NaN or Inf");
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_fixed_kinds_made_before_fork =
    make_before_fork([] { processor_detail::fixed_kind_matrix(GateType::I); });

} // namespace

// Double and single precision states share the one template check.
void require_finite_state(const std::vector<std::complex<double>>& state, const char* function)
{
    require_finite_amplitudes(state, function);
}

void require_finite_state(const std::vector<std::complex<float>>& state, const char* function)
{
    require_finite_amplitudes(state, function);
}

void require_shot_draws(const char* function, size_t shots)
{
    // Refuses, before any draw is made, a table of one double per shot that cannot fit in memory.
    require_tables_memory(function, {{shots, 1, sizeof(double)}}, [shots] {
        return std::pair<std::string, std::string>{std::to_string(shots) + " shots",
                                                   std::to_string(shots) + " draws of " +
                                                       std::to_string(sizeof(double)) + " bytes"};
    });
}

// Explicit instantiations for double and single precision CPU stores, built from the member
// definitions in QuantumStateImpl.h.
template class QuantumState<QStateCPU<double>>;
template class QuantumState<QStateCPU<float>>;
} // namespace Korvex3
