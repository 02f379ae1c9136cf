#pragma once
/// Holder of the token-kind display table of one compile run.

#include "Compiler/Token.h"

#include <memory>

namespace Korvex3::CompilerVelmirIR {

class VelmirIRTokenHelper {
public:
    /// A new table with texts for kind 0 ("None"), the punctuation and
    /// operator kinds 54 to 101 (62 is "EOF"), 110 to 113, the literals 115 to
    /// 117 and the keyword kinds 126 to 186 and 189 to 192 (185 shows
    /// "MEASURE_KEY"); every other kind has none.
    VelmirIRTokenHelper();

    std::shared_ptr<CompilerParser::KindStrings> kindStrings;
};

} // namespace Korvex3::CompilerVelmirIR
