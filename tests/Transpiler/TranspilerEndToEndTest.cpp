// The default transpilation with the real passes, end to end: random circuits of
// one- to four-qubit gates (controls, daggers) onto a line, a ring, a grid and a
// heavy-hex-like chip keep their unitary up to the layouts, end in basis gates and
// put every two-qubit gate on a chip edge; dynamic circuits keep their
// measurement statistics; the decomposition entry points keep their unitaries.

#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumMachine/CPUQVM/CPUQVM.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "Transpiler/Decompose.h"
#include "Transpiler/Layout/LayoutPass.h"
#include "Transpiler/TranspileRunContext.h"
#include "Transpiler/Transpiler.h"

#include "DenseMatrices.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"
#include "Transpiler/ExactOutcomes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace Korvex3;
using namespace Korvex3::chip_testing;

namespace end_to_end_test {

struct Chip {
    std::string name;
    Edges edges;
};

std::vector<Chip> chips()
{
    return {
        {"line", line_chip(6)}, {"ring", ring_chip(6)}, {"grid", grid_chip(2, 3)}, {"heavy-hex", heavy_hex_chip(2, 5)}};
}

/// H on every logical qubit (so each is used), then `count` gates of one to four
/// qubits: the shared random gates (one to three qubits, controls, daggers), plus
/// X with three controls and an ORACLE on three targets with one control.
std::vector<QGate> random_wide_circuit(size_t n, size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::vector<QGate> out;
    for (size_t q = 0; q < n; ++q)
        out.push_back(gates::H(q));
    for (size_t k = 0; k < count; ++k) {
        if (n >= 4 && k % 7 == 3) {
            const std::vector<size_t> qs = Korvex3::testing::pick_qubits(rng, n, 4);
            if (k % 2)
                out.push_back(gates::X(qs[0]).control({qs[1], qs[2], qs[3]}));
            else
                out.push_back(
                    QOracle({qs[0], qs[1], qs[2]}, Korvex3::testing::random_unitary(8, static_cast<uint32_t>(seed + k)))
                        .control(std::vector<size_t>{qs[3]}));
            continue;
        }
        out.push_back(Korvex3::testing::random_gate(rng, n));
    }
    return out;
}

/// Largest qubit of `edges` plus one.
size_t chip_size(const Edges& edges)
{
    int largest = 0;
    for (const auto& e : edges)
        for (int q : e)
            largest = std::max(largest, q);
    return static_cast<size_t>(largest) + 1;
}

/// A default transpilation, run as the driver runs it, with the layouts kept: the
/// initial layout after the layout pass (the topology path order when the layout
/// pass placed nothing) and the final one after routing.
struct Transpiled {
    QProg program;
    QubitMapping initial;
    QubitMapping final_layout;
};

Transpiled transpile_keeping_layouts(const std::vector<QGate>& gates, const Edges& edges,
                                     const std::vector<GateType>& basis, int level, uint64_t seed)
{
    const Transpiler transpiler;
    TranspilationExecutionConfig config;
    config.seed = seed;
    config.thread_count = 1;
    const ParallelExecutionPolicy policy = resolve_execution_policy(config);
    const BackendFidelityProfile profile;
    const std::optional<double> degree = 1.0;
    const TranspileRunContext context{
        transpiler, edges,     basis,     "default", "default", level < 2 ? "decay" : "light_sabre",
        "default",  "default", "default", level,     profile,   degree,
        nullptr,    config,    &policy};
    QProg prog;
    for (const QGate& g : gates)
        prog << g;
    DAGQCircuit dag;
    dag.from_qprog(prog, false, false);
    const TranspilationParameter parameter = make_run_parameter(context);
    const DefaultTranspilationPasses& passes = transpiler.default_passes;
    passes.init_pass->operate(dag, parameter);
    passes.pre_optimization_pass->operate(dag, parameter);
    passes.layout_pass->operate(dag, parameter);
    if (dag.mapping.empty()) {
        const std::vector<size_t> path = parameter.topology.topology_path();
        std::set<size_t> used;
        for (const QGate& g : dag.gate_list())
            for (size_t q : g.qubits())
                used.insert(q);
        size_t k = 0;
        for (size_t q : used)
            dag.mapping[static_cast<int>(q)] = static_cast<int>(path.at(k++));
    }
    Transpiled out;
    out.initial = dag.mapping;
    passes.routing_pass->operate(dag, parameter);
    passes.post_optimization_pass->operate(dag, parameter);
    out.final_layout = dag.mapping;
    out.program = translate_dag_to_basis_at_end(dag, context);
    return out;
}

/// Largest amplitude difference, over the best global phase, between the
/// transpiled program run from the initial layout and the logical circuit placed
/// by the final layout, on a random logical state.
double state_error_up_to_phase(const std::vector<QGate>& logical, size_t n, const Transpiled& t, size_t physical,
                               unsigned seed)
{
    const Korvex3::testing::State psi = Korvex3::testing::random_state(n, seed);
    Korvex3::testing::State chip = embed(psi, n, t.initial, physical);
    for (const QGate& g : Korvex3::testing::gates_of(t.program))
        if (g.gate_type() != BARRIER)
            Korvex3::testing::apply_expanded(chip, g);
    const Korvex3::testing::State placed = embed(Korvex3::testing::run_gates(psi, logical), n, t.final_layout,
                                                 physical);
    std::complex<double> overlap = 0.0;
    for (size_t i = 0; i < chip.size(); ++i)
        overlap += std::conj(placed[i]) * chip[i];
    const std::complex<double> phase = std::abs(overlap) > 0 ? overlap / std::abs(overlap) : 1.0;
    double worst = 0.0;
    for (size_t i = 0; i < chip.size(); ++i)
        worst = std::max(worst, std::abs(chip[i] - phase * placed[i]));
    return worst;
}

bool on_edge(const Edges& edges, size_t a, size_t b)
{
    return std::any_of(edges.begin(), edges.end(), [&](const std::vector<int>& e) {
        return (static_cast<size_t>(e[0]) == a && static_cast<size_t>(e[1]) == b) ||
               (static_cast<size_t>(e[0]) == b && static_cast<size_t>(e[1]) == a);
    });
}

/// Every gate of `prog` is of a basis kind (barriers and measurements aside) and
/// every two-qubit gate acts on a chip edge.
void expect_chip_ready(const QProg& prog, const Edges& edges, const std::vector<GateType>& basis,
                       const std::string& what)
{
    for (const QGate& g : prog.gate_operations(false)) {
        if (g.gate_type() == BARRIER)
            continue;
        EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << what << ": " << g.name();
        const std::vector<size_t> q = g.qubits();
        EXPECT_LE(q.size(), 2U) << what;
        if (q.size() == 2) {
            EXPECT_TRUE(on_edge(edges, q[0], q[1])) << what << ": " << g.name() << " on " << q[0] << "," << q[1];
        }
    }
}

std::vector<GateType> kinds_of(const std::vector<std::string>& names)
{
    std::vector<GateType> out;
    for (const std::string& n : names)
        out.push_back(gate_name_types.at(n));
    return out;
}

/// Relative frequency of every key over `shots` runs of `prog` with seeded draws.
/// `logical` (the gates of `prog`, on qubits 0 and 1) transpiled onto a three-qubit
/// line at levels 0 to 2: chip-ready, its state within `tolerance` up to phase, and
/// the driver's program form chip-ready too.
void expect_ready_at_every_level(const std::vector<QGate>& logical, const QProg& prog,
                                 const std::vector<std::string>& names, double tolerance, uint64_t seed,
                                 const std::string& what)
{
    const std::vector<GateType> basis = kinds_of(names);
    const Edges line = line_chip(3);
    for (int level : {0, 1, 2}) {
        const std::string at = what + "level " + std::to_string(level);
        const Transpiled t = transpile_keeping_layouts(logical, line, basis, level, seed);
        expect_chip_ready(t.program, line, basis, at);
        EXPECT_LT(state_error_up_to_phase(logical, 2, t, chip_size(line), seed + 1), tolerance) << at;
        TranspilationExecutionConfig config;
        config.seed = seed + 2;
        expect_chip_ready(Transpiler().transpile(prog, line, {}, level, names, config), line, basis, at + " (driver)");
    }
}

std::map<std::string, double> frequencies(const QProg& prog, size_t shots, uint64_t seed)
{
    simulator_random_engine().seed(seed);
    CPUQVM<double> qvm;
    qvm.run(prog, shots, NoiseModel());
    std::map<std::string, double> out;
    for (const auto& [key, count] : qvm.result().counts)
        out[key] = static_cast<double>(count) / static_cast<double>(shots);
    return out;
}

} // namespace end_to_end_test

