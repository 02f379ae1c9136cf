/*
 * Records which errors apply to which gates. One-qubit gate kinds map a qubit to a list of
 * QuantumError, two-qubit kinds map an ordered qubit pair to a list, and a stored -1 means every
 * qubit. Readout tables are kept per qubit, with -1 as the default. The add_* methods validate
 * their input and pass it to set_*, which turns a qubit list into per-qubit or per-pair tuples
 * through update_error_tuple. update_error_tuple also maintains the per-kind qubit index, where an
 * empty list means every qubit. check uses that index to decide whether a gate is noisy, and
 * quantum_error_lists returns pointers to the all-qubit list and to the specific list, in that
 * order.
 */
#include "Core/Noise/NoiseModel.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <utility>

namespace Korvex3 {

namespace {

/// A one-qubit kind acts on one qubit of its own; a larger error could not be
/// applied there, so it is refused before anything is stored.
void check_single_gate_error(const QuantumError& error)
{
    // Every error stored for a one-qubit kind must itself act on exactly one qubit.
    if (error.qubit_num() != 1)
        throw std::runtime_error("single gate quantum error qubits != 1.");
}

/// Adds the named qubits to a kind's qubit list unless the kind already
/// covers every qubit. Negative numbers name no qubit.
void note_qubits(std::map<GateType, std::vector<size_t>>& qubit_lists, GateType gate,
                 std::initializer_list<int> qubits)
{
    const bool kind_is_new = qubit_lists.find(gate) == qubit_lists.end();
    // An existing empty list already means every qubit; naming specific qubits afterwards must not
    // narrow it. qubit_lists[gate] only runs here when the kind exists, so it inserts nothing.
    if (!kind_is_new && qubit_lists[gate].empty())
        return; // every qubit already
    std::vector<size_t> named;
    for (int qubit : qubits) {
        if (qubit >= 0)
            named.push_back(static_cast<size_t>(qubit));
    }
    // If no qubit is named, the function returns before creating the entry, because an empty entry
    // would read as "every qubit".
    if (named.empty())
        return;
    auto& list = qubit_lists[gate];
    list.insert(list.end(), named.begin(), named.end());
    // The list stays sorted and free of duplicates, which check relies on for binary_search.
    NoiseUtils::unique_vector(list);
}

/// The model numbers its qubits as int, with -1 for every qubit: a larger
/// qubit would wrap onto another qubit, or onto all of them, so it is refused
/// before anything is stored.
void require_int_qubits(const char* function, const std::vector<size_t>& qubits)
{
    // Every qubit goes through int_qubit before any table is touched.
    for (size_t q : qubits)
        int_qubit(q, function);
}

bool same_qubit(int registered, size_t qubit)
{
    // A registered -1 (every qubit) never equals a specific qubit here; all-qubit entries are
    // matched separately.
    return registered >= 0 && static_cast<size_t>(registered) == qubit;
}

} // namespace

bool NoiseModel::is_enabled() const
{
    // The model is enabled as soon as any gate error or readout table is registered.
    return !single_gate_errors_.empty() || !double_gate_errors_.empty() || !read_out_errors_.empty();
}

void NoiseModel::add_quantum_error(const QuantumError& error, GateType gate, std::vector<size_t> qubits)
{
    require_int_qubits("add_quantum_error", qubits);
    if (is_single_gate(gate)) {
        NoiseUtils::unique_vector(qubits);
        set_single_gate_error(gate, error, qubits);
    } else if (is_double_gate(gate)) {
        // A two-qubit kind needs a pair; one qubit is refused, but an empty list means every pair.
        if (qubits.size() == 1)
            throw std::runtime_error("double gate error at least 2 qubits.");
        NoiseUtils::unique_vector(qubits);
        set_double_gate_error(gate, error, qubits);
    } else {
        // Kinds that are neither one-qubit nor two-qubit gates cannot carry a gate error.
        report_and_throw(__FILE__, __LINE__, "add_quantum_error", "add_quantum_error gate type error.");
    }
}

void NoiseModel::add_quantum_error(const QuantumError& error, const std::vector<GateType>& gates,
                                   const std::vector<size_t>& qubits)
{
    // Work on a copy so that a kind refused halfway leaves no partial registration.
    NoiseModel updated = *this;
    for (GateType gate : gates)
        updated.add_quantum_error(error, gate, qubits);
    *this = std::move(updated);
}

void NoiseModel::add_all_qubit_quantum_error(const QuantumError& error, GateType gate)
{
    // An empty qubit list is stored under -1, meaning every qubit.
    add_quantum_error(error, gate, std::vector<size_t>{});
}

void NoiseModel::add_all_qubit_quantum_error(const QuantumError& error, const std::vector<GateType>& gates)
{
    add_quantum_error(error, gates, std::vector<size_t>{});
}

void NoiseModel::set_single_gate_error(GateType gate, const QuantumError& error, const std::vector<size_t>& qubits)
{
    if (!is_single_gate(gate))
        throw std::runtime_error("set qubits error");
    check_single_gate_error(error);
    require_int_qubits("set_single_gate_error", qubits);

    // With no qubits given, a single tuple under -1 covers all of them.
    if (qubits.empty()) {
        update_error_tuple(gate, -1, error);
        return;
    }
    for (size_t qubit : qubits)
        update_error_tuple(gate, static_cast<int>(qubit), error);
}

void NoiseModel::set_double_gate_error(GateType gate, const QuantumError& error, const std::vector<size_t>& qubits)
{
    if (is_single_gate(gate))
        throw std::runtime_error("set qubits error");

    // The one-qubit error acts on both qubits of a pair; a two-qubit error
    // fails here, before anything is stored.
    const QuantumError stored = error.tensor(error);
    require_int_qubits("set_double_gate_error", qubits);

    if (qubits.empty()) {
        update_error_tuple(gate, -1, -1, stored);
        return;
    }
    // The set removes duplicate pairs and orders them. For example, qubits {0,1,2} give the pairs
    // (0,1), (0,2) and (1,2).
    std::set<std::pair<int, int>> pairs;
    for (size_t i = 0; i < qubits.size(); ++i) {
        for (size_t j = i + 1; j < qubits.size(); ++j) {
            const auto a = static_cast<int>(qubits[i]);
            const auto b = static_cast<int>(qubits[j]);
            // Each pair is stored smallest first, so a direct call with unsorted qubits such as
            // {2,0} produces the same key (0,2).
            pairs.emplace(std::min(a, b), std::max(a, b));
        }
    }
    for (const auto& [first, second] : pairs)
        update_error_tuple(gate, first, second, stored);
}

void NoiseModel::update_error_tuple(GateType gate, int qubit, const QuantumError& error)
{
    if (!is_single_gate(gate))
        throw std::runtime_error("update quantum error tuple error");
    check_single_gate_error(error);

    // This is a linear search for an existing (kind, qubit) tuple. Registering the same key again
    // appends to that tuple's list, so errors accumulate instead of replacing each other.
    auto tuple = std::find_if(single_gate_errors_.begin(), single_gate_errors_.end(), [&](const auto& t) {
        const auto& [kind, target, errors] = t;
        return kind == gate && target == qubit;
    });
    if (tuple != single_gate_errors_.end())
        std::get<std::vector<QuantumError>>(*tuple).push_back(error);
    else
        single_gate_errors_.emplace_back(gate, qubit, std::vector<QuantumError>{error});

    // A -1 registration clears the index list, which marks every qubit for this kind.
    if (qubit == -1)
        single_gate_qubits_[gate].clear(); // every qubit
    else
        note_qubits(single_gate_qubits_, gate, {qubit});
}

void NoiseModel::update_error_tuple(GateType gate, int qubit0, int qubit1, const QuantumError& error)
{
    if (is_single_gate(gate))
        throw std::runtime_error("update quantum error tuple error");

    auto tuple = std::find_if(double_gate_errors_.begin(), double_gate_errors_.end(), [&](const auto& t) {
        const auto& [kind, first, second, errors] = t;
        return kind == gate && first == qubit0 && second == qubit1;
    });
    if (tuple != double_gate_errors_.end())
        std::get<std::vector<QuantumError>>(*tuple).push_back(error);
    else
        double_gate_errors_.emplace_back(gate, qubit0, qubit1, std::vector<QuantumError>{error});

    // Only a (-1,-1) registration marks every pair; any other pair adds its non-negative qubits to
    // the index.
    if (qubit0 == -1 && qubit1 == -1)
        double_gate_qubits_[gate].clear(); // every pair
    else
        note_qubits(double_gate_qubits_, gate, {qubit0, qubit1});
}

bool NoiseModel::check(GateType gate, std::vector<size_t> qubits) const
{
    if (is_single_gate(gate)) {
        // Only the first qubit is looked up. An empty list cannot match anything.
        if (qubits.empty())
            return false;
        auto it = single_gate_qubits_.find(gate);
        if (it == single_gate_qubits_.end())
            return false;
        // binary_search is valid only because note_qubits keeps the list sorted.
        return it->second.empty() || std::binary_search(it->second.begin(), it->second.end(), qubits[0]);
    }

    // A two-qubit kind needs at least two qubits; only the first two are compared, in either
    // order.
    if (qubits.size() < 2)
        return false;
    auto it = double_gate_qubits_.find(gate);
    if (it == double_gate_qubits_.end())
        return false;
    if (it->second.empty())
        return true;
    // Only the registered pairs carry errors, not every pair of registered qubits.
    for (const auto& [kind, a, b, errors] : double_gate_errors_) {
        if (kind != gate)
            continue;
        if ((same_qubit(a, qubits[0]) && same_qubit(b, qubits[1])) ||
            (same_qubit(a, qubits[1]) && same_qubit(b, qubits[0])))
            return true;
    }
    return false;
}

std::array<const std::vector<QuantumError>*, 2> NoiseModel::quantum_error_lists(GateType gate,
                                                                              const std::vector<size_t>& qubits) const
{
    // Slot 0 holds the all-qubit list and slot 1 the list for these exact qubits; either may stay
    // null. Each slot takes the first matching tuple, and update_error_tuple merges repeats, so
    // there is at most one match per slot.
    std::array<const std::vector<QuantumError>*, 2> lists{nullptr, nullptr};
    if (is_single_gate(gate)) {
        for (const auto& [kind, qubit, errors] : single_gate_errors_) {
            if (kind != gate)
                continue;
            if (qubit == -1 && !lists[0])
                lists[0] = &errors;
            else if (!qubits.empty() && same_qubit(qubit, qubits[0]) && !lists[1])
                lists[1] = &errors;
        }
        return lists;
    }

    for (const auto& [kind, a, b, errors] : double_gate_errors_) {
        if (kind != gate)
            continue;
        if (a == -1 && b == -1) {
            if (!lists[0])
                lists[0] = &errors;
        } else if (qubits.size() >= 2 && !lists[1] &&
                   ((same_qubit(a, qubits[0]) && same_qubit(b, qubits[1])) ||
                    (same_qubit(a, qubits[1]) && same_qubit(b, qubits[0])))) {
            lists[1] = &errors;
        }
    }
    return lists;
}

std::vector<QuantumError> NoiseModel::get_quantum_error(GateType gate, const std::vector<size_t>& qubits) const
{
    // The result holds the all-qubit errors first, then the specific ones. It throws if neither
    // exists.
    const auto lists = quantum_error_lists(gate, qubits);
    if (!lists[0] && !lists[1])
        throw std::runtime_error("get_quantum_error");
    std::vector<QuantumError> errors;
    for (const auto* list : lists) {
        if (list)
            errors.insert(errors.end(), list->begin(), list->end());
    }
    return errors;
}

void NoiseModel::add_read_out_error(const ReadOutTable& probs, int qubit)
{
    // The table must have two rows of two entries, each row summing to 1 within 1e-6. For example,
    // {{0.9,0.1},{0.2,0.8}} passes. Writing the test as !(x < 1e-6) also rejects NaN sums.
    if (probs.size() != 2)
        report_and_throw(__FILE__, __LINE__, "add_read_out_error", "add_read_out_error arg error.");
    for (const auto& row : probs) {
        if (row.size() != 2 || !(std::abs(row[0] + row[1] - 1.0) < 1e-6))
            report_and_throw(__FILE__, __LINE__, "add_read_out_error", "single qubit read out arg error.");
    }
    // A later table for the same qubit replaces the earlier one.
    read_out_errors_[qubit] = probs;
}

void NoiseModel::add_all_qubit_read_out_error(const ReadOutTable& probs)
{
    // The -1 key is the fallback table for qubits that have no table of their own.
    add_read_out_error(probs, -1);
}

} // namespace Korvex3
