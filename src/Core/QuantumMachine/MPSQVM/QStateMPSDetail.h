#pragma once
// Helpers shared by the sources of the matrix-product-state store.

#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"

#include <cmath>
#include <utility>

namespace Korvex3::mps_detail {

/// The d x d matrix read row-major from a flat vector, d = floor(sqrt(length)).
inline MPSMatrix flat_to_matrix(const std::vector<std::complex<double>>& flat)
{
    auto d = static_cast<Eigen::Index>(std::sqrt(static_cast<double>(flat.size())));
    while (d > 0 && static_cast<size_t>(d * d) > flat.size())
        --d;
    while (static_cast<size_t>((d + 1) * (d + 1)) <= flat.size())
        ++d;
    MPSMatrix m(d, d);
    for (Eigen::Index r = 0; r < d; ++r)
        for (Eigen::Index c = 0; c < d; ++c)
            m(r, c) = flat[static_cast<size_t>(r * d + c)];
    return m;
}

/// Replaces the tensor's entries by new[s] = sum_t m(s, t) data[t]; `swapped`
/// exchanges entries 1 and 2 around the product (the first gate qubit then
/// sits on the right). An empty or identity matrix changes nothing.
void apply_matrix(MPS_Tensor& tensor, const MPSMatrix& m, bool swapped);

/// Copies of chains kept to roll back to by the steps running on this thread: a
/// step inside another keeps its copy beside the outer one.
inline thread_local size_t rollback_copies_held = 0;

/// Runs `f`; when it throws, the chain (ordering, locations, tensors, bonds)
/// is put back as it was and the exception goes on. The copy kept to roll back to
/// is checked against memory first, beside the chain, for `function`.
template <class F>
decltype(auto) with_rollback(QStateMPS& s, const char* function, F&& f)
{
    mps_checks::require_rollback_memory(function, s, rollback_copies_held + 1);
    auto ordering = s.qubit_ordering;
    auto location = s.qubit_location;
    auto tensors = s.site_tensors;
    auto bonds = s.lambdas;
    struct Held {
        Held() { ++rollback_copies_held; }
        ~Held() { --rollback_copies_held; }
    } held;
    try {
        return std::forward<F>(f)();
    } catch (...) {
        s.qubit_ordering = std::move(ordering);
        s.qubit_location = std::move(location);
        s.site_tensors = std::move(tensors);
        s.lambdas = std::move(bonds);
        throw;
    }
}

} // namespace Korvex3::mps_detail
