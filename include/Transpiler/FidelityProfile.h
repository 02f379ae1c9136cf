#pragma once
/// The error tables a transpilation reads (each value 1 − fidelity), made from a
/// chip description's measured fidelities.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Transpiler/ChipBackend.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Four error tables; all empty means no error data at all.
struct BackendFidelityProfile {
    /// Qubit to the error of its single-qubit gates.
    std::unordered_map<int, double> single_qubit_errors;
    /// Qubit to its measurement error.
    std::unordered_map<int, double> readout_errors;
    /// (lower qubit, higher qubit) to the error of two-qubit gates on the pair.
    std::map<std::pair<int, int>, double> pair_errors;
    /// (gate kind, qubit list in the gate's order) to the error of that gate.
    std::map<std::pair<GateType, std::vector<int>>, double> gate_errors;
};

/// The errors of `chip`'s fidelities. NaN fidelities are skipped; a pair given in
/// both orders keeps the later one in ascending pair order. A single-qubit,
/// readout or pair fidelity that is infinite or outside [0, 1] throws
/// `std::invalid_argument` "fidelity must be finite and in [0, 1]"; a gate
/// fidelity outside [0, 1] "gate fidelity must be in [0, 1]".
BackendFidelityProfile make_fidelity_profile(const ChipBackend& chip);

} // namespace Korvex3
