/*
 * Tests the Transpiler driver through its transpile overloads: the edge-list, chip, options,
 * method-string, graph and circuit forms. Each test builds a Transpiler around a RecordingPass and
 * calls clear_logs() first, so that pass_runs() and translator_calls() hold only what that call
 * logged. The tests then compare those logs and the returned program, rendered by program_texts,
 * with the expected values. Most tests feed inputs that must be refused and check the exact
 * exception type and message, and that pass_runs() stays empty because validation happens before
 * any pass runs.
 */
#include "TestHelpers.h"
#include "Transpiler/TestPasses.h"

#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Transpiler/Transpiler.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <variant>

using namespace Korvex3;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;
using Names = std::vector<std::string>;

namespace driver_test {

/// The qubits a gate, measurement or Kraus node acts on; none for the other elements.
std::vector<size_t> qubits_of(const QProgOperation& op)
{
    // Every lambda returns std::vector<size_t>, so std::visit has one result type; the generic
    // fallback gives circuits and nested programs an empty list.
    return std::visit(overloaded{[](const QGate& g) { return g.qubits(); },
                                 [](const QMeasure& m) { return std::vector<size_t>{m.get_qubit()}; },
                                 [](const Karus& k) { return k.qubits(); },
                                 [](const auto&) { return std::vector<size_t>{}; }},
                      op);
}

// Only the seed is set; every other field keeps its default, so two calls with the same seed can
// be compared as equal runs.
TranspilationExecutionConfig seeded(uint64_t seed)
{
    TranspilationExecutionConfig config;
    config.seed = seed;
    return config;
}

/// The full edge-list form with the routing and optimisation methods given.
QProg edge_form(const Transpiler& t, const QProg& prog, const CouplingEdges& edges, const QubitMapping& mapping,
                const Names& names, const std::string& optimization = "default",
                std::optional<double> degree = 1.0)
{
    // Fixes level 1, routing "decay" and seed 3 for every caller, which is why later tests expect
    // seed 3 in each logged pass run.
    return t.transpile(prog, edges, mapping, 1, names, "decay", optimization, seeded(3), degree);
}

// The measurement prints as "M(1->0)" in program_texts and as "Measure(1)" in the pass's own gate
// log, which lets tests tell the two apart.
QProg bell_with_measure()
{
    QProg prog;
    prog << gate(H, {0}) << gate(CNOT, {0, 1}) << QMeasure(1, CBit(0));
    return prog;
}

} // namespace driver_test

using namespace driver_test;

TEST(TranspilerDriver, SimulatorCallRunsThePassListAndReturnsTheGraphUntranslated)
{
    // With no edges, no mapping and no basic-gate names, this is the plain simulator call: the
    // graph goes through the passes and no final translation follows.
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    clear_logs();
    // At level 2 the default routing chosen is "light_sabre"; the repeat call below at level 1
    // gets "decay" instead.
    const QProg out = t.transpile(bell_with_measure(), CouplingEdges{}, QubitMapping{}, 2, Names{});
    EXPECT_EQ(program_texts(out), (std::vector<std::string>{"H(0)", "CNOT(0,1)", "M(1->0)"}));
    ASSERT_EQ(pass_runs().size(), 1u);
    const PassRun& run = pass_runs()[0];
    EXPECT_EQ(run.layout_method, "default");
    EXPECT_EQ(run.routing_method, "light_sabre");
    EXPECT_EQ(run.optimization_method, "default");
    EXPECT_EQ(run.level, 2);
    // No execution config was given, so the thread count seen by the pass is the driver's default
    // of 4.
    EXPECT_EQ(run.threads, 4u);
    EXPECT_TRUE(run.edges.empty());
    EXPECT_TRUE(run.mapping.empty());
    EXPECT_EQ(run.gates, (std::vector<std::string>{"H(0)", "CNOT(0,1)", "Measure(1)"}));
    // An empty name list means no basis, so the translator is never called.
    EXPECT_TRUE(translator_calls().empty());

    clear_logs();
    t.transpile(bell_with_measure(), CouplingEdges{}, QubitMapping{}, 1, Names{});
    // Only the level changed from the first call, which isolates the level-based choice of routing
    // method.
    EXPECT_EQ(pass_runs()[0].routing_method, "decay");
}

