#pragma once
/// The enumeration-based options of the options form of `Transpiler::transpile`.

#include "Transpiler/DAGQCircuit.h"
#include "Transpiler/ExecutionPolicy.h"

#include <cstdint>
#include <optional>

namespace Korvex3 {

/// DEFAULT is the layout method "default", FIDELITY "fidelity".
enum class LayoutMethod : int32_t { DEFAULT = 0, FIDELITY = 1 };

/// AUTO is "decay" below optimisation level 2 and "light_sabre" from 2 on; the
/// others are "default", "basic", "lookahead", "decay" and "light_sabre".
enum class RoutingMethod : int32_t { AUTO = 0, DEFAULT = 1, BASIC = 2, LOOKAHEAD = 3, DECAY = 4, LIGHT_SABRE = 5 };

/// DEFAULT is the optimisation method "default".
enum class OptimizationMethod : int32_t { DEFAULT = 0 };

struct TranspilationOptions {
    int optimization_level = 1;
    LayoutMethod layout_method = LayoutMethod::DEFAULT;
    RoutingMethod routing_method = RoutingMethod::AUTO;
    OptimizationMethod optimization_method = OptimizationMethod::DEFAULT;
    /// 1.0 asks for exact synthesis; absent lets the chip's errors trade accuracy for gates.
    std::optional<double> approximation_degree = 1.0;
    /// Logical qubit to physical qubit chosen by the caller; empty lets layout choose.
    QubitMapping init_mapping;
    TranspilationExecutionConfig execution_config;
};

} // namespace Korvex3
