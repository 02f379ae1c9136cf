#pragma once
/// The program processor of the simulators: turns the gates, Kraus nodes and
/// measurements a program walk hands over into calls of an amplitude store
/// `S`, and owns that store and the machine's `QResult`.

#include "Core/QuantumCircuit/QProgProcessor.h"
#include "Core/QuantumMachine/QResult.h"

#include <complex>
#include <cstddef>
#include <vector>

namespace Korvex3 {

/// The one finiteness check of a state loaded from outside (`init_state` with
/// its check, `CPUQVM::evolve` with a given state): an amplitude that is NaN or
/// infinite gives the error report under `function`, then `std::runtime_error`
/// "init_state: state contains NaN or Inf".
void require_finite_state(const std::vector<std::complex<double>>& state, const char* function);
void require_finite_state(const std::vector<std::complex<float>>& state, const char* function);

/// The one check of a shot count, on every road of a run: sampling holds one
/// draw of 8 bytes per shot, and running shot by shot is held to the same limit
/// (it would otherwise run on for a count no sampling could take). A count whose
/// draws cannot fit gives `std::length_error` "<function>: <shots> shots needs
/// <bytes> bytes (<shots> draws of 8 bytes), more than the <memory> bytes of
/// memory of this machine".
void require_shot_draws(const char* function, size_t shots);

template <class S>
class QuantumState : public QProgProcessor {
public:
    S& state() { return qstate; }
    const S& state() const { return qstate; }

    /// Loads `state` (2^n amplitudes) and holds it as the start of every
    /// restart; with `check` it must be finite and normalised within 1e-10.
    /// An empty state gives |0...0> of the present size and drops a held one.
    /// A rejected state changes nothing.
    void init_state(const std::vector<std::complex<double>>& state, bool check);

    /// Applies one gate with the walk's dagger flag and control stack folded in;
    /// a repeated qubit among its targets and controls is refused.
    void process_gate(const QGate& gate) override;
    /// One quantum-trajectory step: one Kraus operator, drawn by its
    /// probability, applied and renormalised.
    void process_karus(const Karus& node) override;
    /// With the measure optimisation on, records (qubit, bit) for sampling;
    /// otherwise measures with collapse and writes the read-out value.
    void process_measure(const QMeasure& measure) override;
    /// Value of each listed classical bit; false for a bit never written.
    std::vector<bool> get_cbit_vals(std::vector<size_t>& cbits) override;

    /// Samples `shots` shots of the deferred measurements from the final state
    /// held in `qresult`, without collapse, and records them. Outcomes range
    /// over the distinct measured qubits: a qubit measured into several
    /// classical bits writes its one value into each.
    void measure_noncollapsing(size_t shots);

    QResult qresult;
    S qstate;

protected:
    /// `measure_noncollapsing`, whose shot count the caller has already checked when
    /// `shots_checked` (a run checks it once, up front).
    void sample_measurements(size_t shots, bool shots_checked);

private:
    /// Scratch matrix handed to the store (which may rewrite it).
    std::vector<std::complex<double>> flat_;
};

} // namespace Korvex3
