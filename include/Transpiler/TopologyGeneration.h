#pragma once
/// Coupling edges of standard chip shapes, in the form the transpiler takes.

#include <string>
#include <vector>

namespace Korvex3 {

/// Edges (lower id first) of the shape `kind` on `n` nodes: "all-to-all" every
/// pair in lexicographic order; "linear" the chain 0-1-..-(n-1); "square" a grid
/// of (⌊√n⌋ + 1)² nodes, listed row by row, each node's right edge before its
/// down edge. No edges for a size too small; an unknown shape writes
/// "Unknown topology type: <kind>" to standard error and gives no edges.
std::vector<std::vector<int>> generate_topology(int n, const std::string& kind);

} // namespace Korvex3
