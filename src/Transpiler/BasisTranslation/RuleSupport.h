#pragma once
// What the rewrite-rule units share: π, reading a source gate's qubits and
// angles, and making an output gate of any kind.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Korvex3::rules {

constexpr double kPi = 3.14159265358979323846;

/// The source's qubits (controls first, then targets) and angles, read once.
/// Access is checked: a malformed source throws instead of reading past its lists.
class Source {
public:
    explicit Source(const QGate& gate) : m_qubits(gate.qubits()), m_angles(gate.parameters()) {}

    size_t qubit(size_t k) const { return m_qubits.at(k); }
    double angle(size_t k) const { return m_angles.at(k); }

private:
    std::vector<size_t> m_qubits;
    std::vector<double> m_angles;
};

/// A fresh gate of `kind` on `targets`, no controls, undaggered.
inline QGate make_gate(GateType kind, std::vector<size_t> targets, std::vector<double> params = {})
{
    return QGate(kind, std::move(targets), std::move(params));
}

/// The case tests of the rules with special angles.
inline bool near_angle(double normalised, double value)
{
    return std::fabs(normalised - value) < 1e-6;
}

} // namespace Korvex3::rules