using namespace end_to_end_test;

TEST(TranspilerEndToEnd, DefaultTranspilationKeepsTheUnitaryOnEveryChip)
{
    const std::vector<std::vector<std::string>> bases = {{"CZ", "RZ", "X1"}, {"CNOT", "U3"}};
    uint64_t seed = 100;
    for (const Chip& chip : chips()) {
        const size_t physical = chip_size(chip.edges);
        for (int level : {1, 2}) {
            for (const std::vector<std::string>& names : bases) {
                const std::vector<GateType> basis = kinds_of(names);
                const size_t n = 5;
                const std::vector<QGate> logical = random_wide_circuit(n, 24, ++seed);
                const std::string what = chip.name + " level " + std::to_string(level) + " basis " + names[0];
                const Transpiled t = transpile_keeping_layouts(logical, chip.edges, basis, level, seed);
                expect_chip_ready(t.program, chip.edges, basis, what);
                EXPECT_LT(state_error_up_to_phase(logical, n, t, physical, static_cast<unsigned>(seed)), 1e-8) << what;

                // The driver itself gives a chip-ready program as well.
                QProg prog;
                for (const QGate& g : logical)
                    prog << g;
                TranspilationExecutionConfig config;
                config.seed = seed;
                const QProg driven = Transpiler().transpile(prog, chip.edges, {}, level, names, config);
                expect_chip_ready(driven, chip.edges, basis, what + " (driver)");
            }
        }
    }
}

