#pragma once
/// Registration steps of the rirovovo3.core module, one per source file so
/// that each heavy library header is compiled once.

namespace pybind11 {
class module_;
}

namespace Korvex3::python {

/// `QGate`, its read-only accessors and the gate makers H, X, Y, Z, CNOT, RX, RY, RZ, U3.
void register_gates(pybind11::module_& m);
/// `NoiseModel` with one way to register a standard error.
void register_noise(pybind11::module_& m);
/// `QCircuit` and `QProg`.
void register_circuits(pybind11::module_& m);
/// `VariationalQuantumGate` and the builders taking parameter expressions.
void register_variational_gates(pybind11::module_& m);

} // namespace Korvex3::python
