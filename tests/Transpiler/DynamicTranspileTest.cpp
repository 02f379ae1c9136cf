/*
 * Tests the piecewise transpilation of programs that hold QIF branches, QWHILE loops and Kraus
 * nodes. Such a program is cut into plain runs. Each run goes through the transpiler's passes,
 * with a qubit mapping carried from one run to the next, and the control-flow nodes are rebuilt
 * around their transpiled bodies. Recording passes log each run's pass name, gates, mapping and
 * seed, and clear_logs is called before each transpilation whose runs are read. The tests cover
 * detection, initial-mapping resolution, structural errors, the rule that a body ends on its entry
 * mapping, and that very deep nesting gives the same result as the flat form.
 */
#include "TestHelpers.h"
#include "Transpiler/TestPasses.h"

#include "Transpiler/DynamicTranspile.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;
using Texts = std::vector<std::string>;

namespace dynamic_test {

// These three messages are compared exactly by several tests: no valid initial mapping can be
// made, a QIF sits inside a body or branch, and a body ends on a mapping other than the one it
// started from.
const char* const cannot_resolve = "Transpiler.transpile: cannot resolve a valid initial mapping for the dynamic circuit.";
const char* const nested = "Transpiler.transpile: nested dynamic circuits are not supported.";
const char* const changed = "Transpiler.transpile: dynamic circuit body changed the control-flow entry mapping.";

// Appends the gates in list order; an empty list gives an empty program.
QProg body_of(std::initializer_list<QGate> gates)
{
    QProg body;
    for (const QGate& g : gates)
        body << g;
    return body;
}

/// A QIF program with one branch per (condition, body), closed.
QProg qif_of(const std::vector<std::pair<CBitConditionExpression, QProg>>& branches)
{
    QProg qif = QProg::create_qif_prog();
    for (const auto& [condition, body] : branches)
        qif.add_condition_branch(condition, body);
    // This is called even for an empty list, so qif_of({}) gives a closed QIF with no branches,
    // which the structure test transpiles.
    qif.finished_branch();
    return qif;
}

// The body becomes the loop's only operation, and the condition reads the single classical bit
// cbit. Structural tests start from this shape and then break it.
QProg qwhile_of(const QProg& body, size_t cbit)
{
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression(std::vector<size_t>{cbit}));
    loop << body;
    return loop;
}

/// The inputs a context refers to, kept alive by the fixture.
struct ContextInputs {
    // The seed is set to 9 before the policy is resolved, so every context made here carries a
    // fixed seed. The edges default to none.
    explicit ContextInputs(const Transpiler& t, CouplingEdges e = {}) : transpiler(t), edges(std::move(e))
    {
        config.seed = 9;
        policy = resolve_execution_policy(config);
    }
    TranspileRunContext context() const
    {
        // The transpiler is held by reference and the policy is passed by address, so this
        // ContextInputs must outlive every context it returns.
        return {transpiler, edges,   basis,  "default", "default", "decay", "default", "default",
                "default",  1,       profile, degree,   nullptr,   config,  &policy};
    }
    const Transpiler& transpiler;
    CouplingEdges edges;
    std::vector<GateType> basis;
    BackendFidelityProfile profile;
    std::optional<double> degree = 1.0;
    TranspilationExecutionConfig config;
    ParallelExecutionPolicy policy;
};

// Seed 4 is fixed so that tests can check every recorded run against it. The empty default mapping
// leaves the initial mapping for the transpiler to resolve.
QProg transpile_edges(const Transpiler& t, const QProg& prog, const CouplingEdges& edges,
                      const QubitMapping& mapping = {})
{
    TranspilationExecutionConfig config;
    config.seed = 4;
    return t.transpile(prog, edges, mapping, 1, std::vector<std::string>{}, "decay", "default", config, 1.0);
}

} // namespace dynamic_test

using namespace dynamic_test;

