#pragma once
// A file-system tree of a test's own, for the readers of /proc and of control
// groups that take the root they read under.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace Korvex3::testing {

/// A file-system tree of its own under the test's temporary directory, removed at the end.
class FixtureTree {
public:
    explicit FixtureTree(const std::vector<std::pair<std::string, std::string>>& files)
        : m_root(std::filesystem::path(::testing::TempDir()) /
                 ("cgroup_tree_" + std::to_string(::getpid()) + "_" + std::to_string(s_count++)))
    {
        for (const auto& [path, text] : files) {
            const std::filesystem::path file = m_root / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
        std::filesystem::create_directories(m_root);
    }
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;
    ~FixtureTree() { std::filesystem::remove_all(m_root); }
    std::string root() const { return m_root.string(); }

private:
    static inline int s_count = 0;
    std::filesystem::path m_root;
};

} // namespace Korvex3::testing
