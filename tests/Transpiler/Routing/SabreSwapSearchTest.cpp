/*
 * Calls `RoutingPass::sabre_mapping` directly rather than through `operate`. `inputs_for` rebuilds
 * the inputs `operate` would pass: per-gate qubit lists with barriers emptied, the indexes of
 * one-qubit gates, the sorted circuit qubits, the spare ids and the chip DAG. `search` makes one
 * call and returns the emitted gate texts with the final mapping that the call wrote back. `walk`
 * and `joined` assemble expected SWAP sequences on line chips, so the tests can pin the exact
 * swaps chosen by the heuristic and by each stall escape.
 */
#include "TestHelpers.h"
#include "Transpiler/ChipTestSupport.h"
#include "Transpiler/TranspilerTestSupport.h"

#include "Transpiler/Routing/RoutingPass.h"

#include <gtest/gtest.h>

using namespace Korvex3;
using namespace Korvex3::chip_testing;
using namespace Korvex3::transpiler_testing;
using Korvex3::testing::expect_throw_message;

namespace sabre_search_test {

/// The per-call inputs `RoutingPass::operate` prepares, for a gate list and a chip.
struct SearchInputs {
    std::vector<QGate> gates;
    std::vector<std::vector<size_t>> gate_qubits;
    std::vector<size_t> circuit_qubits;
    std::vector<size_t> spare_ids;
    std::set<size_t> single_gates;
    DAG topology;
};

SearchInputs inputs_for(const std::vector<QGate>& gates, const Edges& edges)
{
    SearchInputs in;
    in.gates = gates;
    in.topology = chip_parameter(edges).topology;
    std::set<size_t> qubits;
    for (size_t i = 0; i < gates.size(); ++i) {
        const std::vector<size_t> q = gates[i].qubits();
        qubits.insert(q.begin(), q.end());
        // A barrier gets an empty qubit list, so the search never routes it. Its qubits still
        // count as circuit qubits.
        if (gates[i].gate_type() == BARRIER) {
            in.gate_qubits.emplace_back();
            continue;
        }
        in.gate_qubits.push_back(q);
        // Only one-qubit gates enter `single_gates`. Two-qubit and wider gates are left for the
        // search to check.
        if (q.size() == 1)
            in.single_gates.insert(i);
    }
    // Taken from a std::set, the circuit qubits arrive sorted and without duplicates.
    in.circuit_qubits.assign(qubits.begin(), qubits.end());
    // Spare ids are the chip node numbers that no circuit qubit uses. They name the chip qubits
    // left unoccupied in the final mapping.
    for (int v : in.topology.nodes) {
        if (qubits.count(static_cast<size_t>(v)) == 0)
            in.spare_ids.push_back(static_cast<size_t>(v));
    }
    return in;
}

struct SearchRun {
    std::vector<std::string> texts;
    std::unordered_map<int, int> mapping;
};

SearchRun search(SearchInputs& in, std::unordered_map<int, int> mapping, const std::string& method,
                 uint64_t seed = 1, bool no_output = false)
{
    // Never set here, so the call always runs to completion.
    std::atomic<bool> stop{false};
    DAGQCircuit out = RoutingPass("default", 1).sabre_mapping(in.gates, in.gate_qubits, in.circuit_qubits,
                                                              in.spare_ids, in.single_gates, in.topology, mapping,
                                                              stop, seed, method, no_output);
    SearchRun run;
    for (const QGate& g : out.gate_list())
        run.texts.push_back(gate_text(g));
    // `sabre_mapping` updated `mapping` in place to the final layout. Moving it out returns that
    // layout.
    run.mapping = std::move(mapping);
    return run;
}

using Texts = std::vector<std::string>;
using Mapping = std::unordered_map<int, int>;

const std::vector<std::string> all_methods = {"basic", "lookahead", "decay", "light_sabre", "default"};

/// The SWAPs that carry the qubit on physical `from` to `to` along a line, one neighbour at a time.
Texts walk(int from, int to)
{
    Texts out;
    // For example, walk(20, 12) gives SWAP(20,19) through SWAP(13,12), eight swaps, and walk(p, p)
    // gives none.
    const int step = to > from ? 1 : -1;
    for (int p = from; p != to; p += step)
        out.push_back("SWAP(" + std::to_string(p) + "," + std::to_string(p + step) + ")");
    return out;
}

void append(Texts& out, const Texts& piece)
{
    out.insert(out.end(), piece.begin(), piece.end());
}

void append(Texts& out, const char* text)
{
    out.emplace_back(text);
}

/// One gate list from runs of `walk` and single gate texts, in order.
template <typename... Pieces>
Texts joined(const Pieces&... pieces)
{
    Texts out;
    (append(out, pieces), ...);
    return out;
}

} // namespace sabre_search_test

