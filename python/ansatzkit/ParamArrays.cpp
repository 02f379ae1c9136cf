#include "ParamArrays.h"

#include <cstdint>
#include <map>
#include <stdexcept>

namespace Korvex3::python {
namespace {

// The owned values of every tensor that a Python call has bound, keyed by
// ownership so that a new tensor at a freed tensor's address gets its own
// entry. Only touched with the interpreter lock held.
using ValueTable = std::map<std::weak_ptr<Parameter>, std::vector<double>, std::owner_less<>>;

ValueTable& value_table()
{
    // Never destroyed: tensors still alive at process exit may point into it.
    static auto* table = new ValueTable();
    return *table;
}

void store_and_bind(const std::shared_ptr<Parameter>& parameter, std::vector<double> values)
{
    auto& table = value_table();
    for (auto it = table.begin(); it != table.end();)
        it = it->first.expired() ? table.erase(it) : std::next(it);
    // Bind first, then hand the buffer to the table: moving a vector keeps its storage.
    parameter->bind_data(values.data());
    table[parameter] = std::move(values);
}

} // namespace

const double* aligned_values(const ParamArray& params)
{
    const double* data = params.data();
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0)
        throw std::logic_error("parameter array is not aligned for float64");
    return data;
}

std::vector<size_t> array_shape(const ParamArray& params)
{
    std::vector<size_t> shape(static_cast<size_t>(params.ndim()));
    for (size_t i = 0; i < shape.size(); ++i)
        shape[i] = static_cast<size_t>(params.shape(static_cast<pybind11::ssize_t>(i)));
    return shape;
}

bool checked_product(size_t a, size_t b, size_t& out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

OwnedBindingGuard::~OwnedBindingGuard()
{
    if (!m_parameter || m_parameter->size() == 0)
        return;
    try {
        std::vector<double> values(m_parameter->size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_parameter->val_at(i);
        store_and_bind(m_parameter, std::move(values));
    } catch (...) {
        // A tensor that cannot be read (no data ever bound) has nothing to keep.
    }
}

void widen_owned_values(const std::shared_ptr<Parameter>& parameter)
{
    auto& table = value_table();
    auto it = table.find(parameter);
    if (it == table.end() || it->second.size() >= parameter->size())
        return;
    std::vector<double> values = it->second;
    values.resize(parameter->size(), 0.0);
    store_and_bind(parameter, std::move(values));
}

void forget_owned_values(const std::shared_ptr<Parameter>& parameter)
{
    value_table().erase(parameter);
}

} // namespace Korvex3::python