// A controlled circuit holding a barrier: its gates take the control, the barrier
// stays a plain fence, and the transpiler without a chip keeps the operator.
TEST(TranspilerEndToEnd, BarrierInAControlledCircuitStaysAFence)
{
    using Korvex3::testing::kron;
    QCircuit body;
    body << gates::H(0) << gates::BARRIER({0, 1}) << gates::X(1);
    QProg prog;
    prog << body.control(2);

    const QProg out = Transpiler().transpile(prog, CouplingEdges{}, QubitMapping{}, 1, {"CZ", "U3"});
    QCircuit operators;
    size_t barriers = 0;
    for (const QGate& g : out.gate_operations(false)) {
        if (g.gate_type() == BARRIER) {
            ++barriers;
            EXPECT_EQ(g.target_qubits(), (std::vector<size_t>{0, 1}));
            EXPECT_TRUE(g.control_qubits().empty());
            continue;
        }
        EXPECT_TRUE(g.gate_type() == CZ || g.gate_type() == U3) << g.name();
        operators << g;
    }
    EXPECT_EQ(barriers, 1u);

    // |0><0| ⊗ 1 + |1><1| ⊗ X ⊗ H, qubit k being bit k of the index.
    const double r = 1.0 / std::sqrt(2.0);
    Eigen::MatrixXcd h(2, 2), x(2, 2), p0(2, 2), p1(2, 2);
    h << r, r, r, -r;
    x << 0, 1, 1, 0;
    p0 << 1, 0, 0, 0;
    p1 << 0, 0, 0, 1;
    const Eigen::MatrixXcd want = kron(p0, Eigen::MatrixXcd::Identity(4, 4)) + kron(p1, kron(x, h));
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(operators, {0, 1, 2}), want),
              1e-8);
}

TEST(TranspilerEndToEnd, DynamicCircuitsKeepTheirMeasurementStatistics)
{
    // H, measure; X or H on another qubit depending on the outcome; entangle; measure all.
    QProg if_body;
    if_body << gates::X(1) << gates::CNOT(1, 3);
    QProg else_body;
    else_body << gates::H(1) << gates::RY(3, 0.7).control(std::vector<size_t>{1});
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression(std::vector<size_t>{0}), if_body);
    branch.add_condition_branch(CBitConditionExpression(), else_body);
    branch.finished_branch();
    QProg prog;
    prog << gates::H(0) << QGate(GateType::TOFFOLI, {0, 2, 1}, {}) << QMeasure(0, CBit(0)) << branch
         << gates::X(2).control({1, 3}) << QMeasure(1, CBit(1)) << QMeasure(2, CBit(2)) << QMeasure(3, CBit(3));

    const std::vector<std::string> names = {"CZ", "RZ", "X1"};
    const std::vector<GateType> basis = kinds_of(names);
    for (const Chip& chip : chips()) {
        TranspilationExecutionConfig config;
        config.seed = 5;
        const QProg transpiled = Transpiler().transpile(prog, chip.edges, {}, 2, names, config);
        const size_t shots = 2000;
        const std::map<std::string, double> want = frequencies(prog, shots, 11);
        const std::map<std::string, double> got = frequencies(transpiled, shots, 12);
        std::set<std::string> keys;
        for (const auto& kv : want)
            keys.insert(kv.first);
        for (const auto& kv : got)
            keys.insert(kv.first);
        for (const std::string& key : keys) {
            const double p = want.count(key) ? want.at(key) : 0.0;
            const double q = got.count(key) ? got.at(key) : 0.0;
            // Two independent samples: five standard deviations of their difference.
            const double sigma = std::sqrt(2 * std::max(p, 1e-3) * (1 - p) / static_cast<double>(shots));
            EXPECT_NEAR(q, p, 5 * sigma) << chip.name << " key " << key;
        }
    }
}

