#pragma once
/// Gate rewrite rules by source kind, and the search that chains them into a
/// plan carrying every gate kind of a circuit into a target basis.

#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Korvex3 {

/// A set of gate kinds: a rule's outputs, a search node, a basis.
using GateKindSet = std::unordered_set<GateType>;

/// XOR of the kinds' values (0 for the empty set); equality decides collisions.
struct Hasher {
    size_t operator()(const GateKindSet& kinds) const;
};

/// Same size and every kind of the first in the second.
struct LibraryNodeEqual {
    bool operator()(const GateKindSet& a, const GateKindSet& b) const;
};

/// One gate of the rule's source kind to its replacement, in time order, equal
/// up to a global phase. The library holds plain functions only.
using RuleFunction = std::function<std::vector<QGate>(const QGate&)>;
/// The plain-function form of a rule, as the rule units define them.
using RulePointer = std::vector<QGate> (*)(const QGate&);

/// A rule with the kinds it is registered as producing.
using EquivalenceRule = std::pair<GateKindSet, RuleFunction>;

/// Rewrites every gate of one kind in a list with one rule; other gates pass in place.
using TranslationStage = std::function<std::vector<QGate>(const std::vector<QGate>&)>;

/// The closure inside the stages `basic_search` makes: the kind it rewrites and
/// the rule, readable back through `TranslationStage::target<RuleStage>()`.
struct RuleStage {
    GateType kind;
    RuleFunction rule;

    /// Gates of other kinds pass in place; each gate of `kind` is replaced by its rule's list.
    std::vector<QGate> operator()(const std::vector<QGate>& gates) const;
};
/// Per source kind needing rewriting, its stages in application order; kinds
/// already in the basis have no entry.
using TranslationPlan = std::unordered_map<GateType, std::vector<TranslationStage>>;

/// The steps of a search in the order taken: (kind rewritten, rule applied).
using SearchPath = std::vector<std::pair<GateType, RuleFunction>>;
/// Sets on the current search path (true) or met before (false).
using OnPathMap = std::unordered_map<GateKindSet, bool, Hasher, LibraryNodeEqual>;
/// Rules by score, highest first; equal scores keep registration order.
using RankedRules = std::multimap<uint64_t, EquivalenceRule, std::greater<uint64_t>>;

/// Filled once, then searched by any number of threads without locks; adding a
/// rule while another thread searches is not allowed.
class EquivalenceLibrary {
public:
    EquivalenceLibrary() = default;

    /// The process-wide library of the standard rules, built once on first use
    /// (thread-safe) and only read afterwards.
    static const EquivalenceLibrary& get_std_library();

    /// Appends (outputs, rule) to the rules of `source`. Nothing is checked; the
    /// search trusts `outputs` to list what the rule emits.
    void add_equivalence(GateType source, GateKindSet outputs, RuleFunction rule);

    /// The rules of `source` in registration order; null when it has none.
    const std::vector<EquivalenceRule>* rules_of(GateType source) const;

    /// For each kind of `sources`, the stages that carry its gates into `basis`.
    /// Throws `std::runtime_error` "EquivalenceLibrary: gate cannot be converted
    /// to target basic gates. gate=<name>, target_gates_size=<distinct basis kinds>."
    /// when the search meets a kind without rules outside the basis, and
    /// "EquivalenceLibrary: cannot convert source gate to target basic gates.
    /// source_gate=<name>, target_gates_size=<basis length>." when no path exists;
    /// a kind without a name (14, 40 to 54) gives `std::out_of_range` instead.
    TranslationPlan basic_search(const GateKindSet& sources, const std::vector<GateType>& basis) const;

private:
    std::unordered_map<GateKindSet, std::vector<EquivalenceRule>, Hasher, LibraryNodeEqual> m_rules;
};

/// The stage rewriting every gate of `kind` in a list with `rule`.
TranslationStage make_translation_stage(GateType kind, RuleFunction rule);

} // namespace Korvex3

/// Ranks `rules`: each output kind in `basis` adds 100 when it is CNOT, CZ or CP
/// and 1 otherwise.
Korvex3::RankedRules calculate_score(const std::vector<Korvex3::EquivalenceRule>& rules,
                                     const Korvex3::GateKindSet& basis);

/// Depth-first search from `current`: true when every kind of it reaches `basis`.
/// Appends the steps taken to `path` (a failed branch is cut back by its caller)
/// and never enters a set already on the path.
bool dfs(const Korvex3::EquivalenceLibrary& library, const Korvex3::GateKindSet& current,
         const Korvex3::GateKindSet& basis, Korvex3::OnPathMap& on_path, Korvex3::SearchPath& path);
