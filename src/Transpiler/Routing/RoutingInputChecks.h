#pragma once
// Checks of the routing inputs and the failures the routing units share.

#include "Transpiler/DAG.h"
#include "Transpiler/DAGQCircuit.h"

#include <cstddef>

namespace Korvex3 {

/// `qubit` as an int; beyond the int range `std::runtime_error`.
int narrow_routing_qubit(size_t qubit);

/// Every key non-negative and every value a distinct chip qubit of `topology`,
/// else `std::runtime_error` naming the first offending entry (in key order).
void check_routing_mapping(const QubitMapping& mapping, const DAG& topology);

/// The circuit-size failure: more circuit qubits than the chip can hold.
[[noreturn]] void throw_circuit_size_error(size_t circuit_qubits, size_t topology_path);

/// A two-qubit gate that names one qubit twice.
[[noreturn]] void throw_repeated_qubit_error(size_t gate_index, size_t qubit);

/// A front pair that no SWAP can bring together.
[[noreturn]] void throw_disconnected_front();

} // namespace Korvex3
