#include "CoreModule.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_circuits(py::module_&)
{
}

} // namespace Korvex3::python
