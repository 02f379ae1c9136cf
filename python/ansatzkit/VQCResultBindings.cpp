// VQCResult: the batch of concrete circuits made by AnsatzKit.__call__, and
// their expectation values.
#include "Docstrings.h"
#include "ModuleApi.h"

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace Korvex3::python {
namespace {

using Result = AnsatzKitResultOld;
using Idx = std::vector<size_t>;

// The short forms evaluate without noise: one shot and a model with nothing registered.
constexpr size_t noiseless_shots = 1;

} // namespace

// Registers VQCResult, whose circuits are reached by a multi-index and whose expectation values
// come either for every circuit or for one index, each with or without explicit shots and noise
// model.
void register_vqc_result(py::module_& m)
{
    // stl.h turns the vector into a new Python list. Under reference_internal, its QCircuit
    // elements refer to the stored circuits and keep the VQCResult alive. Appending to one of
    // those circuits therefore changes the stored circuit, while changing the list itself does
    // not. at and qcircuit_at are the same binding under two names. Both, like qprog_at, return a
    // new object built from r.at(idxs).
    py::class_<Result>(m, "VQCResult")
        .def(py::init<>(), docs::vqcresult_init)
        .def(
            "circuits", [](Result& r) -> std::vector<QCircuit>& { return r.circuits(); },
            py::return_value_policy::reference_internal, docs::vqcresult_circuits)
        .def(
            "at", [](Result& r, const Idx& idxs) { return QCircuit(r.at(idxs)); }, py::arg("idxs"),
            docs::vqcresult_at)
        .def(
            "qcircuit_at", [](Result& r, const Idx& idxs) { return QCircuit(r.at(idxs)); }, py::arg("idxs"),
            docs::vqcresult_at)
        .def(
            "qprog_at", [](Result& r, const Idx& idxs) { return QProg(r.at(idxs)); }, py::arg("idxs"),
            docs::vqcresult_qprog_at)
        .def(
            "expval_at", [](const Result& r, const Idx& idxs) { return r.expval_at(idxs); }, py::arg("idxs"),
            docs::vqcresult_expval_at)
        .def(
            "expval_hamiltonian",
            [](Result& r, const Hamiltonian& h, size_t shots, const NoiseModel& model, size_t used_threads,
               std::string backend) {
                // The engine's result is converted to std::vector<double>, so stl.h hands Python a
                // list of floats.
                return std::vector<double>(r.expval_hamiltonian(h, shots, model, used_threads, std::move(backend)));
            },
            py::arg("hamiltonian"), py::arg("shots"), py::arg("model"), py::arg("used_threads") = 4,
            py::arg("backend") = "CPU", docs::vqcresult_expval_hamiltonian)
        .def(
            "expval_hamiltonian",
            [](Result& r, const Hamiltonian& h, size_t used_threads, std::string backend) {
                // Both overloads share one name, and the full one is tried first. Because shots
                // and model are required there, expval_hamiltonian(h, 100, model) takes the full
                // form with shots=100. By contrast, expval_hamiltonian(h, 100) fails it and lands
                // here with used_threads=100.
                return std::vector<double>(
                    r.expval_hamiltonian(h, noiseless_shots, NoiseModel(), used_threads, std::move(backend)));
            },
            py::arg("hamiltonian"), py::arg("used_threads") = 4, py::arg("backend") = "CPU",
            docs::vqcresult_expval_hamiltonian_short)
        .def(
            "expval_pauli_operator",
            [](Result& r, const PauliOperator& op, size_t shots, const NoiseModel& model, size_t used_threads,
               std::string backend) {
                // Same matching as for the Hamiltonian: a second positional int is shots only when
                // a model follows it.
                return std::vector<double>(
                    r.expval_pauli_operator(op, shots, model, used_threads, std::move(backend)));
            },
            py::arg("pauli_operator"), py::arg("shots"), py::arg("model"), py::arg("used_threads") = 4,
            py::arg("backend") = "CPU", docs::vqcresult_expval_pauli)
        .def(
            "expval_pauli_operator",
            [](Result& r, const PauliOperator& op, size_t used_threads, std::string backend) {
                // Short Pauli form: expval_pauli_operator(op) and expval_pauli_operator(op, 2) end
                // here, the latter running with two threads.
                return std::vector<double>(
                    r.expval_pauli_operator(op, noiseless_shots, NoiseModel(), used_threads, std::move(backend)));
            },
            py::arg("pauli_operator"), py::arg("used_threads") = 4, py::arg("backend") = "CPU",
            docs::vqcresult_expval_pauli_short)
        .def(
            "expval_hamiltonian",
            [](Result& r, const Hamiltonian& h, const Idx& idx_s, size_t shots, const NoiseModel& model,
               size_t used_threads, std::string backend) {
                // A list as the second argument fails both earlier overloads, whose second
                // parameter is an integer, so expval_hamiltonian(h, [0, 1], 100, model) reaches
                // this one. The result is returned as the engine gives it, without the vector
                // conversion.
                return r.expval_hamiltonian(h, idx_s, shots, model, used_threads, std::move(backend));
            },
            py::arg("hamiltonian"), py::arg("idx_s"), py::arg("shots"), py::arg("model"), py::arg("used_threads") = 4,
            py::arg("backend") = "CPU", docs::vqcresult_expval_hamiltonian_at)
        .def(
            "expval_hamiltonian",
            [](Result& r, const Hamiltonian& h, const Idx& idx_s, size_t used_threads, std::string backend) {
                // Per-index short form: expval_hamiltonian(h, [0, 1]) reaches it, with one shot
                // and an empty model.
                return r.expval_hamiltonian(h, idx_s, noiseless_shots, NoiseModel(), used_threads,
                                            std::move(backend));
            },
            py::arg("hamiltonian"), py::arg("idx_s"), py::arg("used_threads") = 4, py::arg("backend") = "CPU",
            docs::vqcresult_expval_hamiltonian_at_short)
        .def(
            "expval_pauli_operator",
            [](Result& r, const PauliOperator& op, const Idx& idx_s, size_t shots, const NoiseModel& model,
               size_t used_threads, std::string backend) {
                // Per-index Pauli form, reached once a list follows the operator, with shots and
                // model given.
                return r.expval_pauli_operator(op, idx_s, shots, model, used_threads, std::move(backend));
            },
            py::arg("pauli_operator"), py::arg("idx_s"), py::arg("shots"), py::arg("model"),
            py::arg("used_threads") = 4, py::arg("backend") = "CPU", docs::vqcresult_expval_pauli_at)
        .def(
            "expval_pauli_operator",
            [](Result& r, const PauliOperator& op, const Idx& idx_s, size_t used_threads, std::string backend) {
                // Per-index Pauli short form, without shots and model.
                return r.expval_pauli_operator(op, idx_s, noiseless_shots, NoiseModel(), used_threads,
                                               std::move(backend));
            },
            py::arg("pauli_operator"), py::arg("idx_s"), py::arg("used_threads") = 4, py::arg("backend") = "CPU",
            docs::vqcresult_expval_pauli_at_short);
}

} // namespace Korvex3::python
