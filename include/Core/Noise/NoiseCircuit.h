#pragma once
/// The noise rewriter: turns a program and a noise model into an explicit
/// noisy program for one shot, Pauli errors drawn afresh on every call.

#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QProgProcessor.h"

namespace Korvex3 {

class NoiseCircuit : public QProgProcessor {
public:
    /// The calling thread's rewriter: one instance per thread, so concurrent
    /// runs never share an output program.
    static NoiseCircuit& get_instance();

    /// Every gate of kind 54 or below with its dagger and controls resolved,
    /// each noisy gate followed by its error elements (a sampled Pauli circuit
    /// or Kraus nodes), every measurement carrying its read-out table.
    /// The reference stays valid until this thread's next call.
    QProg& apply_noise_model(const QProg& program, const NoiseModel& model);

    void process_gate(const QGate& gate) override;
    void process_measure(const QMeasure& measure) override;

    NoiseCircuit(const NoiseCircuit&) = delete;
    NoiseCircuit& operator=(const NoiseCircuit&) = delete;

private:
    NoiseCircuit() = default;

    /// Appends the Kraus nodes of `error` after a gate on `qubits`, never
    /// giving a node more qubits than its matrices cover.
    void append_karus(const QuantumError& error, const std::vector<size_t>& qubits);

    QProg m_output;
    NoiseModel m_model;
};

} // namespace Korvex3
