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

/// A step on this thread that keeps a copy of a chain to roll back to; the steps form a
/// list, innermost first. Kept here rather than in the store, whose size a copy of its
/// chain counts.
struct RollbackFrame {
    const QStateMPS* state;
    const RollbackFrame* outer;
};
inline thread_local const RollbackFrame* innermost_rollback = nullptr;

/// Whether a step on this thread already keeps a copy of `s` to roll back to.
inline bool inside_rollback(const QStateMPS& s)
{
    for (const RollbackFrame* frame = innermost_rollback; frame != nullptr; frame = frame->outer)
        if (frame->state == &s)
            return true;
    return false;
}

/// Runs `f`; when it throws, the chain (ordering, locations, tensors, bonds)
/// is put back as it was and the exception goes on. The copy kept to roll back to
/// is checked against memory first, beside the chain, for `function`. Inside a step
/// that already keeps a copy of the same chain, `f` just runs: the outer step puts
/// the whole chain back.
template <class F>
decltype(auto) with_rollback(QStateMPS& s, const char* function, F&& f)
{
    if (inside_rollback(s))
        return std::forward<F>(f)();
    mps_checks::require_rollback_memory(function, s);
    auto ordering = s.qubit_ordering;
    auto location = s.qubit_location;
    auto tensors = s.site_tensors;
    auto bonds = s.lambdas;
    struct Entered {
        explicit Entered(const QStateMPS& state) : frame{&state, innermost_rollback} { innermost_rollback = &frame; }
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;
        ~Entered() { innermost_rollback = frame.outer; }
        RollbackFrame frame;
    } entered(s);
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
