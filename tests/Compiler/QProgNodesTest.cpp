#include "Compiler/QProgNodes.h"
#include "TestHelpers.h"
#include "RefusedAllocations.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

using namespace Korvex3;

namespace {

constexpr size_t kLevels = Korvex3::testing::kSanitizedBuild ? 10000 : 100000;

/// The record that `body` holds first, if any.
const QProgNode* first_record(const std::vector<QProgNode>& body)
{
    for (const QProgNode& node : body)
        if (std::holds_alternative<std::shared_ptr<QIFNode>>(node) ||
            std::holds_alternative<std::shared_ptr<QWhileNode>>(node))
            return &node;
    return nullptr;
}

/// Records nested below `record` through first records of bodies, `record` included.
size_t nesting_depth(const QProgNode& record)
{
    size_t depth = 0;
    for (const QProgNode* node = &record; node;) {
        ++depth;
        if (const auto* qif = std::get_if<std::shared_ptr<QIFNode>>(node))
            node = first_record((*qif)->body);
        else
            node = first_record(std::get<std::shared_ptr<QWhileNode>>(*node)->body);
    }
    return depth;
}

/// A nesting `levels` deep below `body`: QIF records, QWHILE records, or the two in
/// turn, the innermost holding one gate.
void nest(std::vector<QProgNode>& outer, size_t levels, int kinds)
{
    std::vector<QProgNode>* body = &outer;
    for (size_t i = 0; i < levels; ++i) {
        const bool qif = kinds == 0 || (kinds == 2 && i % 2 == 0);
        if (qif) {
            auto next = std::make_shared<QIFNode>();
            next->cbits = {0};
            std::vector<QProgNode>* inner = &next->body;
            body->emplace_back(gates::H(0));
            body->emplace_back(std::move(next));
            body = inner;
        } else {
            auto next = std::make_shared<QWhileNode>();
            std::vector<QProgNode>* inner = &next->body;
            body->emplace_back(std::move(next));
            body->emplace_back(gates::X(1));
            body = inner;
        }
    }
    body->emplace_back(gates::H(0));
}

} // namespace

TEST(QProgNodes, DeepNestingsAreFreedWithoutRecursionOrAllocation)
{
    // Running out of memory while a nesting is freed must neither end the process
    // (an allocation in a destructor) nor overflow the stack (the ordinary
    // recursive destruction); each case is let go while every allocation fails.
    struct Case {
        const char* name;
        /// Builds the nesting to free, and may keep a part of it elsewhere.
        std::function<std::optional<QIFNode>(std::optional<QProgNode>& kept)> build;
        size_t kept_depth; ///< the kept part's nesting afterwards (when a part is kept)
    };
    const Case cases[] = {
        {"a chain of QIF records",
         [](auto&) {
             std::optional<QIFNode> root{std::in_place};
             nest(root->body, kLevels, 0);
             return root;
         },
         0},
        {"a chain of QWHILE records",
         [](auto&) {
             std::optional<QIFNode> root{std::in_place};
             nest(root->body, kLevels, 1);
             return root;
         },
         0},
        {"QIF and QWHILE records in turn",
         [](auto&) {
             std::optional<QIFNode> root{std::in_place};
             nest(root->body, kLevels, 2);
             return root;
         },
         0},
        {"branches holding branches, each with a record",
         [](auto&) {
             std::optional<QIFNode> root{std::in_place};
             QIFNode* last = &*root;
             for (size_t i = 0; i < kLevels; ++i) {
                 last->branches.emplace_back();
                 last = &last->branches.back();
                 last->kind = 3;
                 nest(last->body, 2, 2);
             }
             return root;
         },
         0},
        {"branches whose bodies hold deep chains",
         [](auto&) {
             std::optional<QIFNode> root{std::in_place};
             nest(root->body, kLevels / 4, 0);
             for (int kind : {3, 3, 2}) {
                 root->branches.emplace_back();
                 root->branches.back().kind = kind;
                 nest(root->branches.back().body, kLevels / 4, kind == 2 ? 1 : 2);
             }
             return root;
         },
         0},
        {"a nesting kept by another owner halfway down",
         [](std::optional<QProgNode>& kept) {
             std::optional<QIFNode> root{std::in_place};
             nest(root->body, kLevels, 2);
             const QProgNode* node = first_record(root->body);
             for (size_t i = 0; i < kLevels / 2; ++i)
                 node = std::holds_alternative<std::shared_ptr<QIFNode>>(*node)
                            ? first_record(std::get<std::shared_ptr<QIFNode>>(*node)->body)
                            : first_record(std::get<std::shared_ptr<QWhileNode>>(*node)->body);
             kept = *node;
             return root;
         },
         kLevels - kLevels / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QProgNode> kept;
        std::optional<QIFNode> root = c.build(kept);
        size_t refused = 0;
        {
            const auto failing = Korvex3::testing::RefusedAllocations::on_this_thread(0);
            root.reset();
            refused = failing.refused();
        }
        EXPECT_EQ(refused, 0u);
        if (kept) {
            EXPECT_EQ(nesting_depth(*kept), c.kept_depth);
            kept.reset();
        }
    }
}

TEST(QProgNodes, ARecordHeldByAPointerIsFreedLikeOneHeldInPlace)
{
    // The last owner of a shared record frees it, whatever it holds.
    for (int kinds : {0, 1, 2}) {
        SCOPED_TRACE(kinds);
        auto qwhile = std::make_shared<QWhileNode>();
        nest(qwhile->body, kLevels, kinds);
        auto holder = std::make_shared<QIFNode>();
        holder->body.emplace_back(qwhile);
        qwhile.reset();
        const auto failing = Korvex3::testing::RefusedAllocations::on_this_thread(0);
        holder.reset();
        EXPECT_EQ(failing.refused(), 0u);
    }
}

TEST(QProgNodes, CopiesAndMovesKeepEveryPart)
{
    // The link a release uses is no part of a record's value.
    QIFNode node;
    node.kind = 1;
    node.cbits = {0, 2};
    nest(node.body, 3, 2);
    node.branches.emplace_back();
    node.branches.back().kind = 2;
    nest(node.branches.back().body, 2, 1);
    const QIFNode copy = node;
    QIFNode moved = std::move(node);
    for (const QIFNode* n : {&copy, static_cast<const QIFNode*>(&moved)}) {
        EXPECT_EQ(n->kind, 1);
        EXPECT_EQ(n->cbits, (std::vector<size_t>{0, 2}));
        ASSERT_EQ(n->body.size(), 2u);
        EXPECT_EQ(nesting_depth(n->body[1]), 3u);
        ASSERT_EQ(n->branches.size(), 1u);
        EXPECT_EQ(n->branches[0].kind, 2);
        EXPECT_EQ(nesting_depth(n->branches[0].body[0]), 2u);
    }
}
