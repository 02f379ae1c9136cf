/*
 * Gives the noise tests one way to compare a library FlatMatrix with an Eigen matrix and one way
 * to compare whole errors. A flat list of d·d entries converts to a d×d Eigen matrix read
 * row-major, or transposed for the simulators' column-major reading, and flat turns an Eigen
 * matrix back into a row-major list. The expect_* helpers work in layers: errors compare by qubit
 * count, type and Pauli map, then Kraus lists matrix by matrix, then entry by entry. The fixed
 * Pauli matrices and scaled let tests state expected Kraus lists directly.
 */
#pragma once
// Helpers shared by the noise tests: Kraus lists as dense matrices (read
// either row-major or the simulators' way) and comparison of errors.

#include "Core/Noise/NoiseUtils.h"
#include "Core/Noise/QuantumError.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>

namespace Korvex3::noise_testing {

// The side is the rounded square root of the length, so 4 entries give 2 and 16 give 4. A length
// that is no square still rounds, so 5 entries give 2.
inline size_t dimension_of(const FlatMatrix& m)
{
    return static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(m.size()))));
}

/// Entry (r, c) at r·d + c.
inline Eigen::MatrixXcd row_major(const FlatMatrix& m)
{
    const auto d = dimension_of(m);
    Eigen::MatrixXcd out(d, d);
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            out(r, c) = m[r * d + c];
    return out;
}

/// Entry (r, c) at c·d + r: how the simulators apply a Kraus node.
inline Eigen::MatrixXcd simulator_read(const FlatMatrix& m)
{
    // Transposing the row-major reading puts flat entry c·d + r at (r, c), which is the
    // column-major reading.
    return row_major(m).transpose();
}

// Walks rows outermost, so flat(row_major(m)) gives back m for any square list.
inline FlatMatrix flat(const Eigen::MatrixXcd& m)
{
    FlatMatrix out;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            out.push_back(m(r, c));
    return out;
}

// A length mismatch ends only this helper, since a gtest ASSERT in a void function returns from
// that function. Each entry is compared by the modulus of its complex difference, so real and
// imaginary errors count together.
inline void expect_matrix_near(const FlatMatrix& actual, const FlatMatrix& expected, double tol = 1e-12)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_LT(std::abs(actual[i] - expected[i]), tol) << "element " << i;
}

inline void expect_karus_near(const KarusMatrices& actual, const KarusMatrices& expected, double tol = 1e-12)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        // Labels any failure below with the index of the matrix it came from.
        SCOPED_TRACE("matrix " + std::to_string(i));
        expect_matrix_near(actual[i], expected[i], tol);
    }
}

// Qubit count, type and Pauli map must match exactly, while Kraus entries only need to agree
// within the default 1e-12.
inline void expect_same_error(const QuantumError& actual, const QuantumError& expected)
{
    EXPECT_EQ(actual.qubit_num(), expected.qubit_num());
    EXPECT_EQ(actual.error_type(), expected.error_type());
    EXPECT_EQ(actual.pauli_ops(), expected.pauli_ops());
    expect_karus_near(actual.karus_matrices(), expected.karus_matrices());
}

// The Pauli matrices are listed row-major, so kY is [[0, −i], [i, 0]].
inline const FlatMatrix kI{1.0, 0.0, 0.0, 1.0};
inline const FlatMatrix kX{0.0, 1.0, 1.0, 0.0};
inline const FlatMatrix kY{0.0, {0.0, -1.0}, {0.0, 1.0}, 0.0};
inline const FlatMatrix kZ{1.0, 0.0, 0.0, -1.0};

// Multiplies every entry by the complex factor s, so a negative or imaginary s changes sign or
// phase.
inline FlatMatrix scaled(const FlatMatrix& m, std::complex<double> s)
{
    FlatMatrix out = m;
    for (auto& v : out)
        v *= s;
    return out;
}

} // namespace Korvex3::noise_testing
