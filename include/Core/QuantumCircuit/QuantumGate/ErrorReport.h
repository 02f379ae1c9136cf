#pragma once
/// The library's error report: one line on standard error naming where a
/// failure was detected, then an exception carrying the bare message.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Korvex3 {

/// Text after the last '/' of `path`; failing that, after the last '\\';
/// failing that, the whole path.
std::string get_base_file_name(const char* path);

/// Writes "<base name> <line> <function> <message>\n" to standard error and
/// flushes it.
void write_error_report(const char* file, int line, const char* function, std::string_view message);

/// Writes the report line, then throws `E` with the message alone.
template <class E = std::runtime_error>
[[noreturn]] void report_and_throw(const char* file, int line, const char* function, const std::string& message)
{
    write_error_report(file, line, function, message);
    throw E(message);
}

/// Texts of a lookup failure that some messages pin regardless of the
/// standard library in use.
enum class StdLibText { Vector, MapAt, UnorderedMapAt, BitsetSet };

/// Throws `std::out_of_range` carrying the pinned text of `text`.
[[noreturn]] void throw_std_out_of_range(StdLibText text);

/// Element `i` of `v`, or the pinned "vector" out-of-range error.
template <class Vec>
decltype(auto) checked_at(Vec& v, size_t i)
{
    if (i >= v.size())
        throw_std_out_of_range(StdLibText::Vector);
    return v[i];
}

/// Value of `key` in an ordered map, or the pinned "map::at" error.
template <class Map, class Key>
decltype(auto) checked_map_at(Map& m, const Key& key)
{
    auto it = m.find(key);
    if (it == m.end())
        throw_std_out_of_range(StdLibText::MapAt);
    return (it->second);
}

/// Value of `key` in an unordered map, or the pinned "unordered_map::at" error.
template <class Map, class Key>
decltype(auto) checked_unordered_at(Map& m, const Key& key)
{
    auto it = m.find(key);
    if (it == m.end())
        throw_std_out_of_range(StdLibText::UnorderedMapAt);
    return (it->second);
}

/// `qubit` as an int, the type of the qubit numbers of layouts, mappings, noise
/// tables and per-qubit tables: a larger qubit would wrap onto another one, so
/// it throws `std::runtime_error` "<where>: qubit index does not fit an int.
/// qubit=<qubit>.".
int int_qubit(size_t qubit, const char* where);

} // namespace Korvex3

/// Report at the calling site (file, line and function filled in) and throw
/// `std::runtime_error`.
#define KORVEX_REPORT_THROW(message) \
    ::Korvex3::report_and_throw<std::runtime_error>(__FILE__, __LINE__, __func__, (message))

/// Report at the calling site and throw the given exception type.
#define KORVEX_REPORT_THROW_AS(ExceptionType, message) \
    ::Korvex3::report_and_throw<ExceptionType>(__FILE__, __LINE__, __func__, (message))
