// The kernels fed as a program run feeds them: the gate model's own-order
// matrix with the dagger flag and the control list, checked against the gate
// model's full matrix (controls embedded, dagger applied, ascending qubits)
// expanded over the register.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "DenseReference.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace {

// One table entry: the gate kind, its target qubits in the gate's own order, and the angles its
// constructor takes (none for fixed kinds, up to four for U4 and CU).
struct KindCase {
    GateType kind;
    std::vector<size_t> targets;
    std::vector<double> params;
};

// Two-qubit kinds are given qubits 1 and 3, several of them in both orders, so both ways of
// reading the pair are exercised. No entry uses more than three of the five qubits, which leaves
// at least two free qubits for the control lists.
const KindCase kKinds[] = {
    {GateType::P0, {2}, {}},          {GateType::P1, {2}, {}},
    {GateType::I, {2}, {}},           {GateType::X, {2}, {}},
    {GateType::Y, {2}, {}},           {GateType::Z, {2}, {}},
    {GateType::X1, {2}, {}},          {GateType::Y1, {2}, {}},
    {GateType::Z1, {2}, {}},          {GateType::H, {2}, {}},
    {GateType::T, {2}, {}},           {GateType::S, {2}, {}},
    {GateType::P, {2}, {0.7}},        {GateType::RX, {2}, {0.3}},
    {GateType::RY, {2}, {-1.1}},      {GateType::RZ, {2}, {0.8}},
    {GateType::RPHI, {2}, {0.9, -0.4}}, {GateType::U1, {2}, {1.3}},
    {GateType::U2, {2}, {0.25, -1.5}}, {GateType::U3, {2}, {0.4, 1.2, -0.5}},
    {GateType::U4, {2}, {0.1, 0.2, 0.3, 0.4}},
    {GateType::P00, {1, 3}, {}},      {GateType::P11, {3, 1}, {}},
    {GateType::CNOT, {1, 3}, {}},     {GateType::CNOT, {3, 1}, {}},
    {GateType::CZ, {3, 1}, {}},       {GateType::CU, {1, 3}, {0.1, 0.2, 0.3, 0.4}},
    {GateType::CU, {3, 1}, {0.5, -0.2, 1.3, 0.4}},
    {GateType::CP, {3, 1}, {0.6}},    {GateType::MS, {1, 3}, {}},
    {GateType::RYY, {1, 3}, {0.7}},   {GateType::RXX, {3, 1}, {-1.2}},
    {GateType::RZZ, {1, 3}, {0.45}},  {GateType::RZX, {1, 3}, {0.8}},
    {GateType::RZX, {3, 1}, {0.8}},   {GateType::ISWAP, {1, 3}, {}},
    {GateType::ISWAP, {3, 1}, {}},    {GateType::SQISWAP, {1, 3}, {}},
    {GateType::SQISWAP, {3, 1}, {}},  {GateType::SWAP, {3, 1}, {}},
    {GateType::TOFFOLI, {0, 4, 1}, {}},
};

// With at most three qubits used by a gate, two stay free, so the two-control list always holds
// distinct qubits.
constexpr size_t kQubits = 5;

/// Applies `gate` through the store: one- and two-target kinds with the
/// matrix in the gate's own order, wider gates with the matrix of their
/// targets in ascending order, which is how the store reads them.
template <class T>
void apply(QStateCPU<T>& store, const QGate& gate)
{
    // Targets keep the gate's order because that order decides which qubit is the matrix's high or
    // low local bit. Controls are sorted ascending before they reach the store.
    std::vector<size_t> targets = gate.target_qubits();
    std::vector<size_t> controls = gate.control_qubits();
    std::sort(controls.begin(), controls.end());
    // For example, a two-target CNOT gets its own-order 4×4 without controls from matrix(false),
    // while a gate with three targets gets matrix_expanded.
    Flat flat = to_flat(targets.size() <= 2 ? gate.matrix(false) : gate.matrix_expanded());
    // The flag is passed next to the undaggered matrix, so the test checks the store's own dagger
    // handling and not a matrix the gate already adjointed.
    const bool dagger = gate.is_dagger();
    // The route is chosen by target count (one, two, more) and by whether any control is present.
    if (targets.size() == 1 && controls.empty())
        store.apply_single_gate(targets[0], flat, dagger, gate.gate_type());
    else if (targets.size() == 1)
        store.apply_single_gate_with_control(targets[0], controls, flat, dagger, gate.gate_type());
    else if (targets.size() == 2 && controls.empty())
        store.apply_double_gate(targets[0], targets[1], flat, dagger, gate.gate_type());
    else if (targets.size() == 2)
        store.apply_double_gate_with_control(targets[0], targets[1], controls, flat, dagger, gate.gate_type());
    else if (controls.empty())
        store.apply_gate(targets, flat, dagger);
    else
        store.apply_control_gate(targets, controls, flat, dagger);
}

