#pragma once
// Where this process's control groups keep their limits: the memory limit and
// the thread limit are both read from the group's directory and the directories
// above it, in each hierarchy that carries the controller.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvex3::control_groups {

/// The largest uint64_t: no limit.
inline constexpr uint64_t kUnlimited = UINT64_MAX;

/// One hierarchy's view of this process's group: its directory and the top of
/// the mount it lies under (the highest directory whose limits apply here).
struct GroupDirectory {
    std::filesystem::path group;
    std::filesystem::path top;
    bool version2;
};

/// This process's group in every hierarchy under the file-system root `root` ("/"
/// for this system) that can carry `controller` ("memory", "pids"): the version 2
/// hierarchy, and version 1 mounts with that controller. A group outside what its
/// mount shows (a container's own view) is the mount's top.
std::vector<GroupDirectory> group_directories(const std::string& root, const std::string& controller);

/// The least of `level(dir)` over the group's directory and every directory above
/// it up to the top of its mount.
uint64_t least_upwards(const GroupDirectory& group, const std::function<uint64_t(const std::filesystem::path&)>& level);

/// A count written in digits of `base` (10 or 16) alone, no sign or blank; empty for
/// any other text or a count past 64 bits. The one reader of counts in the files of
/// control groups and of /proc.
std::optional<uint64_t> parse_count(std::string_view text, int base = 10);

/// The count in a limit file: a decimal number, or `kUnlimited` for "max", a
/// missing file or any other text.
uint64_t read_count(const std::filesystem::path& file);

} // namespace Korvex3::control_groups
