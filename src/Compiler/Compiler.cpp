/*
 * Builds the parsing front end from an input stream and parses it at once: the token helper's kind
 * strings are shared by a scanner over the stream and a parser over that scanner, both logging to
 * the given debug tree.
 */
#include "Compiler/Compiler.h"

#include <utility>

namespace Korvex3 {

Compiler::Compiler(std::shared_ptr<std::istream> input, std::shared_ptr<DebugCallTree> tree)
{
    debug_tree = std::move(tree);
    token_helper = std::make_shared<CompilerVelmirIR::VelmirIRTokenHelper>();
    scanner = std::make_shared<CompilerVelmirIR::VelmirIRScanner>(std::move(input), token_helper->kindStrings,
                                                                  debug_tree);
    parser = std::make_shared<CompilerVelmirIR::IRQProgNodeCollectorParser>(scanner, token_helper->kindStrings,
                                                                           debug_tree);
    parser->parseProgram();
}

} // namespace Korvex3
