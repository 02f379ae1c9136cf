/*
 * Adds VariationalQuantumGate and the module functions that build it from parameter expressions to
 * rirovovo3.core. Each builder is an overload under a gate name, and for RX, RY, RZ and U3 it
 * joins the fixed-angle makers registered earlier. A call with numbers only reaches those makers,
 * while a call carrying a ParamExpression reaches one of these builders. In the multi-angle
 * overloads the angles before the expression are doubles and those after it are VariationalParam,
 * so the position of the first ParamExpression argument selects the overload.
 */
#include "CoreModule.h"

#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumGate.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace Korvex3::python {

using VQCParamSystem::ParamExpression;

void register_variational_gates(py::module_& m)
{
    // The class has no constructor, so Python obtains these gates only from the builders.
    // gate_type is cast to int like QGate's, so both give the same integers, and to_string prints
    // with 8 digits unless precision is given.
    py::class_<VariationalQuantumGate>(m, "VariationalQuantumGate",
                                       "A gate whose angles are parameter expressions or fixed numbers.")
        .def("gate_type", [](const VariationalQuantumGate& g) { return static_cast<int>(g.gate_type()); },
             "The gate kind as its integer value.")
        .def("qubits", &VariationalQuantumGate::qubits, "Controls first, then targets.")
        .def("has_mutable_param", &VariationalQuantumGate::has_mutable_param)
        .def("to_qgate", &VariationalQuantumGate::to_qgate, "The gate with the angles at the current values.")
        .def("to_string", &VariationalQuantumGate::to_string, py::arg("precision") = 8);

    // The parameter expression class is registered by ansatzkit; these
    // arguments find it in the shared registry when the builders are called.
    using E = ParamExpression;
    using V = VariationalParam;
    // These argument objects are reused by every definition that follows, so each name is written
    // once.
    const auto q = py::arg("qubit");
    // overload_cast names the ParamExpression signature, so this form is taken from vgates::RX.
    m.def("RX", py::overload_cast<size_t, E>(&vgates::RX), q, py::arg("angle"));
    m.def("RY", py::overload_cast<size_t, E>(&vgates::RY), q, py::arg("angle"));
    m.def("RZ", py::overload_cast<size_t, E>(&vgates::RZ), q, py::arg("angle"));
    // For U3(0, e, x, y) the expression is theta. For U3(0, 0.1, e, x) the first overload fails on
    // 0.1 and the second takes it. U3(0, 0.1, 0.2, e) reaches the third.
    m.def("U3", py::overload_cast<size_t, E, V, V>(&vgates::U3), q, py::arg("theta"), py::arg("phi"),
          py::arg("lambda"));
    m.def("U3", py::overload_cast<size_t, double, E, V>(&vgates::U3), q, py::arg("theta"), py::arg("phi"),
          py::arg("lambda"));
    m.def("U3", py::overload_cast<size_t, double, double, E>(&vgates::U3), q, py::arg("theta"), py::arg("phi"),
          py::arg("lambda"));
    m.def("P", py::overload_cast<size_t, E>(&vgates::P), q, py::arg("angle"));
    m.def("IDLE", py::overload_cast<size_t, E>(&vgates::IDLE), q, py::arg("angle"));
    m.def("U1", py::overload_cast<size_t, E>(&vgates::U1), q, py::arg("angle"));
    // U2 and RPHI follow the same rule with two angles: the expression is either the first angle,
    // or the second after a double.
    m.def("U2", py::overload_cast<size_t, E, V>(&vgates::U2), q, py::arg("phi"), py::arg("lambda"));
    m.def("U2", py::overload_cast<size_t, double, E>(&vgates::U2), q, py::arg("phi"), py::arg("lambda"));
    m.def("RPHI", py::overload_cast<size_t, E, V>(&vgates::RPHI), q, py::arg("theta"), py::arg("phi"));
    m.def("RPHI", py::overload_cast<size_t, double, E>(&vgates::RPHI), q, py::arg("theta"), py::arg("phi"));
    // Four U4 forms, one for each position of the first expression among alpha to delta.
    m.def("U4", py::overload_cast<size_t, E, V, V, V>(&vgates::U4), q, py::arg("alpha"), py::arg("beta"),
          py::arg("gamma"), py::arg("delta"));
    m.def("U4", py::overload_cast<size_t, double, E, V, V>(&vgates::U4), q, py::arg("alpha"), py::arg("beta"),
          py::arg("gamma"), py::arg("delta"));
    m.def("U4", py::overload_cast<size_t, double, double, E, V>(&vgates::U4), q, py::arg("alpha"),
          py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    m.def("U4", py::overload_cast<size_t, double, double, double, E>(&vgates::U4), q, py::arg("alpha"),
          py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    // The two-qubit CU follows the U4 pattern, with qubit0 and qubit1 in front.
    const auto qa = py::arg("qubit0"), qb = py::arg("qubit1");
    m.def("CU", py::overload_cast<size_t, size_t, E, V, V, V>(&vgates::CU), qa, qb, py::arg("alpha"),
          py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    m.def("CU", py::overload_cast<size_t, size_t, double, E, V, V>(&vgates::CU), qa, qb, py::arg("alpha"),
          py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    m.def("CU", py::overload_cast<size_t, size_t, double, double, E, V>(&vgates::CU), qa, qb, py::arg("alpha"),
          py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    m.def("CU", py::overload_cast<size_t, size_t, double, double, double, E>(&vgates::CU), qa, qb,
          py::arg("alpha"), py::arg("beta"), py::arg("gamma"), py::arg("delta"));
    // These builders are bound by address without overload_cast, so each name has one declaration,
    // and its angle type is what that declaration takes.
    m.def("CP", &vgates::CP, qa, qb, py::arg("angle"));
    m.def("CR", &vgates::CR, qa, qb, py::arg("angle"));
    m.def("RXX", &vgates::RXX, qa, qb, py::arg("angle"));
    m.def("RYY", &vgates::RYY, qa, qb, py::arg("angle"));
    m.def("RZZ", &vgates::RZZ, qa, qb, py::arg("angle"));
    m.def("RZX", &vgates::RZX, qa, qb, py::arg("angle"));
    // The controlled rotations name their qubits control and target, unlike qubit0 and qubit1
    // above, so keyword calls must use these names.
    const auto c = py::arg("control"), t = py::arg("target");
    m.def("CRX", &vgates::CRX, c, t, py::arg("angle"));
    m.def("CRY", &vgates::CRY, c, t, py::arg("angle"));
    m.def("CRZ", &vgates::CRZ, c, t, py::arg("angle"));
}

} // namespace Korvex3::python
