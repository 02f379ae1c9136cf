#pragma once
// Chips and run parameters for the layout and routing tests, and a state-vector
// check (through the gates' own matrices) that a routed circuit does what the
// logical circuit does.

#include "Core/QuantumCircuit/Fusion/FusionTestUtil.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/TranspilationParameter.h"

#include <algorithm>
#include <complex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvex3::chip_testing {

using Edges = std::vector<std::vector<int>>;

inline Edges line_chip(int n)
{
    Edges edges;
    for (int i = 0; i + 1 < n; ++i)
        edges.push_back({i, i + 1});
    return edges;
}

inline Edges ring_chip(int n)
{
    Edges edges = line_chip(n);
    edges.push_back({n - 1, 0});
    return edges;
}

/// rows × cols grid, node r·cols + c.
inline Edges grid_chip(int rows, int cols)
{
    Edges edges;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int v = r * cols + c;
            if (c + 1 < cols)
                edges.push_back({v, v + 1});
            if (r + 1 < rows)
                edges.push_back({v, v + cols});
        }
    }
    return edges;
}

/// Chains of `row_length` qubits, consecutive rows joined through bridge qubits
/// every fourth column (columns shifted by two from one gap to the next): every
/// qubit has at most three neighbours, as on heavy-hex chips.
inline Edges heavy_hex_chip(int rows, int row_length)
{
    Edges edges;
    int next = 0;
    std::vector<int> previous;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> row;
        for (int c = 0; c < row_length; ++c) {
            row.push_back(next++);
            if (c > 0)
                edges.push_back({row[c - 1], row[c]});
        }
        if (!previous.empty()) {
            for (int c = (r % 2 == 1) ? 0 : 2; c < row_length; c += 4) {
                const int bridge = next++;
                edges.push_back({previous[c], bridge});
                edges.push_back({bridge, row[c]});
            }
        }
        previous = row;
    }
    return edges;
}

/// A graph holding `gates` as nodes 0 .. n-1, without links (as passes receive it).
inline DAGQCircuit graph_of(const std::vector<QGate>& gates)
{
    DAGQCircuit dag;
    for (const QGate& g : gates)
        dag.add_vertex(g);
    return dag;
}

inline TranspilationExecutionConfig seeded_config(uint64_t seed, size_t threads = 1, size_t trials = 0)
{
    TranspilationExecutionConfig config;
    config.seed = seed;
    config.thread_count = threads;
    config.routing_trials = trials;
    return config;
}

inline TranspilationParameter chip_parameter(const Edges& edges, const std::string& routing = "default",
                                             const std::string& layout = "default",
                                             const BackendFidelityProfile& profile = {},
                                             const TranspilationExecutionConfig& config = seeded_config(7),
                                             const ParallelExecutionPolicy* policy = nullptr)
{
    return TranspilationParameter(edges, "default", layout, routing, "default", "default", "default", 1, {}, profile,
                                  std::nullopt, config, policy);
}

/// A seeded random circuit on qubits 0 .. n-1 of one- and two-qubit gates of every
/// kind with a matrix, one-target kinds with a control among them, some daggered.
inline std::vector<QGate> random_circuit(size_t n, size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<QGate> out;
    for (size_t k = 0; k < count; ++k)
        out.push_back(testing::random_small_gate(rng, n));
    return out;
}

using testing::State;

/// The logical state placed on the chip: logical qubit l (bit l of the logical
/// index) on physical qubit mapping[l]; every other chip qubit |0>.
inline State embed(const State& logical, size_t logical_qubits, const std::unordered_map<int, int>& mapping,
                   size_t physical_qubits)
{
    State out(size_t{1} << physical_qubits, 0.0);
    for (size_t index = 0; index < logical.size(); ++index) {
        size_t target = 0;
        for (size_t l = 0; l < logical_qubits; ++l) {
            if ((index >> l) & 1)
                target |= size_t{1} << mapping.at(static_cast<int>(l));
        }
        out[target] = logical[index];
    }
    return out;
}

/// Largest amplitude difference between the routed circuit run from the initial
/// layout and the logical circuit placed by the final layout.
inline double routed_state_error(const std::vector<QGate>& logical_gates, size_t logical_qubits,
                                 const std::unordered_map<int, int>& initial, const std::vector<QGate>& routed,
                                 const std::unordered_map<int, int>& final_layout, size_t physical_qubits,
                                 uint64_t seed)
{
    const State psi = testing::random_state(logical_qubits, static_cast<unsigned>(seed));
    State chip = embed(psi, logical_qubits, initial, physical_qubits);
    for (const QGate& g : routed) {
        if (g.gate_type() != BARRIER)
            testing::apply_expanded(chip, g);
    }
    State expected = psi;
    for (const QGate& g : logical_gates) {
        if (g.gate_type() != BARRIER)
            testing::apply_expanded(expected, g);
    }
    const State placed = embed(expected, logical_qubits, final_layout, physical_qubits);
    double worst = 0.0;
    for (size_t i = 0; i < chip.size(); ++i)
        worst = std::max(worst, std::abs(chip[i] - placed[i]));
    return worst;
}

} // namespace Korvex3::chip_testing