TEST(TranspilerEndToEnd, DecompositionKeepsRandomUnitaries)
{
    const std::vector<std::string> names = {"CZ", "RZ", "X1"};
    const std::vector<GateType> basis = kinds_of(names);
    for (size_t n = 1; n <= 4; ++n) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const Eigen::MatrixXcd u = Korvex3::testing::random_unitary(Eigen::Index{1} << n,
                                                                        seed * 10 + static_cast<uint32_t>(n));
            std::vector<size_t> qubits;
            for (size_t k = 0; k < n; ++k)
                qubits.push_back(2 * k + 1);
            const QCircuit c = decompose(u, qubits, names);
            for (const QGate& g : c.gate_operations(false))
                EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << g.name();
            EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(c, qubits), u), 1e-8)
                << n << " qubits, seed " << seed;
        }
    }
    // The circuit and program forms keep the unitary of wide random circuits.
    const std::vector<QGate> logical = random_wide_circuit(4, 20, 77);
    QCircuit circuit;
    QProg prog;
    for (const QGate& g : logical) {
        circuit << g;
        prog << g;
    }
    const std::vector<size_t> all = {0, 1, 2, 3};
    const Eigen::MatrixXcd want = Korvex3::testing::circuit_unitary_on(circuit, all);
    const QCircuit from_circuit = decompose(circuit, names);
    const QProg from_prog = decompose(prog, names);
    QCircuit prog_gates;
    for (const QGate& g : from_prog.gate_operations(false))
        prog_gates << g;
    for (const QCircuit* c : std::vector<const QCircuit*>{&from_circuit, &prog_gates}) {
        for (const QGate& g : c->gate_operations(false))
            EXPECT_NE(std::find(basis.begin(), basis.end(), g.gate_type()), basis.end()) << g.name();
        EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(*c, all), want), 1e-8);
    }
}

TEST(TranspilerEndToEnd, TargetsOffUnitaryByRoundingAreSynthesised)
{
    const std::vector<std::string> names = {"CZ", "RZ", "X1"};
    // A unitary printed with 8 decimals and read back: within 1e-7 of unitary.
    const Eigen::MatrixXcd exact = Korvex3::testing::random_unitary(4, 200);
    const Eigen::MatrixXcd read_back = Korvex3::testing::rounded(exact, 8);
    const Eigen::MatrixXcd nearest = Korvex3::testing::polar_factor(read_back);

    // The matrix entry, on two and on three qubits.
    const std::vector<size_t> pair = {2, 0};
    const QCircuit from_matrix = decompose(read_back, pair, names);
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(from_matrix, pair), nearest),
              1e-10);
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(from_matrix, pair), exact),
              2e-8);
    const Eigen::MatrixXcd wide = Korvex3::testing::rounded(Korvex3::testing::random_unitary(8, 201), 8);
    const std::vector<size_t> three = {0, 1, 2};
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(
                  Korvex3::testing::circuit_unitary_on(decompose(wide, three, names), three),
                  Korvex3::testing::polar_factor(wide)),
              1e-10);

    // As an ORACLE in a program: the decomposition entry and the transpiler at every level.
    const std::vector<QGate> logical = {gates::H(0), QOracle({0, 1}, read_back), gates::RX(1, 0.3)};
    QProg prog;
    QCircuit nearest_circuit;
    for (const QGate& g : logical)
        prog << g;
    nearest_circuit << gates::H(0) << QOracle({0, 1}, nearest) << gates::RX(1, 0.3);
    QCircuit decomposed;
    for (const QGate& g : decompose(prog, names).gate_operations(false))
        decomposed << g;
    EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(decomposed, {0, 1}),
                                                     Korvex3::testing::circuit_unitary_on(nearest_circuit, {0, 1})),
              1e-10);
    // Measured against the rounded matrix itself, so within its distance from unitary.
    expect_ready_at_every_level(logical, prog, names, 1e-7, 300, "");
}

