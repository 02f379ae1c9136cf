/*
 * Pins the gate-kind tables and classifiers. It checks the sizes of the kind-to-name, name-to-kind
 * and noise-name tables, which raw integers count as single or double gates, how names map back to
 * kinds, and that unnamed kinds fail with the std::map::at message.
 */
#include "Core/QuantumCircuit/QuantumGate/GateType.h"
#include "Core/QuantumCircuit/QuantumGate/NoiseOperatorNames.h"
#include "TestHelpers.h"

using namespace Korvex3;

TEST(GateType, TableSizes)
{
    EXPECT_EQ(gate_type_names.size(), 43u);
    // The reverse table has one more entry than the forward table because both "RPHI" and "RPhi"
    // resolve to RPHI, so adding a kind must grow both counts.
    EXPECT_EQ(gate_name_types.size(), 44u);
    EXPECT_EQ(noise_operator_names.size(), 7u);
}

TEST(GateType, Classification)
{
    // Sweeps raw integers past both ends of the enum, negatives included, so the classifiers are
    // checked on values that name no kind. For example, 14 and 24 are neither single nor double.
    for (int v = -3; v < 64; ++v) {
        const auto t = static_cast<GateType>(v);
        const bool single = (v >= 4 && v <= 13) || (v >= 15 && v <= 23);
        EXPECT_EQ(is_single_gate(t), single) << v;
        EXPECT_EQ(is_double_gate(t), v >= 26 && v <= 37) << v;
    }
}

TEST(GateType, NameLookups)
{
    EXPECT_EQ(gate_name_types.at("RPHI"), RPHI);
    EXPECT_EQ(gate_name_types.at("RPhi"), RPHI);
    EXPECT_EQ(gate_type_names.at(RPHI), "RPHI");
    // Lookup is case-sensitive and accepts only the stored spellings, so "MEASURE" is absent while
    // "Measure" resolves.
    EXPECT_EQ(gate_name_types.count("rphi"), 0u);
    EXPECT_EQ(gate_name_types.count("MEASURE"), 0u);
    EXPECT_EQ(gate_name_types.at("Measure"), Measure);
    // Every forward name must round-trip to its own kind.
    for (const auto& [kind, name] : gate_type_names)
        EXPECT_EQ(gate_name_types.at(name), kind);
}

TEST(GateType, UnnamedKindsFailLookup)
{
    for (auto t : {GATE_KIND_14, CONTROLLED_KIND_14, static_cast<GateType>(59)})
        Korvex3::testing::expect_throw_message<std::out_of_range>([&] { gate_type_name(t); },
                                                                  "map::at:  key not found");
}

TEST(GateType, NoiseOperatorNamesAsStored)
{
    // Pins the strings exactly as stored at indices 1 and 6.
    EXPECT_EQ(noise_operator_names.at(1), "BIT_PHASE_FLIP_OPRATOR");
    EXPECT_EQ(noise_operator_names.at(6), "PHASE_DAMPING_OPRATOR");
}
