#pragma once
/// The Pauli operator of a real matrix summed string by string: what pushing
/// the two lists of MatrixToPauli (terms[i] · coefficients[i], i ascending)
/// into an empty PauliOperator leaves, without building the lists. They hold
/// about 8^n strings for a dense 2^n × 2^n matrix; the sums hold one entry per
/// stored string, at most 4^n.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvex3::HamiltonianPauli {

struct PauliStringSums {
    /// The string with X or Y on the qubits of `x` and Z or Y on those of `z`
    /// (I, Z, X, Y for the bit pairs (x, z) = (0, 0), (0, 1), (1, 0), (1, 1)),
    /// stored under `id` with the operator's coefficient `coef`.
    struct Term {
        size_t id;
        uint64_t x;
        uint64_t z;
        std::complex<double> coef;
    };

    size_t qubits = 0;
    /// The stored strings, ascending id.
    std::vector<Term> terms;
    /// Ids of strings that cancelled to exactly zero and were not taken again,
    /// in the order they were freed.
    std::vector<size_t> free_ids;
    /// The highest id handed out; 0 when no string was ever stored.
    size_t highest_id = 0;
};

/// The sums of the column-major `side` × `side` matrix at `matrix` (side a power
/// of two, 1 included): the same strings with the same ids and coefficients,
/// to the bit (a NaN part may be another NaN), and the same freed ids as the
/// operator the lists build. The work is the lists' (side³ / 2 string values);
/// each X part of the strings is summed on its own, in parallel.
PauliStringSums sum_pauli_strings(const double* matrix, size_t side);

} // namespace Korvex3::HamiltonianPauli
