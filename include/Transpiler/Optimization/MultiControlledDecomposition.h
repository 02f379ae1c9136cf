#pragma once
/// Exact constructions of multi-controlled gates from one- and two-qubit gates:
/// the multi-controlled X, phase, RX/RY/RZ rotation and general 2×2 gate, and
/// the two fixed networks (Toffoli, X with three controls) they are made of.
/// Every result multiplies out to the controlled gate, global phase included;
/// borrowed spare qubits end in whatever state they started in.

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <vector>

namespace Korvex3 {

/// The fifteen-gate network of X on `target` controlled by `a` and `b` (H, CNOT, T and T† gates).
std::vector<QGate> toffoli_network(size_t a, size_t b, size_t target);

/// X on `target` controlled by every qubit of `controls`: the Toffoli network for
/// two controls, the 31-gate network for three, otherwise H, the multi-controlled
/// phase π and H. Only the dagger flag of `gate` is read (the result is then reversed
/// with every flag toggled).
std::vector<QGate> unroll_controlled_x(const QGate& gate, const std::vector<size_t>& controls, size_t target);

/// P(λ) on `target` controlled by `controls`, λ the first parameter of `gate`: a
/// cascade of multi-controlled RZ rotations ending in P(λ/2^n) on the first control.
/// A daggered gate gives the inverse sequence.
std::vector<QGate> decompose_multi_controlled_phase(const QGate& gate, const std::vector<size_t>& controls,
                                                    size_t target);

/// RX, RY or RZ(θ) (θ the first parameter of `gate`) on `target` controlled by
/// `controls`, `control_count` being their number. With at most one control the
/// result is a copy of `gate` as given; with more, two multi-controlled X gates
/// that borrow spares from each other's half around four quarter-angle rotations,
/// and the dagger flag of `gate` is not read (callers apply it).
std::vector<QGate> decompose_multi_controlled_su2(const QGate& gate, int control_count,
                                                  const std::vector<size_t>& controls, size_t target);

/// The 2×2 unitary of `gate` (its targets-only matrix) on `target` controlled by
/// `controls`: multi-controlled phase and RZ·RY·RZ rotations, steps whose angle is
/// at most 1e-8 left out. A daggered gate gives the inverse sequence.
std::vector<QGate> decompose_multi_controlled_u(const QGate& gate, const std::vector<size_t>& controls, size_t target);

/// X on `target` controlled by the `count` qubits of `controls`, borrowing
/// `count` − 2 qubits of `spares` when `count` is four or more (20·count − 12
/// gates). A count other than the size of `controls` throws `std::runtime_error`
/// "Decompose error!!!!!!!!"; too few spares throw `std::out_of_range`.
QCircuit decompose_multi_controlled_x(int count, const std::vector<size_t>& controls, const std::vector<size_t>& spares,
                                      size_t target);

/// X on qubits[3] controlled by qubits[0..2]: 31 gates of H, U1(±π/8) and CNOT.
QCircuit decompose_multi_controlled_u1(const std::vector<size_t>& qubits);

} // namespace Korvex3
