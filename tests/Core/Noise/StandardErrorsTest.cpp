/*
 * Tests the single-qubit noise factories. Each one builds a QuantumError whose Kraus list
 * (karus_matrices, four flat entries per operator) is turned into matrices by simulator_read. The
 * checks cover completeness (Σ K†K = I) for every factory over a grid of arguments, and the
 * channels' effect on |0⟩, |1⟩ and |+⟩ density matrices. They also check the exact Pauli maps and
 * Kraus values for the flip, depolarizing and phase-damping errors, plus the exception type and
 * exact message for each refused argument.
 */
#include "Core/Noise/StandardErrors.h"

#include "NoiseTestSupport.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace Korvex3 {
namespace {

using namespace noise_testing;
using Korvex3::testing::expect_throw_message;

/// ρ ↦ Σ K ρ K†, with each K read the way the simulators apply Kraus nodes.
Eigen::Matrix2cd apply_channel(const QuantumError& e, const Eigen::Matrix2cd& rho)
{
    // The channel output is accumulated as a sum, one term per Kraus operator.
    Eigen::Matrix2cd out = Eigen::Matrix2cd::Zero();
    for (const auto& k : e.karus_matrices()) {
        const Eigen::MatrixXcd op = simulator_read(k);
        out += op * rho * op.adjoint();
    }
    return out;
}

struct FactoryCase {
    std::string what;
    std::function<QuantumError()> make;
};

// Each lambda captures its arguments by value, so errors are built only when a test calls make.
// The decoherence triples include T2 = 2·T1 (2, 4), zero time (1, 1, 0) and a time far beyond both
// constants (5, 7, 50).
std::vector<FactoryCase> factory_cases()
{
    std::vector<FactoryCase> cases;
    for (double p : {0.0, 0.05, 0.5, 1.0}) {
        const std::string s = std::to_string(p);
        cases.push_back({"pauli_x_error " + s, [p] { return pauli_x_error(p); }});
        cases.push_back({"pauli_y_error " + s, [p] { return pauli_y_error(p); }});
        cases.push_back({"pauli_z_error " + s, [p] { return pauli_z_error(p); }});
        cases.push_back({"depolarizing_error " + s, [p] { return depolarizing_error(p); }});
        cases.push_back({"amplitude_damping_error " + s, [p] { return amplitude_damping_error(p); }});
        cases.push_back({"phase_damping_error " + s, [p] { return phase_damping_error(p); }});
    }
    for (auto [t1, t2, t] : {std::tuple{1.0, 1.0, 0.3}, std::tuple{2.0, 4.0, 1.5}, std::tuple{3.0, 0.5, 2.0},
                             std::tuple{1.0, 1.0, 0.0}, std::tuple{5.0, 7.0, 50.0}}) {
        cases.push_back({"decoherence_error " + std::to_string(t1) + " " + std::to_string(t2) + " " + std::to_string(t),
                         [=] { return decoherence_error(t1, t2, t); }});
    }
    return cases;
}

TEST(StandardErrors, KarusListsAreCompleteWhenReadAsTheSimulatorsDo)
{
    for (const auto& c : factory_cases()) {
        SCOPED_TRACE(c.what);
        const QuantumError e = c.make();
        EXPECT_EQ(e.qubit_num(), 1u);
        ASSERT_FALSE(e.karus_matrices().empty());
        Eigen::Matrix2cd sum = Eigen::Matrix2cd::Zero();
        for (const auto& k : e.karus_matrices()) {
            // Every operator must be a flat 2×2, four entries, before simulator_read turns it into
            // a matrix.
            ASSERT_EQ(k.size(), 4u);
            const Eigen::MatrixXcd op = simulator_read(k);
            sum += op.adjoint() * op;
        }
        EXPECT_TRUE(sum.isApprox(Eigen::Matrix2cd::Identity(), 1e-12)) << sum;
    }
}

TEST(StandardErrors, AmplitudeDampingMovesOneToZeroWithProbabilityGamma)
{
    Eigen::Matrix2cd one = Eigen::Matrix2cd::Zero();
    one(1, 1) = 1.0;
    for (double gamma : {0.0, 0.2, 0.75, 1.0}) {
        // On |1⟩⟨1| a weight of γ moves to |0⟩; for example, γ = 0.75 leaves 0.25 in |1⟩.
        const Eigen::Matrix2cd rho = apply_channel(amplitude_damping_error(gamma), one);
        EXPECT_NEAR(rho(0, 0).real(), gamma, 1e-12);
        EXPECT_NEAR(rho(1, 1).real(), 1.0 - gamma, 1e-12);
    }
    // |0⟩ is left alone.
    Eigen::Matrix2cd zero = Eigen::Matrix2cd::Zero();
    zero(0, 0) = 1.0;
    EXPECT_TRUE(apply_channel(amplitude_damping_error(0.4), zero).isApprox(zero, 1e-12));
}

TEST(StandardErrors, DecoherenceRelaxesPopulationAndCoherence)
{
    const double t1 = 2.0, t2 = 3.0, t = 1.25;
    const QuantumError e = decoherence_error(t1, t2, t);

    Eigen::Matrix2cd one = Eigen::Matrix2cd::Zero();
    one(1, 1) = 1.0;
    // Here t/T1 = 0.625, so the excited population left is exp(−0.625) ≈ 0.535.
    EXPECT_NEAR(apply_channel(e, one)(1, 1).real(), std::exp(-t / t1), 1e-12);

    Eigen::Matrix2cd plus = Eigen::Matrix2cd::Constant(0.5);
    const Eigen::Matrix2cd rho = apply_channel(e, plus);
    // |+⟩ starts with coherence 0.5, which decays to 0.5·exp(−1.25/3) ≈ 0.330.
    EXPECT_NEAR(std::abs(rho(0, 1)), 0.5 * std::exp(-t / t2), 1e-12);
    // Trace preservation is checked on a state with coherences, not only on populations.
    EXPECT_NEAR(rho(0, 0).real() + rho(1, 1).real(), 1.0, 1e-12);
}

TEST(StandardErrors, FlipErrorsCarryMapAndCompanion)
{
    const double p = 0.09;
    // With p = 0.09 the flip operator is scaled by s = 0.3 and the identity by r = √0.91.
    const double s = std::sqrt(p), r = std::sqrt(1 - p);
    struct Case {
        const char* what;
        QuantumError error;
        const char* letter;
        FlatMatrix flip;
    };
    const Case cases[] = {
        {"x", pauli_x_error(p), "X", {0.0, s, s, 0.0}},
        {"y", pauli_y_error(p), "Y", {0.0, {0.0, -s}, {0.0, s}, 0.0}},
        {"z", pauli_z_error(p), "Z", {s, 0.0, 0.0, -s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.error.error_type(), NoiseOpType::PAULI_OPS);
        EXPECT_EQ(c.error.qubit_num(), 1u);
        // The Pauli map holds exactly two entries: the flip letter and "I".
        ASSERT_EQ(c.error.pauli_ops().size(), 2u);
        EXPECT_DOUBLE_EQ(c.error.pauli_ops().at(c.letter), p);
        EXPECT_DOUBLE_EQ(c.error.pauli_ops().at("I"), 1 - p);
        expect_karus_near(c.error.karus_matrices(), {scaled(kI, r), c.flip});
    }
}

TEST(StandardErrors, ZeroProbabilityKeepsTheZeroOperator)
{
    const QuantumError e = pauli_x_error(0);
    EXPECT_EQ(e.pauli_ops(), (PauliMap{{"X", 0.0}, {"I", 1.0}}));
    // At p = 0 the flip operator is kept as an all-zero matrix rather than dropped, so the list
    // still has two operators.
    expect_karus_near(e.karus_matrices(), {kI, FlatMatrix(4, 0.0)});
}

TEST(StandardErrors, Depolarizing)
{
    const QuantumError e = depolarizing_error(1);
    EXPECT_EQ(e.error_type(), NoiseOpType::PAULI_OPS);
    // At p = 1 each of I, X, Y and Z has weight 1/4, so each Kraus operator is scaled by √0.25 =
    // 0.5.
    EXPECT_EQ(e.pauli_ops(), (PauliMap{{"X", 0.25}, {"Y", 0.25}, {"Z", 0.25}, {"I", 0.25}}));
    expect_karus_near(e.karus_matrices(), {scaled(kI, 0.5), scaled(kX, 0.5), scaled(kY, 0.5), scaled(kZ, 0.5)});

    const QuantumError small = depolarizing_error(0.2);
    EXPECT_DOUBLE_EQ(small.pauli_ops().at("I"), 0.85);
    EXPECT_DOUBLE_EQ(small.pauli_ops().at("Y"), 0.05);
}

TEST(StandardErrors, PhaseDampingIsAZError)
{
    expect_same_error(phase_damping_error(0), pauli_z_error(0));
    expect_same_error(phase_damping_error(1), pauli_z_error(0.5));
    // λ = 0.36 gives √0.64 = 0.8, so the Z probability is (1 − 0.8)/2 = 0.1. λ = 1 gives (1 − 0)/2
    // = 0.5.
    expect_same_error(phase_damping_error(0.36), pauli_z_error((1 - std::sqrt(1 - 0.36)) / 2));
    EXPECT_NEAR(phase_damping_error(0.36).pauli_ops().at("Z"), 0.1, 1e-15);
}

TEST(StandardErrors, AmplitudeDampingMatrices)
{
    const QuantumError e = amplitude_damping_error(0.36);
    EXPECT_EQ(e.error_type(), NoiseOpType::KARUS_MATRICES);
    EXPECT_TRUE(e.pauli_ops().empty());
    // γ = 0.36 gives √(1−γ) = 0.8 and √γ = 0.6. The result is a pure Kraus error with an empty
    // Pauli map.
    expect_karus_near(e.karus_matrices(), {{1.0, 0.0, 0.0, 0.8}, {0.0, 0.0, 0.6, 0.0}});
}

TEST(StandardErrors, DecoherenceSpecialCases)
{
    const QuantumError none = decoherence_error(1.5, 2.0, 0.0);
    EXPECT_EQ(none.error_type(), NoiseOpType::KARUS_MATRICES);
    // Zero elapsed time collapses to a single identity operator.
    expect_karus_near(none.karus_matrices(), {kI});

    // T2 = 2·T1 leaves no pure dephasing: the result is amplitude damping.
    const double t1 = 1.5, t = 0.7;
    expect_same_error(decoherence_error(t1, 2 * t1, t), amplitude_damping_error(1 - std::exp(-t / t1)));

    // The general case has four operators in the documented order.
    const double t2 = 1.0;
    const double gamma = 1 - std::exp(-t / t1);
    // The pure dephasing exponent is t/T2 − t/(2T1). With t = 0.7, T1 = 1.5 and T2 = 1 it is 0.7 −
    // 0.233 = 0.467, which gives pz ≈ (1 − 0.627)/2 ≈ 0.187.
    const double pz = (1 - std::exp(-(t / t2 - t / (2 * t1)))) / 2;
    const double s0 = std::sqrt(1 - pz), s1 = std::sqrt(pz), g = std::sqrt(1 - gamma), d = std::sqrt(gamma);
    // There are two diagonal operators and two decay operators; each pair is weighted by √(1−pz)
    // and by ±√pz.
    expect_karus_near(decoherence_error(t1, t2, t).karus_matrices(),
                      {{s0, 0.0, 0.0, s0 * g}, {s1, 0.0, 0.0, -s1 * g}, {0.0, 0.0, s0 * d, 0.0}, {0.0, 0.0, -s1 * d, 0.0}});
}

TEST(StandardErrors, DecoherenceChecksItsArguments)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The four range checks are runtime errors; only infinities are argument errors.
    struct Case {
        double t1, t2, t;
        const char* message;
        // range_check selects which exception type is expected: std::runtime_error for the range
        // checks, std::invalid_argument for the finiteness checks.
        bool range_check;
    };
    // NaN fails the positivity tests because every comparison with NaN is false. −inf fails the
    // sign test before finiteness is looked at. The (inf, inf) case shows that T1 is checked
    // before T2.
    const Case cases[] = {
        {0, 0, 0, "T1 must be positive.", true},
        {-1, 1, 1, "T1 must be positive.", true},
        {nan, 1, 1, "T1 must be positive.", true},
        {1, 0, 1, "T2 must be positive.", true},
        {1, nan, 1, "T2 must be positive.", true},
        {1, 1, -1, "time_param must be non-negative.", true},
        {1, 1, nan, "time_param must be non-negative.", true},
        {1, 2.5, 1, "T2 must be less than or equal to 2 * T1.", true},
        {inf, inf, 1, "decoherence_error: T1 must be finite, got inf", false},
        {inf, 1, 1, "decoherence_error: T1 must be finite, got inf", false},
        {1, 1, inf, "decoherence_error: time_param must be finite, got inf", false},
        {1, 1, -inf, "time_param must be non-negative.", true},
        {-inf, 1, 1, "T1 must be positive.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The lambda captures the case by reference; it is only called inside
        // expect_throw_message, within this iteration.
        const auto call = [&] { decoherence_error(c.t1, c.t2, c.t); };
        if (c.range_check)
            expect_throw_message<std::runtime_error>(call, c.message);
        else
            expect_throw_message<std::invalid_argument>(call, c.message);
    }
}

TEST(StandardErrors, ProbabilitiesOutsideTheUnitIntervalAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* function;
        const char* name;
        std::function<QuantumError(double)> make;
    } factories[] = {
        {"pauli_x_error", "p", pauli_x_error},
        {"pauli_y_error", "p", pauli_y_error},
        {"pauli_z_error", "p", pauli_z_error},
        {"depolarizing_error", "p", depolarizing_error},
        {"amplitude_damping_error", "gamma", amplitude_damping_error},
        {"phase_damping_error", "lambda", phase_damping_error},
    };
    const struct {
        double value;
        const char* text;
    } bad[] = {{nan, "nan"}, {inf, "inf"}, {-inf, "-inf"}, {-0.5, "-0.5"}, {1.5, "1.5"}, {2.0, "2"}, {-1e-300, "-1e-300"},
               {1.0000000000000002, "1.0000000000000002"}};
    for (const auto& f : factories) {
        for (const auto& b : bad) {
            SCOPED_TRACE(std::string(f.function) + " " + b.text);
            expect_throw_message<std::invalid_argument>(
                [&] { f.make(b.value); },
                std::string(f.function) + ": " + f.name + " must be a probability in [0, 1], got " + b.text);
        }
        // Both ends of the interval are channels.
        EXPECT_NO_THROW(f.make(0.0));
        EXPECT_NO_THROW(f.make(1.0));
    }
}

} // namespace
} // namespace Korvex3
