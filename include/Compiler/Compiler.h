#pragma once
/// The compile driver of the VelmirIR reader: builds the token-kind table,
/// the scanner and the statement parser over one input and parses it whole.

#include "Compiler/DebugCallTree.h"
#include "Compiler/IRQProgNodeCollectorParser.h"
#include "Compiler/VelmirIRScanner.h"
#include "Compiler/VelmirIRTokenHelper.h"

#include <istream>
#include <memory>

namespace Korvex3 {

/// One compile: the constructor parses the whole input; the program is then
/// the top-level node list of `parser->collector` (`get_nodes`), which lives
/// as long as the driver. Every error of the scanner, parser and collector
/// leaves the constructor unchanged.
class Compiler {
public:
    Compiler(std::shared_ptr<std::istream> input, std::shared_ptr<DebugCallTree> debug_tree);

    std::shared_ptr<CompilerVelmirIR::VelmirIRTokenHelper> token_helper;
    std::shared_ptr<CompilerVelmirIR::VelmirIRScanner> scanner;
    std::shared_ptr<CompilerVelmirIR::IRQProgNodeCollectorParser> parser;
    std::shared_ptr<DebugCallTree> debug_tree;
};

} // namespace Korvex3
