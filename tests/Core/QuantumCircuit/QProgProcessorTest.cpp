/*
 * Tests for QProgProcessor, the walker that passes each gate, Kraus node and measurement of a
 * program to overridable hooks. It expands circuits into single gates, picks a qif branch or
 * repeats a qwhile body by asking the hook get_cbit_vals for classical bit values, and stops a
 * loop at a pass limit. The tests also cover the measurement pre-pass, which keeps paired
 * measured-qubit and measured-bit lists and clears the optimize flag when a later operation rules
 * out deferring measurements. Recorder logs hook calls as strings and answers bit queries from a
 * table or a pass counter.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Core/QuantumCircuit/QProgProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

namespace {

// Records what reaches it; classical bits read from a fixed table, or flip to 0 after a
// number of loop passes.
class Recorder : public QProgProcessor {
public:
    // The two expectations check that a circuit's dagger and controls are already folded into each
    // gate when it arrives, so the processor's own dagger flag and control stack stay clear. In
    // the expected strings, a trailing '+' marks a daggered gate and qubits before '|' are
    // controls.
    void process_gate(const QGate& gate) override
    {
        EXPECT_FALSE(dagger);
        EXPECT_TRUE(control_stack.empty());
        events.push_back(describe(gate));
    }
    // Only the first qubit of the Kraus node goes into the log, which is enough to tell nodes
    // apart in these tests.
    void process_karus(const Karus& karus) override { events.push_back("karus" + std::to_string(karus.qubits()[0])); }
    void process_measure(const QMeasure& m) override
    {
        events.push_back("measure" + std::to_string(m.get_qubit()) + "->" + std::to_string(m.get_cbit().cbit_index));
    }
    // Every call is logged, so tests can check which condition bits were read and in what order.
    std::vector<bool> get_cbit_vals(std::vector<size_t>& cbits) override
    {
        queries.push_back(cbits);
        // Counter mode: all requested bits read true while the count of queries so far, this one
        // included, is at most true_for_queries. With 3, queries one to three read true and the
        // fourth reads false, which gives three loop passes.
        if (true_for_queries >= 0)
            return std::vector<bool>(cbits.size(), static_cast<int>(queries.size()) <= true_for_queries);
        std::vector<bool> values;
        // Table mode: a bit missing from the map reads false, so an empty map makes every
        // non-empty condition fail.
        for (size_t b : cbits)
            values.push_back(bits.count(b) ? bits.at(b) : false);
        return values;
    }

    std::vector<std::string> events;
    std::vector<V> queries;
    std::map<size_t, bool> bits;
    // A negative value selects table mode; zero or more selects counter mode.
    int true_for_queries = -1;
};

// Overrides only process_gate, so every other hook falls through to the base implementation, which
// reports and throws.
class GateOnly : public QProgProcessor {
public:
    void process_gate(const QGate&) override {}
};

// Wraps one gate in a plain program, the form branch and loop bodies take here.
QProg body_of(const QGate& gate)
{
    QProg p;
    p << gate;
    return p;
}

// Branches are tried in the order added: bit 0 selects X, bit 1 selects Y, and the empty
// expression acts as the else branch selecting Z.
QProg three_branch_if()
{
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({0}), body_of(make_gate(X, {0})));
    qif.add_condition_branch(CBitConditionExpression({1}), body_of(make_gate(Y, {0})));
    qif.add_condition_branch(CBitConditionExpression(), body_of(make_gate(Z, {0})));
    qif.finished_branch();
    return qif;
}

} // namespace

TEST(QProgProcessor, CircuitReachesProcessGateExpanded)
{
    QCircuit c;
    // Expected log: H and CNOT arrive as separate process_gate calls in circuit order, then the
    // measurement.
    c << make_gate(H, {0}) << make_gate(CNOT, {0, 1});
    QProg p;
    p << c << QMeasure(1, CBit(0));
    Recorder r;
    r.process_program(p);
    EXPECT_EQ(r.events, (std::vector<std::string>{"H[|0,]", "CNOT[|0,1,]", "measure1->0"}));
}

TEST(QProgProcessor, ProcessCircuitCarriesDaggerAndControlsOnTheGates)
{
    QCircuit inner;
    inner << make_gate(X, {1}) << make_gate(T, {2});
    QCircuit c;
    c << make_gate(H, {0}) << inner;
    // Daggering the outer circuit reverses gate order through the nested inner circuit too, so T
    // comes first and every gate is marked '+'.
    c.dagger_in_place();
    Recorder r;
    r.process_circuit(c);
    EXPECT_EQ(r.events, (std::vector<std::string>{"T[|2,]+", "X[|1,]+", "H[|0,]+"}));

    QCircuit controlled;
    controlled << make_gate(H, {0});
    // The control applies only to gates already in the circuit, so the X appended afterwards
    // arrives uncontrolled.
    controlled.control_in_place({5});
    controlled << make_gate(X, {1});
    Recorder r2;
    r2.process_circuit(controlled);
    EXPECT_EQ(r2.events, (std::vector<std::string>{"H[5,|0,]", "X[|1,]"}));
}

TEST(QProgProcessor, OperationsWalkInBothDirections)
{
    QProg p;
    p << make_gate(H, {0}) << Karus({3}, {}) << QMeasure(0, CBit(0));
    Recorder r;
    // With true as the second argument the list is walked backwards, last element first.
    r.process_operations(p.operations(), true);
    EXPECT_EQ(r.events, (std::vector<std::string>{"measure0->0", "karus3", "H[|0,]"}));
}

TEST(QProgProcessor, OperationsOfAQifProgramWalkEveryBody)
{
    Recorder r;
    // operations() of a qif program yields its branch bodies, and process_operations walks all of
    // them without reading any condition, so no queries are made.
    r.process_operations(three_branch_if().operations(), false);
    EXPECT_EQ(r.events, (std::vector<std::string>{"X[|0,]", "Y[|0,]", "Z[|0,]"}));
    EXPECT_TRUE(r.queries.empty());
}

TEST(QProgProcessor, QifTakesTheFirstHoldingBranch)
{
    struct Case {
        const char* what;
        std::map<size_t, bool> bits;
        std::vector<std::string> events;
        std::vector<V> queries;
    };
    // The expected queries show that evaluation stops at the first condition that holds and that
    // the else branch is taken without reading any bit. In the second case, bits 0 and 1 are read
    // and Y runs.
    const Case cases[] = {
        {"second branch", {{0, false}, {1, true}}, {"Y[|0,]"}, {{0}, {1}}},
        {"first branch", {{0, true}}, {"X[|0,]"}, {{0}}},
        {"else branch", {}, {"Z[|0,]"}, {{0}, {1}}},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.bits = c.bits;
        r.process_program(three_branch_if());
        EXPECT_EQ(r.events, c.events) << c.what;
        EXPECT_EQ(r.queries, c.queries) << c.what;
    }
}

TEST(QProgProcessor, QifWithoutHoldingBranchAndElseFirst)
{
    QProg qif = QProg::create_qif_prog();
    // With no else branch and bit 4 reading false, nothing runs.
    qif.add_condition_branch(CBitConditionExpression({4}), body_of(make_gate(X, {0})));
    Recorder r;
    r.process_program(qif);
    EXPECT_TRUE(r.events.empty());

    QProg else_first = QProg::create_qif_prog();
    // An else branch placed first is taken at once and reads no bits.
    else_first.add_condition_branch(CBitConditionExpression(), body_of(make_gate(H, {0})));
    Recorder r2;
    r2.process_program(else_first);
    EXPECT_EQ(r2.events, (std::vector<std::string>{"H[|0,]"}));
    EXPECT_TRUE(r2.queries.empty());
}

TEST(QProgProcessor, QifWithoutBranchDataOrBody)
{
    QProg fake;
    // Setting the kind by hand leaves the program without branch data, and the walk reports it
    // with the message below.
    fake.kind = QIF_PROG;
    Recorder r;
    expect_throw_message<std::runtime_error>([&] { r.process_program(fake); },
                                             "The prog is not branch qprog. Shouldn't use branch_exps()");
    QProg missing = QProg::create_qif_prog();
    // A condition with no matching body makes the branch lookup go out of range.
    missing.branch_data->conditions.push_back(CBitConditionExpression());
    EXPECT_THROW(r.process_program(missing), std::out_of_range);
}

TEST(QProgProcessor, QwhilePasses)
{
    struct Case {
        const char* what;
        int true_for;
        size_t passes;
    };
    // With 0, the first query already fails, so the body never runs but one query is still made.
    const Case cases[] = {{"false at the start", 0, 0}, {"three passes", 3, 3}};
    for (const auto& c : cases) {
        QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
        loop << body_of(make_gate(X, {0}));
        Recorder r;
        r.true_for_queries = c.true_for;
        r.process_program(loop);
        EXPECT_EQ(r.events.size(), c.passes) << c.what;
        // One query before each pass, plus the final one that ends the loop.
        EXPECT_EQ(r.queries.size(), c.passes + 1) << c.what;
    }
}

TEST(QProgProcessor, QwhileLoopLimit)
{
    // Both counts exceed the limit. The 10001 case shows that the loop throws after 10000 passes,
    // before making the 10001st query.
    for (int true_for : {1000000, 10001}) {
        QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
        loop << body_of(make_gate(X, {0}));
        Recorder r;
        r.true_for_queries = true_for;
        expect_throw_message<std::runtime_error>(
            [&] { r.process_program(loop); },
            "Warrning: The loop body of qwhile node has been processed max_loop_times(10000).");
        EXPECT_EQ(r.events.size(), 10000u);
        EXPECT_EQ(r.queries.size(), 10000u);
    }
}

TEST(QProgProcessor, QwhileWithoutBodyOrWithExtraElements)
{
    Recorder r;
    // A loop without a body returns without reading its condition.
    r.process_program(QProg::create_qwhile_prog(CBitConditionExpression({0})));
    EXPECT_TRUE(r.queries.empty());

    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
    // Only the first element serves as the body; the Y program is never run, even on the one pass.
    loop << body_of(make_gate(X, {0})) << body_of(make_gate(Y, {0}));
    Recorder r2;
    r2.true_for_queries = 1;
    r2.process_program(loop);
    EXPECT_EQ(r2.events, (std::vector<std::string>{"X[|0,]"}));
}

TEST(QProgProcessor, BaseOperationsMustBeOverridden)
{
    GateOnly p;
    expect_reported_throw<std::runtime_error>([&] { p.process_karus(Karus({0}, {})); }, "process_karus",
                                              "must be implemented by subclass.");
    expect_reported_throw<std::runtime_error>([&] { p.process_measure(QMeasure(0, CBit(0))); }, "process_measure",
                                              "must be implemented by subclass.");
    std::vector<size_t> bits{0};
    expect_reported_throw<std::runtime_error>([&] { p.get_cbit_vals(bits); }, "get_cbit_vals",
                                              "must be implemented by subclass.");
    QProgProcessor base;
    expect_reported_throw<std::runtime_error>([&] { base.process_gate(make_gate(H, {0})); }, "process_gate",
                                              "must be implemented by subclass.");

    QProg qif = QProg::create_qif_prog();
    // The empty body never matters: evaluating bit 0 reaches the base get_cbit_vals of GateOnly,
    // which throws. Stderr is captured because reported throws also print a line there.
    qif.add_condition_branch(CBitConditionExpression({0}), QProg());
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(p.process_program(qif), std::runtime_error);
    ::testing::internal::GetCapturedStderr();
}

TEST(PrePass, DeferredMeasurementsAndVerdict)
{
    struct Case {
        const char* what;
        std::function<void(QProg&)> build;
        bool verdict;
        V qubits, cbits;
    };
    // Each case gives the verdict and the lists after the pre-pass. measured_qubits[i] is the
    // qubit last measured into measured_cbits[i]. The verdict turns false when a later gate
    // touches a measured qubit, as target or control, or when a Kraus node follows a measurement;
    // nothing after that point is recorded.
    const std::vector<Case> cases = {
        {"gate elsewhere", [](QProg& p) { p << QMeasure(0, CBit(0)) << make_gate(H, {1}); }, true, {0}, {0}},
        {"gate on measured qubit", [](QProg& p) { p << QMeasure(0, CBit(0)) << make_gate(X, {0}); }, false, {0}, {0}},
        {"control on measured qubit",
         [](QProg& p) { p << QMeasure(0, CBit(0)) << make_controlled(X, {1}, {0}); }, false, {0}, {0}},
        {"circuit control on measured qubit",
         [](QProg& p) {
             QCircuit c;
             c << make_gate(X, {1});
             c.control_in_place({0});
             p << QMeasure(0, CBit(0)) << c;
         },
         false, {0}, {0}},
        {"last measurement into a bit wins",
         [](QProg& p) { p << QMeasure(0, CBit(1)) << QMeasure(2, CBit(1)); }, true, {2}, {1}},
        {"stops at the first offending gate",
         [](QProg& p) { p << QMeasure(0, CBit(0)) << make_gate(X, {0}) << QMeasure(3, CBit(3)); }, false, {0}, {0}},
        {"Kraus node ends the pre-pass",
         [](QProg& p) { p << QMeasure(0, CBit(0)) << Karus({1}, {}) << QMeasure(3, CBit(3)); }, false, {0}, {0}},
        {"Kraus node after the verdict",
         [](QProg& p) { p << QMeasure(0, CBit(0)) << make_gate(X, {0}) << Karus({1}, {}); }, false, {0}, {0}},
        {"nested control flow is not entered",
         [](QProg& p) {
             QProg body;
             body << QMeasure(0, CBit(5)) << make_gate(X, {1});
             QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({0}));
             loop << body;
             p << QMeasure(1, CBit(0)) << loop;
         },
         true, {1}, {0}},
        {"a measured qubit whose bit is written again stays measured",
         [](QProg& p) { p << QMeasure(0, CBit(1)) << QMeasure(2, CBit(1)) << make_gate(X, {0}); }, false, {2}, {1}},
        {"a gate and a measurement between the two writes",
         [](QProg& p) {
             p << QMeasure(0, CBit(1)) << make_gate(H, {3}) << QMeasure(4, CBit(4)) << QMeasure(2, CBit(1))
               << make_controlled(X, {1}, {0});
         },
         false, {2, 4}, {1, 4}},
        {"a circuit controlled by a qubit whose bit was written again",
         [](QProg& p) {
             QCircuit c;
             c << make_gate(X, {1});
             c.control_in_place({0});
             p << QMeasure(0, CBit(1)) << QMeasure(2, CBit(1)) << c;
         },
         false, {2}, {1}},
        {"a bit written again, gates elsewhere",
         [](QProg& p) { p << QMeasure(0, CBit(1)) << QMeasure(2, CBit(1)) << make_gate(H, {3}); }, true, {2}, {1}},
        {"nested plain program is entered",
         [](QProg& p) {
             QProg inner;
             inner << QMeasure(4, CBit(2));
             p << inner << make_gate(H, {4});
         },
         false, {4}, {2}},
    };
    // Each case starts with the optimize status set, so the verdict shows whether the pre-pass
    // cleared it.
    for (const auto& c : cases) {
        QProg p;
        c.build(p);
        Recorder r;
        r.set_optimize_status(true);
        EXPECT_NO_THROW(r.pre_process_program(p)) << c.what;
        EXPECT_EQ(r.is_optimize_measure(), c.verdict) << c.what;
        EXPECT_EQ(r.measured_qubits, c.qubits) << c.what;
        EXPECT_EQ(r.measured_cbits, c.cbits) << c.what;
        // Controls pushed while scanning controlled circuits must all be popped again.
        EXPECT_TRUE(r.control_stack.empty()) << c.what;
    }
}

TEST(PrePass, ControlFlowProgramLeavesTheFlag)
{
    Recorder r;
    r.set_optimize_status(true);
    // A top-level qif program is not scanned, so the flag stays set and nothing is recorded.
    r.pre_process_program(three_branch_if());
    EXPECT_TRUE(r.is_optimize_measure());
    EXPECT_TRUE(r.measured_qubits.empty());
}

TEST(PrePass, ManyMeasurementsAreRecordedAsTheListsSay)
{
    // Many distinct bits, some written again: the lists keep first-measured order and the
    // last qubit into each bit, as a plain model says (and in linear time).
    const size_t bits = kSanitizedBuild ? 20000 : 200000;
    std::vector<QMeasure> measures;
    V model_qubits, model_cbits;
    std::map<size_t, size_t> entry;
    // Reference model: a map from bit to list position. A new bit appends a pair; a repeated bit
    // only overwrites the qubit at its first position, so first-measured order is kept.
    const auto record = [&](size_t q, size_t b) {
        measures.emplace_back(q, CBit(b));
        const auto [it, added] = entry.emplace(b, model_cbits.size());
        if (added) {
            model_qubits.push_back(q);
            model_cbits.push_back(b);
        } else {
            model_qubits[it->second] = q;
        }
    };
    for (size_t i = 0; i < bits; ++i)
        record(i, (i * 7919) % bits);
    for (size_t i = 0; i < bits; i += 3)
        record(bits + i, (i * 104729) % bits);
    Recorder r;
    r.set_optimize_status(true);
    for (const auto& m : measures)
        r.pre_process_measure(m);
    EXPECT_EQ(r.measured_qubits, model_qubits);
    EXPECT_EQ(r.measured_cbits, model_cbits);

    // Lists changed from outside are what the next measurement is recorded against.
    r.measured_qubits = {5, 6};
    r.measured_cbits = {1, 2};
    r.pre_process_measure(QMeasure(9, CBit(2)));
    r.pre_process_measure(QMeasure(8, CBit(3)));
    EXPECT_EQ(r.measured_qubits, (V{5, 9, 8}));
    EXPECT_EQ(r.measured_cbits, (V{1, 2, 3}));
    // After clearing, bit 2 counts as new and starts a fresh pair of lists.
    r.clear_deferred_measurements();
    r.pre_process_measure(QMeasure(4, CBit(2)));
    EXPECT_EQ(r.measured_qubits, (V{4}));
    EXPECT_EQ(r.measured_cbits, (V{2}));
}

TEST(QProgCbits, ManyDistinctBitsKeepFirstUseOrder)
{
    // Bits listed by measurements of the program and of nested programs, each once in
    // first-use order, however many are distinct.
    const size_t n = kSanitizedBuild ? 20000 : 200000;
    QProg prog;
    QProg inner;
    V order;
    std::vector<char> seen(n, 0);
    // Records each bit in the expected order only the first time it is used; seen is sized n, so
    // only bits below n may pass through here.
    const auto use = [&](QProg& p, size_t b) {
        p << QMeasure(0, CBit(b));
        if (!seen[b]) {
            seen[b] = 1;
            order.push_back(b);
        }
    };
    for (size_t i = 0; i < n / 2; ++i)
        use(prog, (i * 7919) % n);
    for (size_t i = 0; i < n; i += 2)
        use(inner, (i * 104729) % n);
    // The nested program's bits count where it stands, after the outer ones before it.
    prog << inner;
    // Every fifth index, many of them already used earlier, adds only the bits not yet seen.
    for (size_t i = 0; i < n; i += 5)
        use(prog, i);
    EXPECT_EQ(prog.cbits(), order);
    // A rescan after more elements adds only the new bits.
    prog << QMeasure(1, CBit(n + 1)) << QMeasure(1, CBit(0));
    order.push_back(n + 1);
    EXPECT_EQ(prog.cbits(), order);
}
