#include "Core/QuantumCircuit/NameGenerator.h"

#include "Core/QuantumMachine/ForkSafety.h"

namespace Korvex3 {

std::map<std::string, uint64_t> NameGenerator::counter_;
std::mutex NameGenerator::mutex_;

namespace {

// A child forked while another thread counts gets the counters whole and the lock free.
[[maybe_unused]] const bool g_counters_held_over_fork = (hold_over_fork(NameGenerator::mutex_), true);

} // namespace

std::string NameGenerator::generate(const std::string& prefix)
{
    uint64_t n = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        n = counter_[prefix]++;
    }
    return prefix + "_" + std::to_string(n);
}

} // namespace Korvex3
