// rirovovo3.hamiltonian: the observables that ansatzkit evaluates, registered
// in the shared registry for the library's own native types.
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <complex>
#include <string>
#include <unordered_map>

namespace py = pybind11;

using Korvex3::Hamiltonian;
using Korvex3::PauliOperator;
using PauliDict = std::unordered_map<std::string, std::complex<double>>;

PYBIND11_MODULE(hamiltonian, m)
{
    m.doc() = "Pauli operators and Hamiltonians of the Korvex3 library.";

    py::class_<PauliOperator>(m, "PauliOperator", "A sum of Pauli strings with complex coefficients.")
        .def(py::init<const PauliDict&>(), py::arg("pauli_with_coef_s"),
             "From a dict of sparse labels such as \"X0 Z1\" to coefficients.")
        .def("to_string_with_I", &PauliOperator::to_string_with_I, py::arg("reverse") = false)
        .def("to_string_without_I", &PauliOperator::to_string_without_I, py::arg("reverse") = false)
        .def("__str__", [](const PauliOperator& op) { return op.to_string_without_I(false); });

    py::class_<Hamiltonian>(m, "Hamiltonian", "An observable: one Pauli operator.")
        .def(py::init<const PauliDict&>(), py::arg("pauli_with_coef_s"),
             "From a dict of sparse labels such as \"X0 Z1\" to coefficients.")
        .def("to_string_with_I", &Hamiltonian::to_string_with_I, py::arg("reverse") = false)
        .def("to_string_without_I", &Hamiltonian::to_string_without_I, py::arg("reverse") = false)
        .def("__str__", [](const Hamiltonian& h) { return h.to_string_without_I(false); });
}
