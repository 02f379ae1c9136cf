#include "TestHelpers.h"
#include "Transpiler/TestPasses.h"

#include "Transpiler/DefaultTranspilationPasses.h"
#include "Transpiler/PassRegistry.h"
#include "Transpiler/SchedulingPass.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

// pass_list holds references to the Transpiler's own default_passes members (checked below), and
// these asserts require it to be neither copyable nor movable.
static_assert(!std::is_copy_constructible_v<Transpiler> && !std::is_move_constructible_v<Transpiler>);
static_assert(!std::is_copy_assignable_v<Transpiler> && !std::is_move_assignable_v<Transpiler>);

namespace default_passes_test {

TranspilationParameter empty_parameter()
{
    TranspilationExecutionConfig config;
    // A fixed seed keeps any seeded pass repeatable between runs.
    config.seed = 1;
    return TranspilationParameter({}, "default", "default", "decay", "default", "default", "default", 1, {},
                                  BackendFidelityProfile{}, 1.0, config, nullptr);
}

/// Recording passes for every role made through the registry.
void register_recording_passes(ScopedMakers& makers)
{
    // Every role gets the non-editing recording pass, so running the defaults changes no gates.
    for (PassRole role : {PassRole::INIT, PassRole::OPTIMIZATION, PassRole::LAYOUT, PassRole::ROUTING})
        makers.pass(role, &make_recording_pass<RecordingPass::Edit::NONE>);
}

} // namespace default_passes_test

using namespace default_passes_test;

TEST(PassRegistryHook, UnregisteredRolesGetStandInsThatRefuseToRun)
{
    ScopedMakers none(nullptr);
    for (PassRole role : {PassRole::INIT, PassRole::OPTIMIZATION, PassRole::LAYOUT, PassRole::ROUTING})
        none.pass(role, nullptr);
    const auto init = make_pass(PassRole::INIT, "default", 1);
    EXPECT_EQ(init->name, "default");
    EXPECT_EQ(init->level, 1);
    DAGQCircuit dag;
    const TranspilationParameter p = empty_parameter();
    struct Case {
        PassRole role;
        const char* message;
    };
    for (const Case& c : {Case{PassRole::INIT, "Transpiler: InitPass is not available in this library"},
                          Case{PassRole::OPTIMIZATION, "Transpiler: OptimizationPass is not available in this library"},
                          Case{PassRole::LAYOUT, "Transpiler: LayoutPass is not available in this library"},
                          Case{PassRole::ROUTING, "Transpiler: RoutingPass is not available in this library"}}) {
        const auto pass = make_pass(c.role, "x", 2);
        expect_throw_message<std::logic_error>([&] { pass->operate(dag, p); }, c.message);
        // Both operate overloads, on a graph and on a circuit, refuse with the same message.
        expect_throw_message<std::logic_error>([&] { pass->operate(QCircuit(), p); }, c.message);
    }
    const auto translator = make_translator("default", 1);
    QGate g = gate(H, {0});
    expect_throw_message<std::logic_error>([&] { translator->handle_control(g); },
                                           "Transpiler: BasicTranslationPass is not available in this library");
    // Making a Transpiler does not need the passes to exist.
    EXPECT_NO_THROW(Transpiler());
}

TEST(PassRegistryHook, RegisteredMakersBuildTheDefaultPasses)
{
    {
        ScopedMakers makers;
        register_recording_passes(makers);
        DefaultTranspilationPasses passes;
        // dynamic_cast checks which concrete type each maker produced.
        EXPECT_NE(dynamic_cast<RecordingPass*>(passes.init_pass.get()), nullptr);
        EXPECT_NE(dynamic_cast<EchoTranslator*>(passes.translation_pass.get()), nullptr);
        // The two optimization passes report the names pre and post rather than default.
        EXPECT_EQ(passes.pre_optimization_pass->name, "pre");
        EXPECT_EQ(passes.post_optimization_pass->name, "post");
        for (const TranspilationPass* p :
             {passes.init_pass.get(), passes.layout_pass.get(), passes.routing_pass.get(),
              static_cast<TranspilationPass*>(passes.translation_pass.get()),
              static_cast<TranspilationPass*>(&passes.scheduling_pass)}) {
            EXPECT_EQ(p->name, "default");
            EXPECT_EQ(p->level, 1);
        }
        EXPECT_EQ(passes.pre_optimization_pass->level, 1);
        EXPECT_EQ(passes.post_optimization_pass->level, 1);
    }
    // Leaving the scope restored the previous makers: none.
    EXPECT_EQ(dynamic_cast<RecordingPass*>(make_pass(PassRole::INIT, "default", 1).get()), nullptr);
    EXPECT_EQ(dynamic_cast<EchoTranslator*>(make_translator("default", 1).get()), nullptr);
}

