#pragma once
/// Outcome store of a machine: recorded shots, the classical-bit values of the
/// last one, counts per outcome string and the final state.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvex3 {

class QResult {
public:
    /// Counts the present classical-bit values as one shot, under the string of
    /// `cbit_values` with the highest classical bit first. Thread-safe against
    /// other results (one process-wide lock).
    void store_measure_result();
    /// The same for `times` shots of the present values at once.
    void store_measure_result(uint64_t times);

    /// Outcome probabilities as a dense list. From the counts when there are
    /// any (entry i: frequency of the outcome string spelling i; the argument
    /// is ignored), else from `final_state` over `qubits` (empty: every qubit),
    /// the first listed qubit being bit 0 of the index (a qubit may be listed
    /// more than once). A list of 2^k entries that cannot fit in memory is
    /// refused first with `std::length_error`.
    std::vector<double> get_prob_list(const std::vector<size_t>& qubits) const;
    /// The same as a map keyed by outcome strings: the counts' keys, or the
    /// bit strings of `qubits` (empty: `qubit_list`) with the last listed
    /// qubit first (a qubit listed more than once fills each of its places).
    std::map<std::string, double> get_prob_dict(const std::vector<size_t>& qubits) const;
    /// The length of the count keys when `get_prob_list` makes its dense list of
    /// 2^length entries from the counts: every key of that length, shorter than 31
    /// characters. None when there are no counts or their lengths give no list.
    std::optional<size_t> listed_key_length() const;

    uint64_t shots = 0;
    /// Qubits of the last run, 0 .. n-1.
    std::vector<size_t> qubit_list;
    /// State after the last shot; bit q of an index is qubit q.
    std::vector<std::complex<double>> final_state;
    /// Last value written into each classical bit.
    std::map<size_t, bool> cbit_values;
    std::unordered_map<std::string, uint64_t> counts;
};

} // namespace Korvex3
