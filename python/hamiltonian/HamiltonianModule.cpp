// rirovovo3.hamiltonian: the observables that ansatzkit evaluates, registered
// in the shared registry for the library's own native types.
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"

#include <pybind11/complex.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace py = pybind11;

using Korvex3::Hamiltonian;
using Korvex3::PauliOperator;
using PauliDict = std::unordered_map<std::string, std::complex<double>>;

namespace {

/// The operator built from a dict whose coefficients are all finite: a NaN or
/// an infinity would poison every later result (ValueError otherwise).
template <class Operator>
Operator from_finite_dict(const PauliDict& terms, const char* name)
{
    // Checks the real and imaginary parts of each coefficient before any operator is built. For
    // example, {"Z0": complex(1, inf)} raises, naming Z0 in the message.
    for (const auto& [label, coef] : terms)
        if (!std::isfinite(coef.real()) || !std::isfinite(coef.imag()))
            throw std::invalid_argument(std::string(name) + ": the coefficient of '" + label + "' is not finite");
    // The labels are handed to the Operator constructor as they are.
    return Operator(terms);
}

} // namespace

// Both classes are built from the same kind of dict and checked by the same helper.
PYBIND11_MODULE(hamiltonian, m)
{
    m.doc() = "Pauli operators and Hamiltonians of the Korvex3 library.";

    // pybind11/complex.h converts dict values that are Python complex numbers, floats or ints to
    // std::complex<double>. __str__ equals to_string_without_I() with reverse left false.
    py::class_<PauliOperator>(m, "PauliOperator", "A sum of Pauli strings with complex coefficients.")
        .def(py::init([](const PauliDict& terms) { return from_finite_dict<PauliOperator>(terms, "PauliOperator"); }),
             py::arg("pauli_with_coef_s"),
             "From a dict of sparse labels such as \"X0 Z1\" to coefficients.")
        .def("to_string_with_I", &PauliOperator::to_string_with_I, py::arg("reverse") = false)
        .def("to_string_without_I", &PauliOperator::to_string_without_I, py::arg("reverse") = false)
        .def("__str__", [](const PauliOperator& op) { return op.to_string_without_I(false); });

    // The same constructor and text methods as PauliOperator, under a separate class.
    py::class_<Hamiltonian>(m, "Hamiltonian", "An observable: one Pauli operator.")
        .def(py::init([](const PauliDict& terms) { return from_finite_dict<Hamiltonian>(terms, "Hamiltonian"); }),
             py::arg("pauli_with_coef_s"),
             "From a dict of sparse labels such as \"X0 Z1\" to coefficients.")
        .def("to_string_with_I", &Hamiltonian::to_string_with_I, py::arg("reverse") = false)
        .def("to_string_without_I", &Hamiltonian::to_string_without_I, py::arg("reverse") = false)
        .def("__str__", [](const Hamiltonian& h) { return h.to_string_without_I(false); });
}
