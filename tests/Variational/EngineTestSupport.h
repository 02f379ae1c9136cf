#pragma once
// Shared pieces of the engine tests: random templates mixing every
// differentiable kind with plain gates, and an expectation evaluated through
// the generated circuit, independent of the adjoint sweep.

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"
#include "Variational/VariationalGateBuilders.h"
#include "Variational/VariationalQuantumCircuit.h"

#include <complex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine_test {

using namespace Korvex3;
using VQCParamSystem::ParamExpression;

/// Expectation of `op` in the circuit generated from `values`.
inline double batch_expectation(VariationalQuantumCircuit& vqc, const std::vector<double>& values,
                                const PauliOperator& op)
{
    AnsatzKitResultOld result = vqc.apply_params(values.data(), {values.size()});
    return result.expval_pauli_operator(op, {0}, 1, NoiseModel(), 1, "CPU");
}

/// A random template on `n` qubits over `m` elements. Always holds an element
/// used by two gates, an angle 2θ+1, a product angle θ·φ, a daggered
/// rotation and a daggered controlled rotation.
inline void build_random_template(VariationalQuantumCircuit& vqc, size_t n, size_t m, unsigned seed)
{
    std::mt19937 rng(seed);
    auto qubit = [&] { return static_cast<size_t>(rng() % n); };
    auto other = [&](size_t a) {
        size_t b = qubit();
        while (b == a)
            b = qubit();
        return b;
    };
    auto element = [&] { return vqc.Param(std::vector<size_t>{static_cast<size_t>(rng() % m)}); };
    auto rotation = [&](int kind, size_t q, const ParamExpression& e) {
        switch (kind % 3) {
        case 0: return vgates::RX(q, e);
        case 1: return vgates::RY(q, e);
        default: return vgates::RZ(q, e);
        }
    };
    auto controlled = [&](int kind, size_t c, size_t t, const ParamExpression& e) {
        switch (kind % 3) {
        case 0: return vgates::CRX(c, t, e);
        case 1: return vgates::CRY(c, t, e);
        default: return vgates::CRZ(c, t, e);
        }
    };

    for (size_t q = 0; q < n; ++q)
        vqc << gates::H(q);
    vqc << vgates::RY(0, vqc.Param(std::vector<size_t>{0}));
    vqc << vgates::RX(1, vqc.Param(std::vector<size_t>{0}) * 2.0 + 1.0);
    vqc << gates::CNOT(0, 1);
    vqc << vgates::CRY(1, 2, vqc.Param(std::vector<size_t>{1}) * vqc.Param(std::vector<size_t>{2}));
    VariationalQuantumGate daggered = vgates::RX(2, vqc.Param(std::vector<size_t>{1}));
    daggered.dagger_in_place();
    vqc << daggered;
    VariationalQuantumGate daggered_controlled = vgates::CRX(2, 0, vqc.Param(std::vector<size_t>{2}) + 0.3);
    daggered_controlled.dagger_in_place();
    vqc << daggered_controlled;

    for (int k = 0; k < 14; ++k) {
        const int pick = static_cast<int>(rng() % 8);
        const size_t a = qubit();
        if (pick < 3) {
            vqc << rotation(pick, a, element());
        } else if (pick < 6) {
            VariationalQuantumGate g = controlled(pick, a, other(a), element());
            if (rng() % 4 == 0)
                g.dagger_in_place();
            vqc << g;
        } else if (pick == 6) {
            vqc << gates::CNOT(a, other(a));
        } else {
            vqc << gates::H(a);
        }
    }
    vqc << gates::CNOT(n - 1, 0);
}

/// `build_random_template`, then two layers of RY, RZ and RX on every qubit
/// (the elements shared, RZ's angle 2θ, RX's θ + 0.5) each closed by a CNOT
/// ring: the sweep takes the rotations of neighbouring qubits in one pass.
inline void build_random_ansatz(VariationalQuantumCircuit& vqc, size_t n, size_t m, unsigned seed)
{
    build_random_template(vqc, n, m, seed);
    for (size_t layer = 0; layer < 2; ++layer) {
        for (size_t q = 0; q < n; ++q) {
            auto element = [&](size_t k) { return vqc.Param(std::vector<size_t>{(q + layer + k) % m}); };
            vqc << vgates::RY(q, element(0)) << vgates::RZ(q, element(1) * 2.0) << vgates::RX(q, element(2) + 0.5);
        }
        for (size_t q = 0; q < n; ++q)
            vqc << gates::CNOT(q, (q + 1) % n);
    }
}

/// X, Y and Z terms, an identity term and complex coefficients.
inline PauliOperator mixed_hamiltonian(size_t n)
{
    std::unordered_map<std::string, std::complex<double>> terms{
        {"X0 Y1", {0.7, 0.0}},
        {"Z2", {0.3, 0.4}},
        {"Y0 Z1 X2", {-0.5, 0.0}},
        {"Z0 Z" + std::to_string(n - 1), {0.25, -1.5}},
        {"Y" + std::to_string(n - 1), {0.0, 2.0}},
        {"", {0.2, 0.1}},
    };
    return PauliOperator(terms);
}

} // namespace engine_test