TEST(TranspilerDriver, OptimizationMethodIsCheckedFirst)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    clear_logs();
    // Every other argument is invalid here (a negative edge end, a mapping to qubit 7, the gate
    // name "nope" and a NaN degree), yet the optimization message is raised, which proves this
    // check runs first; "Default" also shows the match is case-sensitive.
    for (const std::string method : {"Default", ""}) {
        expect_throw_message<std::invalid_argument>(
            [&] { edge_form(t, bell_with_measure(), {{0, -1}}, {{7, 7}}, {"nope"}, method, NAN); },
            "unsupported optimization_method: " + method);
    }
    // The chip form also rejects an unknown method ("fast") before it looks at the chip's bad gate
    // name.
    ChipBackend chip;
    chip.basic_gates = {"nope"};
    expect_throw_message<std::invalid_argument>(
        [&] { t.transpile(bell_with_measure(), chip, {}, 1, "default", "decay", "fast", seeded(1), 1.0); },
        "unsupported optimization_method: fast");
    // The method-string form reports "nope" as the optimization method, not as any of the other
    // string arguments.
    expect_throw_message<std::invalid_argument>(
        [&] { t.transpile(bell_with_measure(), {}, "default", "default", "decay", "default", "nope", "default", 1, {}); },
        "unsupported optimization_method: nope");
    // No pass ran, because each call failed during validation.
    EXPECT_TRUE(pass_runs().empty());
}

TEST(TranspilerDriver, ApproximationDegreeMustBeAbsentOrInTheUnitInterval)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    // The empty optional, both signed zeros and both ends of [0, 1] are accepted.
    for (std::optional<double> ok : {std::optional<double>{}, std::optional<double>{0.0}, std::optional<double>{-0.0},
                                     std::optional<double>{1.0}, std::optional<double>{0.5}})
        EXPECT_NO_THROW(edge_form(t, bell_with_measure(), {}, {}, {}, "default", ok));
    // The gate name "nope" would fail later with a runtime_error, so getting invalid_argument here
    // shows the degree is checked before the basic gates; NaN and infinity fail the finiteness
    // test.
    for (double bad : {1.0000001, -0.5, std::nan(""), std::numeric_limits<double>::infinity()})
        expect_throw_message<std::invalid_argument>(
            [&] { edge_form(t, bell_with_measure(), {}, {}, {"nope"}, "default", bad); },
            "approximation_degree must be None or a finite value in [0, 1]");
}

TEST(TranspilerDriver, BasicGateNamesBecomeTheBasis)
{
    ScopedMakers makers;
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    clear_logs();
    // Names map to gate types in order, and duplicates are kept: CZ appears twice in both the
    // translator's basis and the pass's basis.
    edge_form(t, bell_with_measure(), {}, {}, {"CZ", "RPhi", "CZ"});
    ASSERT_EQ(translator_calls().size(), 1u);
    EXPECT_EQ(translator_calls()[0].basis, (std::vector<GateType>{CZ, RPHI, CZ}));
    EXPECT_EQ(pass_runs()[0].basis, (std::vector<GateType>{CZ, RPHI, CZ}));

    // Matching is case-sensitive for "cz", even though "RPhi" above is accepted as RPHI.
    expect_throw_message<std::runtime_error>([&] { edge_form(t, bell_with_measure(), {}, {}, {"cz"}); },
                                             "Transpiler: unsupported basic gate 'cz'. basic_gates=[cz], size=1.");
    // Twenty names with the bad one in 18th place: the message prints only the first 16 names and
    // then "...", followed by the full size of 20.
    const Names twenty{"CZ", "H", "X", "Y", "Z", "S", "T", "RX", "RY", "RZ",
                       "U1", "U2", "U3", "U4", "CNOT", "SWAP", "ISWAP", "bad", "P", "CP"};
    expect_throw_message<std::runtime_error>(
        [&] { edge_form(t, bell_with_measure(), {}, {}, twenty); },
        "Transpiler: unsupported basic gate 'bad'. basic_gates=[CZ,H,X,Y,Z,S,T,RX,RY,RZ,U1,U2,U3,U4,CNOT,SWAP,...], "
        "size=20.");
}

