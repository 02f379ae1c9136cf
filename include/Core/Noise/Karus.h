#pragma once
/// A program element that applies one of several Kraus operators to a list
/// of qubits; the simulators choose the operator by its probability.

#include <complex>
#include <cstddef>
#include <vector>

namespace Korvex3 {

/// A square matrix stored flat in row-major order (4 entries for one qubit, 16 for two).
using FlatMatrix = std::vector<std::complex<double>>;
/// The operators of one channel, in order.
using KarusMatrices = std::vector<FlatMatrix>;

class Karus {
public:
    Karus() = default;
    /// Copies both lists; checks nothing.
    Karus(const std::vector<size_t>& qubits, const KarusMatrices& matrices)
        : qubits_(qubits), karus_matrices_(matrices) {}

    /// The qubits, in the order given.
    std::vector<size_t> qubits() const { return qubits_; }
    /// The stored operators; the simulators read them in place.
    const KarusMatrices& karus_matrices() const { return karus_matrices_; }

private:
    std::vector<size_t> qubits_;
    KarusMatrices karus_matrices_;
};

} // namespace Korvex3