// contains_control_flow looks through plain programs at any depth for a QIF or QWHILE.
// needs_piecewise_transpilation also accepts a program that is itself a QIF.
TEST(DynamicTranspile, ControlFlowDetection)
{
    QProg plain = body_of({gate(H, {0})});
    EXPECT_FALSE(contains_control_flow(plain));
    const QProg qif = qif_of({{CBitConditionExpression({0}), plain}});
    EXPECT_FALSE(contains_control_flow(qif)); // its own kind is not looked at
    QProg holder;
    holder << plain << qif;
    EXPECT_TRUE(contains_control_flow(holder));
    QProg outer;
    outer << holder;
    EXPECT_TRUE(contains_control_flow(outer));
    // The QIF qualifies by its own kind, even though contains_control_flow returned false for it
    // just above.
    EXPECT_TRUE(needs_piecewise_transpilation(qif));
    EXPECT_TRUE(needs_piecewise_transpilation(outer));
    // The flag must be set for a plain program to be looked into.
    outer.has_control_flow = false;
    EXPECT_FALSE(needs_piecewise_transpilation(outer));
}

// A transpiled QIF must keep its index in the program, each branch's condition and else flag, its
// empty branch, and the has_control_flow flag on every level.
TEST(DynamicTranspile, BranchesKeepTheirPlaceConditionsAndFlags)
{
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    QProg prog;
    prog << gate(H, {0})
         << qif_of({{CBitConditionExpression({0}), body_of({gate(X, {1})})},
                    {CBitConditionExpression(), body_of({gate(Y, {2})})},
                    {CBitConditionExpression({1, 2}), QProg()}})
         << gate(Z, {0});

    clear_logs();
    const QProg out = transpile_edges(t, prog, {});
    // The QIF keeps index 1 between the two gates; program_texts shows it as P0.
    EXPECT_EQ(program_texts(out), (Texts{"H(0)", "P0", "Z(0)"}));
    EXPECT_TRUE(out.has_control_flow);
    const QProg& qif = std::get<QProg>(out.ops[1]);
    EXPECT_EQ(qif.kind, QIF_PROG);
    EXPECT_TRUE(qif.has_control_flow);
    // The branches come back in their original order. The second branch, built from a default
    // condition, is the else branch, and the third keeps both of its bits.
    ASSERT_EQ(qif.branch_exps().size(), 3u);
    EXPECT_EQ(qif.branch_exps()[0].cbits, (std::vector<size_t>{0}));
    EXPECT_TRUE(qif.branch_exps()[1].is_else);
    EXPECT_EQ(qif.branch_exps()[2].cbits, (std::vector<size_t>{1, 2}));
    EXPECT_FALSE(qif.branch_data->used_condition_hashes);
    ASSERT_EQ(qif.ops.size(), 3u);
    EXPECT_EQ(program_texts(std::get<QProg>(qif.ops[0])), (Texts{"X(1)"}));
    EXPECT_EQ(program_texts(std::get<QProg>(qif.ops[1])), (Texts{"Y(2)"}));
    // The branch with no gates stays as an empty body rather than being dropped, so branch count
    // and body count still match.
    EXPECT_TRUE(std::get<QProg>(qif.ops[2]).ops.empty());
    for (const QProgOperation& body : qif.ops)
        EXPECT_TRUE(std::get<QProg>(body).has_control_flow);

    // Without an initial mapping or edges no pass chooses one: every qubit maps to itself,
    // and the routed runs are H, X, Y and Z (the empty branch routes nothing).
    ASSERT_EQ(pass_runs().size(), 4u);
    // Every run sees the identity mapping and seed 4, which transpile_edges fixes.
    for (const PassRun& run : pass_runs()) {
        EXPECT_EQ(run.pass, "route");
        EXPECT_EQ(run.mapping, (QubitMapping{{0, 0}, {1, 1}, {2, 2}}));
        EXPECT_EQ(run.seed, 4u);
    }
    // Run 1 is the first branch's body, so the runs follow program order: H, then X, then Y, then
    // Z.
    EXPECT_EQ(pass_runs()[1].gates, (Texts{"X(1)"}));
}

