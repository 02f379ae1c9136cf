#pragma once
/// The tensor of mutable parameters of a variational circuit: a shaped,
/// optionally labelled view on caller-owned doubles, with an owned gradient
/// array of the same shape and an expectation accumulator.

#include <cstddef>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// A multi-index that runs past the end of a shape. Carries no message of
/// its own: `what()` is the plain `std::exception` text.
class IndexOutOfBoundsException : public std::exception {
};

/// Shape record: dimension sizes (outermost first), row-major strides and the
/// element total. Shared by the parameter tensor and the batch results, so
/// every lookup by multi-index follows one rule.
struct NdArrayBase {
    std::vector<size_t> dim_size_s;
    std::vector<size_t> stride_s;
    size_t total = 0;

    /// Sets the sizes and strides. An empty list changes nothing. A zero size
    /// is accepted only as the last dimension; a total that would come near
    /// 2^64 is refused. On failure the record keeps its old shape and total.
    void set_dim_size_s(const std::vector<size_t>& sizes);

    /// Row-major flat index. Empty multi-index: 0. Throws
    /// `IndexOutOfBoundsException` once the running sum exceeds `total` (or
    /// would wrap), `std::out_of_range` "vector" for more entries than
    /// dimensions. Fewer entries give the first element of the sub-block.
    size_t flat_idx(const std::vector<size_t>& idx) const;

    /// Multi-index of a flat index, one entry per stride (a zero stride
    /// yields 0 and leaves the remainder unchanged).
    std::vector<size_t> Nd_idx(size_t flat) const;
};

/// A shape with its data: a non-owning pointer for the value view, an owned
/// vector for the gradients.
template <class Data>
struct NdArray : NdArrayBase {
    Data data{};

    void bind(Data d) { data = std::move(d); }
};

/// The parameter tensor. Lives behind one shared pointer held by the circuit,
/// its template, gates and expressions; never copied.
class Parameter {
public:
    Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    // Shape.

    /// Reshapes values and gradients (leading gradients kept, new ones 0.0)
    /// and resizes the dimension labels to `sizes.size()` (new ones ""). An
    /// empty list keeps the shape. Keeps the binding. A shape whose gradients
    /// cannot fit in memory is refused (`std::length_error`) before anything changes.
    void set_dims_info(const std::vector<size_t>& sizes);
    /// As above, then stores one label per dimension and clears the binding.
    /// Refuses mismatched counts and repeated labels before changing anything.
    void set_dims_info(const std::vector<size_t>& sizes, const std::vector<std::string>& dim_label_s);

    /// Number of elements.
    size_t size() const { return m_values.total; }
    const std::vector<size_t>& dims() const { return m_values.dim_size_s; }
    /// Number of dimensions (not of elements).
    size_t dims_total() const { return m_values.dim_size_s.size(); }
    size_t dim_size_of(size_t dim) const;
    size_t dim_size_of(const std::string& dim_label) const;
    std::string label_of_dim(size_t dim) const;

    // Elements. Multi-index lookups refuse any index that names no element
    // (flat index at or past the total) with `IndexOutOfBoundsException`.

    size_t operator()(std::vector<size_t> idx) const { return pos_at(std::move(idx)); }
    size_t pos_at(std::vector<size_t> idx) const;
    size_t operator()(const std::string& label) const { return pos_at(label); }
    size_t pos_at(const std::string& label) const;
    /// Labels the element and returns its flat index; a label already in use
    /// (even by this element) is refused and nothing changes.
    size_t operator()(std::vector<size_t> idx, const std::string& label) { return pos_at(std::move(idx), label); }
    size_t pos_at(std::vector<size_t> idx, const std::string& label);
    /// Maps the element to `label` (replacing its earlier label) and the label
    /// to the element. Looks for no duplicate.
    void set_label_of_element(std::vector<size_t> idx, const std::string& label);
    /// The element's label, or "" when it has none.
    std::string label_of_element_at(size_t flat) const;
    /// Multi-index of a flat index not greater than the total; empty otherwise.
    std::vector<size_t> Nd_idx(size_t flat) const;

    // Values, gradients, expectation.

    /// Binds the caller's values (not copied, never freed) and zeroes every
    /// gradient and the expectation. Counts as bound even when refused.
    void bind_data(const double* data);
    /// 0.0 while unbound; otherwise the caller's value, range-checked against
    /// the current total (`std::out_of_range` "vector").
    double val_at(size_t flat) const;
    const std::vector<double>& gradients() const { return m_grad_values.data; }
    /// Gradient accessors, range-checked (`std::out_of_range` "vector").
    double gradient_at(size_t flat) const;
    void collect_gradient(size_t flat, double g);
    void set_gradient_zero(size_t flat);
    double expectation_val() const { return m_expectation; }
    void collect_expectation_val(double e) { m_expectation += e; }

private:
    void reshape(const std::vector<size_t>& sizes);

    std::unordered_map<size_t, std::string> m_idx_to_label;
    std::unordered_map<std::string, size_t> m_label_to_idx;
    std::vector<std::string> m_dim_label_s;
    std::unordered_map<std::string, size_t> m_dim_label_to_idx;
    NdArray<const double*> m_values;
    NdArray<std::vector<double>> m_grad_values;
    bool m_bound = false;
    double m_expectation = 0.0;
};

} // namespace Korvex3
