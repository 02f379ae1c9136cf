#include "CoreModule.h"

#include "Core/Noise/NoiseModel.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_noise(py::module_& m)
{
    py::class_<NoiseModel>(m, "NoiseModel", "Gate and read-out errors applied during noisy simulation.")
        .def(py::init<>())
        .def("is_enabled", &NoiseModel::is_enabled)
        .def("add_all_qubit_read_out_error", &NoiseModel::add_all_qubit_read_out_error, py::arg("probs"),
             "Read-out table for every qubit: row r gives P(read 0), P(read 1) for outcome r.");
}

} // namespace Korvex3::python