using namespace sabre_search_test;

TEST(SabreSwapSearch, CoupledGatesAreEmittedWithoutSwapsUnderEveryMethod)
{
    SearchInputs in = inputs_for({gates::H(0), gates::CNOT(0, 1), gates::CNOT(1, 2), gates::X(2)}, line_chip(4));
    for (const std::string& method : all_methods) {
        SCOPED_TRACE(method);
        const SearchRun run = search(in, {{0, 0}, {1, 1}, {2, 2}}, method);
        EXPECT_EQ(run.texts, (Texts{"H(0)", "CNOT(0,1)", "CNOT(1,2)", "X(2)"}));
        // Spare id 3 completes the layout onto the free physical 3, so the result covers the whole
        // chip.
        EXPECT_EQ(run.mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    }
}

TEST(SabreSwapSearch, OneQubitGatesWaitForTheNextTwoQubitGateOrTheSegmentEnd)
{
    SearchInputs in = inputs_for({gates::CNOT(0, 1), gates::X(2), gates::H(1), gates::CNOT(1, 2), gates::T(0),
                                  gates::Y(1)},
                                 line_chip(3));
    // X(2) waits for CNOT(1,2) and is emitted after H(1), since the gate's qubit order puts qubit
    // 1 first. T(0) and Y(1) have no later two-qubit gate and are written at the segment end.
    const SearchRun run = search(in, {{0, 0}, {1, 1}, {2, 2}}, "basic");
    EXPECT_EQ(run.texts, (Texts{"CNOT(0,1)", "H(1)", "X(2)", "CNOT(1,2)", "T(0)", "Y(1)"}));
}

TEST(SabreSwapSearch, FrontGatesPlacedTogetherComeInFrontLayerOrder)
{
    SearchInputs in = inputs_for({gates::CNOT(2, 3), gates::H(0), gates::CNOT(0, 1)}, line_chip(4));
    const SearchRun run = search(in, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, "basic");
    EXPECT_EQ(run.texts, (Texts{"H(0)", "CNOT(0,1)", "CNOT(2,3)"}));
}

TEST(SabreSwapSearch, BarrierFollowsItsSegmentOnTheCurrentQubitsAndDropsUnplacedOnes)
{
    SearchInputs in =
        inputs_for({gates::CNOT(0, 2), gates::H(0), gates::BARRIER({0, 1, 2, 5}), gates::X(2)}, line_chip(3));
    const SearchRun run = search(in, {{0, 0}, {1, 1}, {2, 2}}, "basic");
    // SWAP(2,1) brings logical 2 next to logical 0. The barrier is written on the qubits' current
    // positions 0, 2, 1, and qubit 5, which has no place, is dropped.
    EXPECT_EQ(run.texts, (Texts{"SWAP(2,1)", "CNOT(0,1)", "H(0)", "BARRIER(0,2,1)", "X(1)"}));
    EXPECT_EQ(run.mapping, (Mapping{{0, 0}, {1, 2}, {2, 1}}));
}

TEST(SabreSwapSearch, SeedMattersOnlyForLightSabre)
{
    SearchInputs in = inputs_for(random_circuit(9, 70, 8), grid_chip(3, 3));
    Mapping identity;
    for (int q = 0; q < 9; ++q)
        identity[q] = q;
    for (const char* method : {"basic", "lookahead", "decay", "default"}) {
        SCOPED_TRACE(method);
        // Seeds 1 and 2 must agree for every method except light_sabre.
        EXPECT_EQ(search(in, identity, method, 1).texts, search(in, identity, method, 2).texts);
    }
    const SearchRun a = search(in, identity, "light_sabre", 1);
    EXPECT_EQ(search(in, identity, "light_sabre", 1).texts, a.texts);
    bool differs = false;
    // light_sabre must repeat itself under one seed, and at least one seed from 2 to 11 must
    // change its gates.
    for (uint64_t seed = 2; seed < 12 && !differs; ++seed)
        differs = search(in, identity, "light_sabre", seed).texts != a.texts;
    EXPECT_TRUE(differs);
}

TEST(SabreSwapSearch, NoOutputStillEndsWithTheFinalLayout)
{
    SearchInputs in = inputs_for(random_circuit(6, 40, 4), ring_chip(7));
    const Mapping start = {{0, 3}, {1, 0}, {2, 6}, {3, 1}, {4, 5}, {5, 2}};
    for (const std::string& method : all_methods) {
        SCOPED_TRACE(method);
        const SearchRun full = search(in, start, method, 5, false);
        // With no_output set, no gates are emitted, but the layout must move exactly as in the
        // full run.
        const SearchRun silent = search(in, start, method, 5, true);
        EXPECT_TRUE(silent.texts.empty());
        EXPECT_EQ(silent.mapping, full.mapping);
        // Six circuit qubits plus spare id 6 fill all seven ring qubits.
        EXPECT_EQ(full.mapping.size(), 7u);
    }
}

TEST(SabreSwapSearch, EmptyMappingIsASeededShuffleOfTheTopologyPath)
{
    SearchInputs in = inputs_for({gates::H(0), gates::H(1), gates::H(2)}, line_chip(6));
    for (uint64_t seed : {3u, 4u}) {
        std::vector<size_t> path = in.topology.topology_path();
        std::mt19937_64 engine(seed);
        // Mirrors the search's seeded shuffle: for each i, draw j below the remaining length and
        // swap path[i] with path[i + j]. Logical l then lands on the shuffled path[l].
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            const size_t j = draw_uniform_index(engine, path.size() - i);
            if (j != 0)
                std::swap(path[i], path[i + j]);
        }
        const SearchRun run = search(in, {}, "basic", seed);
        for (int l = 0; l < 3; ++l)
            EXPECT_EQ(run.mapping.at(l), static_cast<int>(path[static_cast<size_t>(l)]));
        EXPECT_EQ(run.texts, (Texts{"H(" + std::to_string(path[0]) + ")", "H(" + std::to_string(path[1]) + ")",
                                    "H(" + std::to_string(path[2]) + ")"}));
        EXPECT_EQ(run.mapping.size(), 6u);
    }
}

