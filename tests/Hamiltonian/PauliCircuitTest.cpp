/*
 * Tests that a Pauli term becomes a circuit with one single-qubit gate per qubit, identities
 * included. An operator turns each stored term into a circuit paired with its coefficient, in
 * term-id order.
 */
#include "Core/QuantumCircuit/QCircuit.h"
#include "Hamiltonian/PauliOperator.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using HamiltonianPauli::PauliTerm;
using C = std::complex<double>;

namespace {

// (kind, qubit) of every gate in order.
std::vector<std::pair<GateType, size_t>> gates_of(const QCircuit& circuit)
{
    // Collects each gate's first target qubit; at(0) throws for a gate with no targets.
    std::vector<std::pair<GateType, size_t>> out;
    for (const QGate& gate : circuit.gate_operations(false))
        out.emplace_back(gate.gate_type(), gate.target_qubits().at(0));
    return out;
}

} // namespace

TEST(PauliCircuit, OneGatePerQubitInAscendingOrder)
{
    PauliTerm y2("Y2", C(0, 3));
    y2.set_max_qbit_idx(3);
    EXPECT_EQ(gates_of(y2.to_qcircuit()),
              (std::vector<std::pair<GateType, size_t>>{{GateType::I, 0}, {GateType::I, 1}, {GateType::Y, 2}, {GateType::I, 3}}));
    EXPECT_EQ(gates_of(PauliTerm().to_qcircuit()), (std::vector<std::pair<GateType, size_t>>{{GateType::I, 0}}));

    const auto [circuit, coef] = y2.to_qcircuit_with_coef();
    EXPECT_EQ(coef, C(0, 3));
    EXPECT_EQ(circuit.gate_operations(false).size(), 4u);
}

TEST(PauliCircuit, OperatorCircuitsFollowTermIds)
{
    const PauliOperator op(std::vector<std::string>{"Z1", "X0"}, std::vector<C>{2.0, C(0, 1)});
    const auto circuits = op.to_qcircuits();
    ASSERT_EQ(circuits.size(), 2u);
    // Term ids follow push order, so Z1 comes first. The operator is two qubits wide, so both
    // circuits cover both qubits.
    EXPECT_EQ(gates_of(circuits[0].first), (std::vector<std::pair<GateType, size_t>>{{GateType::I, 0}, {GateType::Z, 1}}));
    EXPECT_EQ(circuits[0].second, C(2, 0));
    EXPECT_EQ(gates_of(circuits[1].first), (std::vector<std::pair<GateType, size_t>>{{GateType::X, 0}, {GateType::I, 1}}));
    EXPECT_EQ(circuits[1].second, C(0, 1));
    EXPECT_TRUE(PauliOperator().to_qcircuits().empty());
}
