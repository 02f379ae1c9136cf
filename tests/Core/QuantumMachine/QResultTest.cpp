/*
 * Checks how QResult turns recorded shots into counts, and counts or a final amplitude vector into
 * probability lists and maps. store_measure_result folds the current classical-bit values into one
 * key of counts and adds a shot. get_prob_list and get_prob_dict read either the counts or the
 * final state, and refuse the following: qubits beyond the state, count keys of mixed lengths,
 * keys with characters other than 0 and 1, and lists too large for memory. Each case sets the
 * public fields of its own QResult directly instead of running a machine.
 */
#include "Core/QuantumMachine/QResult.h"

#include "Core/QuantumMachine/StateMemory.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

using namespace Korvex3;
using Korvex3::testing::expect_reported_throw;
using Korvex3::testing::expect_throw_message;

namespace {

// Builds a result that holds only an amplitude vector, so the probability getters have no counts
// and work from the state.
QResult with_final_state(std::vector<std::complex<double>> state)
{
    QResult r;
    r.final_state = std::move(state);
    return r;
}

} // namespace

TEST(QResult, ShotsAreCountedUnderTheHighestBitFirst)
{
    QResult r;
    // Bit 0 is true and bit 1 false; the key is written with the highest bit first, so it reads
    // "01".
    r.cbit_values = {{0, true}, {1, false}};
    for (int i = 0; i < 3; ++i)
        r.store_measure_result();
    // Three stores of the same bit values give one key counted three times and three shots.
    EXPECT_EQ(r.shots, 3u);
    ASSERT_EQ(r.counts.size(), 1u);
    EXPECT_EQ(r.counts.at("01"), 3u);

    // Adding a false bit 2 lengthens the key to "001", which is counted as a new key beside "01".
    r.cbit_values = {{0, true}, {1, false}, {2, false}};
    r.store_measure_result();
    EXPECT_EQ(r.counts.at("001"), 1u);

    // With no classical bits at all, a store still counts one shot under the empty key.
    QResult none;
    none.store_measure_result();
    EXPECT_EQ(none.counts.at(""), 1u);
}

TEST(QResult, ProbabilitiesFromCountsIgnoreTheArgument)
{
    QResult r;
    r.counts = {{"01", 1}, {"11", 3}};
    r.shots = 4;
    // Keys are read as binary indices: "01" is entry 1 and "11" is entry 3. Each count is divided
    // by the 4 shots, so 1/4 and 3/4 land at those places in a list of 2^2 entries.
    const std::vector<double> expected{0, 0.25, 0, 0.75};
    EXPECT_EQ(r.get_prob_list({}), expected);
    // The qubit list passed in does not change a result built from counts, even when it names
    // qubits 7 and 9.
    EXPECT_EQ(r.get_prob_list({7, 9}), expected);
    const std::map<std::string, double> dict{{"01", 0.25}, {"11", 0.75}};
    // The map keeps only the counted keys, not the zero entries of the list.
    EXPECT_EQ(r.get_prob_dict({}), dict);
}

TEST(QResult, ProbabilitiesFromTheFinalStateFollowTheListedOrder)
{
    const QResult r = with_final_state({0, 0, 1, 0});  // qubit 1 set
    // Only qubit 0 is listed, and it is 0 at amplitude index 2, so all the weight sits at index 0
    // of a 2-entry list.
    EXPECT_EQ(r.get_prob_list({0}), (std::vector<double>{1, 0}));
    // Listing qubit 1 first makes it the low bit of the result index, so the outcome lands at
    // index 1.
    EXPECT_EQ(r.get_prob_list({1, 0}), (std::vector<double>{0, 1, 0, 0}));
    // In natural order qubit 1 stays the high bit and the outcome stays at index 2.
    EXPECT_EQ(r.get_prob_list({0, 1}), (std::vector<double>{0, 0, 1, 0}));
    // With qubit_list unset, an empty argument gives the whole state's probabilities in index
    // order.
    EXPECT_EQ(r.get_prob_list({}), (std::vector<double>{0, 0, 1, 0}));
    const std::map<std::string, double> dict{{"00", 0}, {"01", 1}, {"10", 0}, {"11", 0}};
    // The rightmost character of a map key is the first listed qubit: for {1, 0}, qubit 1 set
    // gives "01".
    EXPECT_EQ(r.get_prob_dict({1, 0}), dict);
}

