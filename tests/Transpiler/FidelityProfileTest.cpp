/*
 * Tests make_fidelity_profile, which turns a ChipBackend's fidelity tables into error tables
 * holding one minus each fidelity. NaN entries are skipped. Pair keys are stored with the smaller
 * qubit first, and the later of two pairs that normalize to the same key wins. Values outside [0,
 * 1], and infinities, are refused with invalid_argument.
 */
#include "TestHelpers.h"

#include "Transpiler/FidelityProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Korvex3;
using Korvex3::testing::expect_throw_message;

TEST(FidelityProfile, EmptyChipGivesEmptyTables)
{
    const BackendFidelityProfile p = make_fidelity_profile(ChipBackend{});
    EXPECT_TRUE(p.single_qubit_errors.empty() && p.readout_errors.empty() && p.pair_errors.empty() &&
                p.gate_errors.empty());
}

TEST(FidelityProfile, ErrorsAreOneMinusFidelity)
{
    ChipBackend chip;
    // NaN is skipped, so qubit 1 gets no entry. -0.0 gives an error of 1.0, and a fidelity of 1.0
    // gives 0.
    chip.single_qubit_fidelity = {{0, 0.99}, {1, std::nan("")}, {2, -0.0}, {3, 1.0}};
    chip.readout_fidelity = {{4, 0.75}};
    // (1,0) and (0,1) meet on key (0,1), and the later one, 0.8, gives error 0.2. (5,2) becomes
    // (2,5).
    chip.pair_fidelity = {{{0, 1}, 0.9}, {{1, 0}, 0.8}, {{5, 2}, 0.5}, {{2, 3}, std::nan("")}};
    // CZ at 0.875 gives an error of 0.125, H at 0.0 gives 1.0, and the NaN entry for X is dropped.
    chip.gate_fidelity = {{{CZ, {1, 0}}, 0.875}, {{X, {0}}, std::nan("")}, {{H, {2}}, 0.0}};
    const BackendFidelityProfile p = make_fidelity_profile(chip);

    EXPECT_EQ(p.single_qubit_errors.size(), 3u);
    EXPECT_DOUBLE_EQ(p.single_qubit_errors.at(0), 1.0 - 0.99);
    EXPECT_EQ(p.single_qubit_errors.count(1), 0u);
    EXPECT_EQ(p.single_qubit_errors.at(2), 1.0);
    EXPECT_EQ(p.single_qubit_errors.at(3), 0.0);
    EXPECT_EQ(p.readout_errors.at(4), 0.25);
    // (1, 0) comes after (0, 1) in ascending order and wins; keys hold the smaller qubit first.
    const std::map<std::pair<int, int>, double> pairs{{{0, 1}, 1.0 - 0.8}, {{2, 5}, 0.5}};
    EXPECT_EQ(p.pair_errors, pairs);
    // Gate keys stay as given.
    const std::map<std::pair<GateType, std::vector<int>>, double> gates{{{CZ, {1, 0}}, 0.125}, {{H, {2}}, 1.0}};
    EXPECT_EQ(p.gate_errors, gates);
}

TEST(FidelityProfile, BadFidelitiesAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        ChipBackend chip;
        const char* message;
    };
    std::vector<Case> cases;
    // Each bad value is tried in all four tables. NaN is not among them, because it is skipped
    // rather than refused.
    for (double bad : {1.5, inf, -inf, -0.1}) {
        ChipBackend single;
        single.single_qubit_fidelity = {{0, bad}};
        cases.push_back({"single", single, "fidelity must be finite and in [0, 1]"});
        ChipBackend readout;
        readout.readout_fidelity = {{0, bad}};
        cases.push_back({"readout", readout, "fidelity must be finite and in [0, 1]"});
        ChipBackend pair;
        pair.pair_fidelity = {{{0, 1}, bad}};
        cases.push_back({"pair", pair, "fidelity must be finite and in [0, 1]"});
        ChipBackend gate;
        gate.gate_fidelity = {{{CZ, {0, 1}}, bad}};
        // The gate table is refused with its own message, which differs from that of the other
        // three tables.
        cases.push_back({"gate", gate, "gate fidelity must be in [0, 1]"});
    }
    for (const Case& c : cases)
        expect_throw_message<std::invalid_argument>([&] { make_fidelity_profile(c.chip); }, c.message);
}
