/*
 * Holds the default pass set: each pass is made by role and name, with the optimisation passes
 * named "pre" and "post", and all at level 1.
 */
#include "Transpiler/DefaultTranspilationPasses.h"

#include "Transpiler/PassRegistry.h"

namespace Korvex3 {

DefaultTranspilationPasses::DefaultTranspilationPasses()
    : init_pass(make_pass(PassRole::INIT, "default", 1)),
      layout_pass(make_pass(PassRole::LAYOUT, "default", 1)),
      routing_pass(make_pass(PassRole::ROUTING, "default", 1)),
      translation_pass(make_translator("default", 1)),
      pre_optimization_pass(make_pass(PassRole::OPTIMIZATION, "pre", 1)),
      post_optimization_pass(make_pass(PassRole::OPTIMIZATION, "post", 1)),
      scheduling_pass("default", 1)
{
}

std::vector<std::reference_wrapper<TranspilationPass>> DefaultTranspilationPasses::get_transpilation_passes()
{
    // Runs init, pre-optimisation, layout, routing and post-optimisation in that order. The
    // translation and scheduling passes are held but not returned here.
    return {*init_pass, *pre_optimization_pass, *layout_pass, *routing_pass, *post_optimization_pass};
}

} // namespace Korvex3
