#include "ParamArrays.h"

#include <cstdint>
#include <stdexcept>

namespace Korvex3::python {
namespace {

// Only touched with the interpreter lock held.
OwnedValueTable& value_table()
{
    // Never destroyed: tensors still alive at process exit may point into it.
    static auto* table = new OwnedValueTable();
    return *table;
}

void erase_expired(OwnedValueTable& table)
{
    for (auto it = table.begin(); it != table.end();)
        it = it->first.expired() ? table.erase(it) : std::next(it);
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

OwnedBindingGuard::OwnedBindingGuard(std::shared_ptr<Parameter> parameter) : m_parameter(std::move(parameter))
{
    if (!m_parameter || m_parameter->size() == 0)
        return;
    OwnedValueTable made;
    made.emplace(m_parameter, std::vector<double>());
    m_entry = made.extract(made.begin());
    m_entry.mapped().reserve(m_parameter->size());
}

OwnedBindingGuard::~OwnedBindingGuard()
{
    if (m_entry.empty() || m_parameter->size() == 0)
        return;
    std::vector<double>& values = m_entry.mapped();
    try {
        // Within the room made ahead: the engine calls keep the tensor's shape.
        values.resize(m_parameter->size());
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = m_parameter->val_at(i);
        // Bound to the copy before the entry it may be bound to now goes; the
        // copy's storage stays where it is when its entry moves into the table.
        m_parameter->bind_data(values.data());
    } catch (...) {
        // A tensor that cannot be read (no data ever bound) has nothing to keep.
        return;
    }
    auto& table = value_table();
    erase_expired(table);
    table.erase(m_parameter);
    table.insert(std::move(m_entry));
}

void widen_owned_values(const std::shared_ptr<Parameter>& parameter)
{
    auto& table = value_table();
    auto it = table.find(parameter);
    if (it == table.end() || it->second.size() >= parameter->size())
        return;
    // A resize that throws leaves the copy as it was, and the tensor bound to it.
    std::vector<double>& values = it->second;
    values.resize(parameter->size(), 0.0);
    parameter->bind_data(values.data());
    erase_expired(table);
}

void forget_owned_values(const std::shared_ptr<Parameter>& parameter)
{
    value_table().erase(parameter);
}

} // namespace Korvex3::python
