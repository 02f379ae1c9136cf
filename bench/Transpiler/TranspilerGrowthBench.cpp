// The growth sweep (GrowthSweep.h) of the transpiler on random H, CNOT and RZ
// programs of 3 and 10 qubits on a line of as many qubits: the whole transpile at
// each level, each pass of the default pipeline on its own (the passes before it
// run untimed) and the final translation, `decompose`, and the circuit graph
// with its analyses. One worker thread, fixed seed. Goal: about 10x per 10x of
// gates, never past 15x.

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "GrowthSweep.h"
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"
#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/Decompose.h"
#include "Transpiler/Transpiler.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Korvex3;
using Korvex3::bench::growth_sweep;
using Korvex3::bench::random_hcx_circuit;
using Korvex3::bench::random_hcx_program;

namespace {

// The same basis as names, for the driver and `decompose`, and as gate types, for the parameter in
// `one_pass`; the two lists must name the same gates.
const std::vector<std::string> kBasisNames = {"CZ", "RZ", "X1"};
const std::vector<GateType> kBasis = {CZ, RZ, X1};

// A chain of `n` qubits, e.g. n = 3 gives {0,1},{1,2}; the `q + 1 < n` test gives no edges for n
// of 0 or 1.
CouplingEdges line_edges(size_t n)
{
    CouplingEdges edges;
    for (size_t q = 0; q + 1 < n; ++q)
        edges.push_back({static_cast<int>(q), static_cast<int>(q + 1)});
    return edges;
}

// One worker and a fixed seed keep the random choices repeatable and the timing on one thread.
TranspilationExecutionConfig one_thread()
{
    TranspilationExecutionConfig config;
    config.thread_count = 1;
    config.seed = 2024;
    return config;
}

size_t qubits_of(const benchmark::State& state)
{
    return static_cast<size_t>(state.range(0));
}

void full_transpile(benchmark::State& state, int level)
{
    const size_t n = qubits_of(state);
    // Each program is built once per size, outside the returned closure, and held by a shared
    // pointer so copies of the closure share it.
    growth_sweep(state, [n, level](size_t gates) {
        auto prog = std::make_shared<QProg>(random_hcx_program(gates, n, gates));
        return [prog, n, level] {
            // The edge list and config are rebuilt inside the closure, so their small cost, which
            // grows with `n` and not with gates, is timed too.
            const QProg out = Transpiler().transpile(*prog, line_edges(n), {}, level, kBasisNames, one_thread());
            benchmark::DoNotOptimize(out.ops.size());
        };
    });
}

void BM_TranspileLevel0(benchmark::State& state)
{
    full_transpile(state, 0);
}
AK_GROWTH_SWEEP(BM_TranspileLevel0);

void BM_TranspileLevel1(benchmark::State& state)
{
    full_transpile(state, 1);
}
AK_GROWTH_SWEEP(BM_TranspileLevel1);

void BM_TranspileLevel2(benchmark::State& state)
{
    full_transpile(state, 2);
}
AK_GROWTH_SWEEP(BM_TranspileLevel2);

/// Pass `index` of the default pipeline at level 2 on the graph the passes
/// before it left; index 5 is the translation the driver runs after them.
/// `routing` is "light_sabre", the method of level 2, or "decay", that of the
/// levels below.
void one_pass(benchmark::State& state, size_t index, const char* routing = "light_sabre")
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n, index, routing](size_t gates) {
        // The pass references below point into this transpiler's `default_passes`, so each closure
        // captures the transpiler to keep them alive.
        auto transpiler = std::make_shared<Transpiler>();
        const auto passes = transpiler->default_passes.get_transpilation_passes();
        auto parameter = std::make_shared<TranspilationParameter>(line_edges(n), "default", "default", routing,
                                                                  "default", "default", "default", 2, kBasis,
                                                                  BackendFidelityProfile{}, 1.0, one_thread(), nullptr);
        auto dag = std::make_shared<DAGQCircuit>();
        dag->from_qprog(random_hcx_program(gates, n, gates), false, false);
        // The earlier passes run here, outside the closure, so only pass `index` is timed; the
        // `passes.size()` bound lets an index past the pipeline run all of them.
        for (size_t i = 0; i < index && i < passes.size(); ++i)
            passes[i].get().operate(*dag, *parameter);
        std::function<void()> run;
        if (index < passes.size()) {
            TranspilationPass& pass = passes[index].get();
            // Every call rewrites the same shared graph, so a repeated call starts from the
            // previous call's result, not from the passes' input.
            run = [transpiler, &pass, parameter, dag] { pass.operate(*dag, *parameter); };
        } else {
            // Any index at or past the pipeline's length times a fresh `BasicTranslationPass`,
            // whose construction falls inside the timing.
            run = [transpiler, parameter, dag] { BasicTranslationPass("default", 1).operate(*dag, *parameter); };
        }
        return run;
    });
}

