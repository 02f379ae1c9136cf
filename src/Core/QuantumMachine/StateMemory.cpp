#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Korvex3 {

namespace {

using Bytes = WideCount;

/// `limit` is the one the refused count was compared with: the address-space room
/// moves between two readings.
[[noreturn]] void refuse(const char* function, const std::string& what, const std::string& needed, uint64_t limit)
{
    throw std::length_error(fmt::format("{}: {} needs {}, more than the {} bytes of memory of this machine", function,
                                        what, needed, limit));
}

[[noreturn]] void refuse(const char* function, const std::string& what, const std::string& needed)
{
    refuse(function, what, needed, memory_limit_bytes());
}

constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();

namespace fs = std::filesystem;

/// `absolute` (a path of the system, "/..." ) under `root`.
fs::path under_root(const std::string& root, const std::string& absolute)
{
    return fs::path(root) / fs::path(absolute).relative_path();
}

/// A limit file's value: a count of bytes, or "max" (no limit); anything else is no limit.
uint64_t read_limit(const fs::path& file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
        return kUnlimited;
    errno = 0;
    const unsigned long long value = std::strtoull(word.c_str(), nullptr, 10);
    return errno == ERANGE ? kUnlimited : static_cast<uint64_t>(value);
}

/// A field of /proc/self/mountinfo with its octal escapes ("\040" for a blank) undone.
std::string mount_field(const std::string& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

struct CgroupMount {
    /// The group the mount shows at its mount point, and the mount point.
    std::string root;
    std::string point;
    bool version2;
};

/// The cgroup mounts that can carry a memory limit: version 2, and version 1 with the
/// memory controller.
std::vector<CgroupMount> memory_mounts(const std::string& root)
{
    std::vector<CgroupMount> mounts;
    std::ifstream in(under_root(root, "/proc/self/mountinfo"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, dash));
        std::istringstream tail(line.substr(dash + 3));
        std::string id, parent, device, group, point, type, source, options;
        if (!(head >> id >> parent >> device >> group >> point) || !(tail >> type >> source >> options))
            continue;
        std::string flags(1, ',');
        flags.append(options).push_back(',');
        if (type == "cgroup2")
            mounts.push_back({mount_field(group), mount_field(point), true});
        else if (type == "cgroup" && flags.find(",memory,") != std::string::npos)
            mounts.push_back({mount_field(group), mount_field(point), false});
    }
    return mounts;
}

/// `p` normalised, without a trailing separator.
fs::path directory(const fs::path& p)
{
    const fs::path normal = p.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

/// Whether `dir` is `top` or below it (both normalised).
bool is_within(const fs::path& dir, const fs::path& top)
{
    const auto [t, d] = std::mismatch(top.begin(), top.end(), dir.begin(), dir.end());
    return t == top.end();
}

/// The least limit in `file` of the group directory `dir` and of every group above it
/// up to `top`, the mount point.
uint64_t least_limit_upwards(fs::path dir, const fs::path& top, const char* file)
{
    uint64_t least = kUnlimited;
    for (;;) {
        least = std::min(least, read_limit(dir / file));
        if (dir == top || !dir.has_relative_path())
            return least;
        dir = dir.parent_path();
    }
}

} // namespace

uint64_t cgroup_memory_limit_bytes(const std::string& root)
{
    // /proc/self/cgroup names the process's group in each hierarchy: "0::<path>" for
    // version 2, "<id>:<controllers>:<path>" for version 1.
    std::ifstream in(under_root(root, "/proc/self/cgroup"));
    std::string line;
    std::string group2;
    std::string group1;
    bool has2 = false;
    bool has1 = false;
    while (std::getline(in, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        std::string controllers(1, ',');
        controllers.append(line, first + 1, second - first - 1).push_back(',');
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers == ",,") {
            group2 = path;
            has2 = true;
        } else if (controllers.find(",memory,") != std::string::npos) {
            group1 = path;
            has1 = true;
        }
    }
    uint64_t least = kUnlimited;
    for (const CgroupMount& mount : memory_mounts(root)) {
        if (mount.version2 ? !has2 : !has1)
            continue;
        const std::string& group = mount.version2 ? group2 : group1;
        // The group as seen below this mount; a group outside what the mount shows (a
        // container's own view) is the mount point itself.
        const fs::path top = directory(under_root(root, mount.point));
        fs::path dir = top;
        if (mount.root == "/") {
            dir = directory(top / fs::path(group).relative_path());
        } else if (group.compare(0, mount.root.size(), mount.root) == 0 &&
                   (group.size() == mount.root.size() || group[mount.root.size()] == '/')) {
            dir = directory(top / fs::path(group.substr(mount.root.size())).relative_path());
        }
        std::error_code error;
        if (!is_within(dir, top) || !fs::is_directory(dir, error))
            dir = top;
        least = std::min(least, least_limit_upwards(dir, top, mount.version2 ? "memory.max" : "memory.limit_in_bytes"));
    }
    return least;
}

uint64_t address_space_room_bytes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnlimited;
    // The first field of statm is the size of every mapping, in pages. Read with one
    // plain read: this runs at every check while a limit is set.
    char text[64] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    char* end = text;
    const unsigned long long pages = length > 0 ? std::strtoull(text, &end, 10) : 0;
    if (end == text || page_size <= 0)
        return static_cast<uint64_t>(limit.rlim_cur);
    const Bytes mapped = static_cast<Bytes>(pages) * static_cast<Bytes>(page_size);
    return mapped >= limit.rlim_cur ? 0 : static_cast<uint64_t>(limit.rlim_cur - mapped);
}

