#pragma once
// Seeded random unitaries for the kernel benchmarks of this folder: repeated
// application keeps the norm, so the amplitudes never drift into subnormal
// numbers (which would time the processor's slow path, not the kernel).

#include <Eigen/Dense>

#include <complex>
#include <random>
#include <vector>

namespace Korvex3::bench {

/// A dim × dim unitary, row-major.
inline std::vector<std::complex<double>> random_unitary(Eigen::Index dim, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g;
    Eigen::MatrixXcd a(dim, dim);
    for (Eigen::Index i = 0; i < dim; ++i)
        for (Eigen::Index j = 0; j < dim; ++j)
            a(i, j) = {g(rng), g(rng)};
    const Eigen::MatrixXcd q = Eigen::HouseholderQR<Eigen::MatrixXcd>(a).householderQ();
    std::vector<std::complex<double>> m;
    for (Eigen::Index r = 0; r < dim; ++r)
        for (Eigen::Index c = 0; c < dim; ++c)
            m.push_back(q(r, c));
    return m;
}

} // namespace Korvex3::bench
