#pragma once
// Walks over lists that hold lists (programs in programs, circuits in circuits) keep
// their place on the heap, so nesting of any depth costs memory, not stack: the walk
// itself, and the copy and destruction of a value that holds such lists.

#include <algorithm>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace Korvex3::detail {

/// Hands every element of `list` to `visit` in order. Where `visit` returns a list
/// (not null), that list's elements come next, then `leave()` is called and the walk
/// resumes after the element. The lists must stay unchanged during the walk.
template <class Element, class Visit, class Leave>
void walk_nested_lists(const std::vector<Element>& list, Visit&& visit, Leave&& leave)
{
    // Pointer ranges rather than indexes: the walk is on the path of every program copy
    // and every noisy shot, where each element costs only a few type tests.
    std::vector<std::pair<const Element*, const Element*>> enclosing;
    const Element* it = list.data();
    const Element* end = it + list.size();
    for (;;) {
        if (it == end) {
            if (enclosing.empty())
                return;
            std::tie(it, end) = enclosing.back();
            enclosing.pop_back();
            leave();
            continue;
        }
        if (const std::vector<Element>* nested = visit(*it++)) {
            enclosing.emplace_back(it, end);
            it = nested->data();
            end = it + nested->size();
        }
    }
}

/// The same walk without a call at the end of a nested list.
template <class Element, class Visit>
void walk_nested_lists(const std::vector<Element>& list, Visit&& visit)
{
    walk_nested_lists(list, std::forward<Visit>(visit), [] {});
}

/// Fills `to.ops` (empty) with a copy of `from.ops`, nested `Self` values included: each
/// nested value is made by `shell` (a copy without elements), then filled from a work
/// list. A copy's list is reserved in full before its nested values are entered, so the
/// pointers to them stay valid.
template <class Self, class Shell>
void copy_nested_lists(const Self& from, Self& to, Shell&& shell)
{
    std::vector<std::pair<const Self*, Self*>> pending{{&from, &to}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        copy->ops.reserve(source->ops.size());
        for (const auto& op : source->ops) {
            if (const Self* nested = std::get_if<Self>(&op)) {
                copy->ops.emplace_back(std::in_place_type<Self>, shell(*nested));
                pending.emplace_back(nested, &std::get<Self>(copy->ops.back()));
            } else {
                copy->ops.push_back(op);
            }
        }
    }
}

/// For the destructor of a `Self` holding `ops`: the lists of nested `Self` values are
/// taken out and freed one at a time, each value in them already empty, so no destructor
/// runs inside another one's. It allocates nothing (a destructor may not fail): the lists
/// still to free are chained through the emptied values themselves, each list's link in
/// the nested value it was taken from, which is its parent's last element until that
/// list is done.
template <class Self, class Element>
void release_nested_lists(std::vector<Element>& ops) noexcept
{
    const auto emptied = [](Element& op) -> Self* {
        Self* nested = std::get_if<Self>(&op);
        return nested && !nested->ops.empty() ? nested : nullptr;
    };
    if (std::none_of(ops.begin(), ops.end(), [&](Element& op) { return emptied(op) != nullptr; }))
        return;
    std::vector<Element> current = std::move(ops);
    // The chain of enclosing lists: each holds, in the value it was left through (its
    // last element), the list that encloses it in turn.
    std::vector<Element> enclosing;
    for (;;) {
        if (current.empty()) {
            if (enclosing.empty())
                return;
            current = std::move(enclosing);
            Self* link = std::get_if<Self>(&current.back());
            enclosing = std::move(link->ops);
            current.pop_back();
            continue;
        }
        Self* nested = emptied(current.back());
        if (!nested) {
            current.pop_back(); // holds no list, or an empty one: freed without going deeper
            continue;
        }
        std::vector<Element> inner = std::move(nested->ops);
        nested->ops = std::move(enclosing);
        enclosing = std::move(current);
        current = std::move(inner);
    }
}

} // namespace Korvex3::detail
