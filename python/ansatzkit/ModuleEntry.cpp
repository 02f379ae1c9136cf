// The extension module's entry: the binding library's standard module entry,
// which checks the interpreter version, joins the shared type registry,
// creates the module and turns a failing module body into an ImportError.
#include "ModuleApi.h"

#include <pybind11/pybind11.h>

PYBIND11_MODULE(ansatzkit, m)
{
    Korvex3::python::register_module_api(m);
}
