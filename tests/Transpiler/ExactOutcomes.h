#pragma once
// Exact probabilities of a program's classical bits, path by path: every
// measurement outcome of nonzero probability is followed to the end, branches and
// loops decided by the bits as the simulators decide them, and every gate applied
// through its own expanded matrix. Transpiled programs are compared with their
// originals through it, so a measurement written into its bit out of order shows
// as a different distribution, not as sampling noise.

#include "Core/QuantumCircuit/Fusion/FusionTestUtil.h"
#include "Core/QuantumCircuit/QProgProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Korvex3::testing {

/// Walks one path: outcomes come from `script` in measurement order; the first
/// measurement beyond it stops the walk so the caller can try both outcomes.
class ExactPathWalker : public QProgProcessor {
public:
    struct NeedsOutcome {};
    /// Thrown by an outcome of probability 0.
    struct Impossible {};

    ExactPathWalker(size_t qubits, const std::vector<bool>& script) : script(script)
    {
        state.assign(size_t{1} << qubits, 0.0);
        state[0] = 1.0;
    }

    void process_gate(const QGate& gate) override
    {
        if (gate.gate_type() != BARRIER)
            apply_expanded(state, gate);
    }
    void process_karus(const Karus&) override { ADD_FAILURE() << "no Kraus node expected"; }
    void process_measure(const QMeasure& measure) override
    {
        if (taken == script.size())
            throw NeedsOutcome{};
        const bool value = script[taken++];
        const size_t bit = size_t{1} << measure.get_qubit();
        double weight = 0.0;
        for (size_t i = 0; i < state.size(); ++i) {
            if (((i & bit) != 0) != value)
                state[i] = 0.0;
            else
                weight += std::norm(state[i]);
        }
        if (weight < 1e-14)
            throw Impossible{};
        probability *= weight;
        for (auto& a : state)
            a /= std::sqrt(weight);
        bits[measure.get_cbit().cbit_index] = value;
    }
    std::vector<bool> get_cbit_vals(std::vector<size_t>& cbits) override
    {
        std::vector<bool> out;
        for (size_t c : cbits) {
            const auto it = bits.find(c);
            out.push_back(it != bits.end() && it->second);
        }
        return out;
    }

    const std::vector<bool>& script;
    size_t taken = 0;
    State state;
    std::map<size_t, bool> bits;
    double probability = 1.0;
};

/// Probability of every value of the classical bits `0 .. cbits - 1` (key: the
/// highest bit first, unwritten bits 0) over the paths of at most `max_measurements`
/// measurements; longer paths (of loops) are left out, the same for any program
/// that makes the same measurements.
inline std::map<std::string, double> exact_cbit_distribution(const QProg& prog, size_t qubits, size_t cbits,
                                                             size_t max_measurements = 14)
{
    std::map<std::string, double> out;
    std::vector<std::vector<bool>> open{{}};
    while (!open.empty()) {
        const std::vector<bool> script = std::move(open.back());
        open.pop_back();
        ExactPathWalker walker(qubits, script);
        try {
            walker.process_program(prog);
        } catch (const ExactPathWalker::Impossible&) {
            continue;
        } catch (const ExactPathWalker::NeedsOutcome&) {
            if (walker.probability < 1e-14 || script.size() == max_measurements)
                continue;
            for (bool value : {false, true}) {
                std::vector<bool> longer = script;
                longer.push_back(value);
                open.push_back(std::move(longer));
            }
            continue;
        }
        if (walker.probability < 1e-14)
            continue;
        std::string key;
        for (size_t c = cbits; c-- > 0;) {
            const auto it = walker.bits.find(c);
            key += it != walker.bits.end() && it->second ? '1' : '0';
        }
        out[key] += walker.probability;
    }
    return out;
}

/// Both distributions agree on every key within `tolerance`.
inline void expect_same_distribution(const std::map<std::string, double>& got,
                                     const std::map<std::string, double>& want, const std::string& what,
                                     double tolerance = 1e-9)
{
    std::set<std::string> keys;
    for (const auto& entry : got)
        keys.insert(entry.first);
    for (const auto& entry : want)
        keys.insert(entry.first);
    for (const std::string& key : keys) {
        const double p = want.count(key) ? want.at(key) : 0.0;
        const double q = got.count(key) ? got.at(key) : 0.0;
        EXPECT_NEAR(q, p, tolerance) << what << ": bits " << key;
    }
}

} // namespace Korvex3::testing
