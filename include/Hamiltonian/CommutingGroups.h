#pragma once
/// Grouping of Pauli strings into commuting sets: the graph of the pairs that
/// do not commute and its greedy colouring (PauliOperator::group_commuting
/// turns every colour into one operator).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Korvex3 {

/// Pairs (i, j), i < j, sorted, of dense texts (one letter per qubit, any
/// character other than X, Y, Z counting as I) that do not commute: qubit-wise,
/// when any position holds two different non-identity letters; otherwise, when
/// an odd number of positions do. Every text must be as long as the first, else
/// std::invalid_argument.
std::vector<std::pair<int32_t, int32_t>> noncommutation_graph(const std::vector<std::string>& texts, bool qubit_wise);

/// Greedy colouring, vertices by degree (largest first, then ascending number),
/// each the smallest colour unused by its coloured neighbours. Vertex numbers
/// must lie in [0, vertices.size()), else std::invalid_argument.
std::map<int32_t, int32_t> graph_greedy_color(const std::vector<std::pair<int32_t, int32_t>>& edges,
                                              const std::vector<int32_t>& vertices);

} // namespace Korvex3
