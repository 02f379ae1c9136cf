#pragma once
// The growth sweep shared by the *GrowthBench programs: one operation timed on
// random circuits of 10^3, 10^4 and 10^5 gates, and its growth per 10x of gates.
// An operation whose work is linear in the gates grows about 10x per step; one
// growing past about 15x where its work does not is a fault to mend. Heap-bound
// linear work itself grows past 10x once it leaves the caches: the copy of a
// program (BM_CopyProgram in CircuitGrowthBench) shows how far on the machine.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace Korvex3::bench {

/// `count` seeded gates on qubits 0 .. n-1: H, CNOT between two distinct qubits
/// and RZ, in proportions 2:2:1 (n >= 2).
inline std::vector<QGate> random_hcx_gates(size_t count, size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    std::vector<QGate> out;
    out.reserve(count);
    while (out.size() < count) {
        const size_t a = rng() % n;
        const size_t b = (a + 1 + rng() % (n - 1)) % n;
        switch (rng() % 5) {
        case 0:
        case 1:
            out.push_back(gates::H(a));
            break;
        case 2:
        case 3:
            out.push_back(gates::CNOT(a, b));
            break;
        default:
            out.push_back(gates::RZ(a, angle(rng)));
        }
    }
    return out;
}

inline QCircuit random_hcx_circuit(size_t count, size_t n, uint64_t seed)
{
    QCircuit c;
    for (QGate& g : random_hcx_gates(count, n, seed))
        c << std::move(g);
    return c;
}

inline QProg random_hcx_program(size_t count, size_t n, uint64_t seed)
{
    QProg p;
    p.reserve(count);
    for (QGate& g : random_hcx_gates(count, n, seed))
        p << g;
    return p;
}

/// One measurement longer than this is not taken: the size is extrapolated.
constexpr double kSweepBudgetSeconds = 20.0;

/// Times `prepare(gates)()` (the preparation untimed, a fresh one per repeat) at
/// 10^1 .. 10^5 gates, and reports 10^3, 10^4 and 10^5 with the growth per 10x
/// as counters. A size whose predicted time (the last figure times the last
/// growth, at least 10x) passes the budget is extrapolated that way instead, and
/// the label names the extrapolated sizes. The small sizes are measured so that an operation
/// too slow even at 10^3 can be extrapolated from them.
template <class Prepare>
void growth_sweep(benchmark::State& state, Prepare prepare)
{
    constexpr std::array<size_t, 5> sizes = {10, 100, 1000, 10000, 100000};
    std::array<double, 5> seconds{};
    size_t measured = 0;
    for (auto _ : state) {
        measured = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (i >= 2) {
                const double growth = std::max(10.0, seconds[i - 1] / std::max(seconds[i - 2], 1e-9));
                if (seconds[i - 1] * growth > kSweepBudgetSeconds)
                    break;
            }
            // The best of three runs, fewer once a second is spent: the machine may be shared.
            double best = 1e300;
            double spent = 0;
            for (int rep = 0; rep < 3 && spent < 1.0; ++rep) {
                auto run = prepare(sizes[i]);
                const auto start = std::chrono::steady_clock::now();
                run();
                const double seconds_taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                                                 .count();
                best = std::min(best, seconds_taken);
                spent += seconds_taken;
            }
            seconds[i] = best;
            measured = i + 1;
        }
    }
    std::string label;
    for (size_t i = measured; i < sizes.size(); ++i) {
        // The two smallest sizes are always measured.
        const double growth = std::max(10.0, seconds[measured - 1] / std::max(seconds[measured - 2], 1e-9));
        seconds[i] = seconds[i - 1] * growth;
        label += (label.empty() ? "extrapolated: 10^" : ", 10^") + std::to_string(i + 1);
    }
    state.counters["s_1e3"] = seconds[2];
    state.counters["s_1e4"] = seconds[3];
    state.counters["s_1e5"] = seconds[4];
    state.counters["x_1e4"] = seconds[3] / std::max(seconds[2], 1e-9);
    state.counters["x_1e5"] = seconds[4] / std::max(seconds[3], 1e-9);
    state.SetLabel(label);
}

/// Registers `fn` (taking the state and the qubit count) at 3 and 10 qubits.
#define AK_GROWTH_SWEEP(fn) BENCHMARK(fn)->Arg(3)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()

} // namespace Korvex3::bench
