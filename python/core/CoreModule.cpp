// rirovovo3.core: the gate, circuit, program, variational-gate and noise-model
// classes that ansatzkit takes and returns, with the gate makers its examples
// use. A thin layer: every class is registered in the shared registry for the
// library's own native type, and every function makes one library call.
#include "CoreModule.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(core, m)
{
    m.doc() = "Gates, circuits, programs, variational gates and noise models of the Korvex3 library.";
    Korvex3::python::register_gates(m);
    Korvex3::python::register_noise(m);
    Korvex3::python::register_circuits(m);
    Korvex3::python::register_variational_gates(m);
}
