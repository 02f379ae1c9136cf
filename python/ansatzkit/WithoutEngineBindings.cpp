// Registration steps of the classes that wrap the variational circuit engine,
// empty while the library is built without it.
#include "ModuleApi.h"

#include <pybind11/pybind11.h>

namespace Korvex3::python {

void register_diff_method(pybind11::module_&) {}
void register_ansatzkit(pybind11::module_&) {}
void register_vqc_result(pybind11::module_&) {}

} // namespace Korvex3::python
