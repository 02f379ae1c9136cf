#pragma once
/// Program nodes that the VelmirIR reader hands over: gates, measurements,
/// circuits, and records of QIF and QWHILE statements.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QMeasure.h"

#include <memory>
#include <variant>
#include <vector>

namespace Korvex3 {

struct QIFNode;
struct QWhileNode;

namespace detail {
/// A record, or a list of QIF branches, whose release has still to take apart
/// what it holds; it chains on to the next such entry through its own link, so
/// that freeing a nesting of any depth needs neither recursion nor memory.
using PendingRelease =
    std::variant<std::monostate, std::shared_ptr<QIFNode>, std::shared_ptr<QWhileNode>, std::vector<QIFNode>>;
struct RecordRelease;
} // namespace detail

/// One node of a read program. The reader fixes the alternatives' order; code dispatches on them by type.
using QProgNode = std::variant<QGate, QMeasure, QCircuit, std::shared_ptr<QIFNode>, std::shared_ptr<QWhileNode>>;

/// A QIF statement: kind 1 for the QIF itself, 2 for a QELSE branch, 3 for a QELSEIF branch.
struct QIFNode {
    QIFNode() = default;
    QIFNode(const QIFNode&) = default;
    QIFNode(QIFNode&&) noexcept = default;
    QIFNode& operator=(const QIFNode&) = default;
    QIFNode& operator=(QIFNode&&) noexcept = default;
    /// Takes nested records apart one level at a time, so a chain of any length is
    /// destroyed without deep recursion; it allocates nothing.
    ~QIFNode();

    int kind = 1;
    /// Condition bits in source order; empty for QELSE.
    std::vector<size_t> cbits;
    std::vector<QProgNode> body;
    /// Only in the kind-1 record: its QELSEIF and QELSE branches in source order.
    std::vector<QIFNode> branches;

private:
    friend struct detail::RecordRelease;
    /// Empty except while a release is taking the record apart.
    detail::PendingRelease m_release_next;
};

/// A QWHILE statement.
struct QWhileNode {
    QWhileNode() = default;
    QWhileNode(const QWhileNode&) = default;
    QWhileNode(QWhileNode&&) noexcept = default;
    QWhileNode& operator=(const QWhileNode&) = default;
    QWhileNode& operator=(QWhileNode&&) noexcept = default;
    /// As for `QIFNode`.
    ~QWhileNode();

    std::vector<size_t> cbits;
    std::vector<QProgNode> body;

private:
    friend struct detail::RecordRelease;
    /// As for `QIFNode`.
    detail::PendingRelease m_release_next;
};

} // namespace Korvex3
