#pragma once
/// Parameter arrays as the AnsatzKit methods take them, and the guard that
/// keeps a circuit's parameter tensor from pointing into a caller's array
/// after a call returns.

#include "Variational/Parameter.h"

#include <pybind11/numpy.h>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace Korvex3::python {

/// Float64 in row-major order: an aligned C-contiguous float64 array arrives as
/// it is, any other layout or element type, and an unaligned buffer (whose
/// doubles cannot be loaded in place), as a converted row-major copy.
using ParamArray = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast |
                                                 pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_>;

/// The array's values for the engine; an unaligned buffer reaching this point
/// (the conversion above copies them) is refused rather than read in place.
const double* aligned_values(const ParamArray& params);

/// The array's shape, outermost dimension first.
std::vector<size_t> array_shape(const ParamArray& params);

/// a × b, or false when the product does not fit in size_t.
bool checked_product(size_t a, size_t b, size_t& out);

/// The owned values of the tensors that Python calls have bound, keyed by
/// ownership so that a new tensor at a freed tensor's address gets its own entry.
using OwnedValueTable = std::map<std::weak_ptr<Parameter>, std::vector<double>, std::owner_less<>>;

/// Rebinds the tensor to an owned copy of the values it is bound to when the
/// guard ends, whether the engine call returned or threw. The tensor binds
/// caller data by pointer, and Python may free the caller's array as soon as
/// the call returns; later expression evaluations then read the copy.
class OwnedBindingGuard {
public:
    /// Makes the room for the copy first (std::bad_alloc here fails the call
    /// before the engine runs), so that the end of the guard allocates nothing:
    /// a copy that could not be made there would leave the tensor pointing into
    /// the caller's array.
    explicit OwnedBindingGuard(std::shared_ptr<Parameter> parameter);
    OwnedBindingGuard(const OwnedBindingGuard&) = delete;
    OwnedBindingGuard& operator=(const OwnedBindingGuard&) = delete;
    ~OwnedBindingGuard();

private:
    std::shared_ptr<Parameter> m_parameter;
    /// The table entry of the copy, with room for every value, made ahead.
    OwnedValueTable::node_type m_entry;
};

/// After a reshape that keeps the binding: widens the tensor's owned copy
/// (new values 0.0) so that no element of the new shape reads past it.
void widen_owned_values(const std::shared_ptr<Parameter>& parameter);

/// After a reshape that clears the binding: drops the tensor's owned copy.
void forget_owned_values(const std::shared_ptr<Parameter>& parameter);

} // namespace Korvex3::python
