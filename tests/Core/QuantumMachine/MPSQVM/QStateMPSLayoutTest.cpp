// The read-outs of the matrix-product-state store describe the state, not the
// chain: one state loaded from amplitudes (qubit q at site n - 1 - q), built by
// gates (qubits wherever the gates left them) or moved to the sorted ordering
// gives the same density matrices, probabilities, Pauli expectation values and
// amplitudes, and they match the state-vector store.

#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumMachine/CPUQVM/QStateCPU.h"
#include "MPSReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

namespace Korvex3 {
namespace layout_test {

using testing::cd;
using testing::CVec;

constexpr double kTol = 1e-10;

/// `u` written with the first listed qubit as the most significant bit,
/// re-indexed for the state-vector store, whose smallest target is bit 0.
QStateCPU<double>::Matrix for_state_vector_store(const Eigen::MatrixXcd& u, const std::vector<size_t>& qubits)
{
    const size_t k = qubits.size();
    std::vector<size_t> rank(k);
    for (size_t i = 0; i < k; ++i)
        rank[i] = static_cast<size_t>(std::count_if(qubits.begin(), qubits.end(),
                                                    [&](size_t q) { return q < qubits[i]; }));
    auto reindex = [&](Eigen::Index l) {
        Eigen::Index c = 0;
        for (size_t i = 0; i < k; ++i)
            c |= ((l >> (k - 1 - i)) & 1) << rank[i];
        return c;
    };
    Eigen::MatrixXcd w(u.rows(), u.cols());
    for (Eigen::Index r = 0; r < u.rows(); ++r)
        for (Eigen::Index c = 0; c < u.cols(); ++c)
            w(reindex(r), reindex(c)) = u(r, c);
    return testing::to_flat(w);
}

/// Value of the listed qubits read from full index i, the smallest qubit as
/// the most significant bit.
size_t local_index(size_t i, const std::vector<size_t>& ascending)
{
    size_t l = 0;
    for (size_t a = 0; a < ascending.size(); ++a)
        l |= ((i >> ascending[a]) & 1U) << (ascending.size() - 1 - a);
    return l;
}

/// Reduced density matrix from a full vector by summing over the other qubits.
Eigen::MatrixXcd dense_density(const CVec& v, std::vector<size_t> qubits)
{
    std::sort(qubits.begin(), qubits.end());
    size_t mask = 0;
    for (size_t q : qubits)
        mask |= size_t{1} << q;
    const Eigen::Index dim = Eigen::Index{1} << qubits.size();
    Eigen::MatrixXcd rho = Eigen::MatrixXcd::Zero(dim, dim);
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j)
            if ((i & ~mask) == (j & ~mask))
                rho(static_cast<Eigen::Index>(local_index(i, qubits)),
                    static_cast<Eigen::Index>(local_index(j, qubits))) += v[i] * std::conj(v[j]);
    return rho;
}

Eigen::Matrix2cd pauli_matrix(GateType letter)
{
    const cd i(0, 1);
    Eigen::Matrix2cd p;
    switch (letter) {
    case X: p << 0, 1, 1, 0; break;
    case Y: p << 0, -i, i, 0; break;
    case Z: p << 1, 0, 0, -1; break;
    default: p.setIdentity(); break;
    }
    return p;
}

/// <v| P |v>, P putting letters[i] on qubits[i].
cd dense_pauli_expectation(const CVec& v, const std::vector<size_t>& qubits, const std::vector<GateType>& letters)
{
    CVec w = v;
    for (size_t i = 0; i < qubits.size(); ++i)
        w = testing::dense_apply(w, pauli_matrix(letters[i]), {qubits[i]});
    cd e = 0;
    for (size_t i = 0; i < v.size(); ++i)
        e += std::conj(v[i]) * w[i];
    return e;
}

/// The Pauli string as a matrix over the listed qubits, the smallest qubit as
/// the most significant bit (the density matrix's order).
Eigen::MatrixXcd pauli_string_matrix(const std::vector<size_t>& qubits, const std::vector<GateType>& letters)
{
    std::vector<size_t> order(qubits.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return qubits[a] < qubits[b]; });
    Eigen::MatrixXcd p = Eigen::MatrixXcd::Ones(1, 1);
    for (size_t a : order) {
        const Eigen::Matrix2cd f = pauli_matrix(letters[a]);
        Eigen::MatrixXcd next(p.rows() * 2, p.cols() * 2);
        for (Eigen::Index r = 0; r < p.rows(); ++r)
            for (Eigen::Index c = 0; c < p.cols(); ++c)
                next.block(2 * r, 2 * c, 2, 2) = p(r, c) * f;
        p = next;
    }
    return p;
}