TEST(TranspilerDriver, InitialMappingChecks)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    const CouplingEdges chain{{0, 1}, {1, 2}};
    QProg three;
    three << gate(H, {0}) << gate(CNOT, {1, 2});
    QProg two;
    two << gate(H, {0}) << gate(CZ, {0, 1});
    QProg one;
    one << gate(H, {0});
    QProg ten;
    for (size_t q = 0; q < 10; ++q)
        ten << gate(H, {q});

    // The Case entries hold references to the programs declared above, which outlive the cases
    // array.
    struct Case {
        const char* what;
        const QProg& prog;
        CouplingEdges edges;
        QubitMapping mapping;
        std::string message;
    };
    // Each case breaks one rule. The messages print at most 8 program qubits and 4 topology edges
    // before "...". An empty topology reports even physical qubit 0 as missing, and an edge of
    // three ints prints in full.
    const Case cases[] = {
        {"size mismatch", three, chain, {{0, 0}, {1, 1}},
         "Transpiler.transpile: init_mapping size mismatch. init_mapping_size=2, prog_qubits=[0,1,2], size=3."},
        {"long qubit list", ten, chain, {{0, 0}},
         "Transpiler.transpile: init_mapping size mismatch. init_mapping_size=1, "
         "prog_qubits=[0,1,2,3,4,5,6,7,...], size=10."},
        {"no edges", one, {}, {{0, 0}},
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=0, topology_edges=[], size=0."},
        {"duplicate physical qubit", two, chain, {{0, 0}, {1, 0}},
         "Transpiler.transpile: init_mapping must map logical qubits to distinct physical qubits. "
         "duplicate_physical_qubit=0."},
        {"logical qubit not in program", two, chain, {{0, 0}, {5, 1}},
         "Transpiler.transpile: logical qubit is not in program. logical_qubit=5, prog_qubits=[0,1], size=2."},
        {"five edges", one, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, {{0, 9}},
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=9, "
         "topology_edges=[(0,1),(1,2),(2,3),(3,4),...], size=5."},
        {"an edge of three ints", one, {{0, 1, 2}}, {{0, 9}},
         "Transpiler.transpile: physical qubit is not in chip topology. physical_qubit=9, "
         "topology_edges=[(0,1,2)], size=1."},
    };
    clear_logs();
    for (const Case& c : cases)
        expect_throw_message<std::runtime_error>([&] { edge_form(t, c.prog, c.edges, c.mapping, {}); }, c.message);
    // No case reached a pass, so every mapping check runs before the passes.
    EXPECT_TRUE(pass_runs().empty());

    // Any int of an edge is a chip qubit; a valid mapping reaches the graph.
    edge_form(t, one, {{0, 1, 2}}, {{0, 2}}, {});
    // Logical 0 goes to physical 2 and logical 1 to physical 1; the pass receives this mapping and
    // the chain unchanged.
    edge_form(t, two, chain, {{0, 2}, {1, 1}}, {});
    ASSERT_EQ(pass_runs().size(), 2u);
    EXPECT_EQ(pass_runs()[0].mapping, (QubitMapping{{0, 2}}));
    EXPECT_EQ(pass_runs()[1].mapping, (QubitMapping{{0, 2}, {1, 1}}));
    EXPECT_EQ(pass_runs()[1].edges, chain);
}

// The first edge is valid and the mapping {0, -1} is also bad, but the DAG refuses the edge (-1,
// 0) first, with invalid_argument rather than the mapping's runtime_error.
TEST(TranspilerDriver, MalformedEdgesAreRefusedBeforeTheMappingIsChecked)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    QProg one;
    one << gate(H, {0});
    expect_throw_message<std::invalid_argument>(
        [&] { edge_form(t, one, {{0, 1}, {-1, 0}}, {{0, -1}}, {}); },
        "DAG: a coupling edge needs two non-negative qubit ids. edge=(-1,0)");
}