TEST(DefaultPipeline, FiveReferencesToTheMembersInRunOrder)
{
    ScopedMakers makers;
    register_recording_passes(makers);
    DefaultTranspilationPasses passes;
    const auto list = passes.get_transpilation_passes();
    // Neither translation_pass nor scheduling_pass is in the list.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(&list[0].get(), passes.init_pass.get());
    EXPECT_EQ(&list[1].get(), passes.pre_optimization_pass.get());
    EXPECT_EQ(&list[2].get(), passes.layout_pass.get());
    EXPECT_EQ(&list[3].get(), passes.routing_pass.get());
    EXPECT_EQ(&list[4].get(), passes.post_optimization_pass.get());

    // The default Transpiler runs its own members, in that order.
    Transpiler transpiler;
    ASSERT_EQ(transpiler.pass_list.size(), 5u);
    EXPECT_EQ(&transpiler.pass_list[0].get(), transpiler.default_passes.init_pass.get());
    EXPECT_EQ(&transpiler.pass_list[4].get(), transpiler.default_passes.post_optimization_pass.get());
    // Logs from earlier tests are dropped, so pass_names_run shows only this run.
    clear_logs();
    DAGQCircuit dag;
    dag.add_vertex(gate(H, {0}));
    transpiler.run_passes(dag, empty_parameter());
    EXPECT_EQ(pass_names_run(), (std::vector<std::string>{"default", "pre", "default", "default", "post"}));
}

TEST(DefaultPipeline, ListsRunInOrderAndStopAtAFailure)
{
    RecordingPass a("a", 1, RecordingPass::Edit::APPEND_H);
    RecordingPass b("b", 1, RecordingPass::Edit::APPEND_H);
    RecordingPass bad("bad", 1, RecordingPass::Edit::THROW);
    const TranspilationParameter p = empty_parameter();

    clear_logs();
    // An empty list runs nothing and leaves the single X gate in place.
    Transpiler none(std::vector<std::reference_wrapper<TranspilationPass>>{});
    DAGQCircuit dag;
    dag.add_vertex(gate(X, {1}));
    none.run_passes(dag, p);
    EXPECT_EQ(dag.get_num_gates(), 1u);
    EXPECT_TRUE(pass_runs().empty());

    // The same pass may appear twice in a list, and each run of a or b appends one H.
    Transpiler twice({a, b, a});
    twice.run_passes(dag, p);
    EXPECT_EQ(pass_names_run(), (std::vector<std::string>{"a", "b", "a"}));
    // The second run, b, sees the H(0) that a added, so each pass works on the previous pass's
    // output.
    EXPECT_EQ(pass_runs()[1].gates, (std::vector<std::string>{"X(1)", "H(0)"}));
    // The original X plus three appended H gates.
    EXPECT_EQ(dag.get_num_gates(), 4u);

    clear_logs();
    Transpiler failing({a, bad, b});
    expect_throw_message<std::runtime_error>([&] { failing.run_passes(dag, p); }, "pass bad failed");
    // b never runs once bad has thrown.
    EXPECT_EQ(pass_names_run(), (std::vector<std::string>{"a", "bad"}));
}

TEST(DefaultPipeline, SchedulingPassLeavesTheGraph)
{
    const SchedulingPass scheduling("default", 1);
    DAGQCircuit dag = linked_graph({gate(H, {0}), gate(CNOT, {0, 1})});
    // A mapping is set so the test can confirm the pass preserves it.
    dag.mapping = {{0, 3}};
    const auto edges = dag.edges();
    scheduling.operate(dag, empty_parameter());
    EXPECT_EQ(dag.edges(), edges);
    EXPECT_EQ(dag.nodes(), (Ids{0, 1}));
    EXPECT_EQ(dag.mapping, (QubitMapping{{0, 3}}));

    QCircuit circuit;
    circuit << gate(H, {2}) << gate(CZ, {2, 0});
    // The circuit overload must give the same graph as building DAGQCircuit directly, gate for
    // gate and id for id.
    const DAGQCircuit from_pass = scheduling.operate(circuit, empty_parameter());
    const DAGQCircuit direct(circuit);
    ASSERT_EQ(from_pass.get_num_gates(), direct.get_num_gates());
    // Both node lists are walked in step; the size assert above keeps a within its list.
    auto a = from_pass.node_list.begin();
    for (const DAGNode& n : direct.node_list) {
        EXPECT_EQ(gate_text(a->gate), gate_text(n.gate));
        EXPECT_EQ(a->id, n.id);
        ++a;
    }
}
