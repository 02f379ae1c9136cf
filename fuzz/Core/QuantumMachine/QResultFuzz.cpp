// Count keys of QResult, one key per line of the input: the probability list
// and dict refuse keys that are not strings of 0 and 1 of one length
// (std::invalid_argument, std::runtime_error, std::length_error) and never
// write outside the list; what they accept sums to 1.
#include "Core/QuantumMachine/QResult.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The refusal of keys of different lengths writes a report line per call.
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;

    const std::string text(reinterpret_cast<const char*>(data), size);
    Korvex3::QResult result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string key = text.substr(start, end - start);
        result.counts[key] += 1 + key.size() % 3;
        start = end + 1;
    }
    for (const auto& [key, count] : result.counts) {
        // A dense list of 2^k entries for keys of 17 to 30 bits is what was asked
        // for, and only slows the search down; longer keys are refused.
        if (key.size() > 16 && key.size() < 31)
            return 0;
        result.shots += count;
    }

    try {
        double sum = 0.0;
        for (double p : result.get_prob_list({}))
            sum += p;
        if (std::fabs(sum - 1.0) > 1e-9)
            std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const std::length_error&) {
    } catch (const std::runtime_error&) {
    }
    try {
        double sum = 0.0;
        for (const auto& [key, p] : result.get_prob_dict({}))
            sum += p;
        if (std::fabs(sum - 1.0) > 1e-9)
            std::abort();
    } catch (const std::invalid_argument&) {
    } catch (const std::runtime_error&) {
    }
    return 0;
}
