/*
 * Holds rewrite rules per source gate kind and searches them for a sequence of rewrites that
 * brings each requested kind into a target basis. Rules sit in a map keyed by a one-kind set, and
 * each rule names the set of kinds it produces. basic_search runs dfs once per source kind. dfs
 * tries the kind's rules in the order calculate_score ranks them and recurses into each rule's
 * output kinds until all of them are in the basis. The (kind, rule) steps it records are
 * deduplicated and turned into RuleStage objects, each of which replaces every gate of one kind in
 * a gate list.
 */
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"

#include <fmt/format.h>

#include <cstddef>
#include <stdexcept>
#include <string>

using namespace Korvex3;

namespace {

bool in_basis(const GateKindSet& basis, GateType kind)
{
    return basis.find(kind) != basis.end();
}

/// Two steps are the same when they rewrite one kind with one plain function.
bool same_step(const std::pair<GateType, RuleFunction>& a, const std::pair<GateType, RuleFunction>& b)
{
    // Steps for different kinds never count as equal, whatever their functions.
    if (a.first != b.first)
        return false;
    // target<RulePointer> yields null unless the function holds exactly a plain pointer of that
    // type, so closures and other callables never compare equal.
    const RulePointer* fa = a.second.target<RulePointer>();
    const RulePointer* fb = b.second.target<RulePointer>();
    // Closures have no address to compare; they are kept apart.
    return fa != nullptr && fb != nullptr && *fa == *fb;
}

/// Of each group of equal steps only the last stays; the others keep their order.
void drop_repeated_steps(SearchPath& path)
{
    if (path.size() < 2)
        return;
    std::vector<bool> removed(path.size(), false);
    // Scanning from the end, each surviving step marks every earlier equal step as removed. For A
    // B A C B, step 4 removes step 1 and step 2 removes step 0, which leaves A C B.
    for (size_t i = path.size() - 1; i >= 1; --i) {
        if (removed[i])
            continue;
        // The `j-- > 0` form visits i-1 down to 0 without the unsigned index wrapping below zero.
        for (size_t j = i; j-- > 0;) {
            if (same_step(path[j], path[i]))
                removed[j] = true;
        }
    }
    SearchPath kept;
    kept.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (!removed[i])
            kept.push_back(std::move(path[i]));
    }
    path = std::move(kept);
}

} // namespace

namespace Korvex3 {

size_t Hasher::operator()(const GateKindSet& kinds) const
{
    // XOR does not depend on iteration order, so equal sets hash alike; unequal sets can collide
    // ({1,2} and {3} both give 3), and LibraryNodeEqual tells those apart; the empty set hashes to
    // 0.
    size_t h = 0;
    for (GateType kind : kinds)
        h ^= static_cast<size_t>(kind);
    return h;
}

bool LibraryNodeEqual::operator()(const GateKindSet& a, const GateKindSet& b) const
{
    // Equal sizes plus every member of a being found in b make the sets equal, since a set holds
    // no repeated members.
    if (a.size() != b.size())
        return false;
    for (GateType kind : a) {
        if (b.find(kind) == b.end())
            return false;
    }
    return true;
}

void EquivalenceLibrary::add_equivalence(GateType source, GateKindSet outputs, RuleFunction rule)
{
    // operator[] creates the source's entry on first use; later rules for the same source are
    // appended in registration order, and duplicates are not rejected.
    m_rules[GateKindSet{source}].emplace_back(std::move(outputs), std::move(rule));
}

const std::vector<EquivalenceRule>* EquivalenceLibrary::rules_of(GateType source) const
{
    const auto it = m_rules.find(GateKindSet{source});
    // Null means no rule was registered for the kind; dfs throws on that.
    return it == m_rules.end() ? nullptr : &it->second;
}

std::vector<QGate> RuleStage::operator()(const std::vector<QGate>& gates) const
{
    std::vector<QGate> out;
    out.reserve(3 * gates.size());
    for (const QGate& gate : gates) {
        // Gates of other kinds pass through unchanged, and each gate of `kind` is replaced in
        // place by its rule's output, so the relative order of all gates holds.
        if (gate.gate_type() != kind) {
            out.push_back(gate);
            continue;
        }
        for (QGate& replacement : rule(gate))
            out.push_back(std::move(replacement));
    }
    return out;
}

TranslationStage make_translation_stage(GateType kind, RuleFunction rule)
{
    return RuleStage{kind, std::move(rule)};
}

TranslationPlan EquivalenceLibrary::basic_search(const GateKindSet& sources, const std::vector<GateType>& basis) const
{
    const GateKindSet basis_set(basis.begin(), basis.end());
    TranslationPlan plan;
    for (GateType source : sources) {
        // Each source gets a fresh branch map and path, so every source is searched on its own.
        OnPathMap on_path;
        SearchPath path;
        if (!dfs(*this, GateKindSet{source}, basis_set, on_path, path))
            throw std::runtime_error(fmt::format("EquivalenceLibrary: cannot convert source gate to target basic "
                                                 "gates. source_gate={}, target_gates_size={}.",
                                                 gate_type_name(source), basis.size()));
        drop_repeated_steps(path);
        // An empty path means the source is already in the basis, and such a source gets no plan
        // entry.
        if (path.empty())
            continue;
        std::vector<TranslationStage>& stages = plan[source];
        stages.reserve(path.size());
        // Stages follow the dfs recording order: a kind's rule comes before the rules chosen for
        // the kinds it produces.
        for (auto& [kind, rule] : path)
            stages.push_back(make_translation_stage(kind, std::move(rule)));
    }
    return plan;
}

} // namespace Korvex3

