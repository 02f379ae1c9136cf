#pragma once
// Fixtures shared by the variational tests: a one-dimensional parameter
// tensor bound to owned values, and plain gate making.

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Variational/ParamExpression.h"
#include "Variational/Parameter.h"

#include <memory>
#include <vector>

namespace Korvex3::testing {

/// Message of a variational gate whose expressions use different tensors.
inline const char* const kGateParamMismatch =
    " VariationalQuantumGate: the mutalbe params has different parameter.\n";

/// A tensor of shape [values.size()] bound to `values`.
struct Tensor {
    std::shared_ptr<Parameter> p = std::make_shared<Parameter>();
    std::vector<double> values;

    explicit Tensor(std::vector<double> v) : values(std::move(v))
    {
        p->set_dims_info({values.size()});
        p->bind_data(values.data());
    }
    VQCParamSystem::ParamExpression x(size_t i) const
    {
        return VQCParamSystem::ParamExpression(VQCParamSystem::ParamPlaceholder{p, i});
    }
};

inline QGate make(GateType kind, std::vector<size_t> targets, std::vector<double> params = {})
{
    return QGateImplementation::getInstance().implement(kind, targets, {}, params);
}

} // namespace Korvex3::testing
