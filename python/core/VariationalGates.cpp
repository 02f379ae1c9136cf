#include "CoreModule.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_variational_gates(py::module_&)
{
}

} // namespace Korvex3::python