TEST(QResult, ProbabilityDictDefaultsToTheRunQubits)
{
    const double h = 1.0 / std::sqrt(2.0);
    // The |11> amplitude carries a phase of i. Probabilities are squared magnitudes, so the phase
    // drops out and "00" and "11" each get 1/2.
    QResult r = with_final_state({h, 0, 0, {0, h}});
    // With an empty argument the map falls back to qubit_list.
    r.qubit_list = {0, 1};
    const auto dict = r.get_prob_dict({});
    ASSERT_EQ(dict.size(), 4u);
    EXPECT_NEAR(dict.at("00"), 0.5, 1e-15);
    EXPECT_NEAR(dict.at("11"), 0.5, 1e-15);
    // A map built from the state keeps its zero entries, unlike a map built from counts.
    EXPECT_EQ(dict.at("01"), 0.0);
}

TEST(QResult, QubitsOutsideTheFinalStateAreRefused)
{
    const QResult r = with_final_state({1, 0, 0, 0});
    // The state has 4 amplitudes, so only qubits 0 and 1 exist. Qubit 2 is one past the end and
    // qubit 5 far past it; each report names the method that refused.
    for (size_t q : {2, 5}) {
        expect_reported_throw<std::runtime_error>([&] { r.get_prob_list({q}); }, "get_prob_list",
                                                  "qubits_list arg error.");
        // One bad qubit is enough, even after a valid one.
        expect_reported_throw<std::runtime_error>([&] { r.get_prob_dict({0, q}); }, "get_prob_dict",
                                                  "qubits_list arg error.");
    }
}

TEST(QResult, EmptyResultGivesOneZeroProbability)
{
    // A default result has neither counts nor a state: the list falls back to a single 0 and the
    // map stays empty.
    const QResult r;
    EXPECT_EQ(r.get_prob_list({}), (std::vector<double>{0}));
    EXPECT_TRUE(r.get_prob_dict({}).empty());
}

TEST(QResult, CountKeysOfDifferentLengthsAreRefused)
{
    QResult r;
    // Keys of one and three characters share no list width, so both getters throw instead of
    // picking one.
    r.counts = {{"1", 2}, {"011", 1}};
    r.shots = 3;
    EXPECT_THROW(r.get_prob_list({}), std::runtime_error);
    EXPECT_THROW(r.get_prob_dict({}), std::runtime_error);
}

TEST(QResult, EmptyAndOverlongCountKeys)
{
    QResult r;
    // An empty key gives no width to size a list from, so the list throws invalid_argument. The
    // map still divides 2 counts by 2 shots and gives 1.
    r.counts = {{"", 2}};
    r.shots = 2;
    EXPECT_THROW(r.get_prob_list({}), std::invalid_argument);
    EXPECT_EQ(r.get_prob_dict({}).at(""), 1.0);

    QResult wide;
    // 31 characters is one past the widest key a list is built for, so the list is refused with
    // length_error.
    wide.counts = {{std::string(31, '1'), 1}};
    wide.shots = 1;
    EXPECT_THROW(wide.get_prob_list({}), std::length_error);
}

