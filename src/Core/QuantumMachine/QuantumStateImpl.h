#pragma once
// Member definitions of the program processor, included by the source that
// instantiates it for a store.

#include "Core/Noise/RandomEngine.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/QuantumState.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Core/QuantumMachine/ThreadRandom.h"
#include "Utils/NumberText.h"

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace Korvex3 {

namespace processor_detail {

/// Row-major copy of a dense matrix into `out` (its storage is reused).
inline void flatten_row_major(const Eigen::MatrixXcd& m, std::vector<std::complex<double>>& out)
{
    const auto rows = m.rows(), cols = m.cols();
    out.resize(static_cast<size_t>(rows * cols));
    size_t k = 0;
    for (Eigen::Index r = 0; r < rows; ++r)
        for (Eigen::Index c = 0; c < cols; ++c)
            out[k++] = m(r, c);
}

/// Operator of a stored Kraus matrix, read column by column: entry (r, c) of
/// the operator is entry c*d + r of the stored vector.
inline std::vector<std::complex<double>> karus_operator(const std::vector<std::complex<double>>& stored,
                                                        double scale)
{
    const auto d = static_cast<size_t>(std::llround(std::sqrt(static_cast<double>(stored.size()))));
    std::vector<std::complex<double>> op(stored.size());
    for (size_t r = 0; r < d; ++r)
        for (size_t c = 0; c < d; ++c)
            op[r * d + c] = stored[c * d + r] * scale;
    return op;
}

/// Row-major matrices of the kinds without parameters, built once from the
/// gate model, so applying such a gate needs no matrix construction.
inline const std::vector<std::complex<double>>* fixed_kind_matrix(GateType type)
{
    static const auto table = [] {
        std::array<std::vector<std::complex<double>>, GateType::SWAP + 1> out;
        const GateType one_qubit[] = {GateType::P0, GateType::P1, GateType::I,  GateType::X,  GateType::Y,
                                      GateType::Z,  GateType::X1, GateType::Y1, GateType::Z1, GateType::H,
                                      GateType::T,  GateType::S};
        const GateType two_qubit[] = {GateType::P00, GateType::P11,   GateType::CNOT,    GateType::CZ,
                                      GateType::MS,  GateType::ISWAP, GateType::SQISWAP, GateType::SWAP};
        for (GateType t : one_qubit)
            flatten_row_major(QGate(t, {0}, {}).matrix(false), out[t]);
        for (GateType t : two_qubit)
            flatten_row_major(QGate(t, {0, 1}, {}).matrix(false), out[t]);
        return out;
    }();
    if (type < 0 || type > GateType::SWAP || table[type].empty())
        return nullptr;
    return &table[type];
}

/// The store's qubit count, whether it offers it as a member function or, as
/// the matrix-product store does, as a field.
template <class S>
size_t store_qubits_num(const S& store)
{
    if constexpr (requires { store.qubits_num(); })
        return store.qubits_num();
    else
        return store.qubits_num;
}

/// Stores that read every gate matrix with the first listed target as the most
/// significant index bit, whatever the gate kind.
template <class S>
constexpr bool reads_gate_order = requires { S::gate_matrix_in_gate_order; };

} // namespace processor_detail

template <class S>
void QuantumState<S>::init_state(const std::vector<std::complex<double>>& state, bool check)
{
    if (state.empty()) {
        qstate.init_state(processor_detail::store_qubits_num(qstate), state, true);
        return;
    }
    const size_t length = state.size();
    if (length == 1)
        KORVEX_REPORT_THROW("init_state: state size " + std::to_string(length) +
                            " is too small (expect at least 2 amplitudes)");
    if ((length & (length - 1)) != 0)
        KORVEX_REPORT_THROW("init_state: state size " + std::to_string(length) + " is not a power of 2 (expect 2^n)");
    if (check) {
        require_finite_state(state, __func__);
        double sum = 0.0;
        for (const auto& a : state)
            sum += a.real() * a.real() + a.imag() * a.imag();
        if (std::fabs(1.0 - sum) > 1e-10) {
            std::ostringstream text;
            text << "init_state: state is not normalized (norm = " << sum << ")";
            KORVEX_REPORT_THROW(text.str());
        }
    }
    size_t n = 0;
    while ((size_t{1} << n) < length)
        ++n;
    qstate.init_state(n, state, check);
}

template <class S>
void QuantumState<S>::process_gate(const QGate& gate)
{
    const GateType type = gate.gate_type();
    if (type > 54)
        return;
    const bool is_dagger = dagger != gate.is_dagger();
    std::vector<size_t> targets = gate.target_qubits();
    std::vector<size_t> controls = gate.control_qubits();
    if (!control_stack.empty()) {
        controls.insert(controls.end(), control_stack.begin(), control_stack.end());
        std::sort(controls.begin(), controls.end());
        controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    } else if (controls.size() > 1) {
        std::sort(controls.begin(), controls.end());
        controls.erase(std::unique(controls.begin(), controls.end()), controls.end());
    }

    // A qubit that is both target and control, or a target listed twice, has
    // no meaning as an operator; the kernels would index past their groups.
    for (size_t i = 0; i < targets.size(); ++i) {
        const size_t t = targets[i];
        const bool repeated = std::find(targets.begin() + static_cast<std::ptrdiff_t>(i) + 1, targets.end(), t) !=
                                  targets.end() ||
                              std::binary_search(controls.begin(), controls.end(), t);
        if (repeated)
            KORVEX_REPORT_THROW("Repeated qubit positions found.");
    }
    if (targets.empty())
        KORVEX_REPORT_THROW("gate.qubits_num() == 0.");

    // One and two targets: the gate's own order, read by the kind's kernel.
    // Wider gates: the ascending-qubit form, which is how the store reads them.
    const auto* fixed = targets.size() <= 2 ? processor_detail::fixed_kind_matrix(type) : nullptr;
    if (fixed != nullptr && fixed->size() == (targets.size() == 1 ? 4u : 16u))
        flat_.assign(fixed->begin(), fixed->end());
    else if constexpr (processor_detail::reads_gate_order<S>) {
        // Kinds differ in which of their own qubits is the high bit (ORACLE and
        // RZX take the first as the low one); the ascending-qubit form with the
        // targets listed from the highest down reads right for every kind.
        processor_detail::flatten_row_major(targets.size() == 1 ? gate.matrix(false) : gate.matrix_expanded(),
                                            flat_);
        std::sort(targets.rbegin(), targets.rend());
    } else
        processor_detail::flatten_row_major(targets.size() <= 2 ? gate.matrix(false) : gate.matrix_expanded(),
                                            flat_);

    switch (targets.size()) {
    case 1:
        if (controls.empty())
            qstate.apply_single_gate(targets[0], flat_, is_dagger, type);
        else
            qstate.apply_single_gate_with_control(targets[0], controls, flat_, is_dagger, type);
        return;
    case 2:
        if (controls.empty())
            qstate.apply_double_gate(targets[0], targets[1], flat_, is_dagger, type);
        else
            qstate.apply_double_gate_with_control(targets[0], targets[1], controls, flat_, is_dagger, type);
        return;
    default:
        if (controls.empty())
            qstate.apply_gate(targets, flat_, is_dagger);
        else
            qstate.apply_control_gate(targets, controls, flat_, is_dagger);
        return;
    }
}

template <class S>
void QuantumState<S>::process_karus(const Karus& node)
{
    const auto& matrices = node.karus_matrices();
    if (matrices.empty())
        KORVEX_REPORT_THROW("Karus node holds no matrices.");
    // The operators are read as d x d; a length that is no square would be read past its end.
    for (size_t i = 0; i < matrices.size(); ++i) {
        const size_t length = matrices[i].size();
        const auto d = static_cast<size_t>(std::llround(std::sqrt(static_cast<double>(length))));
        if (d * d != length)
            KORVEX_REPORT_THROW("process_karus: Kraus matrix " + std::to_string(i) + " holds " +
                                std::to_string(length) + " entries, which is no square matrix");
    }
    std::vector<size_t> qubits = node.qubits();
    // The operators are written with the smallest qubit as the low index bit.
    if constexpr (processor_detail::reads_gate_order<S>)
        std::sort(qubits.rbegin(), qubits.rend());
    const size_t m = matrices.size();
    if (m == 1) {
        auto op = processor_detail::karus_operator(matrices[0], 1.0);
        qstate.apply_gate(qubits, op, false);
        return;
    }

    const double u = simulator_uniform();
    double s = 0.0;
    // The last operator seen with a positive probability: the fallback when
    // rounding leaves the remainder for an operator that cannot occur.
    size_t last_possible = m;
    double last_possible_p = 0.0;
    for (size_t i = 0; i + 1 < m; ++i) {
        std::vector<std::complex<double>> stored = matrices[i];
        const double p = qstate.get_expectation_value(qubits, stored);
        if (p > 0.0) {
            last_possible = i;
            last_possible_p = p;
        }
        s += p;
        if (s > u) {
            auto op = processor_detail::karus_operator(matrices[i], 1.0 / std::sqrt(p));
            qstate.apply_gate(qubits, op, false);
            return;
        }
    }
    const double rest = 1.0 - s;
    bool last_possible_now = rest > 0.0;
    if (last_possible_now) {
        std::vector<std::complex<double>> stored = matrices[m - 1];
        last_possible_now = qstate.get_expectation_value(qubits, stored) > 0.0;
    }
    if (last_possible_now || last_possible == m) {
        auto op = processor_detail::karus_operator(matrices[m - 1], 1.0 / std::sqrt(rest));
        qstate.apply_gate(qubits, op, false);
        return;
    }
    auto op = processor_detail::karus_operator(matrices[last_possible], 1.0 / std::sqrt(last_possible_p));
    qstate.apply_gate(qubits, op, false);
}

template <class S>
void QuantumState<S>::process_measure(const QMeasure& measure)
{
    if (is_optimize_measure()) {
        pre_process_measure(measure);
        return;
    }
    const size_t q = measure.get_qubit();
    const size_t c = measure.get_cbit().cbit_index;
    const auto& table = measure.get_read_out_probs();
    const bool outcome = qstate.apply_measure(q);
    // One read-out engine per thread: machines on different threads never
    // share an unlocked engine.
    thread_local std::mt19937_64 read_out_engine = [] {
        std::mt19937_64 engine;
        init_random_engine19937(engine);
        return engine;
    }();
    const size_t read = random_discrete_index(read_out_engine, checked_at(table, outcome ? 1 : 0));
    qresult.cbit_values[c] = read != 0;
}

template <class S>
std::vector<bool> QuantumState<S>::get_cbit_vals(std::vector<size_t>& cbits)
{
    std::vector<bool> values(cbits.size(), false);
    for (size_t i = 0; i < cbits.size(); ++i) {
        auto it = qresult.cbit_values.find(cbits[i]);
        if (it != qresult.cbit_values.end())
            values[i] = it->second;
    }
    return values;
}

namespace processor_detail {

/// Probabilities of the outcomes of distinct measured qubits (the first listed
/// is bit 0 of an outcome) read from a state of 2^n amplitudes one outcome at a
/// time, in ascending order: each sum adds the same terms in the same order as
/// the table of `QResult::get_prob_list`, so the values are equal to the bit,
/// without a table of 2^k entries beside the state.
class OutcomeStream {
public:
    OutcomeStream(const std::vector<std::complex<double>>& state, size_t n, const std::vector<size_t>& qubits)
        : a_(state.data()), k_(qubits.size()), rest_(n - qubits.size())
    {
        uint64_t measured = 0;
        for (size_t j = 0; j < k_; ++j) {
            measured |= uint64_t{1} << qubits[j];
            bits_[j] = uint64_t{1} << qubits[j];
            below_[j + 1] = below_[j] | bits_[j];
        }
        size_t r = 0;
        for (size_t q = 0; q < n; ++q)
            if (((measured >> q) & 1U) == 0) {
                rest_bits_[r] = uint64_t{1} << q;
                rest_below_[r + 1] = rest_below_[r] | rest_bits_[r];
                ++r;
            }
    }

    /// Probability of the present outcome.
    double probability() const
    {
        double sum = 0.0;
        uint64_t spread = 0;
        const uint64_t terms = uint64_t{1} << rest_;
        for (uint64_t r = 0;;) {
            const std::complex<double> x = a_[index_ | spread];
            sum += x.real() * x.real() + x.imag() * x.imag();
            if (++r == terms)
                return sum;
            spread = next_spread(spread, r, rest_bits_, rest_below_);
        }
    }

    /// Moves to the next outcome; the last one must not be passed.
    void advance()
    {
        ++outcome_;
        index_ = next_spread(index_, outcome_, bits_, below_);
    }

private:
    /// The amplitude index of counter c from that of c - 1: the bits below the
    /// lowest set bit of c clear, that one set, each at its qubit.
    static uint64_t next_spread(uint64_t spread, uint64_t c, const std::array<uint64_t, 64>& bits,
                                const std::array<uint64_t, 65>& below)
    {
        const auto t = static_cast<size_t>(std::countr_zero(c));
        return (spread & ~below[t]) | bits[t];
    }

    const std::complex<double>* a_;
    size_t k_;
    size_t rest_;
    uint64_t outcome_ = 0;
    uint64_t index_ = 0;
    std::array<uint64_t, 64> bits_{};
    std::array<uint64_t, 65> below_{};
    std::array<uint64_t, 64> rest_bits_{};
    std::array<uint64_t, 65> rest_below_{};
};

/// Whether the outcomes of `qubits` can be streamed from `state`: a state of
/// 2^n amplitudes and distinct qubits below n (fewer than 61 of them). Anything
/// else goes through `QResult::get_prob_list`, which reports it as it always has.
inline bool streams_outcomes(const std::vector<std::complex<double>>& state, const std::vector<size_t>& qubits,
                             size_t& n)
{
    if (!std::has_single_bit(state.size()) || qubits.size() >= 61)
        return false;
    n = static_cast<size_t>(std::countr_zero(state.size()));
    uint64_t seen = 0;
    for (size_t q : qubits) {
        if (q >= n || ((seen >> q) & 1U) != 0)
            return false;
        seen |= uint64_t{1} << q;
    }
    return true;
}

/// The outcomes of a list of measurements in which a qubit may recur: they
/// range over the distinct qubits, ranked by their last listed position (the
/// first ranked is bit 0 of an outcome). Ascending outcomes then come in the
/// order of the consistent entries of a table indexed by the listed
/// measurements (bit j = the j-th), whose highest differing bit between two
/// entries is the last listed position of a qubit that differs; the entries
/// that give one qubit two values have probability 0 and are never drawn, so
/// the same draws land on the same outcomes, without 2^(measurements) entries.
struct MeasuredOutcomes {
    explicit MeasuredOutcomes(const std::vector<size_t>& listed) : bit_of_listed(listed.size())
    {
        std::map<size_t, size_t> last_position;
        for (size_t j = 0; j < listed.size(); ++j)
            last_position[listed[j]] = j;
        std::vector<std::pair<size_t, size_t>> by_position; // (last listed position, qubit)
        for (const auto& [qubit, position] : last_position)
            by_position.emplace_back(position, qubit);
        std::sort(by_position.begin(), by_position.end());
        std::map<size_t, size_t> bit_of_qubit;
        for (const auto& [position, qubit] : by_position) {
            bit_of_qubit[qubit] = qubits.size();
            qubits.push_back(qubit);
        }
        for (size_t j = 0; j < listed.size(); ++j)
            bit_of_listed[j] = bit_of_qubit[listed[j]];
    }

    /// The distinct qubits, bit r of an outcome being `qubits[r]`.
    std::vector<size_t> qubits;
    /// For the j-th listed measurement, the outcome bit that holds its qubit.
    std::vector<size_t> bit_of_listed;
};

} // namespace processor_detail

template <class S>
void QuantumState<S>::measure_noncollapsing(size_t shots)
{
    sample_measurements(shots, false);
}

template <class S>
void QuantumState<S>::sample_measurements(size_t shots, bool shots_checked)
{
    if (measured_qubits.empty())
        return;
    const size_t k = measured_qubits.size();
    // Outcome bit j goes to classical bit j: a shorter list would be read past its end.
    // Refusals carry the public name, whichever road came here.
    if (measured_cbits.size() != k)
        report_and_throw(__FILE__, __LINE__, "measure_noncollapsing",
                         "measure_noncollapsing: " + std::to_string(k) + " measured qubits but " +
                             std::to_string(measured_cbits.size()) + " classical bits");
    if (!shots_checked)
        require_shot_draws("measure_noncollapsing", shots);

    // Counts of an earlier run give the table of their outcome strings, whose
    // bit j is the j-th listed measurement; a final state gives the outcomes of
    // the distinct measured qubits, read one at a time when the stream can.
    std::vector<size_t> bit_of_listed(k);
    for (size_t j = 0; j < k; ++j)
        bit_of_listed[j] = j;
    size_t n = 0;
    std::vector<double> probs;
    std::optional<processor_detail::OutcomeStream> stream;
    uint64_t outcomes = 0;
    if (qresult.counts.empty()) {
        processor_detail::MeasuredOutcomes measured(measured_qubits);
        bit_of_listed = std::move(measured.bit_of_listed);
        if (processor_detail::streams_outcomes(qresult.final_state, measured.qubits, n)) {
            stream.emplace(qresult.final_state, n, measured.qubits);
            outcomes = uint64_t{1} << measured.qubits.size();
        } else {
            probs = qresult.get_prob_list(measured.qubits);
        }
    } else {
        // The list of the counts' outcomes is held beside the draws: refused together
        // when together they cannot fit (a list the counts cannot give is left to
        // get_prob_list to refuse).
        if (const std::optional<size_t> listed = qresult.listed_key_length())
            require_tables_memory(
                "measure_noncollapsing", {{shots, 1, sizeof(double)}, {size_t{1} << *listed, 1, sizeof(double)}},
                [shots, length = *listed] {
                    return std::pair<std::string, std::string>{std::to_string(shots) + " shots and a list of 2^" +
                                                                   std::to_string(length) + " probabilities",
                                                               std::to_string(shots) + " draws of 8 bytes and 2^" +
                                                                   std::to_string(length) + " entries of 8 bytes"};
                });
        probs = qresult.get_prob_list(measured_qubits);
    }
    if (!stream)
        outcomes = probs.size();

    std::vector<double> draws(shots);
    for (auto& u : draws)
        u = simulator_uniform();
    std::sort(draws.begin(), draws.end());

    // Walk the outcomes once with a running sum; equal outcomes are recorded
    // together, which counts the same shots as recording them one by one.
    size_t next = 0;
    double sum = 0.0;
    for (uint64_t outcome = 0; outcome < outcomes && next < draws.size(); ++outcome) {
        if (stream && outcome > 0)
            stream->advance();
        const double p = stream ? stream->probability() : probs[outcome];
        // An outcome of probability 0 is never drawn, not even by u = 0.
        if (!(p > 0.0))
            continue;
        sum += p;
        size_t end = next;
        while (end < draws.size() && draws[end] <= sum)
            ++end;
        if (end == next)
            continue;
        for (size_t j = 0; j < k; ++j)
            qresult.cbit_values[measured_cbits[j]] = bit_of_listed[j] < 64 && ((outcome >> bit_of_listed[j]) & 1U) != 0;
        qresult.store_measure_result(end - next);
        next = end;
    }
}

} // namespace Korvex3
