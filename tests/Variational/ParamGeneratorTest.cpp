/*
 * These tests check how the free functions build a generator's rules, which are nested as circuits
 * that hold layers that hold rules, each rule mapping a double to a double. Adding a layer or a
 * rule to an empty generator first creates the circuit and layer it needs. Rules go to the last
 * layer of the last circuit.
 */
#include "Variational/ParamGenerator.h"

#include <gtest/gtest.h>

using namespace Korvex3;

TEST(ParamGenerator, RuleOnNewGeneratorMakesCircuitAndLayer)
{
    ParamGenerator g;
    add_ParamGenerateRule(g, [](double x) { return 2 * x; });
    ASSERT_EQ(g.m_circuit_param_generators.size(), 1u);
    ASSERT_EQ(g.m_circuit_param_generators[0].size(), 1u);
    ASSERT_EQ(g.m_circuit_param_generators[0][0].size(), 1u);
    EXPECT_EQ(g.m_circuit_param_generators[0][0][0](1.5), 3.0);
}

TEST(ParamGenerator, LayerOnNewGeneratorMakesOneEmptyLayer)
{
    ParamGenerator g;
    add_LayerCircuitParamGenerator(g);
    ASSERT_EQ(g.m_circuit_param_generators.size(), 1u);
    ASSERT_EQ(g.m_circuit_param_generators[0].size(), 1u);
    EXPECT_TRUE(g.m_circuit_param_generators[0][0].empty());
}

TEST(ParamGenerator, RuleGoesToLastLayerOfLastCircuit)
{
    ParamGenerator g;
    add_CircuitParamGenerator(g);
    add_CircuitParamGenerator(g);
    add_ParamGenerateRule(g, [](double x) { return x + 1; });
    ASSERT_EQ(g.m_circuit_param_generators.size(), 2u);
    // Adding a circuit creates no layer, so the first circuit stays empty. The rule's layer is
    // created only inside the last circuit.
    EXPECT_TRUE(g.m_circuit_param_generators[0].empty());
    ASSERT_EQ(g.m_circuit_param_generators[1].size(), 1u);
    EXPECT_EQ(g.m_circuit_param_generators[1][0].size(), 1u);

    // No layer was added after the first rule, so this rule joins layer 0, which then holds two
    // rules.
    add_ParamGenerateRule(g, [](double x) { return x - 1; });
    add_LayerCircuitParamGenerator(g);
    add_ParamGenerateRule(g, [](double x) { return -x; });
    ASSERT_EQ(g.m_circuit_param_generators[1].size(), 2u);
    EXPECT_EQ(g.m_circuit_param_generators[1][0].size(), 2u);
    ASSERT_EQ(g.m_circuit_param_generators[1][1].size(), 1u);
    EXPECT_EQ(g.m_circuit_param_generators[1][1][0](4.0), -4.0);

    ParamGenerator copy = g; // a copy holds its own rules
    add_ParamGenerateRule(copy, [](double x) { return x; });
    // The original's last layer still holds only the negation rule after the copy gained a second
    // rule.
    EXPECT_EQ(g.m_circuit_param_generators[1][1].size(), 1u);
}