TEST(SabreSwapSearch, StopFlagEndsTheCallWithThePartialOutput)
{
    SearchInputs in = inputs_for({gates::CNOT(0, 2), gates::H(1)}, line_chip(4));
    std::unordered_map<int, int> mapping = {{0, 0}, {1, 1}, {2, 2}};
    // Preset to true, so the call stops before emitting anything.
    std::atomic<bool> stop{true};
    DAGQCircuit out = RoutingPass("default", 1).sabre_mapping(in.gates, in.gate_qubits, in.circuit_qubits,
                                                              in.spare_ids, in.single_gates, in.topology, mapping,
                                                              stop, 1, "basic", false);
    EXPECT_EQ(out.get_num_gates(), 0u);
    // Even when stopped, the mapping is completed with spare id 3 on physical 3.
    EXPECT_EQ(mapping, (Mapping{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST(SabreSwapSearch, UnsupportedMethodFailsOnlyWhenASwapMustBeScored)
{
    SearchInputs coupled = inputs_for({gates::CNOT(0, 1)}, line_chip(3));
    // The gate is already coupled, no SWAP is scored, and the unknown method goes unnoticed.
    EXPECT_EQ(search(coupled, {{0, 0}, {1, 1}}, "bogus").texts, (Texts{"CNOT(0,1)"}));
    SearchInputs apart = inputs_for({gates::CNOT(0, 2)}, line_chip(3));
    // Physical 0 and 2 are not neighbours, so a SWAP must be scored and the unknown method is
    // refused.
    expect_throw_message<std::invalid_argument>([&] { search(apart, {{0, 0}, {1, 1}, {2, 2}}, "bogus"); },
                                                "RoutingPass: unsupported routing method: bogus");
}

TEST(SabreSwapSearch, FrontQubitWithoutNeighboursGivesTheDisconnectionError)
{
    SearchInputs in = inputs_for({gates::CNOT(0, 2)}, line_chip(3));
    // The distance matrix still shows a path, but no qubit has neighbours to swap with.
    in.topology.adj_mat.clear();
    for (const std::string& method : all_methods) {
        SCOPED_TRACE(method);
        expect_throw_message<std::runtime_error>([&] { search(in, {{0, 0}, {1, 1}, {2, 2}}, method); },
                                                 "RoutingPass: front-layer qubits are disconnected in the chip "
                                                 "topology.");
    }
}

TEST(SabreSwapSearch, IncompleteMappingOrTooFewSpareIdsAreRefused)
{
    SearchInputs in = inputs_for({gates::CNOT(0, 1), gates::H(2)}, line_chip(4));
    // Key 7 stands where circuit qubit 2 should be, so qubit 2 has no place.
    expect_throw_message<std::runtime_error>([&] { search(in, {{0, 0}, {1, 1}, {7, 2}}, "basic"); },
                                             "RoutingPass: the mapping does not place circuit qubit 2.");
    // Physical 3 is unoccupied but no spare id remains to name it.
    in.spare_ids.clear();
    expect_throw_message<std::runtime_error>([&] { search(in, {{0, 0}, {1, 1}, {2, 2}}, "basic"); },
                                             "RoutingPass: too few spare ids for the unoccupied chip qubits.");
}

TEST(SabreSwapSearch, SpareIdAlreadyUsedAsAKeyIsSkipped)
{
    // Logical 3 is placed although no gate names it; spare 3 must not overwrite it.
    SearchInputs in = inputs_for({gates::CNOT(0, 1)}, line_chip(4));
    in.spare_ids = {2, 3, 4};
    const SearchRun run = search(in, {{0, 0}, {1, 1}, {3, 2}}, "basic");
    EXPECT_EQ(run.mapping, (Mapping{{0, 0}, {1, 1}, {3, 2}, {2, 3}}));
}

TEST(SabreSwapSearch, StallEscapeMovesTheFrontEntrysFirstQubitOneStep)
{
    // Two circuit qubits: the stall limit is 4. The heuristic walks logical 0 in
    // from the right; each escape steps logical 1 (the entry's first qubit) along
    // the shortest path instead.
    SearchInputs in = inputs_for({gates::CNOT(0, 1)}, line_chip(12));
    for (const char* method : {"basic", "default"}) {
        SCOPED_TRACE(method);
        // Logical 1 starts on 0 and logical 0 on 11, eleven apart. Four heuristic swaps, one
        // escape, four more and a second escape bring them together on 3 and 2.
        const SearchRun run = search(in, {{1, 0}, {0, 11}}, method);
        EXPECT_EQ(run.texts, (Texts{"SWAP(11,10)", "SWAP(10,9)", "SWAP(9,8)", "SWAP(8,7)", "SWAP(0,1)", "SWAP(7,6)",
                                    "SWAP(6,5)", "SWAP(5,4)", "SWAP(4,3)", "SWAP(1,2)", "CNOT(3,2)"}));
        EXPECT_EQ(run.mapping.at(0), 3);
        EXPECT_EQ(run.mapping.at(1), 2);
    }
}

TEST(SabreSwapSearch, LightSabreEscapeDropsTheBufferedSwapsAndMeetsInTheMiddle)
{
    // Distance 29 needs more than the stall limit of 20 buffered swaps: they are
    // undone unwritten, and the escape carries both ends inward.
    SearchInputs in = inputs_for({gates::CNOT(0, 1)}, line_chip(30));
    Texts expected;
    for (int i = 0; i < 15; ++i)
        expected.push_back("SWAP(" + std::to_string(i) + "," + std::to_string(i + 1) + ")");
    for (int p = 29; p > 15; --p)
        expected.push_back("SWAP(" + std::to_string(p) + "," + std::to_string(p - 1) + ")");
    expected.push_back("CNOT(15,16)");
    for (uint64_t seed : {1u, 2u, 3u}) {
        // The result is the same for seeds 1 to 3: logical 1 walks right from 0 to 15, logical 0
        // walks left from 29, and the last swap leaves them on 15 and 16.
        const SearchRun run = search(in, {{1, 0}, {0, 29}}, "light_sabre", seed);
        EXPECT_EQ(run.texts, expected);
        EXPECT_EQ(run.mapping.at(0), 15);
        EXPECT_EQ(run.mapping.at(1), 16);
    }
}

TEST(SabreSwapSearch, SecondEscapeStillStepsOnceWhileTheStallCanEnd)
{
    // Four circuit qubits: stall limit 8. The heuristic keeps shortening the far
    // pair (0,1); each escape steps the close pair (2,3) once, and after the
    // second one the heuristic finishes the far pair, which leaves the close
    // pair a single step.
    SearchInputs in = inputs_for({gates::CNOT(0, 1), gates::CNOT(2, 3)}, line_chip(40));
    const Texts expected = joined(walk(20, 12), "SWAP(29,28)", walk(12, 4), "SWAP(28,27)", walk(4, 1), "CNOT(0,1)",
                                  "SWAP(27,26)", "CNOT(25,26)");
    // Logical 0 to 3 start on physical 0, 20, 25 and 29. The far pair is 20 apart and the close
    // pair 4.
    const SearchRun run = search(in, {{0, 0}, {1, 20}, {2, 25}, {3, 29}}, "basic");
    EXPECT_EQ(run.texts, expected);
}

TEST(SabreSwapSearch, SparseLayoutsEscapeOneStepAtATimeUntilAGateIsPlaced)
{
    // Pairs far apart on long lines stall several times before their gate: each
    // escape moves the closest pair one step and the heuristic goes on from
    // there, however many escapes it takes.
    struct Case {
        const char* shows;
        const char* method;
        int line;
        std::vector<QGate> gates;
        Mapping mapping;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"two qubits: four heuristic steps of one end, then one escape step of the other, three times",
         "basic",
         24,
         {gates::CNOT(0, 1)},
         {{0, 17}, {1, 0}},
         joined(walk(17, 13), "SWAP(0,1)", walk(13, 9), "SWAP(1,2)", walk(9, 5), "SWAP(2,3)", walk(5, 4), "CNOT(4,3)")},
        {"three qubits: six heuristic steps per escape, and the later gates start where the single steps left them",
         "basic",
         24,
         {gates::CNOT(0, 1), gates::CNOT(2, 0), gates::CNOT(1, 2)},
         {{0, 17}, {1, 0}, {2, 1}},
         joined(walk(17, 11), "SWAP(0,1)", walk(11, 5), "SWAP(1,2)", walk(5, 3), "CNOT(3,2)", walk(3, 1), "CNOT(0,1)",
                "SWAP(0,1)", "SWAP(3,2)", "CNOT(2,1)")},
        {"default scores as basic",
         "default",
         28,
         {gates::CNOT(1, 2), gates::CNOT(1, 0)},
         {{0, 2}, {1, 26}, {2, 7}},
         joined(walk(26, 20), "SWAP(7,8)", walk(20, 14), "SWAP(8,9)", walk(14, 10), "CNOT(10,9)", walk(10, 3),
                "CNOT(3,2)")},
        {"lookahead",
         "lookahead",
         28,
         {gates::CNOT(2, 0), gates::CNOT(1, 0), gates::CNOT(1, 0)},
         {{0, 26}, {1, 1}, {2, 9}},
         joined(walk(26, 20), "SWAP(9,10)", walk(20, 14), "SWAP(10,11)", walk(14, 12), "CNOT(11,12)", walk(12, 2),
                "CNOT(1,2)", "CNOT(1,2)")},
        {"decay, after a gate placed at once",
         "decay",
         20,
         {gates::CNOT(2, 1), gates::CNOT(2, 0), gates::CNOT(2, 1)},
         {{0, 18}, {1, 0}, {2, 1}},
         joined("CNOT(1,0)", walk(18, 12), "SWAP(1,2)", walk(12, 6), "SWAP(2,3)", walk(6, 4), "CNOT(3,4)", "SWAP(3,2)",
                "SWAP(0,1)", "CNOT(2,1)")},
        {"light_sabre: its own escape drops the buffered swaps and meets in the middle",
         "light_sabre",
         30,
         {gates::CNOT(0, 1), gates::CNOT(1, 0)},
         {{0, 29}, {1, 0}},
         joined(walk(0, 15), walk(29, 15), "CNOT(15,16)", "CNOT(16,15)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        // Every case starts from a line chip of the given length and checks the whole emitted
        // sequence.
        SearchInputs in = inputs_for(c.gates, line_chip(c.line));
        EXPECT_EQ(search(in, c.mapping, c.method).texts, c.expected);
    }
}

TEST(SabreSwapSearch, EscapesThatTheHeuristicKeepsUndoingEndInAWalkOnceALayoutRepeats)
{
    // Cut-down neighbour lists (the distances stay the line's) let logical 1 on 4
    // only step to 3 and then bounce between 3 and 2. The four swaps of each stall
    // undo the single escape step, so the escapes start from 2, from 3, then from
    // 2 again: that repeat walks the pair together and the gate is placed.
    SearchInputs in = inputs_for({gates::CNOT(0, 1)}, line_chip(8));
    // Each row lists a physical qubit's only allowed swap partners. For example, qubit 4 may reach
    // only 3, and 3 only 2, while 6 has no partner at all.
    in.topology.adj_mat = {{1}, {2}, {3}, {2}, {3}, {4}, {}, {6}};
    const Texts down = {"SWAP(4,3)", "SWAP(3,2)", "SWAP(2,3)", "SWAP(3,2)"};
    const Texts bounce = {"SWAP(3,2)", "SWAP(2,3)", "SWAP(3,2)", "SWAP(2,3)"};
    const Texts walked = joined(down, "SWAP(2,3)", bounce, "SWAP(3,4)", down, walk(2, 5), "CNOT(6,5)");
    const Texts light = {"SWAP(4,5)", "CNOT(6,5)"};
    for (const std::string& method : all_methods) {
        SCOPED_TRACE(method);
        const SearchRun run = search(in, {{0, 6}, {1, 4}}, method);
        // light_sabre leaves this stall by a different route: one SWAP(4,5), then the gate. The
        // other methods take the long walk, and every method leaves logical 1 on 5.
        EXPECT_EQ(run.texts, method == "light_sabre" ? light : walked);
        EXPECT_EQ(run.mapping.at(1), 5);
    }
}
