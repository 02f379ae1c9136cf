#pragma once
/// Result records of the gradient operations: the gradients of one
/// expectation value with respect to every tensor element (optionally with
/// the value itself), and the per-group batch of either.

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Variational/Parameter.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvex3 {
namespace AnsatzKitResult {

/// Gradients in flat tensor order, addressed through their own shape.
struct ResGradients {
    static constexpr std::string_view type_name = "ResGradients";

    std::vector<double> m_gradient_vals;
    NdArrayBase m_dims_info;

    ResGradients() = default;
    ResGradients(std::vector<double> gradients, const std::vector<size_t>& dims)
        : m_gradient_vals(std::move(gradients))
    {
        m_dims_info.set_dim_size_s(dims);
    }

    const std::vector<double>& gradients() const { return m_gradient_vals; }
    size_t size() const { return m_gradient_vals.size(); }
    /// Range-checked: `std::out_of_range` "vector" past the gradients.
    double at(size_t idx) const { return checked_at(m_gradient_vals, idx); }
    /// Flat index by the shape's rule, then the range-checked read.
    double at(const std::vector<size_t>& idx_s) const { return at(m_dims_info.flat_idx(idx_s)); }
};

/// Gradients plus the expectation value at the same parameter values.
struct ResGradientsAndExpectation {
    static constexpr std::string_view type_name = "ResGradientsAndExpectation";

    std::vector<double> m_gradient_vals;
    NdArrayBase m_dims_info;
    double m_expectation_val = 0.0;

    ResGradientsAndExpectation() = default;
    ResGradientsAndExpectation(std::vector<double> gradients, const std::vector<size_t>& dims, double expectation)
        : m_gradient_vals(std::move(gradients)), m_expectation_val(expectation)
    {
        m_dims_info.set_dim_size_s(dims);
    }

    const std::vector<double>& gradients() const { return m_gradient_vals; }
    size_t size() const { return m_gradient_vals.size(); }
    double at(size_t idx) const { return checked_at(m_gradient_vals, idx); }
    double at(const std::vector<size_t>& idx_s) const { return at(m_dims_info.flat_idx(idx_s)); }
    double expectation_val() const { return m_expectation_val; }
    /// (expectation, gradients).
    std::pair<double, std::vector<double>> data() const { return {m_expectation_val, m_gradient_vals}; }
};

/// One record per parameter group, in group order.
template <class T>
struct ResN {
    std::vector<T> m_results;

    size_t size() const { return m_results.size(); }

    const T& at(size_t idx) const
    {
        if (idx >= m_results.size())
            throw std::runtime_error("ResN<" + std::string(T::type_name) + ">::at : idx out of range\n");
        return m_results[idx];
    }

    /// Every group's data: gradient vectors, or (expectation, gradients) pairs.
    auto data() const
    {
        if constexpr (requires(const T& r) { r.data(); }) {
            std::vector<decltype(std::declval<const T&>().data())> out;
            out.reserve(size());
            for (size_t i = 0; i < size(); ++i)
                out.push_back(at(i).data());
            return out;
        } else {
            std::vector<std::vector<double>> out;
            out.reserve(size());
            for (size_t i = 0; i < size(); ++i)
                out.push_back(at(i).gradients());
            return out;
        }
    }
};

} // namespace AnsatzKitResult
} // namespace Korvex3
