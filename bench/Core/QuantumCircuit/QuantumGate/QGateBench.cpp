// Cost of making gates and taking their matrices: simulators take a gate's
// matrix on every application, so the heap allocations per call are counted
// too ("allocs" = malloc calls per iteration, glibc only).

#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>

namespace {
std::atomic<size_t> allocation_count{0};
}

// Every heap allocation of the process, Eigen's included (Eigen calls malloc
// directly, operator new does too), passes through here; glibc's own entry
// point does the work.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size)
{
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace {

using namespace Korvex3;

/// Runs `body` per iteration and reports the allocations it made per iteration.
template <class Body>
void run_counting_allocations(benchmark::State& state, Body body)
{
    const size_t before = allocation_count.load();
    for (auto _ : state)
        body();
    const size_t after = allocation_count.load();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}

void BM_MakeRXByBuilder(benchmark::State& state)
{
    run_counting_allocations(state, [] { benchmark::DoNotOptimize(gates::RX(3, 0.25)); });
}
BENCHMARK(BM_MakeRXByBuilder);

void BM_MakeCUByImplement(benchmark::State& state)
{
    const std::vector<size_t> targets = {2, 5}, controls = {0};
    const std::vector<double> params = {0.1, 0.2, 0.3, 0.4};
    const auto& maker = QGateImplementation::getInstance();
    run_counting_allocations(state, [&] { benchmark::DoNotOptimize(maker.implement(CU, targets, controls, params)); });
}
BENCHMARK(BM_MakeCUByImplement);

void BM_MakeCRXByName(benchmark::State& state)
{
    const std::string name = "CRX";
    const std::vector<size_t> qubits = {0, 1};
    run_counting_allocations(state, [&] { benchmark::DoNotOptimize(create_gate(name, qubits, {0.5})); });
}
BENCHMARK(BM_MakeCRXByName);

void BM_OwnMatrix(benchmark::State& state, QGate gate)
{
    run_counting_allocations(state, [&] { benchmark::DoNotOptimize(gate.matrix(false)); });
}
BENCHMARK_CAPTURE(BM_OwnMatrix, H, gates::H(0));
BENCHMARK_CAPTURE(BM_OwnMatrix, RX, gates::RX(0, 0.3));
BENCHMARK_CAPTURE(BM_OwnMatrix, U3, gates::U3(0, 0.3, 0.2, 0.1));
BENCHMARK_CAPTURE(BM_OwnMatrix, CNOT, gates::CNOT(0, 1));

void BM_ExpandedMatrix(benchmark::State& state, QGate gate)
{
    run_counting_allocations(state, [&] { benchmark::DoNotOptimize(gate.matrix(true)); });
}
BENCHMARK_CAPTURE(BM_ExpandedMatrix, RX, gates::RX(0, 0.3));
BENCHMARK_CAPTURE(BM_ExpandedMatrix, S_dagger, gates::S(0).dagger());
BENCHMARK_CAPTURE(BM_ExpandedMatrix, CNOT_reversed, gates::CNOT(3, 1));
BENCHMARK_CAPTURE(BM_ExpandedMatrix, RX_one_control, gates::RX(2, 0.3).control(std::vector<size_t>{0}));
BENCHMARK_CAPTURE(BM_ExpandedMatrix, X_two_controls, gates::X(2).control(std::vector<size_t>{0, 5}));
BENCHMARK_CAPTURE(BM_ExpandedMatrix, TOFFOLI, QGate(TOFFOLI, {2, 0, 1}, {}));

void BM_Power(benchmark::State& state)
{
    const QGate s = gates::S(0);
    run_counting_allocations(state, [&] { benchmark::DoNotOptimize(s.power(0.5)); });
}
BENCHMARK(BM_Power);

} // namespace
