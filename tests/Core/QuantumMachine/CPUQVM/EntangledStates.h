#pragma once
// States of an entangling circuit, evolved on the simulator's teams and on the
// calling thread alone, for the tests of team sizing under limits on threads.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "ThreadLimits.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace Korvex3::testing {

/// H on every qubit, a CNOT chain and, with `phases`, RZ(q, 0.1·(q + 1)) on every qubit.
inline QCircuit entangling_circuit(size_t qubits, bool phases)
{
    QCircuit circuit;
    for (size_t q = 0; q < qubits; ++q)
        circuit << gates::H(q);
    for (size_t q = 0; q + 1 < qubits; ++q)
        circuit << gates::CNOT(q, q + 1);
    if (phases)
        for (size_t q = 0; q < qubits; ++q)
            circuit << gates::RZ(q, 0.1 * static_cast<double>(q + 1));
    return circuit;
}

/// The state `circuit` leaves from |0...0> on `qubits` qubits.
inline std::vector<std::complex<double>> evolved_from_zero(const QCircuit& circuit, size_t qubits)
{
    std::vector<std::complex<double>> zero(size_t{1} << qubits);
    zero[0] = 1.0;
    CPUQVM<double> machine;
    machine.init_state(zero, false);
    return machine.evolve(circuit, zero);
}

/// The same on the calling thread alone: a child process that computes it first still
/// starts its team threads only under the limits it sets afterwards.
inline std::vector<std::complex<double>> reference_of(const QCircuit& circuit, size_t qubits)
{
    return on_one_thread([&] { return evolved_from_zero(circuit, qubits); });
}

} // namespace Korvex3::testing
