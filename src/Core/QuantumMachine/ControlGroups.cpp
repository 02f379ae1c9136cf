/*
 * Finds the directories of the process's own control groups for one controller and reads limits
 * from them, with every system path taken below `root`. `group_directories` joins the group each
 * hierarchy names in the process's cgroup table with the mounts that carry that hierarchy, giving
 * one entry per usable mount. `least_upwards` then walks one entry from its group up to its mount
 * point, keeping the smallest value a caller's reader returns. `read_count` and `parse_count` turn
 * a file's first word into a number, with kUnlimited standing for anything that is not one.
 */
#include "ControlGroups.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Korvex3::control_groups {

namespace {

namespace fs = std::filesystem;

/// `absolute` (a path of the system, "/..." ) under `root`.
fs::path under_root(const std::string& root, const std::string& absolute)
{
    // The absolute path's leading "/" is dropped first, since appending an absolute path would
    // replace `root` rather than extend it.
    return fs::path(root) / fs::path(absolute).relative_path();
}

/// A field of /proc/self/mountinfo with its octal escapes ("\040" for a blank) undone.
std::string mount_field(const std::string& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is decoded only with three octal digits after the backslash; any other
        // backslash is copied as it stands.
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

/// The cgroup mounts that can carry `controller`: version 2, and version 1 with the controller.
std::vector<CgroupMount> controller_mounts(const std::string& root, const std::string& controller)
{
    // Both the wanted name and the option list are wrapped in commas, so "cpu" matches only a
    // whole option and not, say, "cpuset".
    const std::string wanted = "," + controller + ",";
    std::vector<CgroupMount> mounts;
    std::ifstream in(under_root(root, "/proc/self/mountinfo"));
    std::string line;
    while (std::getline(in, line)) {
        // Fields before the " - " separator vary in number, so each half of the line is split on
        // its own.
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
        // A version 2 mount is kept whatever its options, since that hierarchy has no per-mount
        // controller list.
        if (type == "cgroup2")
            mounts.push_back({mount_field(group), mount_field(point), true});
        else if (type == "cgroup" && flags.find(wanted) != std::string::npos)
            mounts.push_back({mount_field(group), mount_field(point), false});
    }
    return mounts;
}

/// `p` normalised, without a trailing separator.
fs::path directory(const fs::path& p)
{
    const fs::path normal = p.lexically_normal();
    // A path ending in a separator normalises with an empty filename; taking its parent drops that
    // separator, so "/a/b/" gives "/a/b".
    return normal.has_filename() ? normal : normal.parent_path();
}

/// Whether `dir` is `top` or below it (both normalised).
bool is_within(const fs::path& dir, const fs::path& top)
{
    // True when every component of `top` matches a leading component of `dir`: "/sys/fs" is not
    // within "/sys/fs/cgroup", since `top` is not used up.
    const auto [t, d] = std::mismatch(top.begin(), top.end(), dir.begin(), dir.end());
    return t == top.end();
}

} // namespace

std::vector<GroupDirectory> group_directories(const std::string& root, const std::string& controller)
{
    // /proc/self/cgroup names the process's group in each hierarchy: "0::<path>" for
    // version 2, "<id>:<controllers>:<path>" for version 1.
    const std::string wanted = "," + controller + ",";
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
        // Only hierarchy "0" with an empty controller list is version 2; when several lines match,
        // the last one wins.
        if (line.compare(0, first, "0") == 0 && controllers == ",,") {
            group2 = path;
            has2 = true;
        } else if (controllers.find(wanted) != std::string::npos) {
            group1 = path;
            has1 = true;
        }
    }
    std::vector<GroupDirectory> out;
    for (const CgroupMount& mount : controller_mounts(root, controller)) {
        // A mount whose hierarchy names no group for this process is skipped entirely.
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
            // The mount's root is cut off only at a component boundary: with root "/a", group
            // "/a/b" gives "/b", while "/ab" keeps the mount point.
            dir = directory(top / fs::path(group.substr(mount.root.size())).relative_path());
        }
        std::error_code error;
        // A path that normalisation led out of the mount, or a directory that does not exist,
        // falls back to the mount point.
        if (!is_within(dir, top) || !fs::is_directory(dir, error))
            dir = top;
        out.push_back({dir, top, mount.version2});
    }
    return out;
}

uint64_t least_upwards(const GroupDirectory& group, const std::function<uint64_t(const std::filesystem::path&)>& level)
{
    uint64_t least = kUnlimited;
    // The group, each parent and the top itself are read: from ".../cgroup/a/b" with top
    // ".../cgroup", three calls.
    for (fs::path dir = group.group;; dir = dir.parent_path()) {
        least = std::min(least, level(dir));
        // The root check also ends the walk when `top` is never reached.
        if (dir == group.top || !dir.has_relative_path())
            return least;
    }
}

std::optional<uint64_t> parse_count(std::string_view text, int base)
{
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9'                 ? c - '0'
                          : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1;
        // Base 10 rejects letters; a sign, blank or overflow past 2^64−1 also gives no value.
        if (digit < 0 || __builtin_mul_overflow(value, static_cast<uint64_t>(base), &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(digit), &value))
            return std::nullopt;
    }
    return value;
}

uint64_t read_count(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string word;
    if (!(in >> word))
        return kUnlimited;
    // A missing file, an empty one or a first word that is no number, such as "max", all read as
    // kUnlimited.
    return parse_count(word).value_or(kUnlimited);
}

} // namespace Korvex3::control_groups