TEST(TranspilerEndToEnd, OracleOfOneQubitWithOneControlIsTranspiledAtEveryLevel)
{
    const std::vector<std::string> names = {"CZ", "RZ", "X1"};
    const Eigen::MatrixXcd u = Korvex3::testing::random_unitary(2, 210);
    const std::vector<std::vector<QGate>> circuits = {
        {QOracle({0}, u).control(std::vector<size_t>{1})},
        {gates::H(1), QOracle({1}, u).control(std::vector<size_t>{0}).dagger(), gates::CNOT(0, 1)},
    };
    for (size_t k = 0; k < circuits.size(); ++k) {
        const std::vector<QGate>& logical = circuits[k];
        QProg prog;
        QCircuit circuit;
        for (const QGate& g : logical) {
            prog << g;
            circuit << g;
        }
        expect_ready_at_every_level(logical, prog, names, 1e-9, 310 + 3 * k, "circuit " + std::to_string(k) + ", ");
        QCircuit decomposed;
        for (const QGate& g : decompose(prog, names).gate_operations(false))
            decomposed << g;
        EXPECT_LT(Korvex3::testing::distance_up_to_phase(Korvex3::testing::circuit_unitary_on(decomposed, {0, 1}),
                                                         Korvex3::testing::circuit_unitary_on(circuit, {0, 1})),
                  1e-9)
            << "circuit " << k;
    }
}

namespace end_to_end_test {

const char* const kRoutingMethods[] = {"default", "basic", "lookahead", "decay", "light_sabre"};

QMeasure measure(size_t qubit, size_t cbit)
{
    return QMeasure(qubit, CBit(cbit));
}

QProg qif_on(size_t cbit, const QProg& body)
{
    QProg branch = QProg::create_qif_prog();
    branch.add_condition_branch(CBitConditionExpression(std::vector<size_t>{cbit}), body);
    branch.finished_branch();
    return branch;
}

/// Random gates on `n` qubits with measurements into `cbits` bits from any qubit,
/// so that bits are written again from other qubits; with `dynamic`, some steps
/// are branches on a bit. At most `max_measurements` measurements on any path.
QProg random_program_with_reused_bits(size_t n, size_t cbits, size_t steps, bool dynamic, uint64_t seed,
                                      size_t max_measurements = 6)
{
    std::mt19937_64 rng(seed);
    QProg prog;
    size_t measurements = 0;
    for (size_t k = 0; k < steps; ++k) {
        const uint64_t roll = rng() % 10;
        if (roll < 3 && measurements < max_measurements) {
            prog << measure(rng() % n, rng() % cbits);
            ++measurements;
        } else if (dynamic && roll == 3) {
            // One-qubit gates only: a body may not move the qubits it is entered with.
            const std::vector<GateType>& kinds = Korvex3::testing::one_qubit_kinds();
            QProg body;
            body << QGate(kinds[rng() % kinds.size()], {rng() % n}, {0.4, 1.1, -0.7, 0.2});
            prog << qif_on(rng() % cbits, body);
        } else {
            prog << Korvex3::testing::random_small_gate(rng, n);
        }
    }
    for (size_t q = 0; q < n && measurements < max_measurements + 2; ++q, ++measurements)
        prog << measure(q, rng() % cbits);
    return prog;
}

QProg transpiled_with(const QProg& prog, const Edges& edges, const QubitMapping& mapping, int level,
                      const std::string& method, uint64_t seed)
{
    TranspilationExecutionConfig config;
    config.seed = seed;
    config.thread_count = 1;
    return Transpiler().transpile(prog, edges, mapping, level, {"CZ", "U3"}, method, "default", config, 1.0);
}

} // namespace end_to_end_test

