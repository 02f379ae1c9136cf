/*
 * Registers QGate as a read-only class with no constructor, so Python obtains gates only from the
 * makers bound here or from circuits and variational gates. The makers are the fixed-angle forms;
 * later registrations under the same names add further overloads.
 */
#include "CoreModule.h"

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_gates(py::module_& m)
{
    // gate_type is cast to int, and NoiseModel.add_all_qubit_quantum_error takes that same integer
    // back.
    py::class_<QGate>(m, "QGate", "A quantum gate: kind, qubits, parameters and dagger flag.")
        .def("gate_type", [](const QGate& g) { return static_cast<int>(g.gate_type()); },
             "The gate kind as its integer value.")
        .def("name", &QGate::name)
        .def("parameters", &QGate::parameters)
        .def("qubits", &QGate::qubits, "Controls first, then targets.")
        .def("target_qubits", &QGate::target_qubits)
        .def("control_qubits", &QGate::control_qubits)
        .def("is_dagger", &QGate::is_dagger);

    m.def("H", &gates::H, py::arg("qubit"));
    m.def("X", &gates::X, py::arg("qubit"));
    m.def("Y", &gates::Y, py::arg("qubit"));
    m.def("Z", &gates::Z, py::arg("qubit"));
    // Argument order is control, then target.
    m.def("CNOT", &gates::CNOT, py::arg("control"), py::arg("target"));
    // The fixed-angle makers; register_variational_gates adds the forms that
    // take parameter expressions as further overloads of the same names.
    m.def("RX", &gates::RX, py::arg("qubit"), py::arg("angle"));
    m.def("RY", &gates::RY, py::arg("qubit"), py::arg("angle"));
    m.def("RZ", &gates::RZ, py::arg("qubit"), py::arg("angle"));
    // register_gates runs before register_variational_gates, so these double forms are tried
    // first: RX(0, 0.5) builds a QGate, and only a ParamExpression angle falls through to the
    // variational overloads.
    m.def("U3", &gates::U3, py::arg("qubit"), py::arg("theta"), py::arg("phi"), py::arg("lambda"));
}

} // namespace Korvex3::python
