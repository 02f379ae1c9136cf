// The side-by-side workloads for this library, one per process, driven by
// compare_peers.py: prints one JSON line with the best wall time of a few runs
// and the values every backend must agree on.
//
//   bench_PeerWorkloads <gradient|expectation|circuit> <qubits> <threads> <seed>
//   bench_PeerWorkloads deep <gates> <threads> <seed>
//
// Problems come from a SplitMix64 stream that the script reproduces bit for
// bit, so no file is read: the hardware-efficient ansatz (4 layers of RY and RZ
// on every qubit, then a CNOT ring) with a 20-term random Pauli Hamiltonian,
// a random 200-gate circuit of H, RX, RZ, CNOT and CZ, and a deep circuit of
// one-parameter RY gates on 4 qubits (gate i on qubit i mod 4) whose adjoint
// gradient of Z0 is taken.

#include "BenchHelpers.h"
#include "Core/Noise/NoiseModel.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/AnsatzKitResultOld.h"

#include <omp.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace Korvex3;

namespace {

constexpr size_t kLayers = 4;
constexpr size_t kTerms = 20;
constexpr size_t kCircuitGates = 200;
constexpr size_t kDeepQubits = 4;
/// Basis states whose amplitudes the circuit workload reports.
constexpr uint64_t kProbes[] = {0, 1, 2, 3, 5, 8, 13, 21};

struct SplitMix {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    /// Uniform in [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double angle() { return uniform() * 2.0 * std::numbers::pi - std::numbers::pi; }
};

PauliOperator hamiltonian(size_t n, SplitMix& rng)
{
    std::vector<std::string> labels;
    std::vector<std::complex<double>> coefs;
    for (size_t t = 0; t < kTerms; ++t) {
        std::string label;
        for (size_t q = 0; q < n; ++q)
            label += "IXYZ"[rng.next() % 4];
        labels.push_back(label);
        coefs.emplace_back(rng.uniform() * 2.0 - 1.0, 0.0);
    }
    return PauliOperator(labels, coefs, false);
}

QCircuit random_circuit(size_t n, SplitMix& rng)
{
    QCircuit c;
    for (size_t g = 0; g < kCircuitGates; ++g) {
        const uint64_t kind = rng.next() % 5;
        const size_t a = rng.next() % n;
        switch (kind) {
        case 0: c << gates::H(a); break;
        case 1: c << gates::RX(a, rng.angle()); break;
        case 2: c << gates::RZ(a, rng.angle()); break;
        default: {
            size_t b = rng.next() % (n - 1);
            if (b >= a)
                ++b;
            c << (kind == 3 ? gates::CNOT(a, b) : gates::CZ(a, b));
            break;
        }
        }
    }
    return c;
}

int reps_for(size_t n)
{
    return n >= 22 ? 3 : n >= 18 ? 5 : 15;
}

void print_result(const char* workload, size_t n, int threads, double seconds, const std::vector<double>& values)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"backend\": \"ansatzkit\", \"workload\": \"%s\", \"n\": %zu, \"threads\": %d, \"seconds\": %.9g, "
                "\"peak_bytes\": %ld, \"values\": [",
                workload, n, threads, seconds, static_cast<long>(usage.ru_maxrss) * 1024L);
    for (size_t i = 0; i < values.size(); ++i)
        std::printf("%s%.17g", i == 0 ? "" : ", ", values[i]);
    std::printf("]}\n");
}

/// One adjoint gradient of Z0 over `gates` RY gates on 4 qubits, angles from
/// the stream; prints its JSON line (the gradients are the values).
int run_deep(size_t gates, int threads, SplitMix& rng)
{
    VariationalQuantumCircuit vqc;
    vqc.set_Param({gates});
    std::vector<double> angles(gates);
    for (size_t i = 0; i < gates; ++i) {
        angles[i] = rng.angle();
        vqc << vgates::RY(i % kDeepQubits, vqc.Param(std::vector<size_t>{i}));
    }
    const PauliOperator z0("Z");
    std::vector<double> values;
    auto once = [&] { values = vqc.get_gradients(angles.data(), z0, ADJOINT_DIFF).gradients(); };
    once();
    const double seconds = bench::best_seconds(once, 3);
    print_result("deep", gates, threads, seconds, values);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s <gradient|expectation|circuit> <qubits> <threads> <seed>\n"
                     "       %s deep <gates> <threads> <seed>\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string workload = argv[1];
    const size_t n = std::strtoul(argv[2], nullptr, 10);
    const int threads = std::atoi(argv[3]);
    SplitMix rng{std::strtoull(argv[4], nullptr, 10)};
    if (workload == "deep") {
        if (n < 1 || threads < 1) {
            std::fprintf(stderr, "gates and threads must be at least 1\n");
            return 2;
        }
        omp_set_num_threads(threads);
        return run_deep(n, threads, rng);
    }
    if (n < 2 || n > 30 || threads < 1) {
        std::fprintf(stderr, "qubits must be in 2..30 and threads at least 1\n");
        return 2;
    }
    omp_set_num_threads(threads);

    const PauliOperator h = hamiltonian(n, rng);
    std::vector<double> angles(kLayers * 2 * n);
    for (double& a : angles)
        a = rng.angle();
    const QCircuit circuit = random_circuit(n, rng);

    VariationalQuantumCircuit vqc;
    bench::build_hardware_efficient_ansatz(vqc, n, kLayers);
    std::vector<double> values;
    double seconds = 0.0;
    if (workload == "gradient") {
        auto once = [&] { values = vqc.get_gradients(angles.data(), h, ADJOINT_DIFF).gradients(); };
        once();
        seconds = bench::best_seconds(once, reps_for(n));
    } else if (workload == "expectation") {
        auto once = [&] {
            AnsatzKitResultOld bound = vqc.apply_params(angles.data(), {kLayers, 2, n});
            values = bound.expval_pauli_operator(h, 0, NoiseModel(), 1, "CPU");
        };
        once();
        seconds = bench::best_seconds(once, reps_for(n));
    } else if (workload == "circuit") {
        CPUQVM<double> machine;
        auto once = [&] { machine.run(QProg(circuit), 1, NoiseModel()); };
        once();
        seconds = bench::best_seconds(once, reps_for(n));
        values.clear();
        for (uint64_t k : kProbes) {
            values.push_back(machine.result().final_state[k].real());
            values.push_back(machine.result().final_state[k].imag());
        }
    } else {
        std::fprintf(stderr, "unknown workload %s\n", workload.c_str());
        return 2;
    }
    print_result(workload.c_str(), n, threads, seconds, values);
    return 0;
}