/// The Pauli string through the site contraction: the sites of the listed
/// qubits, the unlisted sites between them as gaps, and the letters reversed
/// (the contraction gives the last letter to the first listed site).
cd chain_pauli_expectation(QStateMPS& s, const std::vector<size_t>& qubits, std::vector<GateType> letters)
{
    std::vector<size_t> sites;
    for (size_t q : qubits)
        sites.push_back(s.qubit_location[q]);
    const size_t first = *std::min_element(sites.begin(), sites.end());
    const size_t last = *std::max_element(sites.begin(), sites.end());
    const size_t listed = sites.size();
    for (size_t site = first + 1; site < last; ++site)
        if (std::find(sites.begin(), sites.end(), site) == sites.end())
            sites.push_back(site);
    std::reverse(letters.begin(), letters.end());
    return s.expectation_value_pauli_internal(sites, letters, first, last, sites.size() - listed);
}

void expect_matrices_near(const Eigen::MatrixXcd& got, const Eigen::MatrixXcd& want, double tol)
{
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    EXPECT_LE((got - want).cwiseAbs().maxCoeff(), tol) << "got\n" << got << "\nwant\n" << want;
}

struct Layout {
    const char* name;
    QStateMPS chain;
};

} // namespace layout_test

namespace {

using layout_test::kTol;

/// Random 3- to 6-qubit states, each prepared by gates from |0...0> (qubits
/// wherever the gates left them), loaded from its amplitudes (qubit q at site
/// n - 1 - q) and moved to the sorted ordering; every read-out agrees across
/// the layouts and with the state-vector store.
TEST(QStateMPSLayoutTest, ReadOutsDoNotDependOnTheChainLayout)
{
    for (uint64_t seed = 1; seed <= 16; ++seed) {
        std::mt19937_64 rng(seed);
        const size_t n = 3 + seed % 4;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << n << " qubits");
        std::vector<size_t> all(n);
        std::iota(all.begin(), all.end(), size_t{0});
        auto pick = [&](size_t k) { return testing::random_qubits(n, k, rng); };

        QStateMPS built = testing::zeros(n);
        QStateCPU<double> cpu;
        cpu.init_state(n, {}, false);
        for (int g = 0; g < 14; ++g) {
            const size_t k = 1 + rng() % 3;
            std::vector<size_t> q = pick(k);
            const Eigen::MatrixXcd u = testing::random_unitary(Eigen::Index{1} << k, rng);
            auto f = testing::to_flat(u);
            if (k == 1)
                built.apply_single_gate(q[0], f, false);
            else if (k == 2)
                built.apply_double_gate(q[0], q[1], f, false);
            else
                built.apply_gate(q, f, false);
            auto targets = q;
            auto m = layout_test::for_state_vector_store(u, q);
            cpu.apply_gate(targets, m, false);
        }
        const CVec ref = cpu.current_state();

        QStateMPS loaded;
        loaded.init_state(0, ref, true);
        loaded.init_state(0, 0, n);
        std::vector<size_t> reversed(all.rbegin(), all.rend());
        ASSERT_EQ(loaded.qubit_location, reversed);
        QStateMPS sorted;
        sorted.init_state(loaded);
        sorted.move_all_qubits_to_sorted_ordering();
        ASSERT_EQ(sorted.qubit_location, all);

        std::vector<layout_test::Layout> layouts{{"built by gates", built}, {"loaded", loaded}, {"sorted", sorted}};
        for (auto& [name, chain] : layouts) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(testing::chain_consistent(chain));
            testing::expect_vectors_near(chain.get_state_vector(), ref, kTol);
            for (size_t i = 0; i < ref.size(); ++i) {
                const std::string bits = QStateMPS::index_to_bit_string(i, static_cast<int>(n));
                EXPECT_LE(std::abs(chain.pmeasure_bin_index(bits) - ref[i]), kTol) << bits;
                EXPECT_LE(std::abs(chain.pmeasure_dec_index(std::to_string(i)) - ref[i]), kTol) << i;
            }
        }

