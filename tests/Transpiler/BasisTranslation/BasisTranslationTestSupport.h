#pragma once
// Source gates of every kind the rewrite rules take, their reference matrices,
// dense products of gate lists and texts of gate sequences, for the basis
// translation tests.

#include "Core/QuantumCircuit/QProg.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "SynthesisTestSupport.h"
#include "TestHelpers.h"
#include "Transpiler/BasisTranslation/BasicTranslationPass.h"
#include "Transpiler/BasisTranslation/EquivalenceLibrary.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace Korvex3::translation_testing {

using Korvex3::testing::kPi;

/// One pass for all the tests of the folder: it keeps no state between calls.
inline const BasicTranslationPass& translation_pass()
{
    static const BasicTranslationPass instance("default", 1);
    return instance;
}

/// The one-qubit kind under a controlled kind 40 to 54.
inline std::optional<GateType> base_of_controlled(GateType kind)
{
    static const std::map<GateType, GateType> bases = {
        {CONTROLLED_Y, Y},     {CONTROLLED_X1, X1},   {CONTROLLED_Y1, Y1},     {CONTROLLED_Z1, Z1},
        {CONTROLLED_H, H},     {CONTROLLED_T, T},     {CONTROLLED_S, S},       {CONTROLLED_RX, RX},
        {CONTROLLED_RY, RY},   {CONTROLLED_RZ, RZ},   {CONTROLLED_RPHI, RPHI}, {CONTROLLED_U1, U1},
        {CONTROLLED_U2, U2},   {CONTROLLED_U3, U3},
    };
    const auto it = bases.find(kind);
    if (it == bases.end())
        return std::nullopt;
    return it->second;
}

/// Number of angles a kind carries.
inline size_t angle_count(GateType kind)
{
    if (const auto base = base_of_controlled(kind))
        return angle_count(*base);
    switch (kind) {
    case P: case RX: case RY: case RZ: case U1: case CP: case RXX: case RYY: case RZZ: case RZX:
        return 1;
    case RPHI: case U2:
        return 2;
    case U3:
        return 3;
    case U4: case CU:
        return 4;
    default:
        return 0;
    }
}

/// A source gate and the gate whose matrix it stands for (they differ only for
/// the controlled kinds, whose retagged form has no matrix of its own).
struct Probe {
    QGate source;
    QGate reference;
};

/// A gate of `kind` with `angles` on qubit `q0` (one-qubit kinds) or on (q0, q1)
/// (control first for controlled kinds, CNOT, CP, CU); an ORACLE holds the unitary of `seed`.
inline Probe probe_gate(GateType kind, const std::vector<double>& angles, size_t q0 = 3, size_t q1 = 1,
                        uint32_t seed = 7)
{
    if (const auto base = base_of_controlled(kind)) {
        QGate reference(*base, {q1}, {q0}, angles);
        QGate source = reference;
        source.set_gate_type(kind);
        return {source, reference};
    }
    if (kind == ORACLE) {
        const QGate oracle(Korvex3::testing::random_unitary(4, seed), {q0, q1});
        return {oracle, oracle};
    }
    const bool two = kind >= CNOT && kind <= SWAP;
    const QGate g(kind, two ? std::vector<size_t>{q0, q1} : std::vector<size_t>{q0}, angles);
    return {g, g};
}

/// The dense product of `gates` in time order over `qubits` (qubits[k] is bit k).
inline Eigen::MatrixXcd gates_unitary(const std::vector<QGate>& gates, const std::vector<size_t>& qubits)
{
    const Eigen::Index dim = Eigen::Index{1} << qubits.size();
    Eigen::MatrixXcd u = Eigen::MatrixXcd::Identity(dim, dim);
    for (const QGate& g : gates)
        u = Korvex3::testing::embed_gate(g, qubits) * u;
    return u;
}

/// "NAME(q,..)[a,..]" with a dagger mark "+", angles to 9 digits; one text per gate.
inline std::string signature(const QGate& g)
{
    std::string s = g.name() + "(";
    const std::vector<size_t> qs = g.qubits();
    for (size_t k = 0; k < qs.size(); ++k)
        s += (k ? "," : "") + std::to_string(qs[k]);
    s += ")";
    const std::vector<double> ps = g.parameters();
    if (!ps.empty()) {
        s += "[";
        for (size_t k = 0; k < ps.size(); ++k)
            s += (k ? "," : "") + fmt::format("{:.9g}", ps[k] == 0.0 ? 0.0 : ps[k]);
        s += "]";
    }
    if (g.is_dagger())
        s += "+";
    return s;
}

inline std::vector<std::string> signatures(const std::vector<QGate>& gates)
{
    std::vector<std::string> out;
    for (const QGate& g : gates)
        out.push_back(signature(g));
    return out;
}

