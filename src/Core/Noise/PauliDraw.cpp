#include "PauliDraw.h"

#include "Core/Noise/RandomEngine.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <utility>
#include <vector>

namespace Korvex3::NoiseDetail {

namespace {

/// The k-th key of `map` in iteration order, k drawn with the map's probabilities.
std::string draw_key(const PauliMap& map, std::mt19937_64& engine)
{
    std::vector<double> weights;
    weights.reserve(map.size());
    for (const auto& entry : map)
        weights.push_back(entry.second);
    auto it = map.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(random_discrete_index(engine, weights)));
    return it->first;
}

/// The distribution of the first letter of a multi-qubit map, letters in the
/// order they first appear. For a product E ⊗ E this is E itself.
PauliMap first_letter_marginal(const PauliMap& map)
{
    PauliMap marginal;
    for (const auto& [key, probability] : map) {
        if (!key.empty())
            marginal[key.substr(0, 1)] += probability;
    }
    return marginal;
}

[[noreturn]] void refuse_qubit_count()
{
    report_and_throw(__FILE__, __LINE__, "error_circuit", "single gate quantum error qubits != 1.");
}

void check_length(const std::string& drawn, size_t expected)
{
    if (drawn.size() != expected)
        report_and_throw(__FILE__, __LINE__, "error_circuit", "error_ops and qubits error.");
}

} // namespace

std::string draw_pauli_string(const QuantumError& error, size_t qubit_count, std::mt19937_64& engine)
{
    const size_t error_qubits = error.qubit_num();
    const PauliMap& map = error.pauli_ops();
    if (qubit_count == 0)
        return {};
    // A Kraus-form error has no Pauli map to draw from.
    if (map.empty())
        report_and_throw(__FILE__, __LINE__, "error_circuit", "quantum error ops is empty.");
    if (error_qubits == 0 || error_qubits > qubit_count)
        refuse_qubit_count();

    std::string drawn;
    if (error_qubits == qubit_count) {
        drawn = draw_key(map, engine);
    } else if (qubit_count == 2) {
        // A one-qubit error on a pair strikes each qubit independently.
        drawn = draw_key(NoiseUtils::tensor_map(map, map), engine);
    } else {
        // Longer lists (a gate with extra controls): each qubit draws on its own.
        const PauliMap single = error_qubits == 1 ? map : first_letter_marginal(map);
        for (size_t i = 0; i < qubit_count; ++i) {
            const std::string letter = draw_key(single, engine);
            check_length(letter, 1);
            drawn += letter;
        }
    }
    check_length(drawn, qubit_count);
    return drawn;
}

} // namespace Korvex3::NoiseDetail