void BM_InitPass(benchmark::State& state)
{
    one_pass(state, 0);
}
AK_GROWTH_SWEEP(BM_InitPass);

void BM_PreOptimizationPass(benchmark::State& state)
{
    one_pass(state, 1);
}
AK_GROWTH_SWEEP(BM_PreOptimizationPass);

void BM_LayoutPass(benchmark::State& state)
{
    one_pass(state, 2);
}
AK_GROWTH_SWEEP(BM_LayoutPass);

void BM_RoutingPass(benchmark::State& state)
{
    one_pass(state, 3);
}
AK_GROWTH_SWEEP(BM_RoutingPass);

void BM_DecayRoutingPass(benchmark::State& state)
{
    // Same graph position as `BM_RoutingPass` and a level-2 parameter, with only the routing
    // method changed.
    one_pass(state, 3, "decay");
}
AK_GROWTH_SWEEP(BM_DecayRoutingPass);

void BM_PostOptimizationPass(benchmark::State& state)
{
    one_pass(state, 4);
}
AK_GROWTH_SWEEP(BM_PostOptimizationPass);

void BM_TranslationPass(benchmark::State& state)
{
    one_pass(state, 5);
}
AK_GROWTH_SWEEP(BM_TranslationPass);

void BM_DecomposeCircuit(benchmark::State& state)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n](size_t gates) {
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        return [c] { benchmark::DoNotOptimize(decompose(*c, kBasisNames).ops.size()); };
    });
}
AK_GROWTH_SWEEP(BM_DecomposeCircuit);

void BM_DecomposeProgram(benchmark::State& state)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n](size_t gates) {
        auto p = std::make_shared<QProg>(random_hcx_program(gates, n, gates));
        return [p] { benchmark::DoNotOptimize(decompose(*p, kBasisNames).ops.size()); };
    });
}
AK_GROWTH_SWEEP(BM_DecomposeProgram);

void BM_BuildGraph(benchmark::State& state)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n](size_t gates) {
        auto c = std::make_shared<QCircuit>(random_hcx_circuit(gates, n, gates));
        // Conversion from the circuit, building, and conversion back to a program are all timed
        // together.
        return [c] {
            DAGQCircuit dag;
            dag.from_circuit(*c, false);
            dag.build();
            benchmark::DoNotOptimize(dag.get_num_gates());
            benchmark::DoNotOptimize(dag.to_qprog().ops.size());
        };
    });
}
AK_GROWTH_SWEEP(BM_BuildGraph);

/// Sweeps `op` on a built graph of a random circuit.
template <class Op>
void graph_sweep(benchmark::State& state, Op op)
{
    const size_t n = qubits_of(state);
    growth_sweep(state, [n, op](size_t gates) {
        // The graph is converted and built once per size; the timed closure runs only `op` on it.
        auto dag = std::make_shared<DAGQCircuit>();
        dag->from_circuit(random_hcx_circuit(gates, n, gates), false);
        dag->build();
        // `op` receives the same graph on every call, so an analysis that changes the graph
        // affects later calls.
        return [dag, op] { op(*dag); };
    });
}

void BM_GraphDepthAndLayers(benchmark::State& state)
{
    graph_sweep(state, [](DAGQCircuit& dag) {
        benchmark::DoNotOptimize(dag.get_depth());
        benchmark::DoNotOptimize(dag.layers().size());
    });
}
AK_GROWTH_SWEEP(BM_GraphDepthAndLayers);

void BM_GraphQubitLists(benchmark::State& state)
{
    graph_sweep(state, [](DAGQCircuit& dag) {
        benchmark::DoNotOptimize(dag.to_qubits_dag().size());
        benchmark::DoNotOptimize(dag.two_qubit_gates().size());
        benchmark::DoNotOptimize(dag.edges().size());
    });
}
AK_GROWTH_SWEEP(BM_GraphQubitLists);

void BM_GraphRuns(benchmark::State& state)
{
    graph_sweep(state, [](DAGQCircuit& dag) {
        benchmark::DoNotOptimize(dag.collect_runs(true).size());
        benchmark::DoNotOptimize(dag.collect_runs(std::set<GateType>{H, RZ}).size());
    });
}
AK_GROWTH_SWEEP(BM_GraphRuns);

void BM_GraphTwoQubitBlocks(benchmark::State& state)
{
    // Only the two-qubit block collection is timed.
    graph_sweep(state, [](DAGQCircuit& dag) { benchmark::DoNotOptimize(dag.collect_2q_blocks().size()); });
}
AK_GROWTH_SWEEP(BM_GraphTwoQubitBlocks);

void BM_GraphLongestPath(benchmark::State& state)
{
    // Only `longest_path` on the prebuilt graph is timed.
    graph_sweep(state, [](DAGQCircuit& dag) { benchmark::DoNotOptimize(dag.longest_path().size()); });
}
AK_GROWTH_SWEEP(BM_GraphLongestPath);

} // namespace