// A chip that names qubit INT_MAX needs tables for 2147483648 ids. The distance table alone is
// 2147483648^2 × 4 = 2^64 bytes, so the total in the message is above 2^64 and beyond what
// memory_limit_bytes() reports.
TEST(TranspilerDriver, ChipIdsWhoseTablesCannotFitAreRefusedBeforeAnyPass)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    QProg ghz;
    ghz << gate(H, {0}) << gate(CNOT, {0, 1});
    const CouplingEdges edges{{0, INT_MAX}};
    ChipBackend chip;
    chip.topology_edges = edges;
    chip.basic_gates = {"CZ", "U3"};
    // The expected text ends with this machine's memory limit, read from the same helper the
    // driver's check is compared against.
    const std::string message = "DAG::dijkstra: a chip with qubit ids up to 2147483647 needs 18446744168198832144 "
                                "bytes (2147483648^2 hop distances of 4 bytes in rows of 24 bytes, and work lists for "
                                "2147483648 ids and 2 edge ends), more than the " +
                                std::to_string(memory_limit_bytes()) + " bytes of memory of this machine";

    clear_logs();
    // The same length_error comes from the edge-list form, the chip form and the method-string
    // form, and no pass runs in any of them.
    expect_throw_message<std::length_error>([&] { edge_form(t, ghz, edges, {}, {"CZ", "U3"}); }, message);
    expect_throw_message<std::length_error>([&] { t.transpile(ghz, chip, {}, 1); }, message);
    expect_throw_message<std::length_error>(
        [&] {
            t.transpile(ghz, edges, "default", "default", "decay", "default", "default", "default", 1, {CZ, U3});
        },
        message);
    EXPECT_TRUE(pass_runs().empty());
}

TEST(TranspilerDriver, GatesNamingAQubitTwiceAreRefusedBeforeAnyPass)
{
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    QProg cnot;
    // CNOT with both qubits 1 is refused even though the program's other gate is valid.
    cnot << gate(H, {0}) << gate(CNOT, {1, 1});
    QProg control_on_target;
    // The control qubit 2 is also one of the RX targets, which counts as naming a qubit twice.
    control_on_target << gate(H, {0}) << controlled_gate(RX, {2}, {0, 2}, {0.5});
    QCircuit circuit;
    circuit << gate(H, {0}) << gate(SWAP, {3, 3});
    QProg in_circuit;
    in_circuit << circuit;
    QProg body;
    body << gate(CZ, {4, 4});
    // A conditional program whose branch on cbit 0 holds the faulty CZ; the check looks inside
    // branch bodies too.
    QProg in_branch = QProg::create_qif_prog();
    in_branch.add_condition_branch(CBitConditionExpression({0}), body);

    struct Case {
        const char* what;
        const QProg& prog;
        std::string message;
    };
    const Case cases[] = {
        {"two targets", cnot, "Transpiler.transpile: a gate names one qubit twice. gate=CNOT, qubit=1."},
        {"a control on the target", control_on_target,
         "Transpiler.transpile: a gate names one qubit twice. gate=RX, qubit=2."},
        {"inside a circuit", in_circuit, "Transpiler.transpile: a gate names one qubit twice. gate=SWAP, qubit=3."},
        {"inside a branch", in_branch, "Transpiler.transpile: a gate names one qubit twice. gate=CZ, qubit=4."},
    };
    ChipBackend chip;
    // The chain spans ids 0 to 4, so it covers every qubit the cases name.
    chip.topology_edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    chip.basic_gates = {"CZ", "U3"};
    clear_logs();
    // Each case runs through all three forms, and each form must give the same message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_throw_message<std::runtime_error>([&] { edge_form(t, c.prog, {}, {}, {"CZ", "U3"}); }, c.message);
        expect_throw_message<std::runtime_error>([&] { t.transpile(c.prog, chip, {}, 1); }, c.message);
        expect_throw_message<std::runtime_error>(
            [&] { t.transpile(c.prog, {}, "default", "default", "decay", "default", "default", "default", 1, {}); },
            c.message);
    }
    EXPECT_TRUE(pass_runs().empty());

    // A barrier only fences its qubits: one named twice is no fault.
    QProg fenced;
    // BARRIER lists qubit 0 twice and still reaches the pass, because barriers are exempt from the
    // repeated-qubit check.
    fenced << gate(H, {0}) << gate(BARRIER, {0, 1, 0}) << gate(CZ, {0, 1});
    edge_form(t, fenced, {}, {}, {"CZ", "U3"});
    EXPECT_EQ(pass_runs().size(), 1u);
}

