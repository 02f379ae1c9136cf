#include "Docstrings.h"
#include "ModuleApi.h"

#include "Variational/Parameter.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_parameter(py::module_& m)
{
    // No constructor: the tensor belongs to its circuit and is never made from Python.
    py::class_<Parameter>(m, "Parameter", docs::parameter_class).def("size", &Parameter::size, docs::parameter_size);
}

} // namespace Korvex3::python
