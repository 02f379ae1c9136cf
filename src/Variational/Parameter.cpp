/*
 * Keeps an N-dimensional tensor of values read through a bound array pointer, beside an owned
 * gradient table of the same shape. NdArrayBase turns a list of sizes into row-major strides and a
 * total, and maps between N-dimensional and flat indices. Parameter adds labels for dimensions and
 * for single elements, each kept in maps both ways. The shape must be set before bind_data, and
 * binding zeroes the gradients and the expectation that collect_gradient and the caller then fill.
 */
#include "Variational/Parameter.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace Korvex3 {

// Row-major: sizes {2,3,4} give strides {12,4,1} and total 24. A single size of zero is kept with
// total zero, but once the running product is zero any further size is refused, as is a product
// that would reach the largest size_t.
void NdArrayBase::set_dim_size_s(const std::vector<size_t>& sizes)
{
    if (sizes.empty())
        return;
    // Build the total aside so a refused shape leaves the record whole.
    size_t new_total = sizes[0];
    for (size_t k = 1; k < sizes.size(); ++k) {
        const size_t d = sizes[k];
        if (new_total == 0 || std::numeric_limits<size_t>::max() / new_total <= d)
            throw std::runtime_error("NdArrayBase : failed to set dim_size_s\n");
        new_total *= d;
    }
    std::vector<size_t> strides(sizes.size());
    size_t stride = 1;
    // Walks from the last dimension so each stride is the product of the sizes after it.
    for (size_t k = sizes.size(); k-- > 0;) {
        strides[k] = stride;
        stride *= sizes[k];
    }
    dim_size_s = sizes;
    stride_s = std::move(strides);
    total = new_total;
}

// Sums idx[k]·stride[k], so with strides {12,4,1} the index {1,2,3} gives 12+8+3 = 23. Missing
// trailing dimensions count as zero, and a sum equal to total is let through, so pos_at checks for
// that itself.
size_t NdArrayBase::flat_idx(const std::vector<size_t>& idx) const
{
    size_t sum = 0;
    for (size_t k = 0; k < idx.size(); ++k) {
        const size_t stride = checked_at(stride_s, k);
        // A product or sum that wraps is past any total.
        size_t term = 0;
        if (__builtin_mul_overflow(idx[k], stride, &term) || __builtin_add_overflow(sum, term, &sum))
            throw IndexOutOfBoundsException();
        if (sum > total)
            throw IndexOutOfBoundsException();
    }
    return sum;
}

std::vector<size_t> NdArrayBase::Nd_idx(size_t flat) const
{
    std::vector<size_t> idx;
    idx.reserve(stride_s.size());
    // Divides by each stride and keeps the remainder, so 23 with strides {12,4,1} gives {1,2,3}. A
    // zero stride, left by a zero size after it, yields index 0 without dividing.
    for (size_t s : stride_s) {
        if (s == 0) {
            idx.push_back(0);
            continue;
        }
        idx.push_back(flat / s);
        flat %= s;
    }
    return idx;
}

void Parameter::reshape(const std::vector<size_t>& sizes)
{
    // An empty list keeps the shape.
    if (sizes.empty())
        return;
    // The shape is read aside and its gradients checked against memory first, so
    // a refused shape leaves the tensor as it was. A table that must grow is copied
    // while the old one is still held.
    NdArrayBase shape;
    shape.set_dim_size_s(sizes);
    const std::vector<double>& held = m_grad_values.data;
    // Growing past the capacity reallocates, so the old gradients are counted beside the new ones;
    // otherwise only the new table is counted.
    const size_t copied = shape.total > held.capacity() ? held.size() : 0;
    require_tables_memory("Parameter::set_dims_info", fmt::format("a tensor of {} elements", shape.total),
                          {{shape.total, 1, sizeof(double)}, {copied, 1, sizeof(double)}},
                          copied == 0 ? fmt::format("{} gradients of {} bytes", shape.total, sizeof(double))
                                      : fmt::format("{} gradients of {} bytes beside the {} they replace", shape.total,
                                                    sizeof(double), copied));
    static_cast<NdArrayBase&>(m_values) = std::move(shape);
    // The gradient table takes the same sizes, strides and total; resize keeps the leading old
    // gradients and fills added ones with zero.
    static_cast<NdArrayBase&>(m_grad_values) = static_cast<const NdArrayBase&>(m_values);
    m_grad_values.data.resize(m_values.total, 0.0);
}

void Parameter::set_dims_info(const std::vector<size_t>& sizes)
{
    reshape(sizes);
    // Labels of leading dimensions stay, and added dimensions get empty labels.
    m_dim_label_s.resize(sizes.size());
}

