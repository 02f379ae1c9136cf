#pragma once
/// How the framework makes the passes it runs but does not define (unrolling,
/// optimisation, layout, routing, basis translation): each pass unit registers a
/// maker for its role when the library loads, e.g.
///     [[maybe_unused]] const bool registered = (register_pass_maker(PassRole::LAYOUT, &make_layout_pass), true);
/// Without a maker, a stand-in is made whose operations throw `std::logic_error`.

#include "Transpiler/BasisTranslator.h"
#include "Transpiler/TranspilationPass.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Korvex3 {

/// The pass classes made through the registry: InitPass, OptimizationPass (its
/// "pre" and "post" instances differ by name), LayoutPass and RoutingPass.
enum class PassRole : int32_t { INIT = 0, OPTIMIZATION = 1, LAYOUT = 2, ROUTING = 3 };

using PassMaker = std::unique_ptr<TranspilationPass> (*)(const std::string& name, int level);
using TranslatorMaker = std::unique_ptr<BasisTranslator> (*)(const std::string& name, int level);

/// Installs the maker of `role` (null removes it) and returns the previous one.
PassMaker register_pass_maker(PassRole role, PassMaker maker);
/// Installs the maker of the basis translation pass and returns the previous one.
TranslatorMaker register_translator_maker(TranslatorMaker maker);

/// A new pass of `role` named `name` with `level`.
std::unique_ptr<TranspilationPass> make_pass(PassRole role, const std::string& name, int level);
/// A new basis translation pass named `name` with `level`.
std::unique_ptr<BasisTranslator> make_translator(const std::string& name, int level);

} // namespace Korvex3
