/*
 * Registers the DiffMethod enum on the module with one Python value, ADJOINT_DIFF, which
 * export_values also copies to module scope.
 */
#include "Docstrings.h"
#include "ModuleApi.h"

#include "Variational/VariationalQuantumCircuit.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_diff_method(py::module_& m)
{
    py::enum_<DiffMethod>(m, "DiffMethod", docs::diff_method_class)
        .value("ADJOINT_DIFF", DiffMethod::ADJOINT_DIFF, docs::adjoint_diff)
        .export_values();
}

} // namespace Korvex3::python
