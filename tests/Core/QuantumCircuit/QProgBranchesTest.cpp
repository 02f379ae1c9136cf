/*
 * Checks how QProg builds branch and loop programs and how it converts front-end QIF and QWHILE
 * node records into them. Conditions are compared by their hash, so QIF building refuses a second
 * branch whose condition hashes the same; finished_branch then drops the set of used hashes. The
 * conversions from_qprog_nodes, from_qprog_qifnode and from_qprog_qwhilenode refuse a null or
 * valueless node, a record that holds itself, and an expansion too large for memory. They refuse
 * before touching the target program, so its earlier elements, qubits and control-flow flag stay
 * as they were. Records in branches the conversion never reads are not checked.
 */
#include "CircuitTestUtil.h"
#include "TestHelpers.h"

#include "Compiler/QProgNodes.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Korvex3;
using namespace Korvex3::testing;
using V = std::vector<size_t>;

TEST(CBitConditionExpression, Identity)
{
    // The hash ignores bit order but counts repeats: {0,2} equals {2,0}, while {1,1} differs from
    // {1}. An empty bit list hashes like the default else condition.
    EXPECT_EQ(CBitConditionExpression({0, 2}).hash, CBitConditionExpression({2, 0}).hash);
    EXPECT_NE(CBitConditionExpression({1, 1}).hash, CBitConditionExpression({1}).hash);
    EXPECT_EQ(CBitConditionExpression(V{}).hash, CBitConditionExpression().hash);
    const CBitConditionExpression kept({2, 0, 2});
    // The hash is order-free, but the stored bits keep the caller's order and duplicates.
    EXPECT_EQ(kept.cbits, (V{2, 0, 2}));
    EXPECT_FALSE(kept.is_else);
    EXPECT_TRUE(CBitConditionExpression().is_else);
    EXPECT_TRUE(CBitConditionExpression().cbits.empty());
}

TEST(QifProgram, RepeatedConditionsAreRefused)
{
    struct Case {
        const char* what;
        CBitConditionExpression first, second;
    };
    const Case cases[] = {
        {"same bits in another order", CBitConditionExpression({0, 2}), CBitConditionExpression({2, 0})},
        {"two else branches", CBitConditionExpression(), CBitConditionExpression()},
        {"else then no bits", CBitConditionExpression(), CBitConditionExpression(V{})},
        {"no bits then else", CBitConditionExpression(V{}), CBitConditionExpression()},
    };
    for (const auto& c : cases) {
        QProg qif = QProg::create_qif_prog();
        qif.add_condition_branch(c.first, QProg());
        // The refused branch must leave the program as it was, with one element and one condition.
        expect_throw_message<std::runtime_error>([&] { qif.add_condition_branch(c.second, QProg()); },
                                                 "Shouldn't use same CBitConditionExpression");
        EXPECT_EQ(qif.ops.size(), 1u) << c.what;
        EXPECT_EQ(qif.branch_exps().size(), 1u) << c.what;
    }
    QProg qif = QProg::create_qif_prog();
    qif.add_condition_branch(CBitConditionExpression({1, 1}), QProg());
    // {1,1} and {1} hash differently, so both branches are accepted.
    qif.add_condition_branch(CBitConditionExpression({1}), QProg());
    EXPECT_EQ(qif.ops.size(), 2u);
}

TEST(QifProgram, BuildingAndFinishing)
{
    QProg qif = QProg::create_qif_prog();
    // A fresh QIF program is already marked as control flow, though it holds no qubits yet.
    EXPECT_EQ(qif.kind, QIF_PROG);
    EXPECT_TRUE(qif.has_control_flow);
    EXPECT_TRUE(qif.qubits().empty());
    QProg body;
    body << make_gate(H, {3});
    EXPECT_FALSE(body.has_control_flow);
    qif.add_condition_branch(CBitConditionExpression({0}), body);
    EXPECT_EQ(qif.qubits(), (V{3}));
    // The stored branch is marked as control flow while the caller's body stays unmarked, so the
    // QIF keeps its own copy.
    EXPECT_TRUE(std::get<QProg>(qif.ops[0]).has_control_flow);
    EXPECT_FALSE(body.has_control_flow);
    qif.finished_branch();
    // finished_branch empties the optional set of used hashes; the conditions and elements stay.
    EXPECT_FALSE(qif.branch_data->used_condition_hashes.has_value());
    EXPECT_EQ(qif.branch_exps().size(), 1u);
    EXPECT_EQ(qif.ops.size(), 1u);
    // A second finished_branch is accepted; an exception would fail the test.
    qif.finished_branch();
}