/// Signatures of the top-level program elements; measurements "M(q->c)".
inline std::vector<std::string> program_signatures(const QProg& prog)
{
    std::vector<std::string> out;
    for (const QProgOperation& op : prog.ops) {
        if (const auto* g = std::get_if<QGate>(&op))
            out.push_back(signature(*g));
        else if (const auto* m = std::get_if<QMeasure>(&op))
            out.push_back("M(" + std::to_string(m->get_qubit()) + "->" + std::to_string(m->get_cbit().cbit_index) +
                          ")");
        else
            out.push_back("other");
    }
    return out;
}

/// The gates of a program's top-level gate elements.
inline std::vector<QGate> program_gates(const QProg& prog)
{
    std::vector<QGate> out;
    for (const QProgOperation& op : prog.ops)
        if (const auto* g = std::get_if<QGate>(&op))
            out.push_back(*g);
    return out;
}

/// Applies `stages` in order to `gates`.
inline std::vector<QGate> apply_stages(const std::vector<TranslationStage>& stages, std::vector<QGate> gates)
{
    for (const TranslationStage& stage : stages)
        gates = stage(gates);
    return gates;
}

/// The stages of `kind` in `plan` (none when it has no entry).
inline std::vector<TranslationStage> stages_of(const TranslationPlan& plan, GateType kind)
{
    const auto it = plan.find(kind);
    return it == plan.end() ? std::vector<TranslationStage>{} : it->second;
}

/// True when `stage` rewrites `probe` exactly as `rule` does.
inline bool stage_applies(const TranslationStage& stage, RulePointer rule, const QGate& probe)
{
    return signatures(stage({probe})) == signatures(rule(probe));
}

/// A seeded random list of `count` gates on qubits 0 .. qubits-1: every
/// one- and two-qubit kind the translation takes, one-qubit kinds also with one
/// control, two-qubit ORACLEs, and random dagger flags.
inline std::vector<QGate> random_gates(uint32_t seed, size_t qubits, size_t count)
{
    static const GateType one[] = {I, X, Y, Z, X1, Y1, Z1, H, T, S, P, RX, RY, RZ, RPHI, U1, U2, U3, U4};
    static const GateType two[] = {CNOT, CZ, CU, CP, MS, RYY, RXX, RZZ, RZX, ISWAP, SQISWAP, SWAP, ORACLE};
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::uniform_int_distribution<size_t> pick_qubit(0, qubits - 1);
    std::uniform_int_distribution<int> form(0, 2);
    std::vector<QGate> out;
    while (out.size() < count) {
        const size_t a = pick_qubit(gen);
        size_t b = pick_qubit(gen);
        if (b == a)
            b = (a + 1) % qubits;
        const int f = form(gen);
        QGate g;
        if (f == 0) {
            const GateType kind = one[std::uniform_int_distribution<size_t>(0, std::size(one) - 1)(gen)];
            std::vector<double> params(angle_count(kind));
            for (double& p : params)
                p = angle(gen);
            g = QGate(kind, {a}, params);
        } else if (f == 1) {
            const GateType kind = one[std::uniform_int_distribution<size_t>(0, std::size(one) - 1)(gen)];
            std::vector<double> params(angle_count(kind));
            for (double& p : params)
                p = angle(gen);
            g = QGate(kind, {a}, {b}, params);
        } else {
            const GateType kind = two[std::uniform_int_distribution<size_t>(0, std::size(two) - 1)(gen)];
            if (kind == ORACLE) {
                g = QGate(Korvex3::testing::random_unitary(4, static_cast<uint32_t>(gen())), {a, b});
            } else {
                std::vector<double> params(angle_count(kind));
                for (double& p : params)
                    p = angle(gen);
                g = QGate(kind, {a, b}, params);
            }
        }
        if (gen() % 3 == 0)
            g.set_dagger(true);
        out.push_back(g);
    }
    return out;
}

/// A gate list with what the transpiler hands over beside it (the kinds, the
/// largest qubit, the two-qubit gate count) and the program a call fills.
struct GateListCall {
    explicit GateListCall(std::vector<QGate> list) : gates(std::move(list))
    {
        for (const QGate& gate : gates) {
            kinds.insert(gate.gate_type());
            for (size_t q : gate.qubits())
                max_qubit = std::max(max_qubit, q);
            count += gate.qubits_num() == 2;
        }
    }

    std::vector<QGate> gates;
    std::unordered_set<GateType> kinds;
    size_t max_qubit = 0;
    size_t count = 0;
    QProg out;
};

/// The product of `gates` over qubits 0 .. qubits-1.
inline Eigen::MatrixXcd list_unitary(const std::vector<QGate>& gates, size_t qubits)
{
    std::vector<size_t> all(qubits);
    for (size_t q = 0; q < qubits; ++q)
        all[q] = q;
    return gates_unitary(gates, all);
}

/// The target bases the translation serves: chip sets and intermediate forms.
inline std::vector<std::vector<GateType>> target_bases()
{
    return {
        {CNOT, U3},     {CZ, RPHI}, {CZ, U3},     {CZ, RZ, X1}, {CZ, U4},
        {CP, U3},       {MS, RPHI}, {MS, U3},     {CNOT, RX, RY, RZ}, {CNOT, U1, U2, U3},
    };
}

} // namespace Korvex3::translation_testing
