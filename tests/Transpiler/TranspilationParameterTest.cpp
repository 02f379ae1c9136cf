/*
 * Checks that a TranspilationParameter keeps each string, the level, the basis, the profile and
 * the degree it is given, and that it derives a distance matrix, neighbour lists and a path from
 * the edge list. The execution policy comes from the config unless a policy is passed in, in which
 * case that policy is kept as is.
 */
#include "Transpiler/TranspilationParameter.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Korvex3;

namespace parameter_test {

TranspilationParameter make_parameter(const std::vector<std::vector<int>>& edges, const TranspilationExecutionConfig& config,
                                      const ParallelExecutionPolicy* policy)
{
    BackendFidelityProfile profile;
    profile.readout_errors = {{1, 0.5}};
    // The one-letter method names only need to be distinct, so each field's copy can be told
    // apart.
    return TranspilationParameter(edges, "i", "l", "r", "t", "o", "s", 2, {CZ, RPHI}, profile, 0.5, config, policy);
}

} // namespace parameter_test

using namespace parameter_test;

TEST(TranspilationParameterInputs, CopiesArgumentsAndPreparesTheChipGraph)
{
    TranspilationExecutionConfig config;
    config.seed = 5;
    const TranspilationParameter p = make_parameter({{0, 1}, {1, 2}}, config, nullptr);
    EXPECT_EQ(p.init_method, "i");
    EXPECT_EQ(p.layout_method, "l");
    EXPECT_EQ(p.routing_method, "r");
    EXPECT_EQ(p.translation_method, "t");
    EXPECT_EQ(p.optimization_method, "o");
    EXPECT_EQ(p.scheduling_method, "s");
    EXPECT_EQ(p.optimization_level, 2);
    EXPECT_EQ(p.basis, (std::vector<GateType>{CZ, RPHI}));
    EXPECT_EQ(p.fidelity_profile.readout_errors.at(1), 0.5);
    EXPECT_EQ(p.approximation_degree, 0.5);
    EXPECT_EQ(p.execution_policy.seed, 5u);
    // The config leaves the thread count alone, and the resulting policy has 4 threads.
    EXPECT_EQ(p.execution_policy.threads, 4u);
    EXPECT_EQ(p.topology.dist_mat, (std::vector<std::vector<int>>{{0, 1, 2}, {1, 0, 1}, {2, 1, 0}}));
    EXPECT_EQ(p.topology.adj_mat, (std::vector<std::vector<int32_t>>{{1}, {0, 2}, {1}}));
    EXPECT_EQ(p.topology.topology_path(), (std::vector<size_t>{0, 1, 2}));

    // An empty edge list leaves every derived table empty rather than failing.
    const TranspilationParameter none = make_parameter({}, config, nullptr);
    EXPECT_TRUE(none.topology.edges.empty());
    EXPECT_TRUE(none.topology.dist_mat.empty() && none.topology.adj_mat.empty() &&
                none.topology.largest_component.empty());
}

TEST(TranspilationParameterInputs, AGivenPolicyIsKeptAsItIs)
{
    TranspilationExecutionConfig config;
    config.seed = 5;
    config.time_limit_ms = 0;
    ParallelExecutionPolicy policy;
    policy.threads = 2;
    policy.seed = 1234;
    // The policy's seed, thread count and deadline all win over the config, including its time
    // limit of 0.
    policy.deadline = std::chrono::steady_clock::time_point(std::chrono::seconds(1));
    const TranspilationParameter p = make_parameter({}, config, &policy);
    EXPECT_EQ(p.execution_policy.seed, 1234u);
    EXPECT_EQ(p.execution_policy.threads, 2u);
    EXPECT_EQ(p.execution_policy.deadline, policy.deadline);
}
