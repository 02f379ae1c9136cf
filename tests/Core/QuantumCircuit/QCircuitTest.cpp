/*
 * Unit tests for QuantumRegister, NameGenerator, the KorvexOptions defaults and QCircuit's
 * bookkeeping of qubits, daggers and controls. A circuit keeps its ops in stored order plus
 * dagger_runs, each a count of operations and a dagger flag, and control_segments, each a position
 * and a list of controls. Readers such as gate_operations, qubits and is_dagger combine these into
 * effective gates. In the describe strings compared here, controls come before the "|", targets
 * after it, and a trailing "+" marks a daggered gate. Thread tests call generators and const
 * readers at once and require the same results as a single thread.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/KorvexOptions.h"
#include "Core/QuantumCircuit/NameGenerator.h"
#include "Core/QuantumCircuit/QuantumRegister.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

namespace {
// Parses the digits after the last underscore; stoull throws if there are none.
uint64_t name_number(const std::string& name)
{
    return std::stoull(name.substr(name.rfind('_') + 1));
}
} // namespace

TEST(QuantumRegister, Construction)
{
    // A register built from a count holds 0..n-1, and it starts incomplete with nothing scanned.
    const QuantumRegister counted(3);
    EXPECT_EQ(counted.qubits, (V{0, 1, 2}));
    EXPECT_EQ(counted.size, 3u);
    EXPECT_FALSE(counted.complete);
    EXPECT_EQ(counted.ops_scanned, 0u);

    // The count must match the length of the list given.
    const QuantumRegister listed(2, "r", {4, 7});
    EXPECT_EQ(listed.qubits, (V{4, 7}));
    EXPECT_EQ(listed.size, 2u);
    EXPECT_EQ(listed.name, "r");

    const QuantumRegister unnamed;
    EXPECT_TRUE(unnamed.qubits.empty());
    // A default register gets a generated name that starts with "QuantumRegister" and adds a
    // suffix.
    EXPECT_EQ(unnamed.name.rfind("QuantumRegister", 0), 0u);
    EXPECT_GT(unnamed.name.size(), std::string("QuantumRegister").size());

    // A count of 3 with only two listed qubits is refused.
    expect_reported_throw<std::runtime_error>([] { QuantumRegister(3, "r", {4, 7}); }, "QuantumRegister",
                                              "error number of qubits provided.");
}

// The membership table of a rescan covers dense registers with a bit per qubit and
// leaves far indices to a set; what a listing gives is the first-use order either
// way, compared here with a plain ordered-set reference, for circuits and programs,
// with a register given up front or not, and when the table grows past indices that
// went to the set before.
TEST(QuantumRegister, FirstUseOrderWhateverTheIndices)
{
    const size_t far = size_t{1} << 40;
    const size_t mid = (size_t{1} << 16) + 5;
    struct Case {
        const char* what;
        size_t n;                    ///< qubits the register starts with
        // Every entry has one or two qubits: one becomes an H, two become a CNOT, control first.
        std::vector<V> gates;        ///< qubits of each gate, in order; each batch is listed once
        // Their sum must not exceed the number of gates, since the loop below indexes gates with a
        // running counter.
        std::vector<size_t> batches; ///< gates added before each listing
    };
    // Qubit 100000 is past the small table when first seen; 2000 qubits later the table
    // may cover it, and grows to when qubit 100064 comes.
    std::vector<V> growing = {{100000}};
    // Fills the table's range with 2000 qubits after 100000 has already been seen, so later uses
    // of 100000 must not list it twice.
    for (size_t q = 0; q < 2000; ++q)
        growing.push_back({q});
    for (const V& more : {V{100064}, V{100000}, V{5, 100000}, V{far, 100064}})
        growing.push_back(more);
    // In the first case, the register gives 0..4, then far, mid and 9 follow in first-use order,
    // and qubits_num is far + 1.
    const Case cases[] = {
        {"a register, then far and repeated qubits", 5, {{far}, {2, far}, {mid}, {4, mid}, {9}}, {5}},
        {"no register, near and far mixed", 0, {{mid, 7}, {mid}, {far, 7}, {130}, {0}, {130, far + 1}}, {2, 4}},
        {"a dense register of 2^20 qubits and qubits past it",
         size_t{1} << 20,
         {{(size_t{1} << 20) + 3}, {17}, {far}, {(size_t{1} << 20) + 3, (size_t{1} << 20)}},
         {1, 3}},
        {"an index seen before the table grew past it", 0, growing, {1, 2004}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The circuit and the program get the same register size and the same gates, so both
        // listings can be checked against one reference.
        QCircuit circuit(c.n);
        QProg prog(c.n);
        V expected;
        std::set<size_t> seen;
        // The reference starts from the register's qubits, which come first in the listing.
        for (size_t q = 0; q < c.n; ++q) {
            expected.push_back(q);
            seen.insert(q);
        }
        size_t next = 0;
        for (const size_t batch : c.batches) {
            for (size_t g = 0; g < batch; ++g, ++next) {
                const V& qubits = c.gates[next];
                const QGate gate = qubits.size() == 1 ? gates::H(qubits[0]) : gates::CNOT(qubits[0], qubits[1]);
                circuit << gate;
                prog << gate;
                // insert reports true only on first use, so expected grows in first-use order, the
                // same order the listing must give.
                for (size_t q : qubits)
                    if (seen.insert(q).second)
                        expected.push_back(q);
            }
            EXPECT_EQ(prog.qubits(), expected);
            // qubits_num is the highest qubit seen plus one, not the number of qubits: for the
            // first case it is far + 1, not 8.
            EXPECT_EQ(prog.qubits_num(), *seen.rbegin() + 1);
            EXPECT_EQ(circuit.qubits(), expected);
        }
    }
}

TEST(NameGenerator, CountsPerPrefixFromZero)
{
    // Each prefix keeps its own counter from 0; the prefixes here are unusual so other tests do
    // not move the counters.
    EXPECT_EQ(NameGenerator::generate("NameGeneratorTestPrefix"), "NameGeneratorTestPrefix_0");
    EXPECT_EQ(NameGenerator::generate("NameGeneratorTestOther"), "NameGeneratorTestOther_0");
    EXPECT_EQ(NameGenerator::generate("NameGeneratorTestPrefix"), "NameGeneratorTestPrefix_1");
}

TEST(NameGenerator, CircuitsAndProgramsCountApart)
{
    const QCircuit a;
    const QProg p;
    const QCircuit b;
    EXPECT_EQ(a.name.rfind("QCircuit_", 0), 0u);
    EXPECT_EQ(p.name.rfind("QProg_", 0), 0u);
    // The QProg built in between uses its own counter, so b's number is exactly one past a's.
    EXPECT_EQ(name_number(b.name), name_number(a.name) + 1);
}

namespace {
// Calls `make` `each` times on each of `threads` threads at once; the distinct names made.
size_t distinct_names_across_threads(int threads, int each, const std::function<std::string()>& make)
{
    // Each thread writes only its own vector, so no locking is needed; the results are merged
    // after every join.
    std::vector<std::vector<std::string>> names(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&names, &make, each, t] {
            for (int i = 0; i < each; ++i)
                names[static_cast<size_t>(t)].push_back(make());
        });
    for (auto& w : workers)
        w.join();
    std::set<std::string> all;
    for (const auto& list : names)
        all.insert(list.begin(), list.end());
    // This equals threads × each only when no name repeats within or across threads.
    return all.size();
}
} // namespace

TEST(NameGenerator, UniqueAcrossThreads)
{
    constexpr int kThreads = 4, kEach = 200;
    EXPECT_EQ(distinct_names_across_threads(kThreads, kEach,
                                            [] { return NameGenerator::generate("NameGeneratorThreads"); }),
              static_cast<size_t>(kThreads * kEach));
}

// Worker threads build circuits at the same time; generated register names stay unique.
TEST(QuantumRegister, GeneratedNamesUniqueAcrossThreads)
{
    constexpr int kThreads = 4, kEach = 200;
    EXPECT_EQ(distinct_names_across_threads(kThreads, kEach, [] { return QuantumRegister().name; }),
              static_cast<size_t>(kThreads * kEach));
}

TEST(KorvexOptions, DefaultsAndMissingKey)
{
    // Reading through operator[] inserts a missing key with value 0, so the unknown key now exists
    // and is erased afterwards to leave the table as found.
    EXPECT_EQ(KorvexOptions::cout_options["precision"], 8);
    EXPECT_EQ(KorvexOptions::cout_options["param_show"], 1);
    EXPECT_EQ(KorvexOptions::cout_options["linewidth"], 120);
    EXPECT_EQ(KorvexOptions::cout_options["no such option"], 0);
    EXPECT_EQ(KorvexOptions::cout_options.count("no such option"), 1u);
    KorvexOptions::cout_options.erase("no such option");
}

TEST(QCircuit, QubitsInFirstUseOrder)
{
    EXPECT_TRUE(QCircuit().qubits().empty());
    QCircuit c(3);
    EXPECT_EQ(c.qubits(), (V{0, 1, 2}));
    c << make_gate(H, {5});
    // H(5) adds 5 after the register's qubits, and the register size grows to 6, the highest qubit
    // plus one.
    EXPECT_EQ(c.qubits(), (V{0, 1, 2, 5}));
    EXPECT_EQ(c.qubit_register.size, 6u);
    c << make_gate(CNOT, {5, 4});
    // 4 is listed after 5 because 5 was used first.
    EXPECT_EQ(c.qubits(), (V{0, 1, 2, 5, 4}));

    QCircuit controlled;
    controlled << make_controlled(X, {2}, {7});
    // A gate's own control, 7, is listed before its target; target_qubits leaves out only
    // circuit-level controls, so here it matches qubits.
    EXPECT_EQ(controlled.qubits(), (V{7, 2}));
    EXPECT_EQ(controlled.target_qubits(), (V{7, 2}));
}

TEST(QCircuit, NestedCircuitQubitsAndCircuitControls)
{
    QCircuit inner;
    inner << make_gate(H, {3});
    inner.control_in_place({1});
    QCircuit outer;
    outer << make_gate(X, {0}) << inner;
    // The inner circuit's control 1 becomes an ordinary qubit of the outer circuit.
    EXPECT_EQ(outer.qubits(), (V{0, 1, 3}));
    outer.control_in_place({6});
    EXPECT_EQ(outer.control_qubits(), (V{6}));
    // The outer circuit's own control leads the list, but target_qubits leaves it out.
    EXPECT_EQ(outer.qubits(), (V{6, 0, 1, 3}));
    EXPECT_EQ(outer.target_qubits(), (V{0, 1, 3}));
}

TEST(QCircuit, CopiesKeepTheNameAndClearKeepsIt)
{
    QCircuit c;
    c << make_gate(H, {2});
    const QCircuit copy(c);
    QCircuit assigned;
    assigned = c;
    EXPECT_EQ(copy.name, c.name);
    EXPECT_EQ(assigned.name, c.name);
    // Fresh circuits get distinct generated names, while copies and assignments keep the source's
    // name.
    EXPECT_NE(QCircuit().name, QCircuit().name);

    const std::string name = c.name;
    c.control_in_place({4});
    c.dagger_in_place();
    // clear empties the ops, the dagger runs, the control segments and ops_at_last_dagger, but
    // keeps the name.
    c.clear();
    EXPECT_EQ(c.name, name);
    EXPECT_TRUE(c.qubits().empty());
    EXPECT_TRUE(c.ops.empty());
    EXPECT_TRUE(c.dagger_runs.empty());
    EXPECT_TRUE(c.control_segments.empty());
    EXPECT_EQ(c.ops_at_last_dagger, 0u);
}

TEST(QCircuit, QubitsOfGates)
{
    QCircuit c;
    c << make_gate(H, {2}) << make_gate(CNOT, {0, 1}) << make_controlled(X, {1}, {0});
    // The controlled X lists target 1 before control 0.
    EXPECT_EQ(c.get_qubits_of_gates(), (std::vector<V>{{2}, {0, 1}, {1, 0}}));

    QCircuit three;
    three << make_gate(TOFFOLI, {0, 1, 2});
    expect_throw_message<std::runtime_error>([&] { three.get_qubits_of_gates(); },
                                             "QCircuit::get_qubits_of_gates not support circuits with more than two qubits");
}

TEST(QCircuit, TwoQubitGateCountIgnoresCircuitControls)
{
    QCircuit inner;
    inner << make_gate(CNOT, {0, 1}) << make_gate(H, {0});
    QCircuit c;
    c << inner << make_gate(H, {1}) << make_controlled(Z, {2}, {3});
    c.control_in_place({5});
    // Only the CNOT and the controlled Z count: the circuit-level control 5 does not turn the H
    // gates into two-qubit gates.
    EXPECT_EQ(c.num_2q_gate(), 2);
}

TEST(QCircuitDagger, RunsAndStoredOrder)
{
    const QGate a = make_gate(H, {0}), b = make_gate(X, {1}), d = make_gate(T, {2});
    struct Step {
        const char* what;
        std::function<void(QCircuit&)> build;
        std::vector<std::string> stored;
        std::vector<std::pair<size_t, bool>> runs;
        std::vector<std::string> gates;
    };
    // In the third step, the first dagger marks H; appending B opens an undaggered run; the second
    // dagger reverses the stored list to X, H and flips the flags, giving X daggered and H
    // restored.
    const std::vector<Step> steps = {
        {"[A, B], dagger",
         [&](QCircuit& c) { c << a << b; c.dagger_in_place(); },
         {"X", "H"}, {{2, true}}, {"X[|1,]+", "H[|0,]+"}},
        {"[A, B], dagger twice",
         [&](QCircuit& c) { c << a << b; c.dagger_in_place(); c.dagger_in_place(); },
         {"H", "X"}, {{2, false}}, {"H[|0,]", "X[|1,]"}},
        {"[A], dagger, append B, dagger",
         [&](QCircuit& c) { c << a; c.dagger_in_place(); c << b; c.dagger_in_place(); },
         {"X", "H"}, {{1, true}, {1, false}}, {"X[|1,]+", "H[|0,]"}},
        {"three daggers with appends",
         [&](QCircuit& c) {
             c << a; c.dagger_in_place(); c << b; c.dagger_in_place(); c << d; c.dagger_in_place();
         },
         {"T", "H", "X"}, {{1, true}, {1, true}, {1, false}}, {"T[|2,]+", "H[|0,]+", "X[|1,]"}},
        {"empty circuit", [](QCircuit& c) { c.dagger_in_place(); }, {}, {}, {}},
        {"appended after a dagger stays undaggered",
         [&](QCircuit& c) { c << a; c.dagger_in_place(); c << b; },
         {"H", "X"}, {{1, true}}, {"H[|0,]+", "X[|1,]"}},
    };
    for (const auto& s : steps) {
        QCircuit c;
        s.build(c);
        std::vector<std::string> stored;
        for (const auto& op : c.ops)
            stored.push_back(std::get<QGate>(op).name());
        EXPECT_EQ(stored, s.stored) << s.what;
        std::vector<std::pair<size_t, bool>> runs;
        for (const auto& r : c.dagger_runs)
            runs.emplace_back(r.count, r.dagger);
        EXPECT_EQ(runs, s.runs) << s.what;
        // gate_operations applies the runs to the stored order to give the effective gates.
        EXPECT_EQ(describe(c.gate_operations(false)), s.gates) << s.what;
    }
}

TEST(QCircuitDagger, IsDaggerPerIndex)
{
    QCircuit c;
    c << make_gate(H, {0});
    c.dagger_in_place();
    c << make_gate(X, {0});
    c.dagger_in_place();
    c << make_gate(T, {0});
    c.dagger_in_place();
    // After three rounds H and X are daggered and T is not; an index past the end, or any index of
    // an empty circuit, reads as false.
    EXPECT_TRUE(c.is_dagger(0));
    EXPECT_TRUE(c.is_dagger(1));
    EXPECT_FALSE(c.is_dagger(2));
    EXPECT_FALSE(c.is_dagger(3));
    EXPECT_FALSE(QCircuit().is_dagger(0));
}

TEST(QCircuitDagger, DaggerCopiesLeaveTheSourceAlone)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(X, {1});
    const QCircuit d = c.dagger();
    const QCircuit t = c.dagger_temp();
    // dagger() and dagger_temp() both work on copies and give the same gates.
    EXPECT_TRUE(c.dagger_runs.empty());
    EXPECT_EQ(describe(d.gate_operations(false)), describe(t.gate_operations(false)));
    EXPECT_EQ(describe(d.gate_operations(false)), (std::vector<std::string>{"X[|1,]+", "H[|0,]+"}));
}

// set_dagger(false) must not dagger the circuit; set_dagger(true) daggers it.
TEST(QCircuitDagger, SetDaggerFollowsItsArgument)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(X, {1});
    QCircuit& same = c.set_dagger(false);
    // set_dagger returns the circuit itself for chaining.
    EXPECT_EQ(&same, &c);
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[|0,]", "X[|1,]"}));
    EXPECT_EQ(&c.set_dagger(true), &c);
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"X[|1,]+", "H[|0,]+"}));
}

TEST(QCircuitControl, SegmentsAndTheirReaders)
{
    QCircuit c;
    c << make_gate(H, {0});
    c.control_in_place({5});
    c << make_gate(X, {1});
    c.control_in_place({6});
    ASSERT_EQ(c.control_segments.size(), 2u);
    // A segment's position is the number of operations it covers. The second call covers both
    // gates, so 6 is also added to the first segment, which becomes 5, 6, while the new segment at
    // position 2 holds only 6.
    EXPECT_EQ(c.control_segments[0].position, 1u);
    EXPECT_EQ(c.control_segments[0].controls, (V{5, 6}));
    EXPECT_EQ(c.control_segments[1].position, 2u);
    EXPECT_EQ(c.control_segments[1].controls, (V{6}));
    EXPECT_EQ(c.control_qubits(), (V{5, 6}));
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[5,6,|0,]", "X[6,|1,]"}));
}

TEST(QCircuitControl, NestedCircuitTakesTheControls)
{
    QCircuit inner;
    inner << make_gate(H, {0});
    QCircuit c;
    c << inner;
    c.control_in_place({5});
    c << make_gate(X, {1});
    c.control_in_place({6});
    // The controls reach the nested circuit's gate just as they reach a direct gate.
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[5,6,|0,]", "X[6,|1,]"}));
}

TEST(QCircuitControl, EmptyCircuitAndRepeatedQubit)
{
    QCircuit empty;
    empty.control_in_place({4});
    ASSERT_EQ(empty.control_segments.size(), 1u);
    // On an empty circuit the segment sits at position 0, and its control still counts as a qubit.
    EXPECT_EQ(empty.control_segments[0].position, 0u);
    EXPECT_EQ(empty.control_qubits(), (V{4}));
    EXPECT_EQ(empty.qubits(), (V{4}));

    QCircuit twice;
    twice << make_gate(H, {0});
    twice.control_in_place({5, 5});
    EXPECT_EQ(twice.control_segments[0].controls, (V{5, 5}));
    // A repeated control is stored twice but applied to the gate once.
    EXPECT_EQ(describe(twice.gate_operations(false)), (std::vector<std::string>{"H[5,|0,]"}));
}

TEST(QCircuitControl, IllegalControlQubit)
{
    QCircuit c;
    c << make_gate(H, {3});
    // A control equal to a qubit already in use is refused, and so is an existing control, whether
    // through control_in_place, add_control_in_place or the copying control.
    expect_throw_message<std::runtime_error>([&] { c.control_in_place({3}); },
                                             "You have set an illegal control qubit 3.");
    c.control_in_place({5});
    expect_throw_message<std::runtime_error>([&] { c.add_control_in_place({5}); },
                                             "You have set an illegal control qubit 5.");
    expect_throw_message<std::runtime_error>([&] { c.control(5); }, "You have set an illegal control qubit 5.");
}

// A refused call applies none of its qubits and opens no segment.
TEST(QCircuitControl, RefusedCallChangesNothing)
{
    QCircuit c;
    c << make_gate(H, {3});
    c.control_in_place({5});
    c << make_gate(X, {0});
    const auto before = c.control_segments;
    // 7 would be accepted, but 3 is already in use, so the whole call is refused and 7 is not
    // applied either.
    EXPECT_THROW(c.control_in_place({7, 3, 8}), std::runtime_error);
    ASSERT_EQ(c.control_segments.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(c.control_segments[i].position, before[i].position);
        EXPECT_EQ(c.control_segments[i].controls, before[i].controls);
    }
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"H[5,|3,]", "X[|0,]"}));
}

TEST(QCircuitControl, ControlCopiesAndReturnValue)
{
    QCircuit c;
    c << make_gate(H, {0});
    const QCircuit one = c.control(2);
    const QCircuit list = c.control({2, 3});
    EXPECT_TRUE(c.control_segments.empty());
    EXPECT_EQ(one.control_qubits(), (V{2}));
    EXPECT_EQ(list.control_qubits(), (V{2, 3}));
    // control_in_place returns the circuit itself; clear_control then removes every control.
    EXPECT_EQ(&c.control_in_place({4}), &c);
    c.clear_control();
    EXPECT_TRUE(c.control_qubits().empty());
}

// Controls put on [A] before B was appended stay on A after a dagger.
TEST(QCircuitControl, DaggerKeepsControlsOnTheirGates)
{
    QCircuit c;
    c << make_gate(H, {0});
    c.control_in_place({5});
    c << make_gate(X, {1});
    c.dagger_in_place();
    // The dagger folds control 5 onto H, the gate it covered, while X, appended later, stays
    // uncontrolled.
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"X[|1,]+", "H[5,|0,]+"}));
    EXPECT_EQ(c.qubits().front(), 0u) << "the folded control no longer counts as a circuit control";
    // Although 5 is no longer a circuit control, it is still a qubit in use, so controlling on it
    // again is refused.
    expect_throw_message<std::runtime_error>([&] { c.control_in_place({5}); },
                                             "You have set an illegal control qubit 5.");
}

TEST(QCircuitControl, WholeCircuitControlSurvivesDagger)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(X, {1});
    c.control_in_place({5});
    c.dagger_in_place();
    EXPECT_EQ(c.control_qubits(), (V{5}));
    // A segment covering every operation stays a circuit control after the dagger and reaches
    // every gate.
    EXPECT_EQ(describe(c.gate_operations(false)), (std::vector<std::string>{"X[5,|1,]+", "H[5,|0,]+"}));
}

// A barrier only fences its qubits: controls put on its circuit pass it by on every
// path that hands the circuit's controls to its gates.
TEST(QCircuitControl, BarriersTakeNoControls)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(BARRIER, {0, 1}) << make_gate(X, {1});
    const std::vector<std::string> expanded{"H[2,|0,]", "BARRIER[|0,1,]", "X[2,|1,]"};

    const QCircuit controlled = c.control(2);
    EXPECT_EQ(describe(controlled.gate_operations(false)), expanded);
    std::vector<QGate> effective;
    for (const CircuitOperation& op : controlled.effective_operations())
        effective.push_back(std::get<QGate>(op));
    EXPECT_EQ(describe(effective), expanded);
    // Control 2 is listed first in qubits, even though the barrier does not take it.
    EXPECT_EQ(controlled.qubits(), (V{2, 0, 1}));

    QCircuit outer;
    outer << c;
    outer.control_in_place({2});
    EXPECT_EQ(describe(outer.gate_operations(false)), expanded);

    // Controls covering only the leading operations are folded onto them by a dagger.
    QCircuit partial;
    partial << make_gate(H, {0}) << make_gate(BARRIER, {0, 1});
    partial.control_in_place({5});
    partial << make_gate(X, {1});
    partial.dagger_in_place();
    EXPECT_EQ(describe(partial.gate_operations(false)),
              (std::vector<std::string>{"X[|1,]+", "BARRIER[|0,1,]+", "H[5,|0,]+"}));
}

TEST(QCircuit, GateOperationsOnlyTwoQubit)
{
    QCircuit c;
    c << make_gate(H, {0}) << make_gate(CNOT, {0, 1}) << make_controlled(X, {2}, {1});
    // The filter counts qubits after controls are applied, so X with one control counts as a
    // two-qubit gate.
    EXPECT_EQ(describe(c.gate_operations(true)), (std::vector<std::string>{"CNOT[|0,1,]", "X[1,|2,]"}));
    QCircuit outer;
    outer << c;
    outer.control_in_place({4});
    // With control 4 added, H becomes two-qubit and is kept, while the CNOT and the controlled X
    // become three-qubit and drop out.
    EXPECT_EQ(describe(outer.gate_operations(true)), (std::vector<std::string>{"H[4,|0,]"}));
}

// Const calls on one circuit from several threads that each find its qubit cache stale,
// and copies taken meanwhile, see the qubits one thread alone sees.
TEST(QCircuit, ThreadsThatFindTheQubitCacheStaleTakeTurns)
{
    // Builds a circuit with 300 nested H gates over qubits 3..43 in scrambled order, so the qubit
    // listing has many gates to scan.
    const auto build = [] {
        QCircuit nested;
        for (size_t g = 0; g < 300; ++g)
            nested << make_gate(H, {(g * 7) % 41 + 3});
        QCircuit circuit;
        circuit << make_controlled(X, {9}, {1}) << nested << make_gate(H, {60});
        return circuit;
    };
    const std::vector<size_t> alone = build().qubits();
    for (int round = 0; round < 50; ++round) {
        // Built fresh each round, so every round starts with the qubit cache not yet filled.
        const QCircuit shared = build();
        const auto seen = results_at_once(
            4, [&](int t) { return t % 2 == 0 ? shared.qubits() : QCircuit(shared).target_qubits(); });
        for (const std::vector<size_t>& qubits : seen)
            ASSERT_EQ(qubits, alone) << "round " << round;
    }
}
