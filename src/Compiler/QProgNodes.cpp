#include "Compiler/QProgNodes.h"

#include <utility>

namespace Korvex3 {

namespace {

/// Bodies whose nested records are still to be taken apart.
using Bodies = std::vector<std::vector<QProgNode>>;

void take_contents(QIFNode& node, Bodies& pending)
{
    pending.push_back(std::move(node.body));
    // Branch lists are walked from a list too: a branch may hold branches of its own.
    std::vector<std::vector<QIFNode>> branch_lists;
    branch_lists.push_back(std::move(node.branches));
    while (!branch_lists.empty()) {
        std::vector<QIFNode> branches = std::move(branch_lists.back());
        branch_lists.pop_back();
        for (QIFNode& branch : branches) {
            pending.push_back(std::move(branch.body));
            if (!branch.branches.empty())
                branch_lists.push_back(std::move(branch.branches));
        }
    }
}

void take_contents(QWhileNode& node, Bodies& pending)
{
    pending.push_back(std::move(node.body));
}

/// Empties every record that only `pending` keeps alive before it is freed, so
/// each freed record has nothing nested left and its destructor stays shallow.
/// A record shared elsewhere is left whole for its other owners.
void release(Bodies pending) noexcept
{
    try {
        while (!pending.empty()) {
            std::vector<QProgNode> body = std::move(pending.back());
            pending.pop_back();
            for (QProgNode& node : body) {
                if (auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&node); qif && qif->use_count() == 1)
                    take_contents(**qif, pending);
                else if (auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&node);
                         qwhile && qwhile->use_count() == 1)
                    take_contents(**qwhile, pending);
            }
        }
    } catch (...) {
        // Out of memory for the work list: what is left is freed the ordinary way.
    }
}

bool has_nested_record(const std::vector<QProgNode>& body)
{
    for (const QProgNode& node : body)
        if (std::holds_alternative<std::shared_ptr<QIFNode>>(node) ||
            std::holds_alternative<std::shared_ptr<QWhileNode>>(node))
            return true;
    return false;
}

/// Takes apart what `node` holds, from a work list.
template <class Node>
void release_contents(Node& node) noexcept
{
    Bodies pending;
    try {
        take_contents(node, pending);
    } catch (...) {
        return; // no memory for the work list: the ordinary way
    }
    release(std::move(pending));
}

} // namespace

QIFNode::~QIFNode()
{
    if (!branches.empty() || has_nested_record(body))
        release_contents(*this);
}

QWhileNode::~QWhileNode()
{
    if (has_nested_record(body))
        release_contents(*this);
}

} // namespace Korvex3
