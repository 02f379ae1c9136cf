/*
 * Tests gradient_lookup, which appends the derivative terms of one parameterised gate to a
 * GradientTerms list, and derive_circuit, which expands a whole template into such terms. A term
 * pairs a complex coefficient with a template. An uncontrolled rotation gives one term: the
 * rotation followed by its Pauli, with -i/2. A controlled rotation gives two terms, -i/4 and +i/4,
 * and the second starts with Z on the control. derive_circuit multiplies the rules of every
 * parameterised gate and keeps plain gates in place. On refusal, the list keeps what it held
 * before.
 */
#include "Variational/GradientRules.h"

#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "TestHelpers.h"
#include "VariationalTestSupport.h"
#include "Variational/VariationalGateBuilders.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <variant>

using namespace Korvex3;
using VQCParamSystem::ParamExpression;
using VQCParamSystem::ParamPlaceholder;
using Korvex3::testing::expect_throw_message;

namespace {

/// The two-element tensor every rule test differentiates against.
struct RuleTensor : Korvex3::testing::Tensor {
    // Only the placeholders t.x(0) and t.x(1) are used as gate angles; the element values never
    // enter the expected coefficients.
    RuleTensor() : Korvex3::testing::Tensor({0.3, -0.7}) {}
};

/// (kind, qubits, dagger) of every gate of a term's template.
struct TermGateView {
    GateType kind;
    std::vector<size_t> qubits;
    bool dagger;
    // Defaulted equality lets a whole list of views be compared with one EXPECT_EQ.
    bool operator==(const TermGateView&) const = default;
};

// Reduces a template to triples in gate order. The kind and dagger flag come from the underlying
// gate, and the qubits come from the variational gate.
std::vector<TermGateView> view(const AnsatzKitTemplate& t)
{
    std::vector<TermGateView> out;
    for (const auto& g : t.vqgates())
        out.push_back({g.gate().gate_type(), g.qubits(), g.gate().is_dagger()});
    return out;
}

// -i/2, the coefficient of the single term produced by each uncontrolled rotation.
const std::complex<double> kMinusHalfI(0.0, -0.5);

TEST(GradientLookup, RulesOfTheSixKinds)
{
    RuleTensor t;
    struct Case {
        const char* name;
        VariationalQuantumGate gate;
        std::vector<std::complex<double>> coefs;
        std::vector<std::vector<TermGateView>> gates;
    };
    // Expected terms per kind, in order. In the controlled cases the term rotates only the target
    // (qubit 1 for CRX and CRY, 0 for CRZ), and the second term puts Z on the control first. For
    // example, CRY(3, 1) gives RY,Y on qubit 1, then Z on 3 followed by RY,Y on 1.
    const std::vector<Case> cases = {
        {"RX", vgates::RX(0, t.x(0)), {kMinusHalfI}, {{{GateType::RX, {0}, false}, {GateType::X, {0}, false}}}},
        {"RY", vgates::RY(2, t.x(0)), {kMinusHalfI}, {{{GateType::RY, {2}, false}, {GateType::Y, {2}, false}}}},
        {"RZ", vgates::RZ(1, t.x(1)), {kMinusHalfI}, {{{GateType::RZ, {1}, false}, {GateType::Z, {1}, false}}}},
        {"CRX",
         vgates::CRX(0, 1, t.x(0)),
         {{0.0, -0.25}, {0.0, 0.25}},
         {{{GateType::RX, {1}, false}, {GateType::X, {1}, false}},
          {{GateType::Z, {0}, false}, {GateType::RX, {1}, false}, {GateType::X, {1}, false}}}},
        {"CRY",
         vgates::CRY(3, 1, t.x(0)),
         {{0.0, -0.25}, {0.0, 0.25}},
         {{{GateType::RY, {1}, false}, {GateType::Y, {1}, false}},
          {{GateType::Z, {3}, false}, {GateType::RY, {1}, false}, {GateType::Y, {1}, false}}}},
        {"CRZ",
         vgates::CRZ(1, 0, t.x(0)),
         {{0.0, -0.25}, {0.0, 0.25}},
         {{{GateType::RZ, {0}, false}, {GateType::Z, {0}, false}},
          {{GateType::Z, {1}, false}, {GateType::RZ, {0}, false}, {GateType::Z, {0}, false}}}},
    };
    // A fresh terms list for each case, so the size and index checks see only that gate's terms.
    for (Case c : cases) {
        GradientTerms terms;
        gradient_lookup(c.gate, terms);
        ASSERT_EQ(terms.size(), c.coefs.size()) << c.name;
        for (size_t k = 0; k < terms.size(); ++k) {
            EXPECT_EQ(terms[k].first, c.coefs[k]) << c.name;
            EXPECT_EQ(view(terms[k].second), c.gates[k]) << c.name;
        }
    }
}

TEST(GradientLookup, DaggeredGatesGetTheAdjointRule)
{
    RuleTensor t;
    VariationalQuantumGate rx = vgates::RX(0, t.x(0));
    // Daggering RX flips the coefficient to +i/2 and keeps the dagger on the rotation inside the
    // term; the appended X stays plain.
    rx.dagger_in_place();
    GradientTerms terms;
    gradient_lookup(rx, terms);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].first, std::complex<double>(0.0, 0.5));
    EXPECT_EQ(view(terms[0].second),
              (std::vector<TermGateView>{{GateType::RX, {0}, true}, {GateType::X, {0}, false}}));

    // For a daggered CRY both signs flip, giving +i/4 then -i/4. In the second term the rotation
    // sits at index 1, after the control's Z, and carries the dagger.
    VariationalQuantumGate cry = vgates::CRY(0, 1, t.x(0));
    cry.dagger_in_place();
    terms.clear();
    gradient_lookup(cry, terms);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].first, std::complex<double>(0.0, 0.25));
    EXPECT_EQ(terms[1].first, std::complex<double>(0.0, -0.25));
    EXPECT_TRUE(view(terms[1].second)[1].dagger);
}