TEST(QifProgram, PlainProgramRefusesBranchOperations)
{
    QProg plain;
    // Each branch-only method checks the program's kind first and throws runtime_error with its
    // own message on a plain program.
    expect_throw_message<std::runtime_error>([&] { plain.add_condition_branch(CBitConditionExpression(), QProg()); },
                                             "The prog is not branch qprog, shouldn't add_condition_branch");
    expect_throw_message<std::runtime_error>([&] { plain.finished_branch(); },
                                             "The prog is not branch qprog, shouldn't finished_branch()");
    expect_throw_message<std::runtime_error>([&] { plain.branch_exps(); },
                                             "The prog is not branch qprog. Shouldn't use branch_exps()");
}

TEST(QwhileProgram, CreateThenAppendBody)
{
    QProg loop = QProg::create_qwhile_prog(CBitConditionExpression({2}));
    EXPECT_EQ(loop.kind, QWHILE_PROG);
    EXPECT_TRUE(loop.has_control_flow);
    EXPECT_TRUE(loop.ops.empty());
    ASSERT_TRUE(loop.loop_condition.has_value());
    EXPECT_EQ(loop.loop_condition->cbits, (V{2}));
    QProg body;
    body << make_gate(X, {1});
    // The appended body becomes the loop's single element, and the loop's qubits come from it.
    loop << body;
    EXPECT_EQ(loop.ops.size(), 1u);
    EXPECT_EQ(loop.qubits(), (V{1}));
    QProg outer;
    outer << loop;
    // Nesting a loop marks the enclosing program as control flow too.
    EXPECT_TRUE(outer.has_control_flow);
}

TEST(MarkerPrograms, GetProg)
{
    // A QELSEIF marker holds its condition and one empty body, takes the given qubits as they are,
    // and is not marked as control flow.
    const QProg elseif = QProg::get_prog(QELSEIF_MARKER, {0, 1}, CBitConditionExpression({2}));
    EXPECT_EQ(elseif.kind, QELSEIF_MARKER);
    ASSERT_EQ(elseif.branch_exps().size(), 1u);
    EXPECT_EQ(elseif.branch_exps()[0].cbits, (V{2}));
    ASSERT_EQ(elseif.ops.size(), 1u);
    EXPECT_TRUE(std::get<QProg>(elseif.ops[0]).ops.empty());
    EXPECT_EQ(elseif.qubits(), (V{0, 1}));
    EXPECT_FALSE(elseif.has_control_flow);

    const QProg loop = QProg::get_prog(QWHILE_PROG, {3, 3}, CBitConditionExpression({1}));
    EXPECT_EQ(loop.loop_condition->cbits, (V{1}));
    // The repeated qubit 3 is stored once.
    EXPECT_EQ(loop.qubits(), (V{3}));
    EXPECT_TRUE(QProg::get_prog(QENDIF_MARKER, {}, CBitConditionExpression()).ops.empty());
    EXPECT_NO_THROW(QProg::get_prog(QPROG_KIND_7, {}, CBitConditionExpression()));

    // The numeric kinds 2, 3 and 8 have no get_prog form and are rejected.
    for (int kind : {2, 3, 8}) {
        expect_throw_message<std::runtime_error>(
            [kind] { QProg::get_prog(static_cast<QProgType>(kind), {0}, CBitConditionExpression()); },
            "QProg::get_prog : QProgType is error");
    }
}