// Two operations on one classical bit (two measurements into it, a measurement and
// a branch that reads it) keep their program order through every pass: the
// transpiled program has the original's exact distribution of the bits.
TEST(TranspilerEndToEnd, WritesIntoOneBitKeepTheirOrder)
{
    using Korvex3::testing::exact_cbit_distribution;
    QProg pair;
    pair << gates::X(0) << measure(1, 0) << measure(0, 0) << gates::CNOT(0, 1);
    QProg routed_pair = pair;
    routed_pair << gates::CNOT(1, 2) << gates::CNOT(0, 2);
    QProg after_branch;
    QProg branch_body;
    branch_body << gates::H(0);
    after_branch << measure(0, 0) << qif_on(0, branch_body) << gates::X(0) << measure(1, 0) << measure(0, 0)
                 << gates::CNOT(0, 1);
    // CNOT(0, 1) is ready at once, CNOT(2, 4) needs a SWAP; the write from 0 must wait for the one from 2.
    QProg behind_swap;
    behind_swap << gates::X(0) << gates::H(3) << gates::CNOT(2, 4) << measure(2, 0) << measure(0, 0)
                << gates::CNOT(0, 1) << measure(3, 1);
    struct Case {
        const char* what;
        QProg prog;
        Edges edges;
        QubitMapping mapping;
    };
    const Case cases[] = {
        {"the second write comes first in its qubit's list", pair, line_chip(2), {{0, 0}, {1, 1}}},
        {"the same, routed on a line without a mapping", routed_pair, line_chip(3), {}},
        {"after a branch, on the dynamic road", after_branch, line_chip(2), {}},
        {"the earlier write waits behind a gate that needs a SWAP",
         behind_swap,
         line_chip(5),
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
    };
    for (const Case& c : cases) {
        const std::map<std::string, double> want = exact_cbit_distribution(c.prog, 5, 2);
        for (int level : {0, 1, 2}) {
            for (const char* method : kRoutingMethods) {
                for (uint64_t seed : {1, 2, 3}) {
                    const std::string what = std::string(c.what) + ", level " + std::to_string(level) + ", " + method +
                                             ", seed " + std::to_string(seed);
                    const QProg out = transpiled_with(c.prog, c.edges, c.mapping, level, method, seed);
                    Korvex3::testing::expect_same_distribution(exact_cbit_distribution(out, chip_size(c.edges), 2),
                                                               want, what);
                }
            }
        }
    }
    // The program itself: X on qubit 0 and its measurement last, so the bit is always 1.
    EXPECT_EQ(exact_cbit_distribution(pair, 2, 1), (std::map<std::string, double>{{"1", 1.0}}));
    const std::map<std::string, double> behind = exact_cbit_distribution(behind_swap, 5, 2);
    EXPECT_NEAR(behind.at("01"), 0.5, 1e-12);
    EXPECT_NEAR(behind.at("11"), 0.5, 1e-12);
}

TEST(TranspilerEndToEnd, RandomProgramsReusingBitsKeepTheirDistribution)
{
    using Korvex3::testing::exact_cbit_distribution;
    uint64_t seed = 900;
    for (bool dynamic : {false, true}) {
        for (size_t n : {3, 4}) {
            const Edges chips[] = {line_chip(static_cast<int>(n)), ring_chip(static_cast<int>(n) + 1)};
            for (const Edges& edges : chips) {
                for (int level : {0, 1, 2}) {
                    for (const char* method : kRoutingMethods) {
                        const QProg prog = random_program_with_reused_bits(n, 2, 18, dynamic, ++seed);
                        const std::string what = std::string(dynamic ? "dynamic" : "plain") + ", " + std::to_string(n) +
                                                 " qubits on " + std::to_string(chip_size(edges)) + ", level " +
                                                 std::to_string(level) + ", " + method + ", seed " +
                                                 std::to_string(seed);
                        const QProg out = transpiled_with(prog, edges, {}, level, method, seed);
                        Korvex3::testing::expect_same_distribution(exact_cbit_distribution(out, chip_size(edges), 2),
                                                                   exact_cbit_distribution(prog, n, 2), what);
                    }
                }
            }
            // The simulators' own rewrites before a run: transpilation without a chip, and fusion.
            const QProg prog = random_program_with_reused_bits(n, 2, 24, dynamic, ++seed);
            const std::map<std::string, double> want = exact_cbit_distribution(prog, n, 2);
            const std::string what = std::to_string(n) + " qubits, seed " + std::to_string(seed);
            const QProg out = Transpiler().transpile(prog, CouplingEdges{}, {}, 2, {});
            Korvex3::testing::expect_same_distribution(exact_cbit_distribution(out, n, 2), want,
                                                       "pre-run transpilation, " + what);
            QProg fused = prog;
            fused.fusion();
            Korvex3::testing::expect_same_distribution(exact_cbit_distribution(fused, n, 2), want, "fusion, " + what);
        }
    }
}