// The initial mapping {0->1, 1->0} on edge (0,1) carries into the loop body. H(0) becomes H(1),
// CZ(0,1) becomes CZ(1,0), and the condition on bit 3 and the single body are kept.
TEST(DynamicTranspile, LoopsKeepTheirConditionAndBody)
{
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    const QProg loop = qwhile_of(body_of({gate(H, {0}), gate(CZ, {0, 1})}), 3);
    const QProg out = transpile_edges(t, loop, {{0, 1}}, {{0, 1}, {1, 0}});
    EXPECT_EQ(out.kind, QWHILE_PROG);
    EXPECT_TRUE(out.has_control_flow);
    ASSERT_TRUE(out.loop_condition);
    EXPECT_EQ(out.loop_condition->cbits, (std::vector<size_t>{3}));
    ASSERT_EQ(out.ops.size(), 1u);
    const QProg& body = std::get<QProg>(out.ops[0]);
    EXPECT_TRUE(body.has_control_flow);
    EXPECT_EQ(program_texts(body), (Texts{"H(1)", "CZ(1,0)"}));
}

TEST(DynamicTranspile, InitialMappingChosenByPassesOverAllBranches)
{
    // For this scope, the init, layout and routing roles are made by recording passes. Only the
    // layout pass edits anything: it picks the mapping.
    ScopedMakers makers;
    makers.pass(PassRole::INIT, &make_recording_pass<RecordingPass::Edit::NONE>)
        .pass(PassRole::LAYOUT, &make_recording_pass<RecordingPass::Edit::LAYOUT>)
        .pass(PassRole::ROUTING, &make_recording_pass<RecordingPass::Edit::NONE>);
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    // A 2x2 identity, flattened, as the single Kraus matrix of the node on qubit 2.
    const KarusMatrices identity{{1, 0, 0, 1}};
    QProg prog;
    prog << gate(CZ, {2, 0}) << Karus({2}, identity)
         << qif_of({{CBitConditionExpression({0}), body_of({gate(X, {1})})},
                    {CBitConditionExpression({1}), body_of({gate(Y, {0})})}});

    clear_logs();
    const QProg out = transpile_edges(t, prog, {{0, 1}, {1, 2}, {2, 3}});
    // The three role passes run first, on the branches laid out end to end; the route runs on the
    // pieces follow them.
    ASSERT_GE(pass_runs().size(), 3u);
    // Unrolling, layout and routing, named by the methods, see every branch laid end to end.
    EXPECT_EQ(pass_names_run()[0], "default");
    EXPECT_EQ(pass_names_run()[2], "decay");
    // The laid-out program holds the CZ and both branch bodies in order, but not the Kraus node.
    EXPECT_EQ(pass_runs()[0].gates, (Texts{"CZ(2,0)", "X(1)", "Y(0)"}));
    // Layout took the component in first-use order: 2 -> 0, 0 -> 1, 1 -> 2; chip qubit 3
    // is held by the smallest free placeholder, 3.
    const QubitMapping entry{{2, 0}, {0, 1}, {1, 2}, {3, 3}};
    // Run 3 is the first piecewise route run, and it starts from the mapping that layout chose.
    EXPECT_EQ(pass_runs()[3].pass, "route");
    EXPECT_EQ(pass_runs()[3].mapping, entry);
    // With 2->0 and 0->1, CZ(2,0) becomes CZ(0,1) and the Kraus node on 2 becomes K(0). Inside the
    // branches, X(1) becomes X(2) and Y(0) becomes Y(1).
    EXPECT_EQ(program_texts(out), (Texts{"CZ(0,1)", "K(0)", "P0"}));
    const QProg& qif = std::get<QProg>(out.ops[2]);
    EXPECT_EQ(program_texts(std::get<QProg>(qif.ops[0])), (Texts{"X(2)"}));
    EXPECT_EQ(program_texts(std::get<QProg>(qif.ops[1])), (Texts{"Y(1)"}));
}

