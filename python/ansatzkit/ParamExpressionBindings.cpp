// ParamExpression: placeholders of a circuit's parameters combined by + and *.
// The arithmetic methods are plain methods, so a wrong operand raises
// TypeError instead of falling back to the reflected operation.
#include "Docstrings.h"
#include "ModuleApi.h"

#include "Variational/ParamExpression.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace Korvex3::python {

using VQCParamSystem::ParamExpression;

// Binds ParamExpression by value: each arithmetic method returns a new expression built by the C++
// operator, and the copy constructor gives Python a second expression object made from an existing
// one.
void register_param_expression(py::module_& m)
{
    // For __add__ and __mul__ the expression overload is registered before the double overload,
    // and pybind11 tries them in that order. __radd__ and __rmul__ take only doubles, so 2.0 + e
    // runs e + 2.0 and 3 * e runs e * 3.0, which relies on both operations being commutative. The
    // static_cast names the void(double) member of calculate_gradient_val so that its address can
    // be taken.
    py::class_<ParamExpression>(m, "ParamExpression")
        .def(py::init<>(), docs::param_expression_init)
        .def(py::init<const ParamExpression&>(), py::arg("param_expression"), docs::param_expression_copy)
        .def(
            "calculate_expression_val", [](ParamExpression& e) { e.calculate_expression_val(); },
            docs::param_expression_calculate_expression_val)
        .def(
            "get_expression_val", [](const ParamExpression& e) { return e.get_expression_val(); },
            docs::param_expression_get_expression_val)
        .def("calculate_gradient_val", static_cast<void (ParamExpression::*)(double)>(
                                           &ParamExpression::calculate_gradient_val),
             docs::param_expression_calculate_gradient_val)
        .def("__str__", [](const ParamExpression& e) { return e.to_string(); })
        .def("__add__", [](const ParamExpression& e, const ParamExpression& other) { return e + other; })
        .def("__add__", [](const ParamExpression& e, double c) { return e + c; })
        .def("__radd__", [](const ParamExpression& e, double c) { return e + c; })
        .def("__mul__", [](const ParamExpression& e, const ParamExpression& other) { return e * other; })
        .def("__mul__", [](const ParamExpression& e, double c) { return e * c; })
        .def("__rmul__", [](const ParamExpression& e, double c) { return e * c; });
}

} // namespace Korvex3::python
