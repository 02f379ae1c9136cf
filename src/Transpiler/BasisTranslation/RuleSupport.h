#pragma once
// What the rewrite-rule units share: π, reading a source gate's qubits and
// angles, and making an output gate of any kind.

#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Korvex3::rules {

constexpr double kPi = 3.14159265358979323846;

/// Entry `k` of the source's `qubits()` (controls first, then targets).
inline size_t qubit_of(const QGate& gate, size_t k)
{
    // at(): a malformed source throws instead of reading past its list.
    return gate.qubits().at(k);
}

/// Parameter `k` of the source.
inline double angle_of(const QGate& gate, size_t k)
{
    return gate.parameters().at(k);
}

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