uint64_t physical_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return std::numeric_limits<uint64_t>::max();
    const Bytes total = static_cast<Bytes>(pages) * static_cast<Bytes>(page_size);
    return total > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(total);
}

uint64_t memory_limit_bytes()
{
    const auto addressable = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    // The machine's memory and the group's limit are set from outside and do not move
    // under a running process; they are read once. The address-space room moves with
    // every mapping.
    static const uint64_t fixed = std::min({physical_memory_bytes(), addressable, cgroup_memory_limit_bytes()});
    return std::min(fixed, address_space_room_bytes());
}

void require_state_vector_memory(const char* function, size_t qubits, size_t amplitude_bytes, size_t copies)
{
    // The texts are made for a refusal only: states of a few qubits are checked often.
    const auto what = [&] { return fmt::format("a state of {} qubits", qubits); };
    const auto shape = [&] {
        return copies == 1 ? fmt::format("2^{} amplitudes of {} bytes", qubits, amplitude_bytes)
                           : fmt::format("{} copies of 2^{} amplitudes of {} bytes", copies, qubits, amplitude_bytes);
    };
    // 2^64 amplitudes already exceed every address space; above that only the form is told.
    if (qubits >= 64)
        refuse(function, what(), fmt::format("more than 2^64 bytes ({})", shape()));
    Bytes needed = 0;
    if (__builtin_mul_overflow(Bytes{1} << qubits, static_cast<Bytes>(amplitude_bytes), &needed) ||
        __builtin_mul_overflow(needed, static_cast<Bytes>(copies), &needed))
        refuse(function, what(), fmt::format("more than 2^128 bytes ({})", shape()));
    if (needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); needed > limit)
        refuse(function, what(), fmt::format("{} bytes ({})", wide_count_text(needed), shape()), limit);
}

void require_chain_memory(const char* function, size_t sites, size_t site_bytes)
{
    const Bytes needed = static_cast<Bytes>(sites) * site_bytes;
    if (needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); needed > limit)
        refuse(function, fmt::format("a chain of {} qubits", sites),
               fmt::format("at least {} bytes ({} sites of {} bytes)", wide_count_text(needed), sites, site_bytes),
               limit);
}

void require_table_memory(const char* function, const std::string& what, size_t entries, size_t entry_bytes,
                          const std::string& shape)
{
    require_tables_memory(function, what, {{entries, 1, entry_bytes}}, shape);
}

std::string wide_count_text(WideCount value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

WideCount wide_power_of_two(size_t exponent)
{
    return exponent < 128 ? WideCount{1} << exponent : ~WideCount{0};
}

bool fits_in_memory(WideCount bytes)
{
    return bytes <= kSurelyFittingBytes || bytes <= memory_limit_bytes();
}

namespace {

/// The bytes of `tables` held at once. `bound`: a saturated count made them a bound
/// from below (a count known only to pass its largest value less one). Empty past
/// 128 bits.
std::optional<Bytes> tables_bytes(std::initializer_list<TableSize> tables, bool& bound)
{
    Bytes needed = 0;
    bound = false;
    for (const TableSize& t : tables) {
        Bytes entries = 0;
        Bytes bytes = 0;
        Bytes row_bytes = 0;
        const Bytes rows = t.rows_saturated && t.rows > 0 ? t.rows - 1 : t.rows;
        bound = bound || t.rows_saturated;
        if (__builtin_mul_overflow(rows, t.cols, &entries) ||
            __builtin_mul_overflow(entries, static_cast<Bytes>(t.entry_bytes), &bytes) ||
            __builtin_mul_overflow(rows, static_cast<Bytes>(t.row_bytes), &row_bytes) ||
            __builtin_add_overflow(needed, bytes, &needed) || __builtin_add_overflow(needed, row_bytes, &needed))
            return std::nullopt;
    }
    return needed;
}

/// Whether bytes so counted pass `limit`.
bool passes(Bytes needed, bool bound, uint64_t limit)
{
    return bound ? needed >= limit : needed > limit;
}

} // namespace

bool tables_fit_in_memory(std::initializer_list<TableSize> tables)
{
    bool bound = false;
    const std::optional<Bytes> needed = tables_bytes(tables, bound);
    return needed && (*needed <= kSurelyFittingBytes || !passes(*needed, bound, memory_limit_bytes()));
}

void require_tables_memory(const char* function, const std::string& what, std::initializer_list<TableSize> tables,
                           const std::string& shape)
{
    bool bound = false;
    const std::optional<Bytes> needed = tables_bytes(tables, bound);
    if (!needed)
        refuse(function, what, fmt::format("more than 2^128 bytes ({})", shape));
    if (*needed <= kSurelyFittingBytes)
        return;
    if (const uint64_t limit = memory_limit_bytes(); passes(*needed, bound, limit))
        refuse(function, what,
               fmt::format("{}{} bytes ({})", bound ? "more than " : "", wide_count_text(*needed), shape), limit);
}

size_t saturating_sum(size_t a, size_t b)
{
    size_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<size_t>::max() : sum;
}

size_t saturating_product(size_t a, size_t b)
{
    size_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<size_t>::max() : product;
}

std::string saturated_count_text(uint64_t count)
{
    constexpr uint64_t largest = std::numeric_limits<uint64_t>::max();
    return count == largest ? fmt::format("more than {}", largest - 1) : std::to_string(count);
}

} // namespace Korvex3