TEST(DynamicTranspile, ResolvingTheInitialMapping)
{
    // No passes are needed, because the test calls only the mapping resolution.
    const Transpiler t(std::vector<std::reference_wrapper<TranspilationPass>>{});
    const QProg prog = body_of({gate(H, {0}), gate(CZ, {1, 2})});

    struct Case {
        const char* what;
        CouplingEdges edges;
        QubitMapping init;
        std::optional<QubitMapping> expected;
    };
    // The program uses qubits 0, 1 and 2. In the second case, 0->1 takes chip qubit 1, so qubit 1
    // cannot keep itself and takes the smallest free qubit, 0, while qubit 2 keeps itself. With
    // the single edge (0,1), the chip has two qubits for three logical ones, so resolution fails.
    const Case cases[] = {
        {"entries of unused qubits are dropped", {{0, 1}, {1, 2}, {2, 3}}, {{0, 2}, {1, 1}, {2, 3}, {5, 0}},
         QubitMapping{{0, 2}, {1, 1}, {2, 3}}},
        {"free chip qubits: itself, else the smallest free", {{0, 1}, {1, 2}, {2, 3}}, {{0, 1}},
         QubitMapping{{0, 1}, {1, 0}, {2, 2}}},
        {"two logical qubits on one physical qubit", {{0, 1}, {1, 2}}, {{0, 1}, {1, 1}}, std::nullopt},
        {"a physical qubit off the chip", {{0, 1}, {1, 2}}, {{0, 7}}, std::nullopt},
        {"more qubits than the chip", {{0, 1}}, {{0, 0}}, std::nullopt},
        {"without edges every qubit takes itself", {}, {}, QubitMapping{{0, 0}, {1, 1}, {2, 2}}},
        {"without edges any physical qubit goes", {}, {{0, 9}}, QubitMapping{{0, 9}, {1, 1}, {2, 2}}},
        {"without edges a taken qubit cannot take itself", {}, {{0, 2}}, std::nullopt},
    };
    // Each case gets fresh inputs built on its own edges. The edges are passed both directly and
    // through the context.
    for (const Case& c : cases) {
        ContextInputs inputs(t, c.edges);
        // A case without an expected mapping must throw cannot_resolve.
        if (c.expected) {
            EXPECT_EQ(resolve_dynamic_initial_mapping(prog, c.edges, c.init, inputs.context()), *c.expected) << c.what;
        } else {
            expect_throw_message<std::runtime_error>(
                [&] { resolve_dynamic_initial_mapping(prog, c.edges, c.init, inputs.context()); }, cannot_resolve);
        }
    }
}

