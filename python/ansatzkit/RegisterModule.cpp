#include "Docstrings.h"
#include "ModuleApi.h"

#include <pybind11/pybind11.h>

namespace Korvex3::python {

void register_module_api(pybind11::module_& m)
{
    m.doc() = docs::module_doc;
    // The order matters: a signature names a class by its Python name only
    // when that class is already registered.
    register_parameter(m);
    register_gradient_results(m);
    register_diff_method(m);
    register_gradient_and_expectation_results(m);
    register_ansatzkit(m);
    register_vqc_result(m);
    register_param_expression(m);
}

} // namespace Korvex3::python