TEST(TranspilerDriver, FinalTranslationReceivesTheControlRewrittenGates)
{
    ScopedMakers makers;
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    QProg prog;
    // The controlled X has target 1 and control 2, and the translator sees it as CNOT(2,1), with
    // the control first.
    prog << gate(H, {0}) << controlled_gate(X, {1}, {2}) << gate(CZ, {0, 3}) << gate(SWAP, {1, 2})
         << QMeasure(3, CBit(1));

    clear_logs();
    TranspilationExecutionConfig config = seeded(11);
    // The routing method "x" is not validated in this form; it reaches the pass unchanged, as
    // checked further down.
    const QProg out = t.transpile(prog, CouplingEdges{}, QubitMapping{}, 2, Names{"CZ", "U3"}, "x", "default",
                                  config, 0.75);
    ASSERT_EQ(translator_calls().size(), 1u);
    const TranslatorCall& call = translator_calls()[0];
    EXPECT_EQ(call.form, "profile");
    // The measurement reaches the translator as a gate, "Measure(3)", and its GateType is in the
    // set of kinds below.
    EXPECT_EQ(call.gates, (std::vector<std::string>{"H(0)", "CNOT(2,1)", "CZ(0,3)", "SWAP(1,2)", "Measure(3)"}));
    EXPECT_EQ(call.kinds, (std::unordered_set<GateType>{H, CNOT, CZ, SWAP, Measure}));
    // Qubit 3 is the largest used, by CZ(0,3) and the measurement.
    EXPECT_EQ(call.max_qubit, 3u);
    // The driver's own step counts the gates of a kind above CZ.
    EXPECT_EQ(call.count, 2u);
    EXPECT_EQ(call.level, 2);
    EXPECT_EQ(call.basis, (std::vector<GateType>{CZ, U3}));
    ASSERT_NE(call.policy, nullptr);
    // The degree passed to the call reaches the translator unchanged.
    EXPECT_EQ(call.degree, 0.75);
    EXPECT_EQ(program_texts(out),
              (std::vector<std::string>{"H(0)", "CNOT(2,1)", "CZ(0,3)", "SWAP(1,2)", "M(3->1)"}));
    EXPECT_EQ(pass_runs()[0].routing_method, "x");

    // The form with method strings translates through the routed-run step: two-qubit gates are counted.
    clear_logs();
    // Here the count is 3, one for each two-qubit gate (CNOT, CZ and SWAP), and the degree is 1.0
    // because this form is given none.
    t.transpile(prog, {}, "default", "default", "decay", "default", "default", "default", 1,
                {CZ, U3});
    ASSERT_EQ(translator_calls().size(), 1u);
    EXPECT_EQ(translator_calls()[0].count, 3u);
    EXPECT_EQ(translator_calls()[0].degree, 1.0);
}

TEST(TranspilerDriver, ChipFormsUseTheChipDescription)
{
    ScopedMakers makers;
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    ChipBackend chip;
    chip.topology_edges = {{0, 1}, {1, 2}};
    chip.basic_gates = {"CZ", "RPHI"};
    chip.pair_fidelity = {{{0, 1}, 0.9}};
    QProg prog;
    prog << gate(H, {0}) << gate(CZ, {0, 1});

    clear_logs();
    // The chip's own edges reach the pass; the third argument arrives as the mapping, and level 1
    // picks "decay".
    t.transpile(prog, chip, {{0, 1}, {1, 2}}, 1);
    ASSERT_EQ(pass_runs().size(), 1u);
    EXPECT_EQ(pass_runs()[0].edges, chip.topology_edges);
    EXPECT_EQ(pass_runs()[0].layout_method, "default");
    EXPECT_EQ(pass_runs()[0].routing_method, "decay");
    EXPECT_EQ(pass_runs()[0].threads, 4u);
    EXPECT_EQ(pass_runs()[0].mapping, (QubitMapping{{0, 1}, {1, 2}}));
    ASSERT_EQ(translator_calls().size(), 1u);
    // With no phase compensation on the chip, the translator uses the "profile" form.
    EXPECT_EQ(translator_calls()[0].form, "profile");
    EXPECT_EQ(translator_calls()[0].basis, (std::vector<GateType>{CZ, RPHI}));

    clear_logs();
    chip.phase_compensation = {{{0, 1}, {0.1, 0.2}}};
    // The argument "fidelity" becomes the layout method, and level 2 switches routing to
    // "light_sabre".
    t.transpile(prog, chip, {}, 2, "fidelity");
    EXPECT_EQ(pass_runs()[0].layout_method, "fidelity");
    EXPECT_EQ(pass_runs()[0].routing_method, "light_sabre");
    ASSERT_EQ(translator_calls().size(), 1u);
    // Once the chip has phase-compensation data, the "compensation" form is used with compensation
    // turned on; one pair gives one entry.
    EXPECT_EQ(translator_calls()[0].form, "compensation");
    EXPECT_EQ(translator_calls()[0].compensation_entries, 1u);
    EXPECT_TRUE(translator_calls()[0].compensate);

    // A single-qubit fidelity of 1.5 is refused, because fidelities must be finite and lie in [0,
    // 1].
    chip.single_qubit_fidelity = {{0, 1.5}};
    expect_throw_message<std::invalid_argument>([&] { t.transpile(prog, chip, {}, 1); },
                                                "fidelity must be finite and in [0, 1]");
}

