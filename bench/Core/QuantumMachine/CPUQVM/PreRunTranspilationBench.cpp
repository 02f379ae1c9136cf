// What the simulator's pre-run transpilation costs and saves on wide plain
// programs: the transpilation alone, a whole run (transpilation, block grouping
// and simulation), and the simulation of the same circuit gate by gate without
// either (the evolution path, which leaves registers below 18 qubits alone).
// Compare BM_RunWithPreRun against BM_SimulateAsWritten for the saving and
// BM_PreRunTranspile for the cost; no goal is set.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Transpiler/Transpiler.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Korvex3;

namespace {

/// 400 gates on `n` qubits: rotations and CNOTs, and every fourth gate one with
/// two or three controls (Toffoli, multi-controlled X or RZ, controlled SWAP).
QCircuit wide_circuit(size_t n)
{
    std::mt19937_64 rng(n);
    std::uniform_int_distribution<size_t> qubit(0, n - 1);
    std::uniform_real_distribution<double> angle(-3, 3);
    auto distinct = [&](size_t count) {
        std::vector<size_t> q;
        while (q.size() < count) {
            const size_t x = qubit(rng);
            if (std::find(q.begin(), q.end(), x) == q.end())
                q.push_back(x);
        }
        return q;
    };
    QCircuit c;
    for (int i = 0; i < 400; ++i) {
        const std::vector<size_t> q = distinct(4);
        switch (i % 8) {
        case 0:
            c << QGate(GateType::TOFFOLI, {q[0], q[1], q[2]}, {});
            break;
        case 2:
            c << gates::RZ(q[0], angle(rng)).control({q[1], q[2]});
            break;
        case 4:
            c << gates::X(q[0]).control({q[1], q[2], q[3]});
            break;
        case 6:
            c << QGate(GateType::SWAP, {q[0], q[1]}, {q[2]}, {});
            break;
        case 1:
        case 5:
            c << gates::RY(q[0], angle(rng)) << gates::RZ(q[1], angle(rng));
            break;
        default:
            c << gates::CNOT(q[0], q[1]) << gates::CNOT(q[1], q[0]);
            break;
        }
    }
    return c;
}

QProg wide_program(size_t n)
{
    QProg prog;
    prog << wide_circuit(n);
    for (size_t q = 0; q < n; ++q)
        prog << QMeasure(q, CBit(q));
    return prog;
}

void BM_PreRunTranspile(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QProg prog = wide_program(n);
    size_t out = 0;
    for (auto _ : state) {
        const QProg transpiled = Transpiler().transpile(prog, CouplingEdges{}, {}, 2, {});
        out = transpiled.gate_operations(false).size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["gates_in"] = static_cast<double>(prog.gate_operations(false).size());
    state.counters["gates_out"] = static_cast<double>(out);
}
BENCHMARK(BM_PreRunTranspile)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RunWithPreRun(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QProg prog = wide_program(n);
    CPUQVM<double> qvm;
    for (auto _ : state) {
        qvm.run(prog, 1000, NoiseModel());
        benchmark::DoNotOptimize(qvm.result().shots);
    }
}
BENCHMARK(BM_RunWithPreRun)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_SimulateAsWritten(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const QCircuit circuit = wide_circuit(n);
    CPUQVM<double> qvm;
    std::vector<std::complex<double>> start(size_t{1} << n, 0.0);
    start[0] = 1.0;
    qvm.init_state(start, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(qvm.evolve(circuit).data());
    state.counters["gates"] = static_cast<double>(circuit.gate_operations(false).size());
}
BENCHMARK(BM_SimulateAsWritten)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
