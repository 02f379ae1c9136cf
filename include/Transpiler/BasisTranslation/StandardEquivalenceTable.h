#pragma once
/// The 65 standard rewrite rules among the one- and two-qubit gate kinds that
/// circuits carry after unrolling, controlled kinds 40 to 54 included.

#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"

namespace Korvex3 {

/// Registers the 65 standard rules into `library` in their fixed order (the
/// order breaks ties between rules of equal score in the search).
/// `EquivalenceLibrary::get_std_library` runs it once on its own instance.
void register_standard_equivalences(EquivalenceLibrary& library);

} // namespace Korvex3