TEST(GradientLookup, KeepsEarlierTermsAndSkipsFixedGates)
{
    RuleTensor t;
    GradientTerms terms;
    // H wrapped as a variational gate has no rule and adds nothing. Later lookups append after
    // earlier terms instead of replacing them.
    VariationalQuantumGate fixed(gates::H(0));
    gradient_lookup(fixed, terms);
    EXPECT_TRUE(terms.empty());
    VariationalQuantumGate a = vgates::RX(0, t.x(0));
    VariationalQuantumGate b = vgates::RY(1, t.x(1));
    gradient_lookup(a, terms);
    gradient_lookup(b, terms);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(view(terms[0].second)[0].kind, GateType::RX);
    EXPECT_EQ(view(terms[1].second)[0].kind, GateType::RY);
}

TEST(GradientLookup, Failures)
{
    RuleTensor t;
    GradientTerms terms;
    // U3 and P take expressions but have no rule, so the lookup throws with the kind's name in the
    // message.
    VariationalQuantumGate u3 = vgates::U3(0, t.x(0), 0.1, 0.2);
    expect_throw_message<std::runtime_error>([&] { gradient_lookup(u3, terms); },
                                             "Cannot implement gradient for GateType:U3");
    VariationalQuantumGate p = vgates::P(0, t.x(0));
    expect_throw_message<std::runtime_error>([&] { gradient_lookup(p, terms); },
                                             "Cannot implement gradient for GateType:P");
    // The angle is the number 0.5 rather than an expression, so the lookup's read of the
    // expression alternative of a std::variant throws bad_variant_access.
    VariationalQuantumGate numeric(gates::RX(0, 0.0), {0.5}, GateType::RX);
    EXPECT_THROW(gradient_lookup(numeric, terms), std::bad_variant_access);
    // A controlled kind on a single qubit.
    VariationalQuantumGate lonely(gates::RX(0, 0.0), {t.x(0)}, GateType::CONTROLLED_RX);
    // The controlled rule reads a second qubit that this gate lacks, so the vector's range check
    // throws. None of the failures above left a term in the list.
    expect_throw_message<std::out_of_range>([&] { gradient_lookup(lonely, terms); }, "vector");
    EXPECT_TRUE(terms.empty());
}

TEST(DeriveCircuit, PlainGatesJoinTheRuleTerm)
{
    RuleTensor t;
    AnsatzKitTemplate only;
    only.append(vgates::RX(0, t.x(0)));
    GradientTerms terms;
    // A lone RX gives one term with -i/2.
    derive_circuit(only, terms);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].first, kMinusHalfI);

    AnsatzKitTemplate around;
    around.append(gates::H(0));
    around.append(vgates::RX(0, t.x(0)));
    around.append(gates::CNOT(0, 1));
    // The same list is passed again, so the new term lands at index 1. H and CNOT keep their
    // places around the rotation and its X.
    derive_circuit(around, terms);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[1].first, kMinusHalfI);
    EXPECT_EQ(view(terms[1].second),
              (std::vector<TermGateView>{{GateType::H, {0}, false},
                                     {GateType::RX, {0}, false},
                                     {GateType::X, {0}, false},
                                     {GateType::CNOT, {0, 1}, false}}));
}

