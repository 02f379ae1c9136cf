/*
 * Builds the short list texts that transpiler error messages embed, and turns basis-gate names
 * into gate kinds. The three formatters share one template that writes at most a fixed number of
 * items, marks a cut with ",...", and always appends the full size, so a long list stays short but
 * its length is still reported. The name lookup uses the basic-gate formatter for its error text.
 */
#include "TranspilerMessages.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace Korvex3 {

namespace {

// Example: qubits {0,1,2,3,4} with shown 2 give "[0,1,...], size=5". An empty list gives "[],
// size=0".
template <class T, class Write>
std::string format_list(const std::vector<T>& items, size_t shown, Write write)
{
    std::string text = "[";
    for (size_t i = 0; i < items.size() && i < shown; ++i) {
        if (i != 0)
            text += ',';
        write(text, items[i]);
    }
    if (items.size() > shown)
        text += ",...";
    text += fmt::format("], size={}", items.size());
    return text;
}

} // namespace

std::string format_basic_gates(const std::vector<std::string>& names)
{
    return format_list(names, 16, [](std::string& text, const std::string& name) { text += name; });
}

std::string format_qubit_list(const std::vector<size_t>& qubits)
{
    return format_list(qubits, 8, [](std::string& text, size_t q) { text += std::to_string(q); });
}

std::string format_topology_edges(const std::vector<std::vector<int>>& edges)
{
    return format_list(edges, 4, [](std::string& text, const std::vector<int>& edge) {
        text += fmt::format("({})", fmt::join(edge, ","));
    });
}

std::vector<GateType> basis_from_names(const std::vector<std::string>& names)
{
    std::vector<GateType> basis;
    basis.reserve(names.size());
    for (const std::string& name : names) {
        auto it = gate_name_types.find(name);
        if (it == gate_name_types.end())
            throw std::runtime_error(
                fmt::format("Transpiler: unsupported basic gate '{}'. basic_gates={}.", name, format_basic_gates(names)));
        basis.push_back(it->second);
    }
    return basis;
}

} // namespace Korvex3
