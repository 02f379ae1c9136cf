#pragma once
/// Result types and helpers of the read-only analyses of a linked circuit graph
/// (levels, runs, two-qubit blocks, longest path); the analyses themselves are
/// members of `DAGQCircuit`.

#include <cstddef>
#include <vector>

namespace Korvex3 {

class DAGQCircuit;

/// A block of gates on one qubit pair, as re-synthesised by the optimisation passes.
struct Block2q {
    /// The qubits of the two-qubit gate that opened the block, in `QGate::qubits()` order.
    std::vector<size_t> qubits;
    /// Node ids in block order, a topological order of the block.
    std::vector<size_t> node_ids;
};

/// Exhaustive backward walk from node `id`: `path` is the walk so far (returned
/// unchanged), `best` receives the longest complete walk seen; `marks` needs an
/// entry for every id walked.
void longest_path_dfs(DAGQCircuit& dag, int id, std::vector<int>& marks, std::vector<int>& path,
                      std::vector<int>& best);

} // namespace Korvex3