        for (int trial = 0; trial < 12; ++trial) {
            const std::vector<size_t> listed = pick(1 + rng() % n);
            std::vector<GateType> letters(listed.size());
            for (auto& l : letters)
                l = std::array<GateType, 4>{I, X, Y, Z}[rng() % 4];
            SCOPED_TRACE(::testing::Message() << "list " << ::testing::PrintToString(listed));

            const Eigen::MatrixXcd rho_ref = layout_test::dense_density(ref, listed);
            std::vector<size_t> cpu_listed = listed;
            std::vector<double> probs_ref;
            cpu.pmeasure(cpu_listed, probs_ref);
            const std::vector<GateType> zs(listed.size(), Z);
            const cd z_ref = layout_test::dense_pauli_expectation(ref, listed, zs);
            const cd pauli_ref = layout_test::dense_pauli_expectation(ref, listed, letters);
            const Eigen::MatrixXcd pauli = layout_test::pauli_string_matrix(listed, letters);

            const MPSMatrix rho_first = layouts.front().chain.density_matrix(listed);
            for (auto& [name, chain] : layouts) {
                SCOPED_TRACE(name);
                const std::vector<size_t> ordering_before = chain.qubit_ordering;
                const MPSMatrix rho = chain.density_matrix(listed);
                layout_test::expect_matrices_near(rho, rho_ref, kTol);
                layout_test::expect_matrices_near(rho, rho_first, kTol);
                EXPECT_LE(std::abs((Eigen::MatrixXcd(rho) * pauli).trace() - pauli_ref), kTol);

                std::vector<double> probs;
                chain.pmeasure(listed, probs);
                ASSERT_EQ(probs.size(), probs_ref.size());
                for (size_t y = 0; y < probs.size(); ++y)
                    EXPECT_NEAR(probs[y], probs_ref[y], kTol) << "outcome " << y;

                EXPECT_LE(std::abs(chain.expectation_value_pauli(listed) - z_ref), kTol);
                EXPECT_LE(std::abs(layout_test::chain_pauli_expectation(chain, listed, letters) - pauli_ref), kTol);
                EXPECT_EQ(chain.qubit_ordering, ordering_before);
            }
        }
    }
}

/// The state with only qubit 0 set: loaded from its amplitudes or made by X
/// from |00>, both listing orders put the single 1 at (2, 2).
TEST(QStateMPSLayoutTest, SmallestListedQubitIsTheTopBitOfTheDensityMatrix)
{
    QStateMPS by_gate = testing::zeros(2);
    auto x = testing::pauli_x();
    by_gate.apply_single_gate(0, x, false);
    QStateMPS loaded;
    loaded.init_state(0, {0, 1, 0, 0}, true);
    loaded.init_state(0, 0, 2);
    for (const QStateMPS* s : {&by_gate, &loaded}) {
        for (const auto& listed : std::vector<std::vector<size_t>>{{0, 1}, {1, 0}}) {
            MPSMatrix want = MPSMatrix::Zero(4, 4);
            want(2, 2) = 1.0;
            layout_test::expect_matrices_near(s->density_matrix(listed), want, 1e-14);
            std::vector<double> probs;
            s->pmeasure(listed, probs);
            // pmeasure keeps the listing order: bit i is the i-th listed qubit.
            const size_t one = listed[0] == 0 ? 1 : 2;
            for (size_t y = 0; y < 4; ++y)
                EXPECT_NEAR(probs[y], y == one ? 1.0 : 0.0, 1e-14);
        }
    }
}

} // namespace
} // namespace Korvex3
