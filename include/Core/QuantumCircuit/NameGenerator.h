#pragma once
/// Process-wide unique names for circuits and programs ("QCircuit_0", "QProg_3", ...).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace Korvex3 {

class NameGenerator {
public:
    /// The prefix, an underscore and the next count of that prefix (from 0).
    /// Safe to call from any thread.
    static std::string generate(const std::string& prefix);

    static std::map<std::string, uint64_t> counter_;
    static std::mutex mutex_;
};

} // namespace Korvex3
