#pragma once
/// Makers of the gate names that expand into a run of separate gates.

#include "Compiler/GateMakingTable.h"

namespace Korvex3::KorvexCompiler {

/// Registers the composite gates (SX, CSX, CCZ, XXMinusYY, C4X, ...) in
/// `table`, which must outlive them. Each step calls the maker that `table`
/// holds under the step's gate name when the step runs, so the plain makers
/// live in the same table.
void register_composite_gate_makers(GateMakerTable& table);

} // namespace Korvex3::KorvexCompiler
