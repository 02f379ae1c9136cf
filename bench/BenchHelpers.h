#pragma once
// Set-up shared by the benchmark programs: random Pauli operators, the
// hardware-efficient ansatz and its fixed-angle circuit, and a best-of-runs timer.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <algorithm>
#include <chrono>
#include <complex>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

namespace Korvex3::bench {

/// `terms` dense labels of n letters drawn uniformly from I, X, Y, Z, each with
/// a coefficient uniform in [−1, 1): real, or with an imaginary part drawn the
/// same way when `complex_coefs`.
inline PauliOperator random_pauli_operator(size_t n, size_t terms, uint64_t seed, bool complex_coefs)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> letter(0, 3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::string> labels;
    std::vector<std::complex<double>> coefs;
    for (size_t t = 0; t < terms; ++t) {
        std::string label;
        for (size_t q = 0; q < n; ++q)
            label += "IXYZ"[letter(rng)];
        labels.push_back(label);
        if (complex_coefs)
            coefs.emplace_back(u(rng), u(rng));
        else
            coefs.emplace_back(u(rng), 0.0);
    }
    return PauliOperator(labels, coefs, false);
}

/// Per layer RY then RZ on every qubit (parameters {layer, 0, q} and
/// {layer, 1, q}), then a ring of CNOTs from q to q + 1 mod n.
inline void build_hardware_efficient_ansatz(VariationalQuantumCircuit& vqc, size_t n, size_t layers)
{
    vqc.set_Param({layers, 2, n});
    for (size_t layer = 0; layer < layers; ++layer) {
        for (size_t q = 0; q < n; ++q) {
            vqc << vgates::RY(q, vqc.Param(std::vector<size_t>{layer, 0, q}));
            vqc << vgates::RZ(q, vqc.Param(std::vector<size_t>{layer, 1, q}));
        }
        for (size_t q = 0; q < n; ++q)
            vqc << gates::CNOT(q, (q + 1) % n);
    }
}

/// The same shape with fixed angles and a CNOT chain: per layer l, RY(0.1·(l + q))
/// and RZ(0.2) on every qubit q, then CNOT from q to q + 1.
inline QCircuit layered_circuit(size_t n, size_t layers)
{
    QCircuit c;
    for (size_t l = 0; l < layers; ++l) {
        for (size_t q = 0; q < n; ++q)
            c << gates::RY(q, 0.1 * static_cast<double>(l + q)) << gates::RZ(q, 0.2);
        for (size_t q = 0; q + 1 < n; ++q)
            c << gates::CNOT(q, q + 1);
    }
    return c;
}

/// The shortest wall time of `reps` calls of f, in seconds.
template <class F>
double best_seconds(F&& f, int reps)
{
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

/// Counts what it is given and keeps nothing, so timed printing holds the
/// printing alone, not the growth of a string stream.
class CountingBuffer : public std::streambuf {
public:
    size_t count = 0;

protected:
    int_type overflow(int_type c) override
    {
        ++count;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        count += static_cast<size_t>(n);
        return n;
    }
};

} // namespace Korvex3::bench
