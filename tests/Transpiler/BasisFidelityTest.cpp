/*
 * Checks resolve_basis_fidelity against expected values: a given degree is scaled by the CZ
 * success 1 − error, no degree uses the CZ success alone, results are clamped to [0, 1], and a
 * degree of exactly 1.0 returns 1.0 whatever the profile holds.
 */
#include "Transpiler/BasisFidelity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace Korvex3;

namespace basis_fidelity_test {

/// A profile whose only entry is a CZ error of `error` on (0, 1) in the given table.
BackendFidelityProfile profile_with_cz_error(double error, bool exact_entry)
{
    BackendFidelityProfile p;
    // The flag picks the table: gate_errors is keyed by gate type and ordered pair, pair_errors by
    // the pair alone.
    if (exact_entry)
        p.gate_errors[{CZ, {0, 1}}] = error;
    else
        p.pair_errors[{0, 1}] = error;
    return p;
}

struct FidelityCase {
    const char* name;
    std::optional<double> degree;
    BackendFidelityProfile profile;
    double expected;
};

} // namespace basis_fidelity_test

TEST(BasisFidelity, DegreeTimesCzSuccessClampedToTheUnitInterval)
{
    using basis_fidelity_test::profile_with_cz_error;
    // Worked rows: 0.5 × (1 − 0.01) = 0.495; 1 − 0.25 = 0.75 from the pair table; −0.2 clamps up
    // to 0.
    const basis_fidelity_test::FidelityCase cases[] = {
        {"degree 1.0 ignores the profile", 1.0, profile_with_cz_error(0.5, true), 1.0},
        {"no degree, no error", std::nullopt, BackendFidelityProfile{}, 1.0},
        {"no degree, exact CZ error", std::nullopt, profile_with_cz_error(0.01, true), 0.99},
        {"no degree, pair-table error", std::nullopt, profile_with_cz_error(0.25, false), 0.75},
        {"degree 0.5 with error 0.01", 0.5, profile_with_cz_error(0.01, true), 0.495},
        {"degree above 1 without error", 1.5, BackendFidelityProfile{}, 1.0},
        {"negative degree", -0.2, BackendFidelityProfile{}, 0.0},
        {"degree 0", 0.0, profile_with_cz_error(0.1, true), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(resolve_basis_fidelity(c.degree, c.profile, 0, 1), c.expected);
    }
}

TEST(BasisFidelity, LooksUpTheCzOnThePairInTheGivenOrder)
{
    BackendFidelityProfile p;
    // Both orders of the pair hold different errors, so a lookup ignoring order fails: (0, 1)
    // gives 1 − 0.1 = 0.9 and (1, 0) gives 0.8, while the CNOT entry is never read.
    p.gate_errors[{CZ, {1, 0}}] = 0.2;
    p.gate_errors[{CZ, {0, 1}}] = 0.1;
    p.gate_errors[{CNOT, {2, 3}}] = 0.3;
    EXPECT_DOUBLE_EQ(resolve_basis_fidelity(std::nullopt, p, 0, 1), 0.9);
    EXPECT_DOUBLE_EQ(resolve_basis_fidelity(std::nullopt, p, 1, 0), 0.8);
}

TEST(BasisFidelity, NanDegreePassesThrough)
{
    // NaN is not clamped into [0, 1]; it comes back as NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(resolve_basis_fidelity(nan, BackendFidelityProfile{}, 0, 1)));
}