TEST(TranspilerDriver, OptionsFormValidatesTimesAndScores)
{
    ScopedMakers makers;
    RecordingPass rec("rec", 1);
    const Transpiler t({rec});
    ChipBackend chip;
    chip.topology_edges = {{0, 1}};
    chip.basic_gates = {"CZ", "H"};
    chip.pair_fidelity = {{{0, 1}, 0.9}};
    chip.single_qubit_fidelity = {{0, 0.99}};
    QProg prog;
    prog << gate(H, {0}) << gate(CZ, {0, 1});

    TranspilationOptions bad;
    // The casts produce enum values that the option checks reject, so the messages below show the
    // order of checks: degree, then layout, routing and optimization.
    bad.layout_method = static_cast<LayoutMethod>(2);
    bad.routing_method = static_cast<RoutingMethod>(9);
    bad.approximation_degree = 2.0;
    expect_throw_message<std::invalid_argument>([&] { t.transpile(prog, chip, bad); },
                                                "approximation_degree must be None or a finite value in [0, 1]");
    bad.approximation_degree = std::nullopt;
    expect_throw_message<std::invalid_argument>([&] { t.transpile(prog, chip, bad); },
                                                "TranspilationOptions: unsupported layout method");
    bad.layout_method = LayoutMethod::FIDELITY;
    expect_throw_message<std::invalid_argument>([&] { t.transpile(prog, chip, bad); },
                                                "TranspilationOptions: unsupported routing method");
    bad.routing_method = RoutingMethod::BASIC;
    bad.optimization_method = static_cast<OptimizationMethod>(1);
    expect_throw_message<std::invalid_argument>([&] { t.transpile(prog, chip, bad); },
                                                "TranspilationOptions: unsupported OptimizationMethod enum value");

    struct Case {
        RoutingMethod method;
        int level;
        const char* routing;
    };
    // AUTO picks "light_sabre" only at level 2 and "decay" for levels 1 and -1; every explicit
    // method keeps its own name at any level.
    const Case cases[] = {{RoutingMethod::AUTO, 1, "decay"},        {RoutingMethod::AUTO, 2, "light_sabre"},
                          {RoutingMethod::AUTO, -1, "decay"},       {RoutingMethod::DEFAULT, 1, "default"},
                          {RoutingMethod::BASIC, 1, "basic"},       {RoutingMethod::LOOKAHEAD, 1, "lookahead"},
                          {RoutingMethod::DECAY, 3, "decay"},       {RoutingMethod::LIGHT_SABRE, 0, "light_sabre"}};
    for (const Case& c : cases) {
        clear_logs();
        TranspilationOptions options;
        options.routing_method = c.method;
        options.optimization_level = c.level;
        // The seed in the options config is what the pass receives.
        options.execution_config = seeded(5);
        options.init_mapping = {{0, 0}, {1, 1}};
        const TranspilationResult r = t.transpile(prog, chip, options);
        ASSERT_EQ(pass_runs().size(), 1u);
        EXPECT_EQ(pass_runs()[0].routing_method, c.routing);
        EXPECT_EQ(pass_runs()[0].layout_method, "default");
        EXPECT_EQ(pass_runs()[0].seed, 5u);
        EXPECT_EQ(pass_runs()[0].mapping, options.init_mapping);
        EXPECT_EQ(program_texts(r.program), (std::vector<std::string>{"H(0)", "CZ(0,1)"}));
        EXPECT_EQ(r.evaluation.two_qubit_gate_count, 1u);
        EXPECT_EQ(r.evaluation.depth, 2u);
        ASSERT_TRUE(r.evaluation.log_expected_fidelity);
        // The expected log fidelity sums the logs of the CZ pair's fidelity on (0,1) and H's
        // single-qubit fidelity on qubit 0: log(0.9) + log(0.99).
        EXPECT_NEAR(*r.evaluation.log_expected_fidelity, std::log(0.9) + std::log(0.99), 1e-12);
        EXPECT_EQ(r.evaluation.fallback_entries, 2u);
    }
}

