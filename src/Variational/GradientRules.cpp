#include "Variational/GradientRules.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "GeneratorTerms.h"
#include "Variational/VariationalGateBuilders.h"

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

void combine(const std::vector<GradientTerms>& lists, size_t depth, std::complex<double> coef,
             const std::vector<const AnsatzKitTemplate*>& chosen_prefix, GradientTerms& out)
{
    if (depth == lists.size()) {
        AnsatzKitTemplate joined;
        for (const AnsatzKitTemplate* part : chosen_prefix)
            joined.append(*part);
        out.emplace_back(coef, std::move(joined));
        return;
    }
    std::vector<const AnsatzKitTemplate*> chosen = chosen_prefix;
    chosen.push_back(nullptr);
    for (const GradientTerm& term : lists[depth]) {
        chosen.back() = &term.second;
        combine(lists, depth + 1, coef * term.first, chosen, out);
    }
}

} // namespace

void derive_circuit(AnsatzKitTemplate& ansatz, GradientTerms& out)
{
    if (!ansatz.has_mutable_param())
        return;
    std::vector<GradientTerms> lists;
    AnsatzKitTemplate running;
    auto flush = [&] {
        if (running.size() == 0)
            return;
        GradientTerms plain;
        plain.emplace_back(std::complex<double>(1.0, 0.0), running);
        lists.push_back(std::move(plain));
        running.reset();
    };
    for (VariationalQuantumGate& gate : ansatz.vqgates()) {
        if (!gate.has_mutable_param()) {
            running.append(gate);
            continue;
        }
        flush();
        GradientTerms rule;
        gradient_lookup(gate, rule);
        lists.push_back(std::move(rule));
    }
    flush();
    if (lists.empty() || lists.front().empty())
        return;
    GradientTerms made;
    combine(lists, 0, std::complex<double>(1.0, 0.0), {}, made);
    for (auto& term : made)
        out.push_back(std::move(term));
}

} // namespace Korvex3