void Parameter::set_dims_info(const std::vector<size_t>& sizes, const std::vector<std::string>& dim_label_s)
{
    // Both checks run before reshape, so a refused call leaves shape and labels unchanged.
    if (sizes.size() != dim_label_s.size())
        throw std::runtime_error(
            "Parameter: Error, set_dims_info, dim_size_s.size() should be same with dim_label_s.size()");
    std::unordered_set<std::string> seen;
    for (const auto& label : dim_label_s)
        if (!seen.insert(label).second)
            throw std::runtime_error("Parameter: Error, set_dims_info, can't use same labels");

    reshape(sizes);
    m_dim_label_s.resize(sizes.size());
    for (size_t i = 0; i < dim_label_s.size(); ++i) {
        m_dim_label_s[i] = dim_label_s[i];
        m_dim_label_to_idx[dim_label_s[i]] = i;
    }
    // Values must be bound again with bind_data; until then val_at returns 0.0.
    m_bound = false;
}

size_t Parameter::dim_size_of(size_t dim) const
{
    if (dim >= m_values.dim_size_s.size())
        throw std::runtime_error("Parameter: Error dim out range");
    return m_values.dim_size_s[dim];
}

size_t Parameter::dim_size_of(const std::string& dim_label) const
{
    auto it = m_dim_label_to_idx.find(dim_label);
    if (it == m_dim_label_to_idx.end())
        throw std::runtime_error("Parameter: no dim_label(" + dim_label + ")");
    return checked_at(m_values.dim_size_s, it->second);
}

std::string Parameter::label_of_dim(size_t dim) const
{
    if (dim >= m_dim_label_s.size())
        throw std::runtime_error("Parameter: Error dim out range");
    return m_dim_label_s[dim];
}

size_t Parameter::pos_at(std::vector<size_t> idx) const
{
    const size_t flat = m_values.flat_idx(idx);
    // A flat index equal to the total names no element.
    if (flat >= m_values.total)
        throw IndexOutOfBoundsException();
    return flat;
}

size_t Parameter::pos_at(const std::string& label) const
{
    auto it = m_label_to_idx.find(label);
    if (it == m_label_to_idx.end())
        throw std::runtime_error("Parameter: Error, pos_at, no element with label(" + label + ")");
    return it->second;
}

size_t Parameter::pos_at(std::vector<size_t> idx, const std::string& label)
{
    // A label may name only one element here, while set_label_of_element repoints a label already
    // in use.
    if (m_label_to_idx.count(label) != 0)
        throw std::runtime_error("Can't set same label to different data element of the parameter");
    const size_t flat = pos_at(std::move(idx));
    m_idx_to_label[flat] = label;
    m_label_to_idx[label] = flat;
    return flat;
}

void Parameter::set_label_of_element(std::vector<size_t> idx, const std::string& label)
{
    const size_t flat = pos_at(std::move(idx));
    m_idx_to_label[flat] = label;
    m_label_to_idx[label] = flat;
}

std::string Parameter::label_of_element_at(size_t flat) const
{
    auto it = m_idx_to_label.find(flat);
    // An element without a label gives an empty string.
    return it == m_idx_to_label.end() ? std::string() : it->second;
}

std::vector<size_t> Parameter::Nd_idx(size_t flat) const
{
    // Only an index past the total gives an empty vector, and the total itself is still
    // decomposed.
    if (flat > m_values.total)
        return {};
    return m_values.Nd_idx(flat);
}

void Parameter::bind_data(const double* data)
{
    m_bound = true;
    if (m_values.dim_size_s.empty())
        throw std::runtime_error("NdArray: Before bind data,should set dims first");
    if (data == nullptr)
        throw std::runtime_error("NdArray: No data to bind");
    m_values.bind(data);
    // Each bind starts a new round by clearing the summed gradients and the expectation.
    std::fill(m_grad_values.data.begin(), m_grad_values.data.end(), 0.0);
    m_expectation = 0.0;
}

double Parameter::val_at(size_t flat) const
{
    // An unbound parameter reads as zero instead of throwing.
    if (!m_bound)
        return 0.0;
    if (m_values.data == nullptr)
        throw std::runtime_error("NdArray: No data is bound");
    // The caller's array holds `total` values for the current shape; an index
    // left over from a larger shape must not read past it.
    if (flat >= m_values.total)
        throw_std_out_of_range(StdLibText::Vector);
    return m_values.data[flat];
}

double Parameter::gradient_at(size_t flat) const
{
    return checked_at(m_grad_values.data, flat);
}

void Parameter::collect_gradient(size_t flat, double g)
{
    // Adds rather than sets, so several contributions to one element sum.
    checked_at(m_grad_values.data, flat) += g;
}

void Parameter::set_gradient_zero(size_t flat)
{
    checked_at(m_grad_values.data, flat) = 0.0;
}

} // namespace Korvex3