TEST(QResult, ListedKeyLengthIsTheLengthOfTheListTheCountsGive)
{
    // Each case pairs a counts map with the width listed_key_length should report, or nullopt when
    // no list can be made from it.
    struct Case {
        const char* what;
        std::unordered_map<std::string, uint64_t> counts;
        std::optional<size_t> length;
    };
    const Case cases[] = {
        {"no counts", {}, std::nullopt},
        {"keys of one length", {{"01", 1}, {"10", 3}}, 2},
        {"the longest listed keys", {{std::string(30, '1'), 1}}, 30},
        {"keys one character too long", {{std::string(31, '0'), 1}}, std::nullopt},
        {"keys of different lengths", {{"1", 2}, {"011", 1}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QResult r;
        r.counts = c.counts;
        r.shots = 4;
        // The width is the one length every key shares. It is nullopt for no counts, for mixed
        // lengths and for keys past 30 characters.
        EXPECT_EQ(r.listed_key_length(), c.length);
        // From counts, the list is made exactly when there is a length (one of 2^30
        // entries is not made here).
        if (c.counts.empty())
            continue;
        // Without a width, building the list must fail.
        if (!c.length) {
            EXPECT_ANY_THROW(r.get_prob_list({}));
        } else if (*c.length < 20) {
            // Only widths under 20 are built here, which keeps the list at most 2^19 entries. For
            // "01" and "10" it has 4.
            EXPECT_EQ(r.get_prob_list({}).size(), size_t{1} << *c.length);
        }
    }
}

TEST(QResult, CountKeysOtherThanZerosAndOnesAreRefused)
{
    // Each would read as another outcome (a sign wraps, a trailing character is dropped).
    const struct {
        std::string key;
        size_t position;
    } cases[] = {{"-1", 0}, {"+1", 0}, {"1x", 1}, {" 1", 0}, {"12", 1}, {std::string("1\0", 2), 1}, {"0b1", 1}};
    for (const auto& c : cases) {
        QResult r;
        r.counts = {{c.key, 1}};
        r.shots = 1;
        // Both getters report the same tail after their own name.
        const std::string tail = ": outcome key holds a character other than 0 and 1 at position " +
                                 std::to_string(c.position);
        expect_throw_message<std::invalid_argument>([&] { r.get_prob_list({}); }, "get_prob_list" + tail);
        expect_throw_message<std::invalid_argument>([&] { r.get_prob_dict({}); }, "get_prob_dict" + tail);
    }
    // One bad key among good ones is enough.
    QResult mixed;
    // The second key holds '-' at index 1, and this alone fails the whole call.
    mixed.counts = {{"01", 1}, {"1-", 1}};
    mixed.shots = 2;
    EXPECT_THROW(mixed.get_prob_list({}), std::invalid_argument);

    QResult good;
    good.counts = {{"10", 3}, {"01", 1}};
    good.shots = 4;
    // "10" is index 2 with 3 of the 4 shots, and "01" is index 1 with the remaining one.
    EXPECT_EQ(good.get_prob_list({}), (std::vector<double>{0, 0.25, 0.75, 0}));
}

// A qubit may be listed more than once: its places take the same value, the
// other entries are 0; a dense list that cannot fit is refused before it is
// allocated, and an outcome string of more than 64 places keeps every one.
TEST(QResult, RepeatedQubitsFillEachOfTheirPlaces)
{
    const double c = std::cos(0.4), s = std::sin(0.4);
    const double a[4] = {c * c, c * s, s * c, s * s}; // RY(0.8) on qubit 0 and on qubit 1
    const QResult r = with_final_state({a[0], a[1], a[2], a[3]});
    // The amplitudes are real, so squaring each one gives the probability of its basis state.
    const double p[4] = {a[0] * a[0], a[1] * a[1], a[2] * a[2], a[3] * a[3]};
    // The expected tail reads the machine's memory limit at run time, so it matches any host.
    const std::string tail = ", more than the " + std::to_string(memory_limit_bytes()) +
                             " bytes of memory of this machine";
    struct Case {
        const char* what;
        std::vector<size_t> qubits;
        std::vector<double> list; ///< the expected list, when `refusal` is empty
        std::map<std::string, double> dict;
        std::string refusal;
    };
    // For {0, 0}, both places hold qubit 0, so only indices 00 and 11 can be nonzero; qubit 0 is 0
    // at amplitudes 0 and 2, which gives p[0] + p[2]. For {1, 0, 1}, amplitude 1 (qubit 0 set)
    // maps to index 2 and amplitude 2 (qubit 1 set) to index 5. Forty places would need 2^40 * 8 =
    // 8796093022208 bytes.
    const Case cases[] = {
        {"qubit 0 twice", {0, 0}, {p[0] + p[2], 0, 0, p[1] + p[3]}, {{"00", p[0] + p[2]}, {"11", p[1] + p[3]}}, ""},
        {"qubit 1 around qubit 0",
         {1, 0, 1},
         {p[0], 0, p[1], 0, 0, p[2], 0, p[3]},
         {{"000", p[0]}, {"010", p[1]}, {"101", p[2]}, {"111", p[3]}},
         ""},
        {"qubit 1 forty times",
         std::vector<size_t>(40, 1),
         {},
         {},
         "get_prob_list: a list of 2^40 probabilities needs 8796093022208 bytes (2^40 entries of 8 bytes)" + tail},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A refused case checks only the list, since no map is expected for it.
        if (!k.refusal.empty()) {
            expect_throw_message<std::length_error>([&] { r.get_prob_list(k.qubits); }, k.refusal);
            continue;
        }
        EXPECT_EQ(r.get_prob_list(k.qubits), k.list);
        EXPECT_EQ(r.get_prob_dict(k.qubits), k.dict);
    }

    // Seventy places of qubit 1, past the 64 bits of an index.
    const auto dict = r.get_prob_dict(std::vector<size_t>(70, 1));
    // Seventy places of one qubit give only the all-zeros and all-ones keys. Each is the sum of
    // the two amplitudes where qubit 1 takes that value.
    const std::map<std::string, double> seventy{{std::string(70, '0'), p[0] + p[1]},
                                                {std::string(70, '1'), p[2] + p[3]}};
    EXPECT_EQ(dict, seventy);
}
