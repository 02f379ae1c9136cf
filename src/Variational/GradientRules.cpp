#include "Variational/GradientRules.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "GeneratorTerms.h"
#include "Variational/VariationalGateBuilders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <variant>

namespace Korvex3 {

namespace detail {

GeneratorTerms generator_terms(const VariationalQuantumGate& gate)
{
    const std::vector<size_t> qubits = gate.qubits();
    const size_t q0 = checked_at(qubits, 0);
    (void)std::get<VQCParamSystem::ParamExpression>(checked_at(gate.params(), 0));

    // R(θ)† = R(−θ): every coefficient of the adjoint's rule changes sign.
    const double sign = gate.gate().is_dagger() ? -1.0 : 1.0;
    GeneratorTerms out;
    auto rotation = [&](GateType letter) {
        out.terms[0] = GeneratorTerm{{0.0, -0.5 * sign}, q0, letter, false, 0};
        out.count = 1;
    };
    auto controlled = [&](GateType letter) {
        const size_t target = checked_at(qubits, 1);
        out.terms[0] = GeneratorTerm{{0.0, -0.25 * sign}, target, letter, false, 0};
        out.terms[1] = GeneratorTerm{{0.0, 0.25 * sign}, target, letter, true, q0};
        out.count = 2;
    };
    switch (gate.gate_type()) {
    case GateType::RX: rotation(GateType::X); break;
    case GateType::RY: rotation(GateType::Y); break;
    case GateType::RZ: rotation(GateType::Z); break;
    case GateType::CONTROLLED_RX: controlled(GateType::X); break;
    case GateType::CONTROLLED_RY: controlled(GateType::Y); break;
    case GateType::CONTROLLED_RZ: controlled(GateType::Z); break;
    default:
        throw std::runtime_error("Cannot implement gradient for GateType:" +
                                 checked_map_at(gate_type_names, gate.gate_type()));
    }
    return out;
}

} // namespace detail

namespace {

QGate pauli_gate(GateType letter, size_t q)
{
    return QGateImplementation::getInstance().implement(letter, {q}, {}, {});
}

VariationalQuantumGate rotation_of(GateType letter, size_t q, const VQCParamSystem::ParamExpression& angle)
{
    switch (letter) {
    case GateType::X: return vgates::RX(q, angle);
    case GateType::Y: return vgates::RY(q, angle);
    default: return vgates::RZ(q, angle);
    }
}

} // namespace

void gradient_lookup(VariationalQuantumGate& gate, GradientTerms& terms)
{
    if (!gate.has_mutable_param())
        return;
    const detail::GeneratorTerms rule = detail::generator_terms(gate);
    const auto& angle = std::get<VQCParamSystem::ParamExpression>(gate.params().front());
    const bool dagger = gate.gate().is_dagger();

    GradientTerms made;
    made.reserve(rule.count);
    for (size_t k = 0; k < rule.count; ++k) {
        const detail::GeneratorTerm& t = rule.terms[k];
        AnsatzKitTemplate term;
        if (t.control_z)
            term.append(pauli_gate(GateType::Z, t.control));
        VariationalQuantumGate rotation = rotation_of(t.letter, t.target, angle);
        if (dagger)
            rotation.dagger_in_place();
        term.append(std::move(rotation));
        term.append(pauli_gate(t.letter, t.target));
        made.emplace_back(t.coef, std::move(term));
    }
    for (auto& term : made)
        terms.push_back(std::move(term));
}

namespace {

/// Combinations of one term from each list: their product, saturated at SIZE_MAX
/// (0 when there is no list or a list is empty).
size_t combination_count(const std::vector<GradientTerms>& lists)
{
    size_t count = lists.empty() ? 0 : 1;
    for (const GradientTerms& list : lists)
        count = saturating_product(count, list.size());
    return count;
}

/// The fewest gates a combination can hold: the shortest term of each list (none empty).
size_t fewest_gates(const std::vector<GradientTerms>& lists)
{
    size_t gates = 0;
    for (const GradientTerms& list : lists) {
        size_t shortest = SIZE_MAX;
        for (const GradientTerm& term : list)
            shortest = std::min(shortest, term.second.size());
        gates += shortest;
    }
    return gates;
}

/// Every combination of one term from each list, the last list's choice turning
/// fastest: the weights multiplied and the templates joined in list order. `count`
/// is `combination_count(lists)`, not 0.
void combine(const std::vector<GradientTerms>& lists, size_t count, GradientTerms& out)
{
    out.reserve(count);
    std::vector<size_t> pick(lists.size(), 0);
    while (true) {
        std::complex<double> coef(1.0, 0.0);
        AnsatzKitTemplate joined;
        for (size_t d = 0; d < lists.size(); ++d) {
            const GradientTerm& term = lists[d][pick[d]];
            coef = coef * term.first;
            joined.append(term.second);
        }
        out.emplace_back(coef, std::move(joined));
        size_t d = lists.size();
        while (d > 0 && ++pick[d - 1] == lists[d - 1].size())
            pick[--d] = 0;
        if (d == 0)
            return;
    }
}

} // namespace

void derive_circuit(AnsatzKitTemplate& ansatz, GradientTerms& out)
{
    if (!ansatz.has_mutable_param())
        return;
    std::vector<GradientTerms> lists;
    size_t parameterised = 0;
    AnsatzKitTemplate running;
    auto flush = [&] {
        if (running.size() == 0)
            return;
        GradientTerms plain;
        plain.emplace_back(std::complex<double>(1.0, 0.0), std::move(running));
        lists.push_back(std::move(plain));
        // A new template for the next run: one that is reset keeps the qubits and
        // elements of every gate it held, and each run would copy all before it.
        running = AnsatzKitTemplate();
    };
    for (VariationalQuantumGate& gate : ansatz.vqgates()) {
        if (!gate.has_mutable_param()) {
            running.append(gate);
            continue;
        }
        flush();
        ++parameterised;
        GradientTerms rule;
        gradient_lookup(gate, rule);
        lists.push_back(std::move(rule));
    }
    flush();
    // Each parameterised gate multiplies the count of terms by its rule's, so a
    // few dozen controlled rotations ask for more terms than any memory holds:
    // refused from the counts, before any term is made. The terms are held twice
    // over while they move to `out`.
    const size_t count = combination_count(lists);
    // No gate left (a template emptied through vqgates()): nothing to derive.
    if (count == 0)
        return;
    const size_t gates = fewest_gates(lists);
    const bool saturated = count == SIZE_MAX;
    require_tables_memory("derive_circuit",
                          fmt::format("the mixed derivative of {} parameterised gates", parameterised),
                          {{count, gates, sizeof(VariationalQuantumGate), 2 * sizeof(GradientTerm), saturated}},
                          fmt::format("{} terms of at least {} gates", saturated_count_text(count), gates));
    GradientTerms made;
    combine(lists, count, made);
    out.reserve(out.size() + made.size());
    for (auto& term : made)
        out.push_back(std::move(term));
}

} // namespace Korvex3
