/*
 * Builds coupling edges as {a, b} pairs for a named topology: every pair of n qubits, a chain of
 * n, or a square grid. Any other name prints a message to stderr and returns no edges, and n of 0
 * or less yields none for the first two kinds.
 */
#include "Transpiler/TopologyGeneration.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace Korvex3 {

std::vector<std::vector<int>> generate_topology(int n, const std::string& kind)
{
    std::vector<std::vector<int>> edges;
    if (kind == "all-to-all") {
        for (int a = 0; a < n; ++a) {
            for (int b = a + 1; b < n; ++b)
                edges.push_back({a, b});
        }
    } else if (kind == "linear") {
        for (int a = 0; a + 1 < n; ++a)
            edges.push_back({a, a + 1});
    } else if (kind == "square") {
        // The grid side is floor(sqrt(n)) + 1, so the grid always has more than n nodes. Example:
        // n=4 gives side 3 and ids 0..8. Negative n gives a single node with no edges.
        const long long e = n < 0 ? 0 : static_cast<long long>(std::sqrt(static_cast<double>(n)));
        const long long side = e + 1;
        // Ids run up to side² − 1, which must stay an int.
        if (side * side - 1 > INT_MAX)
            throw std::length_error("generate_topology: square grid ids exceed the int range");
        for (long long r = 0; r <= e; ++r) {
            for (long long c = 0; c <= e; ++c) {
                const int id = static_cast<int>(r * side + c);
                // Links each node to its right neighbour and to the node below it, so each grid
                // edge appears once.
                if (c < e)
                    edges.push_back({id, id + 1});
                if (r < e)
                    edges.push_back({id, static_cast<int>(id + side)});
            }
        }
    } else {
        std::cerr << "Unknown topology type: " << kind << std::endl;
    }
    return edges;
}

} // namespace Korvex3