TEST(DeriveCircuit, SeveralParameterisedGatesMultiplyTheirRules)
{
    RuleTensor t;
    AnsatzKitTemplate two;
    two.append(vgates::RX(0, t.x(0)));
    two.append(vgates::RY(1, t.x(1)));
    GradientTerms terms;
    // The two rules multiply: (-i/2)(-i/2) = -1/4. The single term holds both rotations, each
    // followed by its Pauli.
    derive_circuit(two, terms);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].first, std::complex<double>(-0.25, 0.0));
    EXPECT_EQ(view(terms[0].second),
              (std::vector<TermGateView>{{GateType::RX, {0}, false},
                                     {GateType::X, {0}, false},
                                     {GateType::RY, {1}, false},
                                     {GateType::Y, {1}, false}}));

    AnsatzKitTemplate mixed;
    mixed.append(vgates::RX(0, t.x(0)));
    mixed.append(vgates::CRZ(0, 1, t.x(1)));
    terms.clear();
    // RX then CRZ gives (-i/2)(-i/4) = -1/8 and (-i/2)(+i/4) = +1/8. In the second term the
    // control's Z comes third, after RX and X.
    derive_circuit(mixed, terms);
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].first, std::complex<double>(-0.125, 0.0));
    EXPECT_EQ(terms[1].first, std::complex<double>(0.125, 0.0));
    EXPECT_EQ(view(terms[1].second)[2].kind, GateType::Z);
}

TEST(DeriveCircuit, NothingWithoutParameterisedGatesOrOnFailure)
{
    RuleTensor t;
    AnsatzKitTemplate plain;
    plain.append(gates::H(0));
    GradientTerms terms;
    // With only plain gates no term is made at all, not even one with coefficient 1.
    derive_circuit(plain, terms);
    EXPECT_TRUE(terms.empty());

    // Emptied through vqgates(), a template still says it has a parameterised gate.
    AnsatzKitTemplate emptied;
    emptied.append(vgates::RX(0, t.x(0)));
    // Clearing the gates through the mutable accessor leaves has_mutable_param() true, yet
    // derive_circuit still adds nothing for the empty list.
    emptied.vqgates().clear();
    ASSERT_TRUE(emptied.has_mutable_param());
    derive_circuit(emptied, terms);
    EXPECT_TRUE(terms.empty());

    AnsatzKitTemplate failing;
    failing.append(vgates::RX(0, t.x(0)));
    failing.append(vgates::U1(0, t.x(1)));
    // RX has a rule but U1 does not, so the whole call throws and nothing from RX stays in the
    // list.
    expect_throw_message<std::runtime_error>([&] { derive_circuit(failing, terms); },
                                             "Cannot implement gradient for GateType:U1");
    EXPECT_TRUE(terms.empty());
}

TEST(DeriveCircuit, LongTemplatesCostTimeLinearInTheirGates)
{
    // Plain gates and rotations in turn, each pair on a qubit of its own: one term
    // of three gates per pair. Each run of plain gates once copied the qubits of
    // all runs before it, and the terms were combined by a recursion as deep as the
    // template, so long templates took quadratic time or overflowed the stack.
    constexpr size_t kPairs = Korvex3::testing::kSanitizedBuild ? 10000 : 30000;
    RuleTensor t;
    AnsatzKitTemplate ansatz;
    // Pair q sits on qubit q: H, then RX over element 0 or 1 in turn. The expected result is one
    // term of H, RX, X per pair.
    for (size_t q = 0; q < kPairs; ++q) {
        ansatz.append(gates::H(q));
        ansatz.append(vgates::RX(q, t.x(q % 2)));
    }
    GradientTerms terms;
    derive_circuit(ansatz, terms);
    ASSERT_EQ(terms.size(), 1u);
    // The expected coefficient is (-i/2) multiplied in one factor at a time, compared exactly.
    std::complex<double> coef(1.0, 0.0);
    for (size_t q = 0; q < kPairs; ++q)
        coef = coef * kMinusHalfI;
    EXPECT_EQ(terms[0].first, coef);
    const std::vector<TermGateView> gates = view(terms[0].second);
    ASSERT_EQ(gates.size(), 3 * kPairs);
    // Spot-checks the first, middle and last pair.
    for (size_t q : {size_t{0}, kPairs / 2, kPairs - 1}) {
        const std::vector<TermGateView> pair(gates.begin() + static_cast<std::ptrdiff_t>(3 * q),
                                             gates.begin() + static_cast<std::ptrdiff_t>(3 * q + 3));
        EXPECT_EQ(pair, (std::vector<TermGateView>{
                            {GateType::H, {q}, false}, {GateType::RX, {q}, false}, {GateType::X, {q}, false}}));
    }
    // The term's template spans kPairs distinct qubits.
    EXPECT_EQ(terms[0].second.qubits().size(), kPairs);
}

