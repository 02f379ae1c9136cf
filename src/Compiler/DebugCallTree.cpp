/*
 * Builds debug call trees; the name is ignored and the index stack starts holding -1.
 */
#include "Compiler/DebugCallTree.h"

namespace Korvex3 {

DebugCallTree::DebugCallTree(const std::string& /*name*/) : index_stack{-1} {}

std::shared_ptr<DebugCallTree> make_debug_call_tree(const char* name)
{
    return std::make_shared<DebugCallTree>(std::string(name));
}

} // namespace Korvex3
