#pragma once
/// Source position of a token, as positioned errors and syntax-tree
/// statements carry it.

#include <cstdint>
#include <memory>
#include <string>

namespace Korvex3::CompilerParser {

struct DebugInfo {
    uint64_t line = 0;
    uint64_t column = 0;
    /// The source's name, or "<input>" for a source without one.
    std::string source_name;
    /// Where the current source was included from; empty for the top-level text.
    std::shared_ptr<DebugInfo> include_site;
};

} // namespace Korvex3::CompilerParser
