#include "Core/QuantumCircuit/NameGenerator.h"

namespace Korvex3 {

std::map<std::string, uint64_t> NameGenerator::counter_;
std::mutex NameGenerator::mutex_;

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
