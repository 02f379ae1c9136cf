#pragma once
/// The exception of a positioned syntax error of the IR reader.

#include "Compiler/DebugInfo.h"

#include <exception>
#include <memory>
#include <string>

namespace Korvex3::CompilerParser {

/// Carries the message and the offending token's position. `what()` is the
/// standard library's generic text: read `message` for the error itself (the
/// parser has already written it to standard error with its position).
class CompilerError : public std::exception {
public:
    CompilerError(std::string message, std::shared_ptr<DebugInfo> debug_info);

    std::string message;
    std::shared_ptr<DebugInfo> debug_info;
};

} // namespace Korvex3::CompilerParser
