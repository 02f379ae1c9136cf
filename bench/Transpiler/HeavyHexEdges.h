#pragma once
// The heavy-hex-like chip the transpiler benchmarks share.

#include <algorithm>
#include <queue>
#include <vector>

namespace Korvex3::bench_chips {

/// Rows of 40-qubit chains joined by bridge qubits every fourth column, the
/// bridge columns shifting by two from one row gap to the next. The first `n`
/// qubits a breadth-first walk from qubit 0 reaches are kept (renumbered in
/// that order), so the chip is connected.
inline std::vector<std::vector<int>> heavy_hex_edges(int n)
{
    constexpr int row_length = 40;
    const int rows = n / row_length + 2;
    std::vector<std::vector<int>> lattice;
    std::vector<int> previous_row;
    int next = 0;
    for (int row = 0; row < rows; ++row) {
        std::vector<int> current;
        for (int c = 0; c < row_length; ++c) {
            current.push_back(next++);
            if (c > 0)
                lattice.push_back({current[c - 1], current[c]});
        }
        if (!previous_row.empty()) {
            for (int c = (row % 2 == 0) ? 2 : 0; c < row_length; c += 4) {
                const int bridge = next++;
                lattice.push_back({previous_row[c], bridge});
                lattice.push_back({bridge, current[c]});
            }
        }
        previous_row = std::move(current);
    }
    std::vector<std::vector<int>> adjacency(next);
    for (const auto& e : lattice) {
        adjacency[e[0]].push_back(e[1]);
        adjacency[e[1]].push_back(e[0]);
    }
    std::vector<int> label(next, -1);
    std::queue<int> queue;
    queue.push(0);
    label[0] = 0;
    int kept = 1;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop();
        for (int v : adjacency[u]) {
            if (label[v] == -1 && kept < n) {
                label[v] = kept++;
                queue.push(v);
            }
        }
    }
    std::vector<std::vector<int>> edges;
    for (const auto& e : lattice) {
        if (label[e[0]] != -1 && label[e[1]] != -1)
            edges.push_back({std::min(label[e[0]], label[e[1]]), std::max(label[e[0]], label[e[1]])});
    }
    return edges;
}

} // namespace Korvex3::bench_chips