TEST(TranspilerDriver, GraphAndCircuitFormsValidateNothing)
{
    // APPEND_H makes the pass add an H gate, so the tests can see whether the graph it worked on
    // is the caller's graph or a copy.
    RecordingPass rec("rec", 1, RecordingPass::Edit::APPEND_H);
    const Transpiler t({rec});
    DAGQCircuit dag;
    dag.add_vertex(gate(X, {1}));
    clear_logs();
    ParallelExecutionPolicy policy;
    policy.seed = 77;
    policy.threads = 2;
    // An optimization method "bad", level 7, degree 5.0 and methods "a" to "f" are all accepted:
    // the graph form checks nothing.
    t.transpile(dag, {{0, 1}}, "a", "b", "c", "d", "bad", "f", 7, {CZ}, BackendFidelityProfile{}, 5.0,
                TranspilationExecutionConfig{}, &policy);
    ASSERT_EQ(pass_runs().size(), 1u);
    EXPECT_EQ(pass_runs()[0].optimization_method, "bad");
    EXPECT_EQ(pass_runs()[0].level, 7);
    // The policy passed by pointer supplies seed 77 in place of the default config's seed.
    EXPECT_EQ(pass_runs()[0].seed, 77u);
    EXPECT_EQ(pass_runs()[0].edges, (CouplingEdges{{0, 1}}));
    // The caller's dag now holds 2 gates, X and the appended H, so this form edits the graph in
    // place.
    EXPECT_EQ(dag.get_num_gates(), 2u);

    QCircuit circuit;
    circuit << gate(Y, {2});
    clear_logs();
    // The circuit form returns a graph; its last node is the pass's H(0), and threads fall back to
    // the default of 4.
    const DAGQCircuit out = t.transpile(circuit, {}, "a", "b", "c", "d", "e", "f", 3, {});
    EXPECT_EQ(out.get_num_gates(), 2u);
    EXPECT_EQ(gate_text(out.node_list.back().gate), "H(0)");
    EXPECT_EQ(pass_runs()[0].optimization_method, "e");
    EXPECT_EQ(pass_runs()[0].threads, 4u);
}

TEST(TranspilerDriver, KrausNodesAreCarriedThroughBetweenRoutedRuns)
{
    // REMAP makes the pass apply the mapping, so here qubits 0 and 1 swap.
    RecordingPass route("route", 1, RecordingPass::Edit::REMAP);
    const Transpiler t({route});
    const KarusMatrices identity{{1, 0, 0, 1}};
    QProg prog;
    prog << gate(H, {0}) << Karus({0}, identity) << gate(CZ, {0, 1});

    clear_logs();
    // The Kraus node splits the program into two runs, H(0) before it and CZ(0,1) after it; the
    // node itself is remapped to qubit 1, and its matrices pass through unchanged.
    const QProg out = edge_form(t, prog, {{0, 1}}, {{0, 1}, {1, 0}}, {});
    EXPECT_EQ(program_texts(out), (std::vector<std::string>{"H(1)", "K(1)", "CZ(1,0)"}));
    ASSERT_EQ(pass_runs().size(), 2u);
    EXPECT_EQ(pass_runs()[0].gates, (std::vector<std::string>{"H(0)"}));
    EXPECT_EQ(pass_runs()[1].gates, (std::vector<std::string>{"CZ(0,1)"}));
    // Both runs share the call's one policy.
    EXPECT_EQ(pass_runs()[0].seed, 3u);
    EXPECT_EQ(pass_runs()[1].seed, 3u);
    ASSERT_EQ(std::get<Karus>(out.ops[1]).karus_matrices(), identity);

    // Nested plain programs are looked into; without Kraus nodes the program is one run.
    QProg outer;
    QProg inner;
    inner << Karus({1}, identity);
    outer << gate(X, {0}) << inner;
    // The Kraus node is inside a nested program, yet the check still finds it.
    EXPECT_TRUE(needs_piecewise_transpilation(outer));
    EXPECT_FALSE(needs_piecewise_transpilation(bell_with_measure()));
}

