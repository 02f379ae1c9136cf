#pragma once
/// Visitors over program elements used by the text picture: the drawing of one
/// layer's elements and the collection of the qubits they use.

#include "Core/QuantumCircuit/QCircuit.h"

#include <cstddef>
#include <vector>

namespace Korvex3 {

class DrawPicture;

/// One handler per kind of program element; `handle_node` picks the handler from
/// a kind number given in the alternative order of `QProgOperation`.
template <class Node>
class AbstractHandleNodes {
public:
    /// Kind numbers of `handle_node`; a Kraus node (2) and unknown numbers have no handler.
    enum NodeKind : int { kGateNode = 0, kCircuitNode = 1, kKarusNode = 2, kMeasureNode = 3, kProgNode = 4 };

    virtual void handle_measure_node(Node node) = 0;
    virtual void handle_gate_node(Node node) = 0;
    virtual void handle_circuit_node(Node node) = 0;
    virtual void handle_prog_node(Node node) = 0;
    virtual void handle_node(int kind, Node node)
    {
        switch (kind) {
        case kGateNode:
            handle_gate_node(node);
            break;
        case kCircuitNode:
            handle_circuit_node(node);
            break;
        case kMeasureNode:
            handle_measure_node(node);
            break;
        case kProgNode:
            handle_prog_node(node);
            break;
        default:
            break;
        }
    }

protected:
    // Handlers live on the stack of their user and are never deleted through the base.
    ~AbstractHandleNodes() = default;
};

/// Draws elements onto a picture; each handler needs the element to hold its kind
/// (else `std::bad_variant_access`).
class DrawByLayer : public AbstractHandleNodes<QProgOperation&> {
public:
    explicit DrawByLayer(DrawPicture* picture) : m_picture(picture) {}

    /// Measure box and its double line down to the classical wire.
    void handle_measure_node(QProgOperation& node) override;
    /// The gate's box, controls, swap ends or barrier marks, by gate kind.
    void handle_gate_node(QProgOperation& node) override;
    /// The circuit as one box labelled with its name.
    void handle_circuit_node(QProgOperation& node) override;
    /// Conditional-program markers; other programs draw nothing.
    void handle_prog_node(QProgOperation& node) override;

private:
    DrawPicture* m_picture;
};

/// Appends the qubits each handled element uses to an output list (duplicates kept).
class GetUsedQubits : public AbstractHandleNodes<QProgOperation&> {
public:
    explicit GetUsedQubits(std::vector<size_t>& out) : m_out(out) {}

    /// The measured qubit.
    void handle_measure_node(QProgOperation& node) override;
    /// `QGate::qubits`, then the controls again.
    void handle_gate_node(QProgOperation& node) override;
    /// `QCircuit::qubits`, then the circuit's controls again.
    void handle_circuit_node(QProgOperation& node) override;
    /// Prints "handle_prog_node" on standard output, then appends `QProg::qubits`.
    void handle_prog_node(QProgOperation& node) override;

private:
    std::vector<size_t>& m_out;
};

} // namespace Korvex3