TEST(DeriveCircuit, MixedDerivativesThatCannotFitAreRefusedFromTheirCounts)
{
    // Each controlled rotation doubles the terms: 40 of them ask for 2^40 terms,
    // 64 for more than a size_t counts. Nothing is made, and `out` keeps what it had.
    RuleTensor t;
    struct Case {
        const char* name;
        size_t rotations;
        // Controlled rotations all on control 0 and target 1, so each one doubles the term count.
        bool with_plain_gates; ///< an H before each rotation
    };
    const Case cases[] = {
        {"2^40 terms", 40, false},
        {"more terms than a size_t counts", 64, false},
        {"plain gates between the rotations", 70, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnsatzKitTemplate ansatz;
        for (size_t k = 0; k < c.rotations; ++k) {
            if (c.with_plain_gates)
                ansatz.append(gates::H(0));
            ansatz.append(vgates::CRX(0, 1, t.x(k % 2)));
        }
        GradientTerms terms;
        // A sentinel term with coefficient 2 shows that a refusal leaves earlier contents alone.
        terms.emplace_back(std::complex<double>(2.0, 0.0), AnsatzKitTemplate());
        // The fewest gates a term can hold: RX and X per rotation, plus H when plain gates are
        // mixed in. For 40 rotations that is 80.
        const size_t gates = c.rotations * (c.with_plain_gates ? 3 : 2);
        // At 64 rotations and above, 2^rotations no longer fits in 64 bits. The count is then
        // taken as UINT64_MAX, and the byte figure is written with "more than" over UINT64_MAX - 1
        // rows.
        const bool saturated = c.rotations >= 64;
        const uint64_t count = saturated ? UINT64_MAX : uint64_t{1} << c.rotations;
        const unsigned __int128 rows = saturated ? count - 1 : count;
        // Computed in 128 bits so the product cannot wrap. For 40 rotations: 2^40 × (80 gates ×
        // gate size + two term sizes).
        const unsigned __int128 bytes = rows * (gates * sizeof(VariationalQuantumGate) + 2 * sizeof(GradientTerm));
        // The message is rebuilt with the same text helpers and memory_limit_bytes(), so this pins
        // its wording and figures for the current machine.
        expect_throw_message<std::length_error>(
            [&] { derive_circuit(ansatz, terms); },
            fmt::format("derive_circuit: the mixed derivative of {} parameterised gates needs {}{} bytes ({} terms of "
                        "at least {} gates), more than the {} bytes of memory of this machine",
                        c.rotations, saturated ? "more than " : "", wide_count_text(bytes), saturated_count_text(count), gates,
                        memory_limit_bytes()));
        // Only the sentinel remains, unchanged.
        ASSERT_EQ(terms.size(), 1u);
        EXPECT_EQ(terms[0].first, std::complex<double>(2.0, 0.0));
    }
    // Three controlled rotations: eight terms, the last rotation's choice turning fastest.
    AnsatzKitTemplate three;
    for (size_t k = 0; k < 3; ++k)
        three.append(vgates::CRX(0, 1, t.x(0)));
    GradientTerms terms;
    // Three CRX give 2^3 = 8 terms.
    derive_circuit(three, terms);
    ASSERT_EQ(terms.size(), 8u);
    const std::complex<double> minus(0.0, -0.25), plus(0.0, 0.25);
    // Bits 4, 2, 1 of k are the choices of the first, second and third rotation. A set bit picks
    // the +i/4 term of three gates (Z, RX, X), and a clear bit the -i/4 term of two. For k = 5 the
    // coefficient is (+i/4)(-i/4)(+i/4) and the gate count 3 + 2 + 3 = 8.
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        std::complex<double> coef(1.0, 0.0);
        size_t gates = 0;
        for (size_t bit : {4, 2, 1}) {
            coef = coef * ((k & bit) ? plus : minus);
            gates += (k & bit) ? 3 : 2;
        }
        EXPECT_EQ(terms[k].first, coef);
        EXPECT_EQ(terms[k].second.size(), gates);
    }
}

} // namespace
