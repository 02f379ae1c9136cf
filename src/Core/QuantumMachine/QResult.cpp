#include "Core/QuantumMachine/QResult.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/ForkSafety.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {

namespace {

std::mutex& result_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// A child forked while another thread stores shots gets the counts whole and the lock free.
[[maybe_unused]] const bool g_results_held_over_fork = (hold_over_fork(result_mutex()), true);

std::string outcome_key(const std::map<size_t, bool>& values)
{
    std::string key(values.size(), '0');
    size_t pos = values.size();
    for (const auto& [bit, value] : values)
        key[--pos] = value ? '1' : '0';
    return key;
}

/// Keys of this many characters and more give no dense list of probabilities.
constexpr size_t kListedKeyLimit = 31;

/// The length every key of non-empty counts shares; none when two differ.
std::optional<size_t> shared_key_length(const std::unordered_map<std::string, uint64_t>& counts)
{
    const size_t length = counts.begin()->first.size();
    for (const auto& [key, count] : counts)
        if (key.size() != length)
            return std::nullopt;
    return length;
}

/// Length shared by every count key; keys of different lengths have no common
/// dense index, so they are refused rather than written past the list. A key
/// is a string of '0' and '1' only: a sign, a blank or a trailing character
/// would otherwise read as another outcome.
size_t common_key_length(const std::unordered_map<std::string, uint64_t>& counts, const char* function)
{
    const std::optional<size_t> length = shared_key_length(counts);
    if (!length)
        report_and_throw(__FILE__, __LINE__, function, "outcome keys of different lengths.");
    for (const auto& [key, count] : counts) {
        const size_t bad = key.find_first_not_of("01");
        if (bad != std::string::npos)
            throw std::invalid_argument(std::string(function) + ": outcome key holds a character other than 0 and 1 at "
                                        "position " + std::to_string(bad));
    }
    return *length;
}

/// floor(log2 N), 0 for N = 0.
size_t register_width(size_t amplitudes)
{
    size_t n = 0;
    while (n < 63 && (size_t{1} << (n + 1)) <= amplitudes)
        ++n;
    return amplitudes == 0 ? 0 : n;
}

/// Dense index of amplitude j over the listed qubits (first listed = bit 0).
inline size_t local_index(size_t j, const std::vector<size_t>& qubits)
{
    size_t d = 0;
    const size_t k = std::min<size_t>(qubits.size(), 64);
    for (size_t i = 0; i < k; ++i)
        d |= ((j >> qubits[i]) & 1U) << i;
    return d;
}

/// Outcome string of amplitude j over the listed qubits, the last listed first;
/// a qubit listed more than once (there may be more than 64 entries) fills
/// every place it has.
std::string outcome_string(size_t j, const std::vector<size_t>& qubits)
{
    const size_t k = qubits.size();
    std::string key(k, '0');
    for (size_t i = 0; i < k; ++i)
        if (((j >> qubits[i]) & 1U) != 0)
            key[k - 1 - i] = '1';
    return key;
}

/// A dense list of 2^bits zero probabilities (bits below 61), refused before
/// it is allocated when it cannot fit: a qubit listed many times makes the
/// list far longer than the state.
std::vector<double> zero_list(size_t bits)
{
    require_tables_memory("get_prob_list", {{size_t{1} << bits, 1, sizeof(double)}}, [bits] {
        return std::pair<std::string, std::string>{fmt::format("a list of 2^{} probabilities", bits),
                                                   fmt::format("2^{} entries of {} bytes", bits, sizeof(double))};
    });
    return std::vector<double>(size_t{1} << bits, 0.0);
}

/// Bytes one entry of a map keyed by outcome strings of `places` characters holds: its
/// node (key, value and links) and, past the string's inline room, the key's own block.
uint64_t dict_entry_bytes(size_t places)
{
    constexpr uint64_t node = sizeof(std::string) + sizeof(double) + 4 * sizeof(void*);
    constexpr size_t inline_room = 15;
    return node + (places > inline_room ? static_cast<uint64_t>(places) + 1 : 0);
}

/// Refuses a map of `entries` outcome strings of `places` characters that cannot fit.
void require_dict_memory(size_t entries, size_t places)
{
    const uint64_t entry = dict_entry_bytes(places);
    require_tables_memory("get_prob_dict", {{entries, 1, entry}}, [entries, places, entry] {
        return std::pair<std::string, std::string>{fmt::format("a map of {} outcomes of {} places", entries, places),
                                                   fmt::format("{} entries of {} bytes", entries, entry)};
    });
}

bool is_identity_order(const std::vector<size_t>& qubits)
{
    for (size_t i = 0; i < qubits.size(); ++i)
        if (qubits[i] != i)
            return false;
    return true;
}

inline double norm2(const std::complex<double>& a)
{
    return a.real() * a.real() + a.imag() * a.imag();
}

} // namespace