namespace {
std::shared_ptr<QIFNode> if_node(int kind, V bits, std::vector<QProgNode> body)
{
    // Builds a shared QIF record with the given kind, bits and body; callers add branches by
    // copying further records into branches.
    auto node = std::make_shared<QIFNode>();
    node->kind = kind;
    node->cbits = std::move(bits);
    node->body = std::move(body);
    return node;
}
} // namespace

TEST(FrontEndNodes, QifNodeWithBranches)
{
    auto node = if_node(1, {0}, {make_gate(H, {0}), QMeasure(0, CBit(1))});
    node->branches.push_back(*if_node(3, {1}, {make_gate(X, {1})}));
    node->branches.push_back(*if_node(2, {}, {make_gate(Y, {2})}));
    // Kind 7 is unknown to the conversion, so this branch adds no condition and no element.
    node->branches.push_back(*if_node(7, {5}, {make_gate(Z, {2})}));
    const QProg prog = QProg().from_qprog_qifnode(node);

    EXPECT_EQ(prog.kind, QIF_PROG);
    EXPECT_TRUE(prog.has_control_flow);
    EXPECT_FALSE(prog.branch_data->used_condition_hashes.has_value()) << "finished";
    const auto& conditions = prog.branch_exps();
    ASSERT_EQ(conditions.size(), 3u) << "the branch of an unknown kind is skipped";
    EXPECT_EQ(conditions[0].cbits, (V{0}));
    EXPECT_EQ(conditions[1].cbits, (V{1}));
    EXPECT_TRUE(conditions[2].is_else);
    ASSERT_EQ(prog.ops.size(), 3u);
    for (const auto& op : prog.ops)
        EXPECT_TRUE(std::get<QProg>(op).has_control_flow);
    EXPECT_EQ(std::get<QProg>(prog.ops[0]).ops.size(), 2u);
    // The measurement stays a separate element of the first branch's body, at variant index 3.
    EXPECT_EQ(std::get<QProg>(prog.ops[0]).ops[1].index(), 3u);
}

TEST(FrontEndNodes, QifNodeOfAnotherKindGivesNoBranch)
{
    // A top-level record of this kind gives a QIF program with no conditions and no elements, and
    // its body is dropped.
    const QProg prog = QProg().from_qprog_qifnode(if_node(2, {}, {make_gate(H, {0})}));
    EXPECT_EQ(prog.kind, QIF_PROG);
    EXPECT_TRUE(prog.branch_exps().empty());
    EXPECT_TRUE(prog.ops.empty());
}

TEST(FrontEndNodes, QwhileNodeWithNestedNodes)
{
    QCircuit circuit;
    circuit << make_gate(H, {0}) << make_gate(CNOT, {0, 1});
    auto inner_loop = std::make_shared<QWhileNode>();
    inner_loop->cbits = {2};
    inner_loop->body = {make_gate(X, {2})};
    auto node = std::make_shared<QWhileNode>();
    node->cbits = {0, 1};
    node->body = {circuit, if_node(1, {3}, {make_gate(T, {0})}), inner_loop};

    const QProg prog = QProg().from_qprog_qwhilenode(node);
    EXPECT_EQ(prog.kind, QWHILE_PROG);
    EXPECT_TRUE(prog.has_control_flow);
    EXPECT_EQ(prog.loop_condition->cbits, (V{0, 1}));
    ASSERT_EQ(prog.ops.size(), 1u);
    const QProg& body = std::get<QProg>(prog.ops[0]);
    EXPECT_TRUE(body.has_control_flow);
    ASSERT_EQ(body.ops.size(), 3u);
    // The circuit, the nested QIF and the nested loop become three elements of one body program.
    EXPECT_EQ(body.ops[0].index(), 1u) << "a circuit node stays one circuit element";
    EXPECT_EQ(std::get<QProg>(body.ops[1]).kind, QIF_PROG);
    EXPECT_EQ(std::get<QProg>(body.ops[2]).kind, QWHILE_PROG);
    // Qubits are gathered through every nesting level: 0 and 1 from the circuit, 0 from T and 2
    // from the inner loop, giving {0, 1, 2}.
    EXPECT_EQ(prog.qubits(), (V{0, 1, 2}));
}

