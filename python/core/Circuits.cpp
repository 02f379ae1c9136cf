/*
 * Exposes QCircuit and QProg to Python. Circuits are built by appending gates or whole circuits
 * with <<, then expanded into gates or asked for their qubits. QProg can only be constructed and
 * have its name read.
 */
#include "CoreModule.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QProg.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Korvex3::python {

void register_circuits(py::module_& m)
{
    // `<<` appends in place and hands back the same Python object.
    const auto self_view = py::return_value_policy::reference_internal;
    // A QGate argument is tried before a QCircuit argument, and gate_operations(True) passes
    // only_two_qubit to the library.
    py::class_<QCircuit>(m, "QCircuit", "A quantum circuit: an ordered list of gates and nested circuits.")
        .def(py::init<>())
        .def(
            "__lshift__", [](QCircuit& c, const QGate& gate) -> QCircuit& { return c << gate; }, py::arg("qgate"),
            self_view)
        .def(
            "__lshift__", [](QCircuit& c, const QCircuit& circuit) -> QCircuit& { return c << circuit; },
            py::arg("qcircuit"), self_view)
        .def("gate_operations", &QCircuit::gate_operations, py::arg("only_two_qubit") = false,
             "The circuit expanded into gates, in application order.")
        .def("qubits", &QCircuit::qubits);

    // name returns a copy of the public name member.
    py::class_<QProg>(m, "QProg", "A quantum program.")
        .def(py::init<>())
        .def(
            "name", [](const QProg& p) { return p.name; }, "The program's generated name.");
}

} // namespace Korvex3::python
