// Circuits and programs nested far deeper than a stack could follow: every walk over
// them (queries, expansion, writing, printing, matrices, remap, fusion, the program
// walker, copies and destruction) gives the answer of the same work on the flat
// circuit or program.
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/Printing.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QProgProcessor.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::testing;

// Named, and used inside each test only: the tests of this folder share one translation unit.
namespace deep_nesting {

// The sanitizers slow every step about tenfold; the walks take the same paths at a tenth.
constexpr size_t kLevels = kSanitizedBuild ? 10000 : 100000;
// wrapped_circuit daggers every level, so an odd kLevels would make the deep circuit the inverse
// of flat, and the gate comparisons would fail.
static_assert(kLevels % 2 == 0, "the wrappers' daggers must cancel");

QCircuit flat_circuit()
{
    QCircuit c;
    // Gates on qubits 0 and 1 only; qubit 5 appears only through the wrapper's control.
    c << gates::H(0) << gates::CNOT(0, 1) << gates::RZ(1, 0.3);
    return c;
}

// The flat circuit wrapped `levels` times. The innermost wrapper is controlled by qubit 5,
// so every gate inherits that control through all the outer levels, and every wrapper is
// daggered: an even number of daggers leaves the gates and their order as they were.
QCircuit wrapped_circuit(size_t levels)
{
    QCircuit c = flat_circuit();
    for (size_t i = 0; i < levels; ++i) {
        QCircuit d;
        // Moving c in makes it d's one element, so each pass adds one level of nesting.
        d << std::move(c);
        if (i == 0)
            d.control_in_place({5});
        d.dagger_in_place();
        // Move-assigning replaces c with the new outer level without copying the inner chain.
        c = std::move(d);
    }
    return c;
}

QProg flat_program()
{
    QProg p;
    p << gates::H(0) << gates::CNOT(0, 1) << QMeasure(1, CBit(1)) << gates::RZ(0, 0.3);
    return p;
}

// The flat program as the one element of a program, `levels` times over.
QProg wrapped_program(size_t levels)
{
    QProg p = flat_program();
    for (size_t i = 0; i < levels; ++i) {
        QProg q;
        // Emplaced straight into ops, so each level holds the previous program as its single
        // element.
        q.ops.emplace_back(std::in_place_type<QProg>, std::move(p));
        p = std::move(q);
    }
    return p;
}

// `levels` QIF nodes on c[0], each the one node in the body of the one before; the
// innermost body holds H(0).
std::shared_ptr<QIFNode> qif_chain(size_t levels)
{
    auto root = std::make_shared<QIFNode>();
    // Raw pointer to the current innermost node: next is moved into the body, but the node it owns
    // stays where it is, so raw still points to it.
    QIFNode* last = root.get();
    last->cbits = {0};
    for (size_t i = 1; i < levels; ++i) {
        auto next = std::make_shared<QIFNode>();
        next->cbits = {0};
        QIFNode* raw = next.get();
        last->body.emplace_back(std::move(next));
        last = raw;
    }
    // Only the innermost body holds a gate; every outer body holds one QIF node.
    last->body.emplace_back(gates::H(0));
    return root;
}

// Writes what the walker hands over; every condition reads `bits`.
class Recorder : public QProgProcessor {
public:
    // The answer every QIF condition receives, so the walk either takes every body or none.
    explicit Recorder(bool bits) : m_bits(bits) {}
    void process_gate(const QGate& gate) override
    {
        size_t max_qubit = 0;
        // The 6 matches the velmirir(6) text that the tests compare against; max_qubit is only an
        // out-parameter and is dropped.
        log += gate.ir_str(max_qubit, 6);
    }
    void process_measure(const QMeasure& measure) override
    {
        size_t max_qubit = 0;
        size_t max_cbit = 0;
        log += measure.ir_str(max_qubit, max_cbit);
    }
    std::vector<bool> get_cbit_vals(std::vector<size_t>& cbits) override
    {
        // One value for each requested cbit, all equal to m_bits.
        return std::vector<bool>(cbits.size(), m_bits);
    }
    std::string log;

private:
    bool m_bits;
};

template <class T>
std::string printed(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Joins the gate descriptions into one string, so a mismatch shows in full in the failure message.
std::string described(const std::vector<QGate>& gates)
{
    std::string out;
    for (const auto& gate : gates)
        out += describe(gate) + " ";
    return out;
}

struct DeepCase {
    const char* name;
    std::function<void()> check;
};

// SCOPED_TRACE names the case in any failure that happens while check runs.
void run_cases(const std::vector<DeepCase>& cases)
{
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

} // namespace deep_nesting

TEST(DeepNesting, CircuitWrappedInCircuits)
{
    using namespace deep_nesting;
    const QCircuit deep = wrapped_circuit(kLevels);
    // What the deep circuit should equal: the flat gates under a control on qubit 5.
    const QCircuit flat = flat_circuit().control(5);
    ASSERT_EQ(flat.gate_operations(false).size(), 3u);
    run_cases({
        {"qubits",
         [&] {
             // The innermost wrapper lists its control first; the outer ones have none of their own.
             EXPECT_EQ(deep.qubits(), (std::vector<size_t>{5, 0, 1}));
             EXPECT_EQ(deep.target_qubits(), (std::vector<size_t>{5, 0, 1}));
         }},
        {"gates in application order",
         [&] {
             EXPECT_EQ(described(deep.gate_operations(false)), described(flat.gate_operations(false)));
             EXPECT_EQ(described(deep.gate_operations(true)), described(flat.gate_operations(true)));
             EXPECT_EQ(deep.num_2q_gate(), 1);
         }},
        {"depth and counts",
         [&] {
             EXPECT_EQ(deep.depth(false), 3u);
             EXPECT_EQ(deep.depth(true), flat.depth(true));
             EXPECT_EQ(deep.count_ops(false), flat.count_ops(false));
         }},
        {"VelmirIR text", [&] { EXPECT_EQ(deep.velmirir(6), flat.velmirir(6)); }},
        {"printing", [&] { EXPECT_EQ(printed(deep), printed(flat)); }},
        {"layers",
         [&] {
             EXPECT_EQ(deep.layers_of_operation({{"all", 1}}).size(), flat.layers_of_operation({{"all", 1}}).size());
         }},
        {"matrix", [&] { EXPECT_TRUE(deep.matrix().isApprox(flat.matrix(), 1e-12)); }},
        {"remap by position",
         [&] {
             QCircuit a = deep;
             QCircuit b = flat;
             // The positional list maps the sorted qubits 0, 1, 5 to 4, 2, 0, so qubits() in the
             // order 5, 0, 1 becomes 0, 4, 2.
             a.remap({4, 2, 0});
             b.remap({4, 2, 0});
             EXPECT_EQ(a.velmirir(6), b.velmirir(6));
             EXPECT_EQ(a.qubits(), (std::vector<size_t>{0, 4, 2}));
         }},
        {"remap by map",
         [&] {
             QCircuit a = deep;
             QCircuit b = flat;
             a.remap(std::map<size_t, size_t>{{1, 7}});
             b.remap(std::map<size_t, size_t>{{1, 7}});
             EXPECT_EQ(a.velmirir(6), b.velmirir(6));
         }},
        {"fusion",
         [&] {
             QCircuit a = deep;
             QCircuit b = flat;
             a.fusion();
             b.fusion();
             EXPECT_EQ(a.velmirir(6), b.velmirir(6));
         }},
        {"copy, assignment and destruction",
         [&] {
             QCircuit copy(deep);
             QCircuit assigned;
             assigned << gates::X(3);
             // Assigning over a non-empty circuit drops its X(3), and the new value then matches
             // flat.
             assigned = copy;
             // Reassigning copy destroys its deep chain while assigned still holds its own.
             copy = flat_circuit();
             EXPECT_EQ(assigned.velmirir(6), flat.velmirir(6));
             EXPECT_EQ(copy.velmirir(6), flat_circuit().velmirir(6));
         }},
    });
}

TEST(DeepNesting, ProgramWrappedInPrograms)
{
    using namespace deep_nesting;
    const QProg deep = wrapped_program(kLevels);
    const QProg flat = flat_program();
    run_cases({
        {"qubits and classical bits",
         [&] {
             EXPECT_EQ(deep.qubits(), flat.qubits());
             // The measurement uses cbit 1, so there are two classical bits although cbits() lists
             // only 1.
             EXPECT_EQ(deep.qubits_num(), 2u);
             EXPECT_EQ(deep.cbits(), std::vector<size_t>{1});
             EXPECT_EQ(deep.cbits_num(), 2u);
             EXPECT_EQ(deep.get_measure_qubits_cbits().size(), 1u);
         }},
        {"gates, operations and flattening",
         [&] {
             EXPECT_EQ(described(deep.gate_operations(false)), described(flat.gate_operations(false)));
             // The four ops of the flat program come back however deeply they are wrapped.
             EXPECT_EQ(deep.operations().size(), 4u);
             EXPECT_EQ(deep.flatten_operations().size(), 4u);
             EXPECT_EQ(deep.flatten().velmirir(6), flat.velmirir(6));
             EXPECT_EQ(described(deep.to_circuit().gate_operations(false)), described(flat.gate_operations(false)));
         }},
        {"depth and counts",
         [&] {
             EXPECT_EQ(deep.depth(false), flat.depth(false));
             EXPECT_EQ(deep.count_ops(false), flat.count_ops(false));
         }},
        {"VelmirIR text", [&] { EXPECT_EQ(deep.velmirir(6), flat.velmirir(6)); }},
        {"printing", [&] { EXPECT_EQ(printed(deep), printed(flat)); }},
        {"remap",
         [&] {
             QProg a = deep;
             QProg b = flat;
             // Positional lists: qubits {3,1} and cbits {0,5}.
             a.remap({3, 1}, {0, 5});
             b.remap({3, 1}, {0, 5});
             EXPECT_EQ(a.velmirir(6), b.velmirir(6));
             QProg c = deep;
             // Qubit 0 to 6 gives QINIT 7, and cbit 1 to 2 gives CREG 3; qubit 1 is unmapped and
             // keeps its index.
             c.remap(std::map<size_t, size_t>{{0, 6}}, std::map<size_t, size_t>{{1, 2}});
             EXPECT_EQ(c.velmirir(6), "QINIT 7\nCREG 3\nH q[6]\nCNOT q[6],q[1]\nMEASURE q[1],c[2]\n"
                                      "RZ q[6],(0.300000)\n");
         }},
        {"fusion",
         [&] {
             QProg a = deep;
             QProg b = flat;
             a.fusion();
             b.fusion();
             EXPECT_EQ(a.velmirir(6), b.velmirir(6));
         }},
        {"walked in order",
         [&] {
             Recorder walked(true);
             walked.process_program(deep);
             Recorder reference(true);
             reference.process_program(flat);
             EXPECT_EQ(walked.log, reference.log);
             // Checks that the walk recorded something, so two empty logs cannot pass the equality
             // above.
             EXPECT_FALSE(walked.log.empty());
         }},
        {"copy, assignment and destruction",
         [&] {
             QProg copy(deep);
             QProg assigned;
             assigned = copy;
             copy = flat_program();
             EXPECT_EQ(assigned.velmirir(6), flat.velmirir(6));
         }},
    });
}

TEST(DeepNesting, ChainOfQifNodes)
{
    using namespace deep_nesting;
    std::shared_ptr<QIFNode> chain = qif_chain(kLevels);
    // Builds a QIF program from the chain's root; its expected text opens one QIF per level and
    // closes one QENDIF per level.
    const QProg deep = QProg().from_qprog_qifnode(chain);
    std::string text = "QINIT 1\nCREG 1\n";
    for (size_t i = 0; i < kLevels; ++i)
        text += "QIF c[0]\n";
    text += "H q[0]\n";
    for (size_t i = 0; i < kLevels; ++i)
        text += "QENDIF\n";
    run_cases({
        {"the program",
         [&] {
             EXPECT_EQ(deep.kind, QIF_PROG);
             EXPECT_EQ(deep.qubits(), std::vector<size_t>{0});
             EXPECT_EQ(deep.gate_operations(false).size(), 1u);
             EXPECT_EQ(deep.velmirir(6), text);
         }},
        {"appended from a node list",
         [&] {
             std::vector<QProgNode> nodes = {gates::X(1), chain};
             QProg p;
             p.from_qprog_nodes(nodes);
             ASSERT_EQ(p.ops.size(), 2u);
             // Appending a QIF record marks the program as having control flow.
             EXPECT_TRUE(p.has_control_flow);
             EXPECT_EQ(std::get<QProg>(p.ops[1]).velmirir(6), text);
         }},
        {"flattening and layering",
         [&] {
             EXPECT_EQ(deep.flatten().velmirir(6), text);
             // A marker before and after every body, and the gate.
             QProg outer;
             outer << deep;
             // With kLevels = 100000 that is 200001 layers: one marker on each side of every body,
             // plus the H.
             EXPECT_EQ(outer.layers_of_operation({}).size(), 2 * kLevels + 1);
         }},
        {"walked by its conditions",
         [&] {
             Recorder taken(true);
             taken.process_program(deep);
             EXPECT_EQ(taken.log, "H q[0]\n");
             Recorder skipped(false);
             skipped.process_program(deep);
             // Every condition reads false, so no body is entered and nothing is logged.
             EXPECT_EQ(skipped.log, "");
         }},
    });
}

TEST(DeepNesting, RecordsOfTheReaderAreFreedAtAnyDepth)
{
    using namespace deep_nesting;
    // Each case builds a nesting `kLevels` deep and lets it go; the destructors must
    // neither overflow the stack nor free a record another owner still holds.
    auto qwhile_chain = [](size_t levels, bool alternate) {
        auto root = std::make_shared<QWhileNode>();
        // Tracks the innermost body so that each level is appended one step deeper.
        std::vector<QProgNode>* body = &root->body;
        for (size_t i = 1; i < levels; ++i) {
            // When alternating, odd levels are QIF records and even levels QWHILE records.
            if (alternate && i % 2 == 1) {
                auto next = std::make_shared<QIFNode>();
                // The body pointer is taken before next is moved into the outer body, where the
                // shared_ptr no longer reaches it.
                std::vector<QProgNode>* inner = &next->body;
                body->emplace_back(std::move(next));
                body = inner;
            } else {
                auto next = std::make_shared<QWhileNode>();
                std::vector<QProgNode>* inner = &next->body;
                body->emplace_back(std::move(next));
                body = inner;
            }
        }
        body->emplace_back(gates::H(0));
        return root;
    };
    run_cases({
        {"a chain of QIF records", [] { qif_chain(kLevels); }},
        {"a chain of QWHILE records", [&] { qwhile_chain(kLevels, false); }},
        {"QWHILE and QIF records in turn", [&] { qwhile_chain(kLevels, true); }},
        {"branches holding branches",
         [] {
             QIFNode root;
             QIFNode* last = &root;
             for (size_t i = 0; i < kLevels; ++i) {
                 last->branches.emplace_back();
                 // Each level goes one branch deeper, so the nesting runs through branches rather
                 // than bodies.
                 last = &last->branches.back();
                 last->kind = 3;
                 // Each branch also holds one empty QWHILE record.
                 last->body.emplace_back(std::make_shared<QWhileNode>());
             }
         }},
        {"a record shared with the caller stays whole",
         [] {
             std::shared_ptr<QIFNode> kept = qif_chain(3);
             {
                 auto owner = std::make_shared<QWhileNode>();
                 // owner shares kept's root, so freeing owner must not free any record under it.
                 owner->body.emplace_back(kept);
             }
             // All three levels are still present after owner is gone.
             ASSERT_EQ(kept->body.size(), 1u);
             const auto& next = std::get<std::shared_ptr<QIFNode>>(kept->body[0]);
             ASSERT_EQ(next->body.size(), 1u);
             EXPECT_EQ(QProg().from_qprog_qifnode(kept).velmirir(6),
                       "QINIT 1\nCREG 1\nQIF c[0]\nQIF c[0]\nQIF c[0]\nH q[0]\nQENDIF\nQENDIF\nQENDIF\n");
         }},
    });
}

// Destruction frees nested lists of any shape without recursion and without a work
// list of its own: deep chains hanging beside each other at several levels (a comb),
// programs holding deep circuits, and values whose nested lists are already empty.
TEST(DeepNesting, TreesOfAnyShapeAreFreed)
{
    using namespace deep_nesting;
    // Each level wraps the previous program between an X and a Z on qubit tag.
    const auto chain_of_programs = [](size_t levels, size_t tag) {
        QProg p;
        p << gates::H(tag);
        for (size_t i = 0; i < levels; ++i) {
            QProg outer;
            outer << gates::X(tag);
            outer.ops.emplace_back(std::in_place_type<QProg>, std::move(p));
            outer << gates::Z(tag);
            p = std::move(outer);
        }
        return p;
    };
    struct Case {
        const char* what;
        std::function<void()> build_and_free;
    };
    const Case cases[] = {
        {"a comb of program chains",
         [&] {
             QProg comb;
             for (size_t tooth = 0; tooth < 4; ++tooth) {
                 QProg level;
                 // Each tooth hangs two chains at one level: a quarter and an eighth of kLevels
                 // deep, on qubits tooth and tooth + 4.
                 level.ops.emplace_back(std::in_place_type<QProg>, chain_of_programs(kLevels / 4, tooth));
                 level << gates::Y(tooth);
                 level.ops.emplace_back(std::in_place_type<QProg>, chain_of_programs(kLevels / 8, tooth + 4));
                 comb.ops.emplace_back(std::in_place_type<QProg>, std::move(level));
             }
             // Tags 0 to 7 across the four teeth give eight qubits.
             EXPECT_EQ(comb.qubits().size(), 8u);
         }},
        {"a program holding a deep circuit beside a deep program",
         [&] {
             QProg p;
             p.ops.emplace_back(std::in_place_type<QCircuit>, wrapped_circuit(kLevels));
             p.ops.emplace_back(std::in_place_type<QProg>, chain_of_programs(kLevels, 7));
             p << wrapped_circuit(2);
             // The qubits of the deep circuit (5, 0, 1) come first, then qubit 7 of the program
             // chain.
             EXPECT_EQ(p.qubits(), (std::vector<size_t>{5, 0, 1, 7}));
         }},
        {"nested values already emptied",
         [&] {
             QProg p;
             QProg moved = chain_of_programs(kLevels, 1);
             QProg taken = std::move(moved);
             // moved was left empty by the move, and it is appended along with an empty program
             // and an empty circuit.
             p << moved << QProg() << QCircuit();
             // The appended values hold no gates, so the program has no qubits.
             EXPECT_TRUE(p.qubits().empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.build_and_free();
    }
}
