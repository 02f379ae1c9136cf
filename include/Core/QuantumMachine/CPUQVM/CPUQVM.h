#pragma once
/// The CPU state-vector machine over double or float amplitudes: runs programs
/// for a number of shots, with or without noise, and evolves its state by circuits.

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "Core/QuantumMachine/QResult.h"
#include "Core/QuantumMachine/QuantumState.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace Korvex3 {

extern template class QuantumState<QStateCPU<double>>;
extern template class QuantumState<QStateCPU<float>>;

template <class T>
class CPUQVM : public QuantumState<QStateCPU<T>> {
public:
    using Amplitudes = std::vector<std::complex<T>>;

    CPUQVM() = default;

    /// Runs `program` `shots` times and leaves counts, classical-bit values
    /// and the final state in `result()`. Without noise and with every
    /// measurement deferrable, the program runs once and the shots are sampled
    /// from its final state. A shot count whose draws cannot fit in memory is
    /// refused on either road before anything changes (`require_shot_draws`).
    void run(QProg program, size_t shots, NoiseModel model);

    /// Applies `circuit`, first restarting from the held initial state when there is one.
    Amplitudes& evolve(const QCircuit& circuit);
    /// Loads `state` (exactly 2^n amplitudes for the machine's n qubits; the
    /// machine's own `current_state()` may be passed) and applies `circuit`. A
    /// state from outside holding NaN or Inf is refused as by `init_state`.
    Amplitudes& evolve(const QCircuit& circuit, const Amplitudes& state);
    /// Applies `circuit` to the amplitudes as they are.
    Amplitudes& _evolve_impl(const QCircuit& circuit);

    QResult& result() { return this->qresult; }
    Amplitudes& current_state() { return this->qstate.current_state(); }
};

extern template class CPUQVM<double>;
extern template class CPUQVM<float>;

} // namespace Korvex3
