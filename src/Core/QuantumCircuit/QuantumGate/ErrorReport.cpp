/*
 * Error helpers: cut a path down to its file name, write a one-line report to standard error,
 * throw out_of_range with a fixed text chosen by kind, and narrow a qubit index to int with a
 * range check.
 */
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"

#include <cstring>
#include <iostream>
#include <limits>

namespace Korvex3 {

std::string get_base_file_name(const char* path)
{
    // A '/' anywhere decides, even when a backslash follows it.
    if (const char* slash = std::strrchr(path, '/'))
        return slash + 1;
    // A backslash is looked at only when there is no slash: "C:\src\x.cpp" gives "x.cpp", and a
    // path with neither separator comes back whole.
    if (const char* backslash = std::strrchr(path, '\\'))
        return backslash + 1;
    return path;
}

void write_error_report(const char* file, int line, const char* function, std::string_view message)
{
    // One line per report: file name, line, function and message, separated by spaces.
    std::cerr << get_base_file_name(file) << ' ' << line << ' ' << function << ' ' << message << '\n';
    std::cerr.flush();
}

void throw_std_out_of_range(StdLibText text)
{
    switch (text) {
    case StdLibText::Vector:
        throw std::out_of_range("vector");
    case StdLibText::MapAt:
        throw std::out_of_range("map::at:  key not found");
    case StdLibText::UnorderedMapAt:
        throw std::out_of_range("unordered_map::at: key not found");
    case StdLibText::BitsetSet:
        throw std::out_of_range("bitset set argument out of range");
    }
    // Reached only for a value outside the four enumerators handled above.
    throw std::out_of_range("vector");
}

int int_qubit(size_t qubit, const char* where)
{
    // Indices up to INT_MAX pass; with a 64-bit size_t, 2^31 throws.
    if (qubit > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error(std::string(where) + ": qubit index does not fit an int. qubit=" +
                                 std::to_string(qubit) + ".");
    return static_cast<int>(qubit);
}

} // namespace Korvex3