TEST(DynamicTranspile, StructureOfLoopsAndBranchesIsChecked)
{
    RecordingPass route("route", 1);
    const Transpiler t({route});
    const QProg simple = body_of({gate(H, {0})});

    QProg no_condition = qwhile_of(simple, 0);
    // The loop keeps its one body but loses its condition.
    no_condition.loop_condition.reset();
    // Laying the branches out for passes meets it first; otherwise the transpilation does.
    expect_throw_message<std::runtime_error>([&] { transpile_edges(t, no_condition, {{0, 1}}); },
                                             "Transpiler.transpile: QWHILE is missing its condition.");
    expect_throw_message<std::runtime_error>([&] { transpile_edges(t, no_condition, {}); },
                                             "Transpiler.transpile: QWHILE is missing its loop condition.");

    // One loop gains a second QProg operation, and the other holds a gate where its body should
    // be. Both are refused with the same message.
    QProg two_bodies = qwhile_of(simple, 0);
    two_bodies << simple;
    QProg gate_body = QProg::create_qwhile_prog(CBitConditionExpression(std::vector<size_t>{0}));
    gate_body << gate(H, {0});
    for (const QProg* loop : {&two_bodies, &gate_body})
        expect_throw_message<std::runtime_error>([&] { transpile_edges(t, *loop, {}); },
                                                 "Transpiler.transpile: QWHILE must contain exactly one QProg body.");

    // A QIF inside a QIF branch, and a QIF inside a loop body through a plain program, are both
    // refused as nested, with edges and without.
    const QProg inner_qif = qif_of({{CBitConditionExpression({0}), simple}});
    const QProg qif_in_qif = qif_of({{CBitConditionExpression({1}), inner_qif}});
    QProg plain_with_qif;
    plain_with_qif << inner_qif;
    const QProg qif_in_loop = qwhile_of(plain_with_qif, 2);
    for (const QProg* prog : {&qif_in_qif, &qif_in_loop}) {
        expect_throw_message<std::runtime_error>([&] { transpile_edges(t, *prog, {}); }, nested);
        expect_throw_message<std::runtime_error>([&] { transpile_edges(t, *prog, {{0, 1}}); }, nested);
    }

    // A program marked as QIF but built without branch data is refused through branch_exps().
    QProg not_branch;
    not_branch.kind = QIF_PROG;
    expect_throw_message<std::runtime_error>([&] { transpile_edges(t, not_branch, {}); },
                                             "The prog is not branch qprog. Shouldn't use branch_exps()");
    // This QIF has one condition and no body, and the call throws out_of_range with "vector" in
    // the expected message.
    QProg short_qif = QProg::create_qif_prog();
    short_qif.branch_data->conditions.push_back(CBitConditionExpression({0}));
    expect_throw_message<std::out_of_range>([&] { transpile_edges(t, short_qif, {}); }, "vector");
    // A gate stands where the branch body should be, and std::get on it throws bad_variant_access.
    QProg gate_branch = short_qif;
    gate_branch.ops.emplace_back(gate(H, {0}));
    EXPECT_THROW(transpile_edges(t, gate_branch, {}), std::bad_variant_access);

    // A QIF program with no conditions gives one with no branches.
    const QProg empty_qif = qif_of({});
    const QProg out = transpile_edges(t, empty_qif, {});
    EXPECT_EQ(out.kind, QIF_PROG);
    EXPECT_TRUE(out.ops.empty());
    EXPECT_TRUE(out.branch_exps().empty());
}

TEST(DynamicTranspile, BodiesMustEndWithTheirEntryMapping)
{
    // After each run, the pass swaps the mapping targets of qubits 0 and 1.
    RecordingPass swap("swap", 1, RecordingPass::Edit::SWAP_01);
    const Transpiler t({swap});
    const QProg moving = qif_of({{CBitConditionExpression({0}), body_of({gate(CZ, {0, 1})})}});
    const QubitMapping identity{{0, 0}, {1, 1}};
    // The branch starts from the identity mapping but ends swapped, so the call throws changed.
    // The loop body below fails the same way.
    expect_throw_message<std::runtime_error>([&] { transpile_edges(t, moving, {{0, 1}}, identity); }, changed);
    expect_throw_message<std::runtime_error>(
        [&] { transpile_edges(t, qwhile_of(body_of({gate(CZ, {0, 1})}), 0), {{0, 1}}, identity); }, changed);

    // A plain program hands its final mapping on: after the swap, the next run starts from it.
    ContextInputs inputs(t, {{0, 1}});
    const QProg plain = body_of({gate(CZ, {0, 1})});
    const DynamicTranspileResult r = transpile_dynamic_program(plain, {{0, 0}, {1, 1}}, inputs.context());
    // Worked trace: {0->0, 1->1} becomes {0->1, 1->0} after the swap, while the gate text stays
    // CZ(0,1) because it was mapped before the pass edited the mapping.
    EXPECT_EQ(r.final_mapping, (QubitMapping{{0, 1}, {1, 0}}));
    EXPECT_EQ(program_texts(r.program), (Texts{"CZ(0,1)"}));
    // A QIF program ends with its entry mapping.
    const QProg still = qif_of({{CBitConditionExpression({0}), QProg()}});
    EXPECT_EQ(transpile_dynamic_program(still, {{0, 1}, {1, 0}}, inputs.context()).final_mapping,
              (QubitMapping{{0, 1}, {1, 0}}));

    // This pass removes qubit 0 from the mapping, and the loss of a logical qubit is refused.
    RecordingPass drop("drop", 1, RecordingPass::Edit::DROP_0);
    const Transpiler dropping({drop});
    ContextInputs drop_inputs(dropping, {{0, 1}});
    expect_throw_message<std::runtime_error>(
        [&] { transpile_dynamic_program(plain, {{0, 0}, {1, 1}}, drop_inputs.context()); },
        "Transpiler.transpile: routing dropped a logical qubit mapping.");

    // The two mappings must be equal: one extra entry, or a different target for qubit 0, throws
    // changed.
    check_entry_mapping_unchanged({{0, 1}}, {{0, 1}});
    expect_throw_message<std::runtime_error>([] { check_entry_mapping_unchanged({{0, 1}}, {{0, 1}, {1, 0}}); },
                                             changed);
    expect_throw_message<std::runtime_error>([] { check_entry_mapping_unchanged({{0, 1}}, {{0, 2}}); }, changed);
}

