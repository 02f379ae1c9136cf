/*
 * Turns a TranspilationExecutionConfig into a ParallelExecutionPolicy. A zero thread count falls
 * back to the hardware's reported concurrency, with at least one thread. A missing seed is drawn
 * from a random device. A non-zero time limit becomes a steady-clock deadline.
 */
#include "Transpiler/ExecutionPolicy.h"

#include <limits>
#include <random>
#include <thread>

namespace Korvex3 {

uint64_t resolve_seed(const std::optional<uint64_t>& seed)
{
    if (seed)
        return *seed;
    std::random_device device("/dev/urandom");
    // Each draw is narrowed to 32 bits, so the shift and OR place the first draw in the upper half
    // and the second in the lower half of one 64-bit seed.
    const uint64_t high = static_cast<uint32_t>(device());
    const uint64_t low = static_cast<uint32_t>(device());
    return (high << 32) | low;
}

size_t threads_from_hardware(unsigned reported)
{
    // hardware_concurrency may report 0 when it is unknown; both 0 and 1 give one thread.
    return reported > 1 ? reported : 1;
}

ParallelExecutionPolicy resolve_execution_policy(const TranspilationExecutionConfig& config)
{
    ParallelExecutionPolicy policy;
    policy.config = config;
    policy.threads =
        config.thread_count != 0 ? config.thread_count : threads_from_hardware(std::thread::hardware_concurrency());
    policy.seed = resolve_seed(config.seed);
    if (config.time_limit_ms != 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        // Milliseconds left before the clock's maximum time point; adding a limit at least this
        // large to now would overflow the time_point.
        const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
        // A limit beyond the clock's range can never pass: no deadline.
        if (room > 0 && config.time_limit_ms < static_cast<uint64_t>(room))
            policy.deadline = now + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(config.time_limit_ms));
    }
    return policy;
}

} // namespace Korvex3
