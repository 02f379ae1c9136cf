#pragma once
// A gate-making table over its own node-list stack, as the node collector
// holds one, for the tests of the gate makers.

#include "Compiler/GateMakingTable.h"

#include <Eigen/Core>

#include <string>
#include <variant>
#include <vector>

namespace Korvex3::KorvexCompiler::gate_making_testing {

/// A filled table with the top-level list open. Its makers point at its own
/// members, so it stays where it was built.
struct GateMakingFixture {
    NodeListStack stack{1};
    GateMakerTable makers;

    GateMakingFixture() { prepare_gate_making_table(makers, stack); }
    GateMakingFixture(const GateMakingFixture&) = delete;
    GateMakingFixture& operator=(const GateMakingFixture&) = delete;

    /// Calls the maker registered under `name`.
    void make(const std::string& name, const std::vector<size_t>& qubits, const std::vector<double>& params)
    {
        makers.at(name)(qubits, params);
    }

    /// The gates of the innermost list, in order.
    std::vector<QGate> gates() const
    {
        std::vector<QGate> out;
        for (const QProgNode& node : stack.back())
            out.push_back(std::get<QGate>(node));
        return out;
    }

    /// The product of the innermost list's gates; qubit q is bit q of the index.
    Eigen::MatrixXcd unitary() const
    {
        QCircuit circuit;
        for (const QGate& gate : gates())
            circuit << gate;
        return circuit.matrix();
    }
};

} // namespace Korvex3::KorvexCompiler::gate_making_testing
