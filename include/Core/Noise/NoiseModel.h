#pragma once
/// The noise a simulation applies: errors registered per gate kind, on named
/// qubits (one-qubit kinds) or qubit pairs (two-qubit kinds) or on all of
/// them, and read-out tables per measured qubit.

#include "Core/Noise/QuantumError.h"
#include "Core/QuantumCircuit/QuantumGate/GateType.h"

#include <array>
#include <cstddef>
#include <map>
#include <tuple>
#include <vector>

namespace Korvex3 {

/// Errors of a one-qubit kind on one qubit (−1: every qubit), in registration order.
using SingleGateErrorTuple = std::tuple<GateType, int, std::vector<QuantumError>>;
/// Errors of a two-qubit kind on one pair ((−1, −1): every pair), in registration order.
using DoubleGateErrorTuple = std::tuple<GateType, int, int, std::vector<QuantumError>>;
/// Two rows of two probabilities: row r gives P(read 0), P(read 1) for outcome r.
using ReadOutTable = std::vector<std::vector<double>>;

class NoiseModel {
public:
    NoiseModel() = default;

    /// True when any gate error or read-out table is registered.
    bool is_enabled() const;

    /// Registers `error` for `gate` on exactly the given qubits (one-qubit kinds)
    /// or on every pair of them (two-qubit kinds, where the error is applied to
    /// both qubits of a pair); no qubits means every qubit or pair. Validates
    /// everything before storing, so a failed call leaves the model unchanged;
    /// a qubit past the int qubit numbers the model keeps is refused by `int_qubit`.
    void add_quantum_error(const QuantumError& error, GateType gate, std::vector<size_t> qubits);
    /// The single-kind form for each kind in order; all or nothing.
    void add_quantum_error(const QuantumError& error, const std::vector<GateType>& gates, const std::vector<size_t>& qubits);
    /// Registers `error` for `gate` on every qubit or pair.
    void add_all_qubit_quantum_error(const QuantumError& error, GateType gate);
    /// The single-kind form for each kind in order; all or nothing.
    void add_all_qubit_quantum_error(const QuantumError& error, const std::vector<GateType>& gates);

    /// Registers a one-qubit error on each listed qubit in list order (empty: every qubit).
    void set_single_gate_error(GateType gate, const QuantumError& error, const std::vector<size_t>& qubits);
    /// Registers error ⊗ error on every pair of the listed qubits (empty: every pair).
    void set_double_gate_error(GateType gate, const QuantumError& error, const std::vector<size_t>& qubits);

    /// Appends `error` to the tuple of (gate, qubit), creating it when new.
    void update_error_tuple(GateType gate, int qubit, const QuantumError& error);
    /// Appends `error` to the tuple of (gate, qubit0, qubit1), creating it when new.
    void update_error_tuple(GateType gate, int qubit0, int qubit1, const QuantumError& error);

    /// Whether a gate of `gate` on `qubits` (controls first, then targets) carries
    /// errors: the first qubit is read for one-qubit kinds, the first two otherwise.
    bool check(GateType gate, std::vector<size_t> qubits) const;
    /// The errors following such a gate: those registered for every qubit or
    /// pair, then those of its own qubit or pair (either order).
    std::vector<QuantumError> get_quantum_error(GateType gate, const std::vector<size_t>& qubits) const;
    /// The same errors without copying them: the list registered for every
    /// qubit or pair and the list of the gate's own qubit or pair, each null
    /// when there is none. Valid while the model is not changed.
    std::array<const std::vector<QuantumError>*, 2> quantum_error_lists(GateType gate,
                                                                      const std::vector<size_t>& qubits) const;

    /// Stores a read-out table for `qubit` (−1: every qubit), replacing an earlier one.
    void add_read_out_error(const ReadOutTable& probs, int qubit);
    /// Stores the read-out table for every qubit.
    void add_all_qubit_read_out_error(const ReadOutTable& probs);

    /// Read-out tables by measured qubit; −1 holds the table for every qubit.
    const std::map<int, ReadOutTable>& read_out_errors() const { return read_out_errors_; }

private:
    std::map<GateType, std::vector<size_t>> single_gate_qubits_;
    std::map<GateType, std::vector<size_t>> double_gate_qubits_;
    std::map<int, ReadOutTable> read_out_errors_;
    bool spare_flag_ = false;
    std::vector<SingleGateErrorTuple> single_gate_errors_;
    std::vector<DoubleGateErrorTuple> double_gate_errors_;
};

} // namespace Korvex3
