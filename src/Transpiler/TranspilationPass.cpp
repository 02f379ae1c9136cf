/*
 * Base constructor that stores a pass's name and level.
 */
#include "Transpiler/TranspilationPass.h"

namespace Korvex3 {

TranspilationPass::TranspilationPass(const std::string& name, int level) : name(name), level(level) {}

} // namespace Korvex3
