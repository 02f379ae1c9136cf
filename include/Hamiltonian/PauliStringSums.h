#pragma once
/// The Pauli operator of a real matrix summed string by string: what pushing
/// the two lists of MatrixToPauli (terms[i] · coefficients[i], i ascending)
/// into an empty PauliOperator leaves, without building the lists. They hold
/// about 8^n strings for a dense 2^n × 2^n matrix; the sums hold one entry per
/// string, 4^n.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

/// The exponent e of the power of two 2^−e by which the entries of one push
/// are scaled before its values are formed, so that none overflows: a value
/// is at most 2^`growth` times the `largest` entry's magnitude (a pair's two
/// entries: growth 1; the diagonal of n qubits: growth n), and is kept below
/// half the largest double. The values are then divided by 2^(n − e) instead
/// of 2^n, which gives the same coefficients as long as no scaled entry is
/// subnormal. 0 for every matrix whose values cannot overflow, and for entries
/// that are not finite.
inline int overflow_free_exponent(double largest, int growth)
{
    // Below 2^960 no value of up to 2^62 entries comes near the largest double.
    if (!(largest >= 0x1p960) || !std::isfinite(largest))
        return 0;
    return std::max(0, std::ilogb(largest) + growth - 1022);
}

/// The exponent of the diagonal's push of the `side` × `side` matrix at `matrix`:
/// each of its values sums the `side` diagonal entries.
inline int diagonal_overflow_free_exponent(const double* matrix, size_t side, size_t qubits)
{
    double largest = 0.0;
    for (size_t j = 0; j < side; ++j)
        largest = std::max(largest, std::abs(matrix[j * side + j]));
    return overflow_free_exponent(largest, static_cast<int>(qubits));
}

/// Scales the two entries of a pair's push by 2^−e, each value adding both,
/// and returns e.
inline int scale_pair_overflow_free(double& u, double& v)
{
    const int e = overflow_free_exponent(std::max(std::abs(u), std::abs(v)), 1);
    if (e != 0) {
        u = std::ldexp(u, -e);
        v = std::ldexp(v, -e);
    }
    return e;
}

/// What the values of a push of `side` strings, formed from entries scaled by
/// 2^−e, are divided by: 2^(n − e) for side 2^n.
inline double overflow_free_divisor(size_t side, int e)
{
    return std::ldexp(static_cast<double>(side), -e);
}

/// The letters other than I of the strings a table holds at one moment.
struct StoredPauliLetters {
    /// The letters of their X parts (X or Y): a bound from below that costs
    /// nothing to keep, for judging.
    size_t at_least = 0;
    /// Counts all of them by a pass over the table: for a refusal to tell.
    std::function<size_t()> count;
};

/// What the caller builds of the strings a table holds, checked while they are
/// summed: called with the strings stored at that moment, their letters, and
/// the bytes the table itself needs; throwing (say the memory check's
/// std::length_error) abandons the summing and reaches the caller.
using PauliStringsCheck =
    std::function<void(size_t strings, const StoredPauliLetters& letters, unsigned __int128 table_bytes)>;

/// The sums of the column-major `side` × `side` matrix at `matrix` (side a
/// power of two, 1 included), kept per string and read out by id: the same
/// strings with the same ids and coefficients, to the bit (a NaN part may be
/// another NaN), and the same freed ids as the operator the lists build. The
/// work is the lists' (side³ / 2 string values), spread over threads; the
/// memory 17 bytes per string (24 when sums may overflow, 8 more above 15
/// qubits), refused with the bytes it needs (std::length_error of the memory
/// check, naming `function`) before it is allocated, and before the matrix is
/// read when even the smaller form cannot fit; the freed ids are checked as
/// they grow, and `check` judges the strings stored after every few rows, so
/// an answer that cannot fit is refused long before the sums are done.
class PauliStringTable {
public:
    PauliStringTable(const double* matrix, size_t side, const char* function, const PauliStringsCheck& check = {});
    ~PauliStringTable();
    PauliStringTable(const PauliStringTable&) = delete;
    PauliStringTable& operator=(const PauliStringTable&) = delete;

    size_t qubits() const { return m_qubits; }
    /// The stored strings.
    size_t term_count() const;
    /// The letters other than I of all stored strings together.
    size_t letter_count() const;
    /// The highest id handed out; 0 when no string was ever stored.
    size_t highest_id() const;
    /// Ids freed and not taken again, in the order they were freed.
    const std::vector<size_t>& free_ids() const;
    /// Bytes the table holds, for the checks of what is built beside it.
    unsigned __int128 bytes() const;
    /// The stored strings whose ids lie in [first, end), ascending id; safe
    /// to call from several threads at once.
    std::vector<PauliStringSums::Term> terms(size_t first, size_t end) const;

    struct Readout; // the per-string tables left by the summing

private:
    size_t m_qubits = 0;
    std::unique_ptr<const Readout> m_readout;
};

/// The sums of PauliStringTable, every stored string read out; strings that
/// cannot fit beside the table are refused (std::length_error) as they are summed.
PauliStringSums sum_pauli_strings(const double* matrix, size_t side);

} // namespace Korvex3::HamiltonianPauli
