#pragma once
/// Measurement of one qubit into one classical bit, with the read-out
/// probabilities a simulator reports the outcome with.

#include "Core/QuantumCircuit/QuantumGate/Operation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvex3 {

/// A qubit index.
using Qubit = size_t;

/// A classical-bit handle. Every reader uses `cbit_index`; the leading word is
/// only carried along (the IR reader sets it equal to the index).
struct CBit {
    CBit() = default;
    /// Sets the index only; the leading word stays 0.
    CBit(size_t index) : cbit_index(index) {}
    CBit(size_t leading, size_t index) : address(leading), cbit_index(index) {}

    uint64_t address = 0;
    uint64_t cbit_index = 0;
};

class QMeasure : public Operation {
public:
    /// Kind 1, name "unknown", empty qubit lists; identity read-out matrix.
    QMeasure(Qubit qubit, CBit cbit);

    /// Always the one measured qubit.
    std::vector<size_t> qubits() const { return {qubit}; }
    size_t get_qubit() const { return qubit; }
    CBit get_cbit() const { return cbit; }

    /// Row r: probabilities of reporting 0 and 1 when the outcome is r. Stored as given,
    /// unchecked (the noise model validates what it registers).
    void set_read_out_error(const std::vector<std::vector<double>>& probs);
    const std::vector<std::vector<double>>& get_read_out_probs() const { return read_out_probs; }

    /// "MEASURE q[<qubit>],c[<cbit>]\n"; raises the two running maxima.
    std::string ir_str(size_t& max_qubit, size_t& max_cbit) const;

    size_t qubit = 0;
    CBit cbit;
    std::vector<std::vector<double>> read_out_probs{{1.0, 0.0}, {0.0, 1.0}};
};

} // namespace Korvex3
