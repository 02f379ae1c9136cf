#pragma once
/// The call record that one run of the VelmirIR reader shares among its
/// stages. It is made with the run's name and never changed afterwards.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Korvex3 {

class DebugCallTree {
public:
    /// A record with one call id −1, no names and current index −1; `name` is not kept.
    explicit DebugCallTree(const std::string& name);

    std::deque<int> index_stack;
    std::deque<std::string> names;
    int64_t current_index = -1;
};

/// A new shared record made from `name`.
std::shared_ptr<DebugCallTree> make_debug_call_tree(const char* name);

} // namespace Korvex3
