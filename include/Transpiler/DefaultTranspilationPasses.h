#pragma once
/// The seven pass objects every `Transpiler` holds and the default pipeline
/// built from five of them.

#include "Transpiler/BasisTranslator.h"
#include "Transpiler/SchedulingPass.h"
#include "Transpiler/TranspilationPass.h"

#include <functional>
#include <memory>
#include <vector>

namespace Korvex3 {

/// Every member is named "default" with level 1, except the optimisation passes
/// named "pre" and "post". The classes defined by other units come from their
/// registered makers (`PassRegistry.h`).
class DefaultTranspilationPasses {
public:
    DefaultTranspilationPasses();
    virtual ~DefaultTranspilationPasses() = default;
    DefaultTranspilationPasses(const DefaultTranspilationPasses&) = delete;
    DefaultTranspilationPasses& operator=(const DefaultTranspilationPasses&) = delete;

    /// References to the members themselves, in run order: `init_pass`,
    /// `pre_optimization_pass`, `layout_pass`, `routing_pass`, `post_optimization_pass`.
    std::vector<std::reference_wrapper<TranspilationPass>> get_transpilation_passes();

    std::unique_ptr<TranspilationPass> init_pass;
    std::unique_ptr<TranspilationPass> layout_pass;
    std::unique_ptr<TranspilationPass> routing_pass;
    /// Built and never run: the driver translates with a pass of its own.
    std::unique_ptr<BasisTranslator> translation_pass;
    std::unique_ptr<TranspilationPass> pre_optimization_pass;
    std::unique_ptr<TranspilationPass> post_optimization_pass;
    /// Built and never run.
    SchedulingPass scheduling_pass;
};

} // namespace Korvex3
