#pragma once
/// Virtual-Z folding: Z rotations of a chip-native program are tracked per
/// qubit in software and folded into the phases of the following RPHI gates.

#include "Core/QuantumCircuit/QProg.h"

namespace Korvex3 {

/// A new plain program holding the flattened elements of `prog` with every RZ
/// removed: each qubit's frame angle starts at 0 and loses the angle of every
/// RZ on it (gained for a daggered RZ); an RPHI(θ, φ) becomes RPHI(θ, φ + frame)
/// (θ must be a whole multiple of π/2), an X1 becomes RPHI(±π/2, frame) (minus
/// when daggered); CZ, BARRIER, ECHO, IDLE and measurements are copied. Frames
/// left at the end are dropped, which leaves every measured probability as it was.
/// Throws `std::runtime_error` for other elements, other kinds and controlled gates.
QProg virtual_z(const QProg& prog);

} // namespace Korvex3
