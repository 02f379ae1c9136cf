/*
 * Exposes noise for simulation. QuantumError has no constructor and is obtained from
 * depolarizing_error. A NoiseModel collects such errors per gate kind.
 */
#include "CoreModule.h"

#include "Core/Noise/NoiseModel.h"
#include "Core/Noise/QuantumError.h"
#include "Core/Noise/StandardErrors.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_noise(py::module_& m)
{
    py::class_<QuantumError>(m, "QuantumError", "A quantum error channel, made by the standard error factories.");
    m.def("depolarizing_error", &depolarizing_error, py::arg("p"),
          "X, Y and Z each with probability p/4 after the gate.");

    py::class_<NoiseModel>(m, "NoiseModel", "Gate and read-out errors applied during noisy simulation.")
        .def(py::init<>())
        .def("is_enabled", &NoiseModel::is_enabled)
        .def(
            "add_all_qubit_quantum_error",
            [](NoiseModel& model, const QuantumError& error, int gate_type) {
                // The integer is cast straight back to GateType, so it must be a value that
                // QGate.gate_type() or VariationalQuantumGate.gate_type() gives.
                model.add_all_qubit_quantum_error(error, static_cast<GateType>(gate_type));
            },
            py::arg("error"), py::arg("gate_type"),
            "Registers `error` after every gate of the kind `gate_type` (its integer value, as "
            "QGate.gate_type() gives it) on every qubit or pair.");
}

} // namespace Korvex3::python