TEST(DynamicTranspile, KrausNodesSplitRunsAndFollowTheMapping)
{
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    ContextInputs inputs(t);
    const KarusMatrices identity{{1, 0, 0, 1}};
    QProg body;
    // The Kraus node names qubit 9, which the mapping does not hold. The node follows the mapping
    // for qubit 0 and keeps 9 as it is.
    body << gate(H, {0}) << Karus({0, 9}, identity) << gate(X, {0});
    clear_logs();
    const DynamicTranspileResult r = transpile_dynamic_body(body, {{0, 3}}, inputs.context());
    EXPECT_EQ(program_texts(r.program), (Texts{"H(3)", "K(3,9)", "X(3)"}));
    // The Kraus node splits the body into two routed runs, {H} and {X}; the node itself is not
    // routed.
    EXPECT_EQ(pass_runs().size(), 2u);
    // The final mapping keeps only the entry it started with; qubit 9 is not added.
    EXPECT_EQ(r.final_mapping, (QubitMapping{{0, 3}}));

    // An empty body routes nothing and keeps the mapping.
    clear_logs();
    // A body with no operations runs no pass and returns its entry mapping unchanged.
    const DynamicTranspileResult empty = transpile_dynamic_body(QProg(), {{0, 3}}, inputs.context());
    EXPECT_TRUE(empty.program.ops.empty());
    EXPECT_EQ(empty.final_mapping, (QubitMapping{{0, 3}}));
    EXPECT_TRUE(pass_runs().empty());

    // A body holding a QIF program is refused.
    QProg with_qif;
    with_qif << gate(H, {0}) << qif_of({{CBitConditionExpression({0}), QProg()}});
    expect_throw_message<std::runtime_error>(
        [&] { transpile_dynamic_body(with_qif, {{0, 0}}, inputs.context()); }, nested);
}

TEST(DynamicTranspile, NestedPlainPrograms)
{
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    const QProg qif = qif_of({{CBitConditionExpression({0}), body_of({gate(S, {0})})}});

    // A nested program holding a QIF: its pieces stand at the top level.
    QProg inner;
    // The plain program `inner` is dissolved, so its X, its QIF and its Y stand at the top level
    // between H and Z.
    inner << gate(X, {0}) << qif << gate(Y, {0});
    QProg prog;
    prog << gate(H, {0}) << inner << gate(Z, {0});
    clear_logs();
    const QProg out = transpile_edges(t, prog, {});
    EXPECT_EQ(program_texts(out), (Texts{"H(0)", "X(0)", "P0", "Y(0)", "Z(0)"}));

    // A nested program without control flow is part of the surrounding segment.
    QProg plain_inner;
    plain_inner << gate(X, {1});
    QProg second;
    second << gate(H, {0}) << plain_inner << qif;
    clear_logs();
    const QProg out2 = transpile_edges(t, second, {});
    EXPECT_EQ(program_texts(out2), (Texts{"H(0)", "X(1)", "P0"}));
    // The first run covers H and X(1) together, so the nested plain program did not start a new
    // run.
    EXPECT_EQ(pass_runs()[0].gates, (Texts{"H(0)", "X(1)"}));
}

