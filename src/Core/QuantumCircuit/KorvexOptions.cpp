/*
 * Holds the shared console print settings, seeded once at static initialization with precision,
 * param_show and linewidth, and reads them by key. A key that was never set reads as 0.
 */
#include "Core/QuantumCircuit/KorvexOptions.h"

namespace Korvex3 {

namespace {
std::unordered_map<std::string, int> make_cout_options()
{
    std::unordered_map<std::string, int> options;
    options.max_load_factor(1.0f);
    options.emplace("precision", 8);
    options.emplace("param_show", 1);
    options.emplace("linewidth", 120);
    return options;
}
} // namespace

std::unordered_map<std::string, int> KorvexOptions::cout_options = make_cout_options();
std::mutex KorvexOptions::cout_mutex;

int KorvexOptions::cout_option(const std::string& key)
{
    auto it = cout_options.find(key);
    return it == cout_options.end() ? 0 : it->second;
}

} // namespace Korvex3
