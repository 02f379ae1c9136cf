/*
 * Measures qubits of a matrix-product chain and reads expectation values and reduced density
 * matrices from it. A collapsing measurement takes one qubit's Z expectation as its outcome
 * probabilities, draws an outcome and applies a renormalised projector to that qubit's site
 * tensor. It then re-splits the bonds beside that site. Both apply_measure overloads restore the
 * sorted ordering inside with_rollback, so a failing step leaves the chain as it was;
 * non-collapsing sampling instead measures a fresh copy of the chain for every shot. Expectation
 * values of a matrix are read from the full state vector, Pauli-Z products by a left-to-right
 * contraction over the site range, and apply_gate re-splits bonds after any non-unitary matrix.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSDetail.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Core/QuantumMachine/ThreadRandom.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3 {

using mps_checks::QubitList;
using mps_checks::require_chain;
using mps_checks::require_qubit;
using mps_checks::require_qubits;
using mps_detail::apply_matrix;
using mps_detail::flat_to_matrix;
using mps_detail::with_rollback;

namespace {

// Spreads value so that a 0 bit sits at `position`: bits below stay, bits at and above move up
// one; e.g. value 0b101, position 1 gives low 0b1 and 0b10 shifted to 0b1000, so 0b1001.
size_t insert_zero_bit(size_t value, size_t position)
{
    const size_t low = value & ((size_t{1} << position) - 1);
    return ((value >> position) << (position + 1)) | low;
}

/// Checks of an expectation value over the first `arity` listed qubits with the
/// matrix k; a repeated qubit is left to the caller, which has its own refusal.
void require_expectation(const QStateMPS& s, const char* function, const std::vector<size_t>& qubits, size_t arity,
                         const MPSMatrix& k)
{
    require_chain(function, s);
    if (qubits.size() < arity)
        report_and_throw(
            __FILE__, __LINE__, function,
            fmt::format("{}: expects {} qubit{}, got {}", function, arity, arity == 1 ? "" : "s", qubits.size()));
    const std::vector<size_t> used(qubits.begin(), qubits.begin() + static_cast<std::ptrdiff_t>(arity));
    require_qubits(function, used, s.qubits_num, QubitList::Measured);
    mps_checks::require_matrix(function, k, arity);
}

/// The same qubit twice has no two-qubit expectation value.
void require_pair(size_t q1, size_t q2)
{
    if (q1 == q2)
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, "insert", "insert error");
}

bool is_unitary(const MPSMatrix& m)
{
    if (m.rows() != m.cols())
        return false;
    const MPSMatrix product = m.adjoint() * m;
    return (product - MPSMatrix::Identity(m.rows(), m.cols())).cwiseAbs().maxCoeff() <= 1e-12;
}

} // namespace

// ---- collapse measurement ----------------------------------------------

int QStateMPS::measure_sorted(size_t q)
{
    // P0 = (I + Z) / 2, so the probability of outcome 0 is (1 + z) / 2; e.g. z = 0.2 gives p0 =
    // 0.6.
    const double z = expectation_value_pauli({q}).real();
    // Rounding may push p0 slightly outside [0, 1]; an outcome of probability 0
    // is never drawn, since its projector would be divided by sqrt(0).
    const double p0 = std::clamp((z + 1.0) * 0.5, 0.0, 1.0);
    const double u = simulator_uniform();
    // Outcome 1 when the draw is at or above p0; the two forced cases below override the draw when
    // p0 is exactly 0 or 1.
    bool one = !(u < p0);
    if (p0 <= 0.0)
        one = true;
    else if (p0 >= 1.0)
        one = false;

    // The kept amplitude is divided by the square root of its probability so the state stays
    // normalised; e.g. p0 = 0.25 with outcome 0 puts 2 at (0, 0).
    MPSMatrix projector = MPSMatrix::Zero(2, 2);
    if (one)
        projector(1, 1) = 1.0 / std::sqrt(1.0 - p0);
    else
        projector(0, 0) = 1.0 / std::sqrt(p0);
    const size_t site = qubit_location[q];
    apply_matrix(site_tensors[site], projector, false);
    // A projection is not unitary, so the Schmidt values beside the site change and its bonds are
    // re-split, as apply_gate does after a Kraus step.
    restore_bonds(site, site);
    return one ? 1 : 0;
}

int QStateMPS::apply_measure(size_t q)
{
    require_chain(__func__, *this);
    require_qubit(__func__, q, qubits_num);
    // The projector and the bond sweeps address sites by qubit number, which
    // only holds in the sorted ordering.
    return with_rollback(*this, __func__, [&] {
        restore_sorted_ordering();
        return measure_sorted(q);
    });
}

std::vector<size_t> QStateMPS::apply_measure(std::vector<size_t> qubits)
{
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Measured);
    // Qubits are measured one after another on the same chain, so each outcome is drawn from the
    // state left by the earlier ones.
    return with_rollback(*this, __func__, [&] { return measure_listed(qubits); });
}

std::vector<size_t> QStateMPS::measure_listed(const std::vector<size_t>& qubits)
{
    restore_sorted_ordering();
    std::vector<size_t> out(qubits.size());
    for (size_t i = 0; i < qubits.size(); ++i)
        out[i] = static_cast<size_t>(measure_sorted(qubits[i]));
    return out;
}

int QStateMPS::qubit_measure(size_t qubit)
{
    require_chain(__func__, *this);
    require_qubit(__func__, qubit, qubits_num);
    // Delegates to apply_measure, so the outcome collapses the chain.
    return apply_measure(qubit);
}

int QStateMPS::measure_one_collapsing(size_t qubit)
{
    require_chain(__func__, *this);
    require_qubit(__func__, qubit, qubits_num);
    return apply_measure(qubit);
}

std::vector<std::vector<size_t>> QStateMPS::measure_all_noncollapsing(std::vector<size_t> qubits, int shots)
{
    // Refused before the cast to size_t below, which would turn a negative count into a huge one.
    if (shots < 0)
        throw std::length_error("measure_all_noncollapsing: negative shot count");
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Measured);
    // One row of outcomes per shot, allocated before the first shot is taken.
    const size_t row_bytes = sizeof(std::vector<size_t>) + qubits.size() * sizeof(size_t);
    const TableSize table{static_cast<size_t>(shots), 1, row_bytes};
    const auto describe = [&] {
        return std::pair<std::string, std::string>{
            fmt::format("a table of {} shots of {} outcomes", shots, qubits.size()),
            fmt::format("{} rows of {} bytes, outcomes of {} bytes", shots, row_bytes, sizeof(size_t))};
    };
    require_tables_memory(__func__, {table}, describe);
    // The chain and the copy of it each shot measures are held beside the table.
    mps_checks::require_chain_copies_memory(__func__, table, *this, 2, describe);
    std::vector<std::vector<size_t>> result(static_cast<size_t>(shots), std::vector<size_t>(qubits.size(), 0));
    // measure_listed restores the sorted ordering on each copy as well, so every shot measures the
    // same layout.
    restore_sorted_ordering();
    // A copy that fails is thrown away: it keeps no copy of its own to roll back to.
    for (auto& row : result) {
        // Each shot measures its own copy, so this chain is never collapsed and the shots are
        // independent.
        QStateMPS copy;
        copy.init_state(*this);
        row = copy.measure_listed(qubits);
    }
    return result;
}

// ---- expectation values ----------------------------------------------------

double QStateMPS::get_expectation_value(std::vector<size_t> qubits, Flat& flat)
{
    return get_expectation_value(qubits, flat_to_matrix(flat));
}

double QStateMPS::get_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k)
{
    // Only one- and two-qubit matrices are supported.
    if (qubits.size() != 1 && qubits.size() != 2)
        KORVEX_REPORT_THROW("expectation_value param error");
    require_expectation(*this, __func__, qubits, qubits.size(), k);
    if (qubits.size() == 2) {
        require_pair(qubits[0], qubits[1]);
        // The two-qubit path reads only the state vector of this chain; the one-qubit path also
        // makes a copy of the chain, so its check counts that copy.
        mps_checks::require_contraction_memory(__func__, qubits_num);
        return double_expectation_value(qubits, k);
    }
    mps_checks::require_contraction_memory(__func__, qubits_num, *this, 1);
    return single_expectation_value(qubits, k);
}

double QStateMPS::single_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k)
{
    require_expectation(*this, __func__, qubits, 1, k);
    // The value is read from the full vector of a copy.
    mps_checks::require_contraction_memory(__func__, qubits_num, *this, 1);
    QStateMPS copy;
    copy.init_state(*this);
    // The value is the squared norm of the state after the transpose of k acts on the qubit's site
    // of the copy; this chain is left unchanged.
    apply_matrix(copy.site_tensors[copy.qubit_location[qubits[0]]], k.transpose(), false);
    double sum = 0.0;
    for (const auto& v : copy.get_state_vector()) {
        // An amplitude with an infinite part adds infinity directly, so a NaN in its other part
        // cannot turn the sum into NaN through std::norm.
        if (std::isinf(v.real()) || std::isinf(v.imag()))
            sum += std::numeric_limits<double>::infinity();
        else
            sum += std::norm(v);
    }
    return sum;
}

double QStateMPS::double_expectation_value(const std::vector<size_t>& qubits, const MPSMatrix& k)
{
    require_expectation(*this, __func__, qubits, 2, k);
    const size_t q1 = qubits[0];
    const size_t q2 = qubits[1];
    const MPSMatrix t = k.transpose();
    const size_t hi = std::max(q1, q2);
    const size_t lo = std::min(q1, q2);
    // w below has lo as bit 0 and hi as bit 1, while t reads the first listed qubit as the high
    // bit; when q1 is the lower qubit, swapping indices 1 and 2 of rows and columns exchanges the
    // two qubits' roles.
    MPSMatrix tp = t;
    if (q1 < q2) {
        const int p[4] = {0, 2, 1, 3};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                tp(r, c) = t(p[r], p[c]);
    }
    require_pair(lo, hi);
    mps_checks::require_contraction_memory(__func__, qubits_num);

    const std::vector<std::complex<double>> v = get_state_vector();
    // One 4-amplitude block per value of the other n - 2 qubits; fewer than two qubits gives no
    // blocks and a sum of 0.
    const size_t count = qubits_num >= 2 ? size_t{1} << (qubits_num - 2) : 0;
    double sum = 0.0;
    for (size_t e = 0; e < count; ++e) {
        // lo is inserted first, since hi counts positions in the widened index; e.g. n = 3, lo =
        // 0, hi = 2, e = 1: e becomes 0b10, then stays 0b010, so the block is indices 2, 3, 6, 7.
        const size_t base = insert_zero_bit(insert_zero_bit(e, lo), hi);
        Eigen::Vector4cd w(v[base], v[base + (size_t{1} << lo)], v[base + (size_t{1} << hi)],
                           v[base + (size_t{1} << hi) + (size_t{1} << lo)]);
        const Eigen::Vector4cd phi = tp * w;
        // The summed block norms give the squared norm of the whole state after the pair operator
        // acts.
        sum += phi.squaredNorm();
    }
    return sum;
}

std::complex<double> QStateMPS::expectation_value_pauli(const std::vector<size_t>& qubits)
{
    require_chain(__func__, *this);
    // Z twice on one qubit is no Z: a repeated qubit is refused rather than read once.
    require_qubits(__func__, qubits, qubits_num, QubitList::Readout);
    std::vector<size_t> sites(qubits.size());
    for (size_t i = 0; i < qubits.size(); ++i)
        sites[i] = qubit_location[qubits[i]];
    const size_t first = *std::min_element(sites.begin(), sites.end());
    const size_t last = *std::max_element(sites.begin(), sites.end());
    std::vector<size_t> extended = sites;
    size_t gaps = 0;
    // Unlisted sites strictly between first and last are appended as gaps; e.g. sites {1, 4} give
    // extended {1, 4, 2, 3} and gaps = 2.
    for (size_t s = first + 1; s < last; ++s) {
        if (std::find(sites.begin(), sites.end(), s) == sites.end()) {
            extended.push_back(s);
            ++gaps;
        }
    }
    // One Z per listed qubit, so the contraction has a letter for every listed site.
    const std::vector<GateType> letters(qubits.size(), Z);
    return expectation_value_pauli_internal(extended, letters, first, last, gaps);
}

std::complex<double> QStateMPS::expectation_value_pauli_internal(const std::vector<size_t>& sites,
                                                                 const std::vector<GateType>& letters, size_t first,
                                                                 size_t last, size_t gaps)
{
    require_chain(__func__, *this);
    mps_checks::require_site_range(__func__, first, last, qubits_num);
    mps_checks::require_sites(__func__, sites, qubits_num, false);
    if (gaps > sites.size())
        throw std::invalid_argument(
            fmt::format("expectation_value_pauli_internal: {} gap sites among {} listed sites", gaps, sites.size()));
    // Letters are paired with sites by position after reversal, so listed site i takes
    // letters[size - 1 - i] and each gap site takes I; any site past the letters also takes I.
    std::vector<GateType> r(letters.rbegin(), letters.rend());
    r.insert(r.end(), gaps, I);
    std::vector<std::pair<size_t, GateType>> by_site;
    for (size_t i = 0; i < sites.size(); ++i)
        by_site.emplace_back(sites[i], i < r.size() ? r[i] : I);
    std::stable_sort(by_site.begin(), by_site.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    auto letter_at = [&](size_t s) {
        for (const auto& [site, letter] : by_site)
            if (site == s)
                return letter;
        return I;
    };
    auto conjugates = [](const MPS_Tensor& t) {
        MPS_Tensor a;
        for (const auto& m : t.data)
            a.data.emplace_back(m.adjoint());
        return a;
    };

    // The first tensor takes the bond values to its left and, when it is also the last site, those
    // to its right, so the contraction covers the whole range with its outer bonds.
    MPS_Tensor t = site_tensors[first];
    if (first > 0)
        t.handle_gamma_by_lambda(lambdas[first - 1], false, true);
    if (first == last && last + 1 < qubits_num)
        t.handle_gamma_by_lambda(lambdas[last], true, true);
    // The conjugate is taken before the letter is applied, so e holds the bra of the plain state
    // against the ket with the Pauli applied.
    MPS_Tensor a = conjugates(t);
    contract_with_self(t, letter_at(first));
    MPSMatrix e;
    MPS_Tensor::contract_2_dimensions(a, t, e);

    // e carries the contraction of the sites so far; each physical entry of the next site is
    // multiplied by it before being contracted with that site's conjugate.
    for (size_t s = first + 1; s <= last; ++s) {
        t = site_tensors[s];
        t.handle_gamma_by_lambda(lambdas[s - 1], false, true);
        if (s == last && last + 1 < qubits_num)
            t.handle_gamma_by_lambda(lambdas[last], true, true);
        a = conjugates(t);
        contract_with_self(t, letter_at(s));
        MPS_Tensor b;
        for (const auto& m : t.data)
            b.data.emplace_back(e * m);
        MPS_Tensor::contract_2_dimensions(a, b, e);
    }
    std::complex<double> trace = 0.0;
    // The trace of the final e closes the open bond indices and gives the expectation value.
    for (Eigen::Index i = 0; i < std::min(e.rows(), e.cols()); ++i)
        trace += e(i, i);
    return trace;
}

void QStateMPS::contract_with_self(MPS_Tensor& tensor, GateType letter)
{
    if (letter != I && letter != X && letter != Y && letter != Z)
        throw std::invalid_argument("illegal gate for contract_with_self");
    if (tensor.data.size() != 2)
        throw std::invalid_argument(
            fmt::format("contract_with_self: a tensor of {} entries is not one site", tensor.data.size()));
    const std::complex<double> i_unit(0.0, 1.0);
    // X swaps the two physical entries, Z negates entry 1, and Y leaves -i times old entry 1 in
    // entry 0 and i times old entry 0 in entry 1.
    switch (letter) {
    case I:
        return;
    case X:
        std::swap(tensor.data[0], tensor.data[1]);
        return;
    case Y:
        tensor.data[0] *= i_unit;
        tensor.data[1] *= -i_unit;
        std::swap(tensor.data[0], tensor.data[1]);
        return;
    case Z:
        tensor.data[1] = -tensor.data[1];
        return;
    default:
        throw std::invalid_argument("illegal gate for contract_with_self");
    }
}

// ---- gates without controls on several qubits and density matrices ----------

void QStateMPS::apply_gate(std::vector<size_t>& qubits, Flat& flat, bool dagger)
{
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Gate);
    mps_checks::require_flat_matrix(__func__, flat, qubits.size());
    MPSMatrix k = flat_to_matrix(flat);
    // dagger applies the conjugate transpose of the given matrix.
    if (dagger)
        k = k.adjoint().eval();
    const bool unitary = is_unitary(k);
    // A unitary on one site leaves the bonds' Schmidt values unchanged, so it needs no re-split
    // and runs without a rollback copy.
    if (qubits.size() == 1 && unitary) {
        execute_one_qubit_gate(qubits[0], k);
        return;
    }
    with_rollback(*this, __func__, [&] {
        if (qubits.size() == 1)
            execute_one_qubit_gate(qubits[0], k);
        else
            execute_multi_qubit_gate(qubits, k);
        // A non-unitary step (a Kraus operator) changes the Schmidt values of
        // the bonds around the run as well; re-split them so later
        // measurements read the right probabilities.
        if (!unitary) {
            // lo and hi span the sites of all listed qubits, so every bond between them is
            // re-split.
            size_t lo = qubits_num, hi = 0;
            for (size_t q : qubits) {
                lo = std::min(lo, qubit_location[q]);
                hi = std::max(hi, qubit_location[q]);
            }
            restore_bonds(lo, hi);
        }
    });
}

MPSMatrix QStateMPS::density_matrix(const std::vector<size_t>& qubits) const
{
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Readout);
    // The run is gathered on a copy of the chain, which keeps a copy of its own to roll back to.
    mps_checks::require_contraction_memory(__func__, qubits.size());
    mps_checks::require_density_matrix_memory(__func__, qubits.size());
    mps_checks::require_contraction_memory(__func__, qubits.size(), *this, 2);
    // Listed largest first, the smallest qubit lands on the top bit of the
    // entry index, whatever the listing order and the chain layout.
    std::vector<size_t> descending = qubits;
    std::sort(descending.begin(), descending.end(), std::greater<>());
    // The gathered tensor has one entry per value of the listed qubits.
    const MPS_Tensor t = gathered_tensor(descending);
    const Eigen::Index dim = static_cast<Eigen::Index>(t.data.size());
    MPSMatrix rho(dim, dim);
    // rho(c, e) sums the entry-wise product of entry c with the conjugate of entry e over the
    // remaining indices, tracing out the rest of the chain.
    for (Eigen::Index c = 0; c < dim; ++c)
        for (Eigen::Index e = 0; e < dim; ++e)
            rho(c, e) = (t.data[static_cast<size_t>(c)].array() * t.data[static_cast<size_t>(e)].array().conjugate())
                            .sum();
    return rho;
}

} // namespace Korvex3
