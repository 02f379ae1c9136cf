#pragma once
// Whether two operators are the same object for every read-out: terms in the
// same id order with equal key words, letters, widths and coefficient bits,
// the same width, and the same ids handed out to the next new terms.

#include "Hamiltonian/PauliOperator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Korvex3::testing {

/// Equal bits, or NaN in both (which NaN the arithmetic leaves is not pinned).
inline bool same_bits_or_nan(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

/// Compares as above; the operators are taken by value because new terms are
/// pushed to see the ids that come next (freed ones first, most recent first).
inline void expect_same_operator(PauliOperator expected, PauliOperator actual, const std::string& what)
{
    using HamiltonianPauli::PauliTerm;
    ASSERT_EQ(actual.max_qbit_idx(), expected.max_qbit_idx()) << what;
    ASSERT_EQ(actual.term_map().size(), expected.term_map().size()) << what;
    auto e = expected.term_map().begin();
    for (const auto& [id, term] : actual.term_map()) {
        const PauliTerm& want = e->second;
        EXPECT_EQ(id, e->first) << what;
        EXPECT_EQ(term.key().words(), want.key().words()) << what << " id " << id;
        EXPECT_EQ(term.key().word_count(), want.key().word_count()) << what << " id " << id;
        EXPECT_EQ(term.key().max_pos(), want.key().max_pos()) << what << " id " << id;
        EXPECT_TRUE(term.factors() == want.factors()) << what << " id " << id;
        EXPECT_EQ(term.get_max_qbit_idx(), want.get_max_qbit_idx()) << what << " id " << id;
        EXPECT_TRUE(same_bits_or_nan(term.coef().real(), want.coef().real()) &&
                    same_bits_or_nan(term.coef().imag(), want.coef().imag()))
            << what << " id " << id << ": " << term.coef() << " vs " << want.coef();
        ++e;
    }
    for (size_t q = 0; q < 4; ++q) {
        const PauliTerm fresh("X" + std::to_string(90000 + q), std::complex<double>(1.0, 0.0));
        expected.push_back(fresh);
        actual.push_back(fresh);
    }
    std::vector<size_t> expected_ids, actual_ids;
    for (const auto& entry : expected.term_map())
        expected_ids.push_back(entry.first);
    for (const auto& entry : actual.term_map())
        actual_ids.push_back(entry.first);
    EXPECT_EQ(actual_ids, expected_ids) << what;
}

} // namespace Korvex3::testing
