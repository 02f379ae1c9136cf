#pragma once
/// Process-wide print options of the circuit and program printers and the drawing.

#include <mutex>
#include <string>
#include <unordered_map>

namespace Korvex3 {

class KorvexOptions {
public:
    /// {"precision": 8, "param_show": 1, "linewidth": 120} from load time on. The
    /// library reads it through `cout_option`: a missing key reads as 0 and stays missing.
    static std::unordered_map<std::string, int> cout_options;
    /// Exists for callers that print from several threads; the library never locks it.
    static std::mutex cout_mutex;

    /// The value of print option `key`, 0 when it is missing; never inserts a key.
    static int cout_option(const std::string& key);
};

} // namespace Korvex3