TEST(DynamicTranspile, RunsShareTheCallsPolicy)
{
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    QProg prog;
    prog << gate(H, {0}) << qif_of({{CBitConditionExpression({0}), body_of({gate(X, {0})})}}) << gate(Z, {0});
    clear_logs();
    // No seed given: one is drawn for the call and every run reads the same one.
    t.transpile(prog, CouplingEdges{}, QubitMapping{}, 1, std::vector<std::string>{});
    ASSERT_EQ(pass_runs().size(), 3u);
    EXPECT_EQ(pass_runs()[0].seed, pass_runs()[1].seed);
    EXPECT_EQ(pass_runs()[1].seed, pass_runs()[2].seed);
}

// collect_dynamic_operations keeps gates, the circuit as one node (printed C) and the measurement.
// It drops the Kraus node and inlines the branch and loop bodies in program order.
TEST(DynamicTranspile, BranchesAreLaidEndToEnd)
{
    const KarusMatrices identity{{1, 0, 0, 1}};
    QProg prog;
    QCircuit circuit;
    circuit << gate(T, {3});
    prog << gate(H, {0}) << Karus({1}, identity) << circuit << QMeasure(0, CBit(0))
         << qif_of({{CBitConditionExpression({0}), body_of({gate(X, {1})})},
                    {CBitConditionExpression(), body_of({gate(Y, {2})})}})
         << qwhile_of(body_of({gate(Z, {0})}), 1);
    QProg out;
    collect_dynamic_operations(prog, out);
    EXPECT_EQ(program_texts(out), (Texts{"H(0)", "C", "M(0->0)", "X(1)", "Y(2)", "Z(0)"}));
}

