#pragma once
/// Printing circuits and programs: `out << circuit` writes the circuit's text picture.

#include <iosfwd>

namespace Korvex3 {

class QCircuit;
class QProg;

/// Writes the picture of the circuit's gates (its daggers and controls folded in),
/// with parameters when the print option "param_show" is non-zero, wrapped at the
/// print option "linewidth" (0: never). The text begins with a line break.
std::ostream& operator<<(std::ostream& out, const QCircuit& circuit);
/// Writes the picture of the flattened program: gates, measurements onto the
/// classical wire and conditional branches between marker boxes; loops are left out.
std::ostream& operator<<(std::ostream& out, const QProg& prog);

} // namespace Korvex3
