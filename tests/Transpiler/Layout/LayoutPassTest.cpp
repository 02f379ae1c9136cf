/*
 * Exercises LayoutPass::operate, which writes an initial mapping into DAGQCircuit::mapping and
 * sets perfect_layout only when the circuit's interactions embed exactly into the chip. The
 * noise-aware placement is used only when the method string is exactly "fidelity" and error data
 * is present; otherwise the exact embedding is tried. A chip with no coupling, or a mapping
 * already on the DAG, leaves the graph untouched.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"

#include "Transpiler/Layout/LayoutPass.h"
#include "Transpiler/PassRegistry.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::chip_testing;

namespace layout_pass_test {

using Mapping = std::unordered_map<int, int>;

/// Interactions 0-1 and 1-2, each qubit with one-qubit gates too.
std::vector<QGate> path_circuit()
{
    return {gates::H(0), gates::CNOT(0, 1), gates::T(1), gates::CNOT(1, 2), gates::X(2)};
}

BackendFidelityProfile noisy_line_profile()
{
    BackendFidelityProfile profile;
    // Qubits 3 and 4 carry the lowest single errors and (3, 4) the lowest pair error, which pulls
    // the layout toward the high end of the line.
    profile.single_qubit_errors = {{0, 0.01}, {1, 0.02}, {2, 0.03}, {3, 0.001}, {4, 0.002}};
    profile.pair_errors = {{{3, 4}, 0.01}, {{2, 3}, 0.02}};
    return profile;
}

} // namespace layout_pass_test

using namespace layout_pass_test;

TEST(LayoutPass, RegistersAsTheLayoutPassOfTheFramework)
{
    // The registry builds the layout role as a LayoutPass.
    const auto pass = make_pass(PassRole::LAYOUT, "default", 1);
    EXPECT_NE(dynamic_cast<LayoutPass*>(pass.get()), nullptr);
}

TEST(LayoutPass, ChipWithoutEdgesOrAGivenMappingLeavesTheGraphAlone)
{
    const LayoutPass pass("default", 1);
    for (const char* method : {"default", "fidelity"}) {
        DAGQCircuit dag = graph_of(path_circuit());
        // An empty edge list is a chip with no coupling, so no layout is attempted, even with
        // error data.
        pass.operate(dag, chip_parameter({}, "default", method, noisy_line_profile()));
        EXPECT_TRUE(dag.mapping.empty());
        EXPECT_FALSE(dag.perfect_layout);
    }
    DAGQCircuit given = graph_of(path_circuit());
    // Qubit 7 is not in the circuit; the given mapping is kept as it is, without being checked.
    given.mapping = {{7, 0}};
    pass.operate(given, chip_parameter(line_chip(5)));
    EXPECT_EQ(given.mapping, (Mapping{{7, 0}}));
    EXPECT_FALSE(given.perfect_layout);
}

TEST(LayoutPass, ExactEmbeddingOfAPathIsAPerfectLayout)
{
    // "fidelity" without error data and any other method string take the embedding.
    for (const char* method : {"default", "fidelity", "Fidelity"}) {
        SCOPED_TRACE(method);
        DAGQCircuit dag = graph_of(path_circuit());
        // The path 0-1-2 is placed as the identity, and the gate count shows that no gate was
        // added or dropped.
        LayoutPass("default", 1).operate(dag, chip_parameter(line_chip(5), "default", method));
        EXPECT_EQ(dag.mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}}));
        EXPECT_TRUE(dag.perfect_layout);
        EXPECT_EQ(dag.get_num_gates(), 5u);
    }
}

TEST(LayoutPass, UnplacedOrUnembeddableCircuitsGetNoLayout)
{
    struct Case {
        const char* what;
        std::vector<QGate> gates;
    };
    std::vector<QGate> measured = path_circuit();
    measured.push_back(QGate(Measure, {3}, {0.0}));
    // Each case leaves no layout: qubit 3 is touched only by a measurement, so it has no
    // interaction to place; a triangle cannot embed on a line; and one-qubit gates give no
    // interaction at all.
    const std::vector<Case> cases = {
        {"a fourth qubit only measured", measured},
        {"a triangle on a line", {gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2)}},
        {"one-qubit gates only", {gates::H(0), gates::X(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DAGQCircuit dag = graph_of(c.gates);
        LayoutPass("default", 1).operate(dag, chip_parameter(line_chip(5)));
        EXPECT_TRUE(dag.mapping.empty());
        EXPECT_FALSE(dag.perfect_layout);
    }
}

TEST(LayoutPass, PerfectLayoutFlagIsNeverCleared)
{
    DAGQCircuit dag = graph_of({gates::CNOT(0, 1), gates::CNOT(1, 2), gates::CZ(0, 2)});
    // A flag set beforehand survives a run that finds no layout.
    dag.perfect_layout = true;
    LayoutPass("default", 1).operate(dag, chip_parameter(line_chip(5)));
    EXPECT_TRUE(dag.mapping.empty());
    EXPECT_TRUE(dag.perfect_layout);
}

TEST(LayoutPass, FidelityMethodWithErrorDataStoresTheNoiseAwareMappingWithoutTheFlag)
{
    DAGQCircuit dag = graph_of(path_circuit());
    LayoutPass("default", 1).operate(dag, chip_parameter(line_chip(5), "default", "fidelity", noisy_line_profile()));
    // The low-error end of the chip, every pair coupled, and still no perfect-layout flag.
    ASSERT_EQ(dag.mapping.size(), 3u);
    std::set<int> physical;
    for (const auto& entry : dag.mapping)
        physical.insert(entry.second);
    // Either orientation along 2-3-4 passes; only the set and the adjacency are fixed.
    EXPECT_EQ(physical, (std::set<int>{2, 3, 4}));
    EXPECT_EQ(std::abs(dag.mapping.at(0) - dag.mapping.at(1)), 1);
    EXPECT_EQ(std::abs(dag.mapping.at(1) - dag.mapping.at(2)), 1);
    EXPECT_FALSE(dag.perfect_layout);
}

TEST(LayoutPass, CircuitFormOnlyBuildsTheGraph)
{
    QCircuit circuit;
    circuit << gates::CNOT(0, 1) << gates::H(2);
    // The QCircuit overload returns the built graph with no mapping and no flag.
    const DAGQCircuit dag = LayoutPass("default", 1).operate(circuit, chip_parameter(line_chip(3)));
    EXPECT_EQ(dag.get_num_gates(), 2u);
    EXPECT_TRUE(dag.mapping.empty());
    EXPECT_FALSE(dag.perfect_layout);
}