// Each of the 41 entries runs with three control lists and with dagger off and on, which gives 246
// gates, each on a fresh random state.
template <class T>
void run_gate_model_table(double tolerance)
{
    // Pre-incremented, so the first state uses seed 3001 and every case gets its own reproducible
    // state.
    unsigned seed = 3000;
    for (const auto& k : kKinds) {
        // Qubits the gate leaves free, in ascending order. Drawing controls only from this list
        // keeps them apart from the targets.
        std::vector<size_t> free;
        for (size_t q = 0; q < kQubits; ++q)
            if (std::find(k.targets.begin(), k.targets.end(), q) == k.targets.end())
                free.push_back(q);
        // For targets {1,3} the free list is {0,2,4}, which gives {}, {4} and {4,0}. The last list
        // is not ascending; apply sorts what the gate returns.
        const std::vector<std::vector<size_t>> control_lists = {{}, {free.back()}, {free.back(), free.front()}};
        for (const auto& controls : control_lists) {
            for (bool dagger : {false, true}) {
                QGate gate(k.kind, k.targets, controls, k.params);
                gate.set_dagger(dagger);
                const Eigen::VectorXcd psi = random_state(kQubits, ++seed);
                QStateCPU<T> store;
                store.init_state(kQubits, to_std(psi), true);
                apply(store, gate);

                // matrix(true) already embeds the controls, so expand gets no separate control
                // list. Its qubits are sorted to match the ascending order of that full matrix.
                std::vector<size_t> ascending = gate.qubits();
                std::sort(ascending.begin(), ascending.end());
                const Eigen::VectorXcd expected = expand(gate.matrix(true), ascending, {}, kQubits) * psi;
                // The message names the kind, the first and last target, the control count and the
                // flag, so a failing case can be told apart.
                EXPECT_LT(max_distance(store.current_state(), expected), tolerance)
                    << gate_type_names.at(k.kind) << " targets " << k.targets[0] << "," << k.targets.back()
                    << " controls=" << controls.size() << " dagger=" << dagger;
            }
        }
    }
}

} // namespace

// Double is held to 1e-12. Float is held to 2e-6, about 17 times float's epsilon of roughly
// 1.19e-7.
TEST(QStateCPUGateModel, EveryKindMatchesItsFullMatrixDouble) { run_gate_model_table<double>(1e-12); }
TEST(QStateCPUGateModel, EveryKindMatchesItsFullMatrixFloat) { run_gate_model_table<float>(2e-6); }

// Oracle gates built from a random unitary on one to five qubits, listed out of order. apply
// routes each one by its target count, so k = 1 and 2 reach the named one- and two-target entry
// points.
TEST(QStateCPUGateModel, OracleGatesOnOneToFiveQubits)
{
    unsigned seed = 4000;
    const std::vector<std::vector<size_t>> qubit_lists = {{3}, {3, 1}, {4, 0, 2}, {3, 1, 4, 0}, {2, 4, 0, 3, 1}};
    for (const auto& qubits : qubit_lists) {
        for (bool dagger : {false, true}) {
            // Index{1} << k gives the dimension: 2, 4, 8, 16 and 32 for k = 1 to 5.
            const Eigen::MatrixXcd u = random_unitary(Eigen::Index{1} << qubits.size(), ++seed);
            QGate gate(u, qubits);
            gate.set_dagger(dagger);
            const Eigen::VectorXcd psi = random_state(kQubits, ++seed);
            QStateCPU<double> store;
            store.init_state(kQubits, to_std(psi), true);
            apply(store, gate);
            // The reference takes the full matrix over the ascending qubit list, so the scrambled
            // order given to the gate is sorted here.
            std::vector<size_t> ascending = qubits;
            std::sort(ascending.begin(), ascending.end());
            EXPECT_LT(max_distance(store.current_state(),
                                   expand(gate.matrix(true), ascending, {}, kQubits) * psi),
                      1e-12)
                << qubits.size() << " qubits, dagger=" << dagger;
        }
    }
}
