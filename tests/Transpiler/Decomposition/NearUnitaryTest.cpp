#include "Transpiler/Decomposition/NearUnitary.h"

#include "SynthesisTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace Korvex3;
using namespace Korvex3::testing;

namespace near_unitary_test {

/// Same shape and the same bits in every entry (NaN included).
bool same_bits(const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b)
{
    return a.rows() == b.rows() && a.cols() == b.cols() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), sizeof(Complex) * static_cast<size_t>(a.size())) == 0);
}

/// Largest entry of |m†·m − I|.
double deviation(const Eigen::MatrixXcd& m)
{
    return (m.adjoint() * m - Eigen::MatrixXcd::Identity(m.cols(), m.cols())).cwiseAbs().maxCoeff();
}

} // namespace near_unitary_test

using near_unitary_test::deviation;
using near_unitary_test::same_bits;

TEST(NearUnitary, MatricesWithinTheToleranceBecomeTheirPolarFactor)
{
    struct Case {
        const char* what;
        Eigen::MatrixXcd m;
    };
    // Every entry of a 32×32 unitary moved, by about 1e-8.
    Eigen::MatrixXcd noisy = random_unitary(32, 5);
    const Eigen::MatrixXcd noise = random_unitary(32, 6);
    noisy += 1e-7 * noise.real().cast<Complex>();
    const Case cases[] = {
        {"2x2 rounded to 8 decimals", rounded(random_unitary(2, 1), 8)},
        {"4x4 rounded to 8 decimals", rounded(random_unitary(4, 2), 8)},
        {"4x4 with one entry moved by 1e-9", moved(random_unitary(4, 3), 1, 2, 1e-9)},
        {"8x8 with one entry moved by 3e-7 i", moved(random_unitary(8, 4), 5, 0, Complex(0.0, 3e-7))},
        {"32x32 with every entry moved", noisy},
        // Equal singular values: the polar factor is the unitary itself.
        {"a unitary scaled by 1 + 4e-7", (1.0 + 4e-7) * random_unitary(16, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(deviation(c.m), 1e-13);
        ASSERT_LE(deviation(c.m), 1e-6);
        const Eigen::MatrixXcd p = project_near_unitary(c.m);
        EXPECT_LT(deviation(p), 1e-14);
        EXPECT_LT((p - polar_factor(c.m)).cwiseAbs().maxCoeff(), 1e-13);
    }
}

TEST(NearUnitary, UnitaryAndFarMatricesAreLeftBitForBit)
{
    Eigen::MatrixXcd with_nan = moved(random_unitary(4, 12), 0, 0, 1e-9);
    with_nan(3, 1) = std::numeric_limits<double>::quiet_NaN();
    const Eigen::MatrixXcd cases[] = {
        // Unitary to rounding: nothing to gain, and exact results stay as they were.
        random_unitary(2, 10),
        random_unitary(4, 11),
        random_unitary(64, 13),
        Eigen::MatrixXcd::Identity(8, 8),
        // Beyond 1e-6 the callers refuse or keep their own behaviour.
        moved(random_unitary(4, 14), 2, 3, 1e-5),
        2.0 * random_unitary(4, 15),
        Eigen::MatrixXcd::Zero(4, 4),
        // Not square, empty or not finite.
        Eigen::MatrixXcd::Identity(4, 2),
        Eigen::MatrixXcd(0, 0),
        with_nan,
    };
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_TRUE(same_bits(project_near_unitary(cases[k]), cases[k])) << "case " << k;
}