TEST(FrontEndNodes, EmptyNodeElementIsRefused)
{
    auto node = std::make_shared<QWhileNode>();
    node->body.resize(1);
    node->body[0].emplace<0>(make_gate(H, {0}));
    struct Boom {
        operator QGate() const { throw std::runtime_error("boom"); }
    };
    try {
        // emplace destroys the held gate before building the new one, and Boom's conversion then
        // throws, leaving the variant valueless.
        node->body[0].emplace<0>(Boom{});
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(node->body[0].valueless_by_exception());
    // Reading the valueless node surfaces as std::bad_variant_access rather than a project error.
    EXPECT_THROW(QProg().from_qprog_qwhilenode(node), std::bad_variant_access);
}

TEST(FrontEndNodes, NullNodesAreRefusedBeforeAnythingChanges)
{
    using QifPtr = std::shared_ptr<QIFNode>;
    using LoopPtr = std::shared_ptr<QWhileNode>;
    const auto loop_of = [](std::vector<QProgNode> body) {
        auto node = std::make_shared<QWhileNode>();
        node->cbits = {0};
        node->body = std::move(body);
        return node;
    };
    // A QELSE branch whose body holds a null QIF node two levels down.
    auto with_else = if_node(1, {0}, {make_gate(H, {0})});
    with_else->branches.push_back(*if_node(2, {}, {loop_of({make_gate(X, {0}), QifPtr()})}));

    struct Case {
        const char* name;
        std::function<void(QProg&)> call;
        std::string message;
    };
    const Case cases[] = {
        {"a null QIF node in the list",
         [](QProg& p) {
             std::vector<QProgNode> nodes = {QifPtr()};
             p.from_qprog_nodes(nodes);
         },
         "QProg::from_qprog_nodes: node 0 is a null QIF node"},
        {"a null QWHILE node after a gate",
         [](QProg& p) {
             std::vector<QProgNode> nodes = {make_gate(H, {1}), LoopPtr()};
             p.from_qprog_nodes(nodes);
         },
         "QProg::from_qprog_nodes: node 1 is a null QWHILE node"},
        {"a null node nested in a listed QIF node",
         [&](QProg& p) {
             std::vector<QProgNode> nodes = {make_gate(H, {1}), loop_of({}), with_else};
             p.from_qprog_nodes(nodes);
         },
         "QProg::from_qprog_nodes: node 2 holds a null QIF node"},
        {"a null QIF argument", [](QProg& p) { p.from_qprog_qifnode(nullptr); },
         "QProg::from_qprog_qifnode: the QIF node is null"},
        {"a null QWHILE argument", [](QProg& p) { p.from_qprog_qwhilenode(nullptr); },
         "QProg::from_qprog_qwhilenode: the QWHILE node is null"},
        {"a null node in a QELSE body", [&](QProg& p) { p.from_qprog_qifnode(with_else); },
         "QProg::from_qprog_qifnode: the QIF node holds a null QIF node"},
        {"a null node in a loop body",
         [&](QProg& p) { p.from_qprog_qwhilenode(loop_of({if_node(1, {1}, {LoopPtr()})})); },
         "QProg::from_qprog_qwhilenode: the QWHILE node holds a null QWHILE node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProg prog;
        prog << make_gate(Z, {2});
        // Every call starts from a program holding one Z on qubit 2; unchanged elements, flag and
        // qubits afterwards show that validation runs before any change.
        expect_throw_message<std::invalid_argument>([&] { c.call(prog); }, c.message);
        EXPECT_EQ(prog.ops.size(), 1u);
        EXPECT_FALSE(prog.has_control_flow);
        EXPECT_EQ(prog.qubits(), (V{2}));
    }

    // Null nodes the conversion never reads are no error: the body of a QIF node of
    // another kind, and a further branch of an unknown kind.
    auto skipped = if_node(1, {0}, {make_gate(H, {0})});
    skipped->branches.push_back(*if_node(7, {1}, {QifPtr()}));
    // The first record's null body is never read, because its kind makes an empty QIF; the
    // second's null sits in a kind-7 branch, which is skipped, leaving one condition.
    std::vector<QProgNode> unread = {if_node(2, {}, {LoopPtr()}), skipped};
    QProg prog;
    prog.from_qprog_nodes(unread);
    ASSERT_EQ(prog.ops.size(), 2u);
    EXPECT_TRUE(std::get<QProg>(prog.ops[0]).ops.empty());
    EXPECT_EQ(std::get<QProg>(prog.ops[1]).branch_exps().size(), 1u);
}

TEST(FrontEndNodes, RecordsHoldingThemselvesAreRefusedAndSharedOnesConverted)
{
    // A record reached again inside its own bodies would be converted without end; it
    // is refused before anything changes. A record shared by several places without a
    // cycle is converted at each. Every cycle made here is broken again, so the records
    // are freed (and their own copy and destruction meet the cycle on the way).
    using QifPtr = std::shared_ptr<QIFNode>;
    using LoopPtr = std::shared_ptr<QWhileNode>;
    const auto loop_of = [](std::vector<QProgNode> body) {
        auto node = std::make_shared<QWhileNode>();
        node->cbits = {0};
        node->body = std::move(body);
        return node;
    };
    struct Case {
        const char* name;
        std::function<void(QProg&)> call;
        std::string message;
    };
    const Case cases[] = {
        {"a QIF record in its own body",
         [](QProg& p) {
             QifPtr self = if_node(1, {0}, {make_gate(H, {0})});
             self->body.push_back(self);
             {
                 const QIFNode copy = *self; // a copy holds the record too
                 EXPECT_EQ(copy.body.size(), 2u);
             }
             // Popping the self-reference on both the success and the failure path breaks the
             // shared_ptr cycle; otherwise the record's use count would never reach zero and it
             // would leak.
             const auto broken = [&] { self->body.pop_back(); };
             try {
                 p.from_qprog_qifnode(self);
             } catch (...) {
                 broken();
                 throw;
             }
             broken();
         },
         "QProg::from_qprog_qifnode: the QIF node holds a QIF node that contains itself"},
        {"a QWHILE record in its own body",
         [&](QProg& p) {
             LoopPtr self = loop_of({make_gate(X, {1})});
             self->body.push_back(self);
             try {
                 p.from_qprog_qwhilenode(self);
             } catch (...) {
                 self->body.clear();
                 throw;
             }
         },
         "QProg::from_qprog_qwhilenode: the QWHILE node holds a QWHILE node that contains itself"},
        {"a QIF record reached again through its QELSE branch and a loop",
         [&](QProg& p) {
             QifPtr root = if_node(1, {0}, {make_gate(H, {0})});
             LoopPtr loop = loop_of({make_gate(Y, {0})});
             root->branches.push_back(*if_node(2, {}, {loop}));
             // The cycle has length two and runs through the else branch: root → branch → loop →
             // root.
             loop->body.push_back(root);
             try {
                 p.from_qprog_qifnode(root);
             } catch (...) {
                 loop->body.pop_back();
                 throw;
             }
         },
         "QProg::from_qprog_qifnode: the QIF node holds a QIF node that contains itself"},
        {"two records holding each other, listed after a gate",
         [&](QProg& p) {
             QifPtr a = if_node(1, {0}, {});
             LoopPtr b = loop_of({a});
             a->body.push_back(b);
             std::vector<QProgNode> nodes = {make_gate(H, {1}), a};
             try {
                 p.from_qprog_nodes(nodes);
             } catch (...) {
                 b->body.clear();
                 throw;
             }
         },
         "QProg::from_qprog_nodes: node 1 holds a QIF node that contains itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProg prog;
        prog << make_gate(Z, {2});
        expect_throw_message<std::invalid_argument>([&] { c.call(prog); }, c.message);
        EXPECT_EQ(prog.ops.size(), 1u);
        EXPECT_FALSE(prog.has_control_flow);
    }

    // A cycle through a branch the conversion never reads is no error.
    QifPtr unread = if_node(1, {0}, {make_gate(H, {0})});
    // The kind-7 branch holds the record itself, but it is never read, so conversion succeeds and
    // the text shows only the first branch. The branches are cleared afterwards to break the
    // cycle.
    unread->branches.push_back(*if_node(7, {1}, {unread}));
    EXPECT_EQ(QProg().from_qprog_qifnode(unread).velmirir(6), "QINIT 1\nCREG 1\nQIF c[0]\nH q[0]\nQENDIF\n");
    unread->branches.clear();

    // One loop shared by both branches and twice by the first: converted at each place.
    LoopPtr shared = loop_of({make_gate(X, {1})});
    QifPtr both = if_node(1, {0}, {shared, make_gate(H, {0}), shared});
    both->branches.push_back(*if_node(2, {}, {shared}));
    const std::string loop = "QWHILE c[0]\nX q[1]\nQENDWHILE\n";
    // Each of the three places the shared loop appears is rendered in full.
    EXPECT_EQ(QProg().from_qprog_qifnode(both).velmirir(6),
              "QINIT 2\nCREG 1\nQIF c[0]\n" + loop + "H q[0]\n" + loop + "QELSE\n" + loop + "QENDIF\n");

    // Sharing doubles the program at each level: 40 levels would make 5 * 2^40 - 3
    // elements. They are counted over the records and checked against memory first.
    LoopPtr level = loop_of({make_gate(H, {0})});
    for (int k = 0; k < 40; ++k)
        level = loop_of({level, level});
    // The formula gives 2 at zero levels and 5·2^40 − 3 = 5,497,558,138,877 at forty.
    const uint64_t elements = 5 * (uint64_t{1} << 40) - 3;
    const uint64_t bytes = elements * sizeof(QProgOperation);
    // Guards the premise: the product must exceed this machine's memory limit, or the refusal
    // would not be expected.
    ASSERT_GT(bytes, memory_limit_bytes());
    expect_throw_message<std::length_error>(
        [&] { QProg().from_qprog_qwhilenode(level); },
        "QProg::from_qprog_qwhilenode: a program of " + std::to_string(elements) + " elements needs " +
            std::to_string(bytes) + " bytes (" + std::to_string(elements) + " program elements of " +
            std::to_string(sizeof(QProgOperation)) + " bytes), more than the " + std::to_string(memory_limit_bytes()) +
            " bytes of memory of this machine");
    // 63 levels pass 2^64 elements: the count saturates, and the refusal says it is a bound.
    LoopPtr deep = loop_of({make_gate(H, {0})});
    for (int k = 0; k < 63; ++k)
        deep = loop_of({deep, deep});
    // 5·2^63 − 3 exceeds UINT64_MAX, so the count saturates and the message reports it as more
    // than UINT64_MAX − 1.
    const std::string bound = "more than " + std::to_string(UINT64_MAX - 1);
    // WideCount holds the byte bound, because (UINT64_MAX − 1) times any element size above 1
    // overflows uint64_t.
    const WideCount least_bytes = WideCount{UINT64_MAX - 1} * sizeof(QProgOperation);
    expect_throw_message<std::length_error>(
        [&] { QProg().from_qprog_qwhilenode(deep); },
        "QProg::from_qprog_qwhilenode: a program of " + bound + " elements needs more than " +
            wide_count_text(least_bytes) + " bytes (" + bound + " program elements of " +
            std::to_string(sizeof(QProgOperation)) + " bytes), more than the " + std::to_string(memory_limit_bytes()) +
            " bytes of memory of this machine");
    LoopPtr small = loop_of({make_gate(H, {0})});
    for (int k = 0; k < 3; ++k)
        small = loop_of({small, small});
    const QProg three = QProg().from_qprog_qwhilenode(small);
    // Three doublings of one H give 2^3 = 8 gates in the expansion, so shared records within the
    // limit still convert.
    EXPECT_EQ(three.gate_operations(false).size(), 8u);
}
