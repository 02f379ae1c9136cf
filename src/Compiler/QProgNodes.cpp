#include "Compiler/QProgNodes.h"

#include <utility>

namespace Korvex3 {

namespace detail {

/// Takes nested records apart from a chain of pending entries threaded through
/// the records themselves: a destructor must not allocate, or running out of
/// memory while freeing would end the process (and a fallback to the ordinary
/// recursive destruction would overflow the stack on a deep nesting).
struct RecordRelease {
    /// The link of a pending entry: its record's, or its branch list's first branch's.
    static PendingRelease& link_of(PendingRelease& entry) noexcept
    {
        if (auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&entry))
            return (*qif)->m_release_next;
        if (auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&entry))
            return (*qwhile)->m_release_next;
        return std::get_if<std::vector<QIFNode>>(&entry)->front().m_release_next;
    }

    static void push(PendingRelease& pending, PendingRelease entry) noexcept
    {
        link_of(entry) = std::move(pending);
        pending = std::move(entry);
    }

    /// Moves the records that only `body` keeps alive onto `pending`; a record
    /// shared elsewhere is left whole for its other owners.
    static void take_body(std::vector<QProgNode>& body, PendingRelease& pending) noexcept
    {
        for (QProgNode& node : body) {
            if (auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&node); qif && qif->use_count() == 1)
                push(pending, std::move(*qif));
            else if (auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&node); qwhile && qwhile->use_count() == 1)
                push(pending, std::move(*qwhile));
        }
    }

    static void take_contents(QIFNode& node, PendingRelease& pending) noexcept
    {
        take_body(node.body, pending);
        // Branch lists are chained too: a branch may hold branches of its own.
        if (!node.branches.empty())
            push(pending, std::move(node.branches));
    }

    static void take_contents(QWhileNode& node, PendingRelease& pending) noexcept { take_body(node.body, pending); }

    /// Empties every record that only `node` keeps alive before it is freed, so
    /// each freed record has nothing nested left and its destructor stays shallow.
    template <class Node>
    static void release(Node& node) noexcept
    {
        PendingRelease pending;
        take_contents(node, pending);
        while (!std::holds_alternative<std::monostate>(pending)) {
            PendingRelease entry = std::move(pending);
            PendingRelease& link = link_of(entry);
            pending = std::move(link);
            link = std::monostate{};
            if (auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&entry))
                take_contents(**qif, pending);
            else if (auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&entry))
                take_contents(**qwhile, pending);
            else
                for (QIFNode& branch : *std::get_if<std::vector<QIFNode>>(&entry))
                    take_contents(branch, pending);
            // `entry` goes here, holding nothing nested of its own.
        }
    }
};

} // namespace detail

namespace {

/// Whether `body` holds a record (a slot emptied by a release holds none).
bool has_nested_record(const std::vector<QProgNode>& body)
{
    for (const QProgNode& node : body) {
        if (auto* qif = std::get_if<std::shared_ptr<QIFNode>>(&node); qif && *qif)
            return true;
        if (auto* qwhile = std::get_if<std::shared_ptr<QWhileNode>>(&node); qwhile && *qwhile)
            return true;
    }
    return false;
}

} // namespace

QIFNode::~QIFNode()
{
    if (!branches.empty() || has_nested_record(body))
        detail::RecordRelease::release(*this);
}

QWhileNode::~QWhileNode()
{
    if (has_nested_record(body))
        detail::RecordRelease::release(*this);
}

} // namespace Korvex3