RankedRules calculate_score(const std::vector<EquivalenceRule>& rules, const GateKindSet& basis)
{
    RankedRules ranked;
    for (const EquivalenceRule& rule : rules) {
        uint64_t score = 0;
        for (GateType kind : rule.first) {
            if (!in_basis(basis, kind))
                continue;
            // Each output kind in the basis adds 1, or 100 for CNOT, CZ and CP, while kinds
            // outside the basis add nothing. For example, {CNOT, U3} scores 101 when both are in
            // the basis and 1 when only U3 is.
            score += (kind == CNOT || kind == CZ || kind == CP) ? 100 : 1;
        }
        // A multimap inserts equal keys after the ones already there: registration order holds among ties.
        ranked.emplace(score, rule);
    }
    return ranked;
}

bool dfs(const EquivalenceLibrary& library, const GateKindSet& current, const GateKindSet& basis, OnPathMap& on_path,
         SearchPath& path)
{
    on_path[current] = true;
    bool all_in_basis = !basis.empty();
    for (GateType kind : current) {
        if (!all_in_basis)
            break;
        all_in_basis = in_basis(basis, kind);
    }
    // An empty set, which a rule producing no gates yields, counts as reached, and so does a set
    // that is fully in the basis; an empty basis therefore never matches.
    if (current.empty() || all_in_basis) {
        on_path[current] = false;
        return true;
    }
    bool ok = true;
    // Every kind outside the basis must be solved; a failing kind clears ok, but the loop still
    // tries the remaining kinds.
    for (GateType kind : current) {
        if (in_basis(basis, kind))
            continue;
        const std::vector<EquivalenceRule>* rules = library.rules_of(kind);
        // A missing rule list throws out of the whole search instead of letting the caller try
        // another branch.
        if (rules == nullptr)
            throw std::runtime_error(fmt::format(
                "EquivalenceLibrary: gate cannot be converted to target basic gates. gate={}, target_gates_size={}.",
                gate_type_name(kind), basis.size()));
        const RankedRules ranked = calculate_score(*rules, basis);
        // The failed attempt's steps, including all those the recursion added, are cut back to
        // this length.
        const size_t mark = path.size();
        bool done = false;
        for (const auto& [score, rule] : ranked) {
            // operator[] inserts false for a set never seen before, so only sets marked on the
            // current branch are skipped.
            if (on_path[rule.first])
                continue;
            path.emplace_back(kind, rule.second);
            if (dfs(library, rule.first, basis, on_path, path)) {
                done = true;
                break;
            }
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(mark), path.end());
        }
        if (!done)
            ok = false;
    }
    // Unmarking on the way out lets sibling branches use this set again.
    on_path[current] = false;
    return ok;
}