TEST(TranspilerDriver, LargeQubitNumbersTranspileAsSmallOnes)
{
    // No table of the run reaches up to the largest qubit number: each program gives
    // the chip program of its twin, whose large numbers (all above the chip's ids) are
    // the next numbers above the chip in the same order.
    const size_t q24 = size_t{1} << 24, q30 = size_t{1} << 30;
    const CouplingEdges line{{0, 1}, {1, 2}};
    const KarusMatrices identity{{1, 0, 0, 1}};
    struct Case {
        const char* what;
        std::vector<QProgOperation> large;
        std::vector<QProgOperation> twin;
    };
    const Case cases[] = {
        {"H(2^30)", {gate(H, {q30})}, {gate(H, {3})}},
        {"CNOT(0, 2^24)", {gate(CNOT, {0, q24})}, {gate(CNOT, {0, 3})}},
        {"a circuit over 1, 2^24 and 2^30 with a measurement",
         {gate(H, {q30}), gate(CNOT, {q30, 1}), gate(CZ, {1, q24}), gate(CNOT, {q24, q30}), QMeasure(q24, CBit(0))},
         {gate(H, {4}), gate(CNOT, {4, 1}), gate(CZ, {1, 3}), gate(CNOT, {3, 4}), QMeasure(3, CBit(0))}},
        {"a Kraus node between two runs",
         {gate(CNOT, {0, q24}), Karus({q24}, identity), gate(CZ, {q24, q30})},
         {gate(CNOT, {0, 3}), Karus({3}, identity), gate(CZ, {3, 4})}},
    };
    // Built with no pass list, so each call runs whatever pass list the Transpiler has by default.
    const Transpiler t;
    for (const Case& c : cases) {
        QProg large;
        QProg twin;
        for (const QProgOperation& op : c.large)
            std::visit([&large](const auto& element) { large << element; }, op);
        for (const QProgOperation& op : c.twin)
            std::visit([&twin](const auto& element) { twin << element; }, op);
        for (const int level : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
            const Names basis{"CZ", "RX", "RZ"};
            // Same chain, basis, seed and level for both calls, so any difference in output comes
            // only from the qubit numbers.
            const QProg got = t.transpile(large, line, {}, level, basis, "decay", "default", seeded(5), 1.0);
            const QProg want = t.transpile(twin, line, {}, level, basis, "decay", "default", seeded(5), 1.0);
            EXPECT_EQ(program_texts(got), program_texts(want));
            // Guards against the two results matching only because both are empty.
            EXPECT_FALSE(program_texts(got).empty());
        }
        // Without a chip the qubits keep their numbers: the twin's result, renamed back.
        std::map<size_t, size_t> back;
        for (size_t k = 0; k < c.large.size(); ++k) {
            const std::vector<size_t> from = qubits_of(c.twin[k]);
            const std::vector<size_t> to = qubits_of(c.large[k]);
            for (size_t i = 0; i < from.size(); ++i)
                back[from[i]] = to[i];
        }
        for (const int level : {0, 1, 2}) {
            SCOPED_TRACE(std::string(c.what) + ", no chip, level " + std::to_string(level));
            const Names basis{"CZ", "RX", "RZ"};
            const QProg got = t.transpile(large, {}, {}, level, basis, "decay", "default", seeded(5), 1.0);
            QProg want = t.transpile(twin, {}, {}, level, basis, "decay", "default", seeded(5), 1.0);
            // Renaming the twin's chip-free result back to the large numbers must give exactly the
            // large program's result.
            want.remap(back, {});
            EXPECT_EQ(program_texts(got), program_texts(want));
        }
    }
}