void QResult::store_measure_result()
{
    store_measure_result(1);
}

void QResult::store_measure_result(uint64_t times)
{
    std::lock_guard<std::mutex> lock(result_mutex());
    shots += times;
    counts[outcome_key(cbit_values)] += times;
}

std::vector<double> QResult::get_prob_list(const std::vector<size_t>& qubits) const
{
    if (!counts.empty()) {
        // Keys of different lengths are reported, and other characters refused, first.
        common_key_length(counts, __func__);
        const std::optional<size_t> length = listed_key_length();
        if (!length)
            throw std::length_error("get_prob_list: outcome keys too long for a dense list");
        std::vector<double> probs = zero_list(*length);
        for (const auto& [key, count] : counts) {
            if (key.empty())
                throw std::invalid_argument("get_prob_list: empty outcome key");
            probs[std::stoull(key, nullptr, 2)] = static_cast<double>(count) / static_cast<double>(shots);
        }
        return probs;
    }

    const size_t n = register_width(final_state.size());
    for (size_t q : qubits)
        if (q >= n)
            KORVEX_REPORT_THROW("qubits_list arg error.");
    // No qubits listed: every qubit in its own order, so the list is the only table held.
    const size_t k = qubits.empty() ? n : qubits.size();
    if (k >= 61)
        throw std::length_error("get_prob_list: too many qubits for a dense list");
    std::vector<double> probs = zero_list(k);
    const size_t dim = final_state.size();
    if (qubits.empty() || is_identity_order(qubits)) {
        const size_t mask = (size_t{1} << k) - 1;
        for (size_t j = 0; j < dim; ++j)
            probs[j & mask] += norm2(final_state[j]);
    } else {
        for (size_t j = 0; j < dim; ++j)
            probs[local_index(j, qubits)] += norm2(final_state[j]);
    }
    return probs;
}

std::optional<size_t> QResult::listed_key_length() const
{
    if (counts.empty())
        return std::nullopt;
    const std::optional<size_t> length = shared_key_length(counts);
    return length && *length < kListedKeyLimit ? length : std::nullopt;
}

std::map<std::string, double> QResult::get_prob_dict(const std::vector<size_t>& qubits) const
{
    std::map<std::string, double> out;
    if (!counts.empty()) {
        const size_t length = common_key_length(counts, __func__);
        require_dict_memory(counts.size(), length);
        for (const auto& [key, count] : counts)
            out[key] = static_cast<double>(count) / static_cast<double>(shots);
        return out;
    }
    const size_t n = register_width(final_state.size());
    const std::vector<size_t>& used = qubits.empty() ? qubit_list : qubits;
    for (size_t q : used)
        if (q >= n)
            KORVEX_REPORT_THROW("qubits_list arg error.");
    // At most one entry per amplitude, and per value of the distinct listed qubits.
    std::vector<size_t> distinct = used;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const size_t entries = distinct.size() < 64 ? std::min(final_state.size(), size_t{1} << distinct.size())
                                                : final_state.size();
    require_dict_memory(entries, used.size());
    for (size_t j = 0; j < final_state.size(); ++j)
        out[outcome_string(j, used)] += norm2(final_state[j]);
    return out;
}

} // namespace Korvex3