TEST(DynamicTranspile, DeepNestingGivesTheResultOfTheFlatForm)
{
    // Each scan and each piecewise run on a program nested far deeper than a stack could
    // follow gives what the same work gives on the program nested once: the same result
    // and the same runs, since levels that hold nothing else add no boundary.
    using Korvex3::testing::kSanitizedBuild;
    // Sanitized builds use fewer levels.
    constexpr size_t kLevels = kSanitizedBuild ? 10000 : 100000;
    const auto wrapped = [](QProg p, size_t levels) {
        for (size_t i = 0; i < levels; ++i) {
            QProg q;
            q.ops.emplace_back(std::in_place_type<QProg>, std::move(p));
            // Every level is flagged, because needs_piecewise_transpilation only looks into a
            // plain program whose flag is set.
            q.has_control_flow = true;
            p = std::move(q);
        }
        return p;
    };
    const KarusMatrices identity{{1, 0, 0, 1}};
    const QProg qif = qif_of({{CBitConditionExpression({0}), body_of({gate(S, {0}), gate(CNOT, {0, 1})})}});
    QProg with_kraus = body_of({gate(H, {0}), gate(CNOT, {0, 1})});
    with_kraus << Karus({1}, identity) << gate(X, {1});
    QProg with_qif = body_of({gate(H, {0})});
    with_qif << qif << gate(Y, {1});
    QProg nested_qif;
    nested_qif << qif;

    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler recording({route});
    const Transpiler standard;
    struct Case {
        const char* what;
        QProg inner;
        /// Appended after the nested form, so a run must end where the nesting does.
        std::vector<QGate> after;
        bool control_flow;
        bool kraus;
        /// The gates of each routed run.
        std::vector<Texts> runs;
    };
    // The runs list the expected route runs. A Kraus node or a QIF ends a run, and gates appended
    // after the nesting start their own run.
    const Case cases[] = {
        {"a Kraus node", with_kraus, {}, false, true, {{"H(0)", "CNOT(0,1)"}, {"X(1)"}}},
        {"a QIF program beside gates", with_qif, {}, true, false, {{"H(0)"}, {"S(0)", "CNOT(0,1)"}, {"Y(1)"}}},
        {"a QIF program, then gates outside the nesting",
         with_qif,
         {gate(Z, {1}), gate(CZ, {0, 1})},
         true,
         false,
         {{"H(0)"}, {"S(0)", "CNOT(0,1)"}, {"Y(1)"}, {"Z(1)", "CZ(0,1)"}}},
        {"gates only",
         body_of({gate(H, {0}), gate(CNOT, {0, 1})}),
         {gate(X, {0})},
         false,
         false,
         {{"H(0)", "CNOT(0,1)", "X(0)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same inner program is wrapped kLevels deep and once, and the same trailing gates are
        // appended to both.
        QProg deep = wrapped(c.inner, kLevels);
        QProg flat = wrapped(c.inner, 1);
        for (const QGate& g : c.after) {
            deep << g;
            flat << g;
        }
        EXPECT_EQ(contains_control_flow(deep), c.control_flow);
        EXPECT_EQ(contains_kraus(deep), c.kraus);
        EXPECT_EQ(needs_piecewise_transpilation(deep), needs_piecewise_transpilation(flat));
        QProg collected_deep;
        QProg collected_flat;
        collect_dynamic_operations(deep, collected_deep);
        collect_dynamic_operations(flat, collected_flat);
        EXPECT_EQ(program_texts(collected_deep), program_texts(collected_flat));

        clear_logs();
        // The flat form's runs are copied out before clear_logs empties the log for the deep run.
        const QProg recorded_flat = transpile_edges(recording, flat, {});
        const std::vector<PassRun> runs_flat = pass_runs();
        clear_logs();
        const QProg recorded_deep = transpile_edges(recording, deep, {});
        // The deep and flat forms must both match the expected run list, run by run.
        ASSERT_EQ(pass_runs().size(), c.runs.size());
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(pass_runs()[i].gates, c.runs[i]) << "run " << i;
            EXPECT_EQ(runs_flat[i].gates, c.runs[i]) << "run " << i;
        }
        // The two outputs are compared through velmirir(6).
        EXPECT_EQ(recorded_deep.velmirir(6), recorded_flat.velmirir(6));

        const CouplingEdges line{{0, 1}, {1, 2}};
        // The standard transpiler on a three-qubit line must give the same output for both forms.
        EXPECT_EQ(transpile_edges(standard, deep, line).velmirir(6), transpile_edges(standard, flat, line).velmirir(6));
    }

    // Bodies: a deep plain body is walked as the flat one; control flow at the bottom of
    // a deep body is found and refused.
    const QProg deep_body = wrapped(body_of({gate(H, {0}), gate(CNOT, {0, 1})}), kLevels);
    const QProg flat_body = wrapped(body_of({gate(H, {0}), gate(CNOT, {0, 1})}), 1);
    const CouplingEdges line{{0, 1}, {1, 2}};
    // A deep plain body inside a QIF branch, or inside a loop, must transpile as the once-wrapped
    // body does.
    EXPECT_EQ(transpile_edges(standard, qif_of({{CBitConditionExpression({0}), deep_body}}), line).velmirir(6),
              transpile_edges(standard, qif_of({{CBitConditionExpression({0}), flat_body}}), line).velmirir(6));
    EXPECT_EQ(transpile_edges(standard, qwhile_of(deep_body, 1), line).velmirir(6),
              transpile_edges(standard, qwhile_of(flat_body, 1), line).velmirir(6));
    // The QIF at the bottom of kLevels plain levels must still be found when it sits inside a
    // branch or loop body, and refused as nested.
    const QProg deep_nested = wrapped(nested_qif, kLevels);
    expect_throw_message<std::runtime_error>(
        [&] {
            transpile_edges(standard, qif_of({{CBitConditionExpression({1}), deep_nested}}), line);
        },
        nested);
    expect_throw_message<std::runtime_error>([&] { transpile_edges(standard, qwhile_of(deep_nested, 1), line); },
                                             nested);
}
