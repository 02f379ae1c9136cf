#pragma once
/// The caller's execution settings of a transpilation and their resolution, once
/// per call, into the thread count, seed and deadline every pass of the call uses.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace Korvex3 {

/// The caller's execution settings.
struct TranspilationExecutionConfig {
    /// Worker threads a parallel region may use; 0 asks for every hardware thread.
    size_t thread_count = 4;
    /// Routing trials; 0 leaves the number to the routing pass.
    size_t routing_trials = 0;
    /// Seed of the run; drawn at random when absent.
    std::optional<uint64_t> seed;
    /// Milliseconds the run may take; 0 means no limit.
    size_t time_limit_ms = 0;
};

/// The settings resolved once per transpile call and shared by all its parameters.
struct ParallelExecutionPolicy {
    /// A copy of the settings it was resolved from.
    TranspilationExecutionConfig config;
    /// At least 1; the passes ask the thread budget for at most this many workers.
    size_t threads = 1;
    /// The run's seed; routing trials derive theirs from it.
    uint64_t seed = 0;
    /// Passes start no new work after it; absent without a time limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

/// `seed` when present; otherwise two 32-bit draws of a `std::random_device` on
/// "/dev/urandom" opened for this call, the first in the high half.
uint64_t resolve_seed(const std::optional<uint64_t>& seed);

/// Worker count for a hardware report of `reported` threads: the report, or 1 when it is 0 or 1.
size_t threads_from_hardware(unsigned reported);

/// Thread count (the configured one, else every hardware thread), seed and
/// deadline (the steady clock now plus the limit; absent when the limit is 0 or
/// lies beyond the clock's range).
ParallelExecutionPolicy resolve_execution_policy(const TranspilationExecutionConfig& config);

} // namespace Korvex3
