/*
 * Runs gates and read-outs on qubits stored as a matrix-product-state chain. site_tensors holds
 * one two-entry tensor per site with the bonds divided out, lambdas holds the bonds between
 * neighbours, and qubit_ordering and qubit_location map sites to qubits and back. A one-qubit gate
 * changes only its site, a two-qubit gate brings its qubits together with adjacent swaps and
 * re-splits the pair in two_site_update, and a wider gate contracts a gathered run, applies its
 * matrix and rebuilds the run with init_matrix_state. Moved qubits stay where they were moved;
 * only the maps record it.
 */
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSChecks.h"
#include "Core/QuantumMachine/MPSQVM/QStateMPSDetail.h"
#include "Core/QuantumMachine/StateMemory.h"

#include <Eigen/SVD>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace Korvex3 {

namespace mps_detail {

namespace {

// Off-diagonal entries must have squared magnitude at most 1e-24, and diagonal ones must be within
// that of 1, scaled down for small entries. A matrix that passes is skipped by apply_matrix.
bool is_identity(const MPSMatrix& m)
{
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            const std::complex<double> x = m(r, c);
            if (r != c) {
                if (std::norm(x) > 1e-24)
                    return false;
            } else if (std::norm(x - 1.0) > std::min(std::norm(x), 1.0) * 1e-24) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void apply_matrix(MPS_Tensor& tensor, const MPSMatrix& m, bool swapped)
{
    // Output entry s is the sum over t of m(s,t) times input entry t, skipping zero coefficients.
    // The tensor thus holds as many entries as m has rows. For a two-site tensor the index is
    // 2*left+right.
    if (m.size() == 0 || is_identity(m))
        return;
    // Swapping entries 1 and 2 exchanges the two sites' roles in the index, so a matrix written
    // with its first qubit on the right site acts correctly. The second swap restores the layout.
    if (swapped)
        std::swap(tensor.data[1], tensor.data[2]);
    const Eigen::Index rows = tensor.data[0].rows();
    const Eigen::Index cols = tensor.data[0].cols();
    std::vector<MPSMatrix> out(static_cast<size_t>(m.rows()));
    for (Eigen::Index s = 0; s < m.rows(); ++s) {
        MPSMatrix acc = MPSMatrix::Zero(rows, cols);
        for (Eigen::Index t = 0; t < m.cols(); ++t)
            if (m(s, t) != std::complex<double>(0.0))
                acc += m(s, t) * tensor.data[static_cast<size_t>(t)];
        out[static_cast<size_t>(s)] = std::move(acc);
    }
    tensor.data = std::move(out);
    if (swapped)
        std::swap(tensor.data[1], tensor.data[2]);
}

} // namespace mps_detail

using mps_checks::QubitList;
using mps_checks::require_chain;
using mps_checks::require_qubit;
using mps_checks::require_qubits;
using mps_detail::apply_matrix;
using mps_detail::flat_to_matrix;
using mps_detail::with_rollback;

namespace {

constexpr double kSingularCut = 1e-9;

MPSBondValues neutral_bond()
{
    return MPSBondValues::Ones(1);
}

// True when each value is one more than the one before, which also makes the list ascending. Empty
// and one-element lists count as consecutive.
bool consecutive(const std::vector<size_t>& v)
{
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] + 1 != v[i + 1])
            return false;
    return true;
}

/// Position of each value in the ascending-sorted copy of the list.
std::vector<size_t> sorted_positions(const std::vector<size_t>& values)
{
    // Equal values share a position; {5, 2, 9} gives {1, 0, 2}.
    std::vector<size_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<size_t> pos(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        pos[i] = static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), values[i]) - sorted.begin());
    return pos;
}

/// The identity of size 2^k with `flat` in its last d rows and columns.
MPSMatrix widen_controlled(size_t k, const std::vector<std::complex<double>>& flat, bool dagger)
{
    // With the controls ahead of the targets, the bottom-right block is where every control index
    // is 1. For example, k = 2 and an X matrix give the 4x4 controlled-X. Taking the adjoint
    // leaves the identity part unchanged.
    const MPSMatrix g = flat_to_matrix(flat);
    const Eigen::Index dim = Eigen::Index{1} << k;
    MPSMatrix e = MPSMatrix::Identity(dim, dim);
    e.bottomRightCorner(g.rows(), g.cols()) = g;
    if (dagger)
        e = e.adjoint().eval();
    return e;
}

/// Checks of a gate widened over its controls: the controls followed by the
/// targets in `all`, a matrix on the targets, and room for the widened matrix.
void require_controlled_gate(const QStateMPS& s, const char* function, const std::vector<size_t>& all,
                             const std::vector<std::complex<double>>& matrix, size_t targets)
{
    require_chain(function, s);
    require_qubits(function, all, s.qubits_num, QubitList::Gate);
    mps_checks::require_flat_matrix(function, matrix, targets);
    mps_checks::require_square_matrix_memory(function, "a gate matrix", all.size());
}

bool all_finite(const Eigen::MatrixXcd& m)
{
    for (Eigen::Index i = 0; i < m.size(); ++i)
        if (!std::isfinite(m.data()[i].real()) || !std::isfinite(m.data()[i].imag()))
            return false;
    return true;
}

} // namespace

// ---- initialisation ------------------------------------------------------

void QStateMPS::init_state(size_t, const Flat& state, bool check)
{
    // Only stores the amplitudes; the chain is rebuilt from them by the three-size init_state. An
    // empty state drops the held one, so the next rebuild gives the all-zero product state.
    if (state.empty()) {
        held_init_state.clear();
        return;
    }
    if (check) {
        // The bound test is written negated so that a NaN sum fails it too.
        double sum = 0.0;
        for (const auto& a : state)
            sum += std::norm(a);
        // A rejected state keeps the previously held one.
        if (!(std::fabs(sum - 1.0) <= 1e-6))
            KORVEX_REPORT_THROW("state error");
    }
    held_init_state = state;
}

void QStateMPS::init_state()
{
    // The first two sizes are ignored by the form called here, which rebuilds the chain for the
    // current qubit count.
    init_state(0, 0, qubits_num);
}

void QStateMPS::init_state(size_t, size_t, size_t n)
{
    if (held_init_state.empty()) {
        // A product state: per site a tensor of two 1x1 matrices, a bond and its place in the two orderings.
        constexpr size_t site_bytes = sizeof(MPS_Tensor) + 2 * (sizeof(MPSMatrix) + sizeof(std::complex<double>)) +
                                      sizeof(MPSBondValues) + 2 * sizeof(size_t);
        require_chain_memory("init_state", n, site_bytes);
        qubits_num = n;
        site_tensors.clear();
        lambdas.clear();
        MPSMatrix one(1, 1), zero(1, 1);
        one(0, 0) = 1.0;
        zero(0, 0) = 0.0;
        // Each site holds the 1x1 amplitudes 1 and 0 for index 0 and 1, so every site is in state
        // 0. There are n - 1 neutral bonds, and site i holds qubit i.
        site_tensors.assign(n, MPS_Tensor({one, zero}));
        lambdas.assign(n > 0 ? n - 1 : 0, neutral_bond());
        qubit_ordering.resize(n);
        std::iota(qubit_ordering.begin(), qubit_ordering.end(), size_t{0});
        qubit_location = qubit_ordering;
        return;
    }
    const size_t count = held_init_state.size();
    // No chain has zero sites, so a single held amplitude matches no qubit count.
    if (n == 0 || n >= 64 || count != (size_t{1} << n))
        KORVEX_REPORT_THROW(fmt::format("init_state: initial state size {} does not match {} qubits", count, n));
    // The amplitudes form one 1 x 2^n row, whose most significant index bit init_matrix_state
    // gives to site 0.
    MPSMatrix row(1, static_cast<Eigen::Index>(count));
    for (size_t i = 0; i < count; ++i)
        row(0, static_cast<Eigen::Index>(i)) = held_init_state[i];
    init_matrix_state(n, row);
    // Site 0 carries the most significant index bit, which is the highest qubit.
    std::reverse(qubit_ordering.begin(), qubit_ordering.end());
    // Afterwards qubit_ordering[s] is n - 1 - s, and get_state_vector reads the bits back through
    // the same map.
    std::reverse(qubit_location.begin(), qubit_location.end());
}

void QStateMPS::init_state(const QStateMPS& other)
{
    // Copying from itself would change nothing.
    if (&other == this)
        return;
    qubits_num = other.qubits_num;
    site_tensors = other.site_tensors;
    lambdas = other.lambdas;
    qubit_ordering = other.qubit_ordering;
    qubit_location = other.qubit_location;
}

void QStateMPS::init_matrix_state(size_t n, const MPSMatrix& m)
{
    if (n == 0)
        KORVEX_REPORT_THROW("init_matrix_state: a chain needs at least 1 qubit, got 0");
    // Every step halves the columns, and the last site splits them once more.
    const bool fits = m.rows() > 0 && m.cols() > 0 && n < 63 && m.cols() % (Eigen::Index{1} << n) == 0;
    if (!fits)
        KORVEX_REPORT_THROW(fmt::format("init_matrix_state: a {}x{} matrix holds no chain of {} qubits (its rows must "
                                        "be at least 1 and its columns a multiple of 2^{})",
                                        m.rows(), m.cols(), n, n));
    // Built aside and swapped in, so a failed split leaves the chain as it was.
    std::vector<MPS_Tensor> tensors;
    std::vector<MPSBondValues> bonds;
    // Splits a row block into its left and right column halves as the entries for index 0 and 1.
    // With one qubit and the row [a, b], this gives the entries [a] and [b].
    auto split_columns = [](const Eigen::MatrixXcd& x) {
        const Eigen::Index half = x.cols() / 2;
        return MPS_Tensor({MPSMatrix(x.leftCols(half)), MPSMatrix(x.rightCols(half))});
    };

    if (n <= 1) {
        // One qubit: the site holds the two halves of the row as they are, no bond.
        tensors.push_back(split_columns(m));
    } else {
        Eigen::MatrixXcd w = m;
        Eigen::MatrixXcd v_kept;
        // Each step folds the column halves under each other, so for n = 2 and the row [a, b, c,
        // d] the SVD runs on [[a, b], [c, d]]. U's halves become site 0, the kept singular values
        // become bond 0, and the rest of the state, S times V's adjoint, becomes w for the next
        // step.
        for (size_t i = 0; i + 1 < n; ++i) {
            const Eigen::Index r = w.rows();
            const Eigen::Index half = w.cols() / 2;
            Eigen::MatrixXcd reshaped(2 * r, half);
            reshaped.topRows(r) = w.leftCols(half);
            reshaped.bottomRows(r) = w.rightCols(half);
            if (!all_finite(reshaped))
                KORVEX_REPORT_THROW("svd error");
            Eigen::JacobiSVD<Eigen::MatrixXcd> svd(reshaped, Eigen::ComputeThinU | Eigen::ComputeThinV);
            const Eigen::VectorXd& s = svd.singularValues();
            Eigen::Index chi = 0;
            for (Eigen::Index j = 0; j < s.size(); ++j)
                if (s[j] > kSingularCut)
                    ++chi;
            if (svd.info() != Eigen::Success || chi == 0 || s.hasNaN() || svd.matrixU().hasNaN() ||
                svd.matrixV().hasNaN())
                KORVEX_REPORT_THROW("svd error");
            const Eigen::MatrixXcd u = svd.matrixU().leftCols(chi);
            MPS_Tensor site({MPSMatrix(u.topRows(r)), MPSMatrix(u.bottomRows(r))});
            // Later sites are U divided by the previous bond's rows, because that bond is already
            // carried in w through S. The stored sites therefore hold no bond weights.
            if (i > 0)
                site.handle_gamma_by_lambda(bonds.back(), false, false);
            tensors.push_back(std::move(site));
            bonds.emplace_back(s.head(chi));
            v_kept = svd.matrixV().leftCols(chi);
            Eigen::MatrixXcd vs = v_kept;
            if (!is_neutral_bond(bonds.back()))
                for (Eigen::Index c = 0; c < chi; ++c)
                    vs.col(c) *= bonds.back()[c];
            w = vs.adjoint();
        }
        // The last site is V's adjoint without S, split by columns. Any columns beyond 2^n stay in
        // its matrices, which is how a run keeps its right outer bond.
        tensors.push_back(split_columns(v_kept.adjoint()));
    }

    // Only reached when every split succeeded. The orderings reset to identity because the rebuilt
    // chain puts the row's bits in site order.
    site_tensors = std::move(tensors);
    lambdas = std::move(bonds);
    qubits_num = site_tensors.size();
    qubit_ordering.resize(qubits_num);
    std::iota(qubit_ordering.begin(), qubit_ordering.end(), size_t{0});
    qubit_location = qubit_ordering;
}

// ---- moves -------------------------------------------------------------

void QStateMPS::recompute_location()
{
    // Inverts qubit_ordering (site to qubit) into qubit_location (qubit to site).
    qubit_location.assign(qubit_ordering.size(), 0);
    for (size_t s = 0; s < qubit_ordering.size(); ++s)
        qubit_location[qubit_ordering[s]] = s;
}

MPSBondValues QStateMPS::outer_left(size_t first) const
{
    // The bond left of site `first`, or the neutral bond for site 0; outer_right likewise gives
    // the neutral bond past the last site.
    return first == 0 ? neutral_bond() : lambdas[first - 1];
}

MPSBondValues QStateMPS::outer_right(size_t last) const
{
    return last + 1 >= qubits_num ? neutral_bond() : lambdas[last];
}

void QStateMPS::two_site_update(size_t b, const MPSMatrix* m, bool swapped, bool swap_sites)
{
    // The outer bonds are multiplied into copies of the two sites, so theta is the full weighted
    // pair. After the split they are divided back out. With neither a matrix nor a swap, the pair
    // is only re-split, dropping singular values at or below the cut.
    const MPSBondValues left_bond = outer_left(b);
    const MPSBondValues right_bond = outer_right(b + 1);
    MPS_Tensor a = site_tensors[b];
    MPS_Tensor c = site_tensors[b + 1];
    a.handle_gamma_by_lambda(left_bond, false, true);
    c.handle_gamma_by_lambda(right_bond, true, true);
    MPS_Tensor theta = MPS_Tensor::contract(a, lambdas[b], c);
    if (swap_sites)
        std::swap(theta.data[1], theta.data[2]);
    else if (m != nullptr)
        apply_matrix(theta, *m, swapped);

    MPS_Tensor new_left, new_right;
    MPSBondValues bond;
    // decompose throws before the stored sites and bond are assigned, so a failure leaves this
    // pair unchanged.
    MPS_Tensor::decompose(theta, new_left, bond, new_right);
    new_left.handle_gamma_by_lambda(left_bond, false, false);
    new_right.handle_gamma_by_lambda(right_bond, true, false);
    site_tensors[b] = std::move(new_left);
    site_tensors[b + 1] = std::move(new_right);
    lambdas[b] = std::move(bond);
}

void QStateMPS::adjacent_swap(size_t a, size_t b)
{
    // Exchanges the physical indices of two neighbouring sites inside theta, then swaps their
    // qubit numbers to match. a and b must be adjacent.
    two_site_update(std::min(a, b), nullptr, false, true);
    std::swap(qubit_ordering[a], qubit_ordering[b]);
    recompute_location();
}

void QStateMPS::swap_qubits_location(size_t a, size_t b)
{
    // Refused before any move touches the tensors.
    mps_checks::require_site("swap_qubits_location", a, site_tensors.size());
    mps_checks::require_site("swap_qubits_location", b, site_tensors.size());
    const size_t lo = std::min(a, b);
    const size_t hi = std::max(a, b);
    if (lo == hi)
        return;
    // A single adjacent swap needs no rollback wrapper, because its failure leaves both the
    // tensors and the maps untouched.
    if (hi == lo + 1) {
        adjacent_swap(a, b);
        return;
    }
    with_rollback(*this, __func__, [&] {
        // The first loop carries site lo's qubit up to hi, shifting the others down by one. The
        // second carries the former hi qubit back to lo. For [A,B,C,D] with lo 0 and hi 3, this
        // goes through [B,C,D,A] to [D,B,C,A], using 5 adjacent swaps.
        for (size_t k = lo; k < hi; ++k)
            adjacent_swap(k, k + 1);
        for (size_t k = hi - 1; k-- > lo;)
            adjacent_swap(k + 1, k);
    });
}

void QStateMPS::change_qubits_location(size_t from, size_t to)
{
    mps_checks::require_site("change_qubits_location", from, site_tensors.size());
    mps_checks::require_site("change_qubits_location", to, site_tensors.size());
    if (from == to)
        return;
    with_rollback(*this, __func__, [&] {
        // Moves one qubit and shifts those between by one toward `from`. For from 1 and to 3,
        // [A,B,C,D] becomes [A,C,D,B].
        if (from < to) {
            for (size_t k = from; k < to; ++k)
                adjacent_swap(k, k + 1);
        } else {
            for (size_t k = from; k > to; --k)
                adjacent_swap(k, k - 1);
        }
    });
}

void QStateMPS::centralize_and_sort_qubits(const std::vector<size_t>& sites, std::vector<size_t>& sorted,
                                           std::vector<size_t>& centralized)
{
    require_chain("centralize_and_sort_qubits", *this);
    mps_checks::require_sites("centralize_and_sort_qubits", sites, qubits_num, true);
    const size_t k = sites.size();
    sorted = sites;
    if (k > 1 && !consecutive(sorted))
        std::sort(sorted.begin(), sorted.end());
    // The sites are packed around the median. For sites {0, 3, 7}, mid is 1 and m is 3, so the
    // targets are {2, 3, 4}: site 7 moves to 4 and site 0 moves to 2. With distinct sites
    // sorted[mid] is at least mid, so m - mid stays non-negative.
    const size_t mid = (k - 1) / 2;
    const size_t m = sorted[mid];
    centralized.resize(k);
    for (size_t i = 0; i < k; ++i)
        centralized[i] = m - mid + i;
    with_rollback(*this, __func__, [&] {
        // Upper sites move left in ascending order, which only shifts sites between them
        // rightward, past none still waiting. Lower sites move right in descending order for the
        // same reason. The gathered qubits keep their relative order.
        for (size_t i = mid; i < k; ++i)
            if (sorted[i] != centralized[i])
                change_qubits_location(sorted[i], centralized[i]);
        for (size_t i = mid; i-- > 0;)
            if (sorted[i] != centralized[i])
                change_qubits_location(sorted[i], centralized[i]);
    });
}

void QStateMPS::move_all_qubits_to_sorted_ordering()
{
    require_chain("move_all_qubits_to_sorted_ordering", *this);
    with_rollback(*this, __func__, [&] {
        // For each i, finds qubit i at some site past i and carries it down to site i. Sites 0 to
        // i - 1 are already settled, so none is moved again. A qubit already at site i is not
        // found and is left as it is.
        for (size_t i = 0; i < qubits_num; ++i) {
            size_t p = i + 1;
            while (p < qubits_num && qubit_ordering[p] != i)
                ++p;
            if (p >= qubits_num)
                continue;
            for (; p > i; --p)
                adjacent_swap(p, p - 1);
        }
    });
}

void QStateMPS::restore_sorted_ordering()
{
    // The locations are the identity only when they are consecutive and start at 0.
    if (!consecutive(qubit_location) || (!qubit_location.empty() && qubit_location[0] != 0))
        move_all_qubits_to_sorted_ordering();
}

void QStateMPS::move_qubits_to_right_end(const std::vector<size_t>& values, std::vector<size_t>& target,
                                         std::vector<size_t>& order)
{
    require_chain("move_qubits_to_right_end", *this);
    // The values are the names used in `order`; the largest is also the last site of the run.
    mps_checks::require_sites("move_qubits_to_right_end", values, qubits_num, true);
    const size_t h = *std::max_element(values.begin(), values.end());
    if (order.size() <= h)
        throw std::invalid_argument(
            fmt::format("move_qubits_to_right_end: order names {} sites, too few for site {}", order.size(), h));
    with_rollback(*this, __func__, [&] {
        size_t placed = 0;
        // Values are placed from last to first at h, h - 1 and so on, and order is swapped in step
        // with the chain. For values {1, 4} and order [0,1,2,3,4], 4 stays at site 4 and 1 moves
        // to 3, giving [0,2,3,1,4] and target {3, 4}. A value missing from order is skipped
        // without taking a place.
        for (size_t j = values.size(); j-- > 0;) {
            auto it = std::find(order.begin(), order.end(), values[j]);
            if (it == order.end())
                continue;
            size_t i = static_cast<size_t>(it - order.begin());
            const size_t dest = h - placed;
            while (i < dest) {
                swap_qubits_location(i, i + 1);
                std::swap(order[i], order[i + 1]);
                ++i;
            }
            ++placed;
        }
    });
    for (size_t k = 0; k < target.size(); ++k)
        target[k] = h - values.size() + 1 + k;
}

void QStateMPS::restore_bonds(size_t lo, size_t hi)
{
    // Re-splits each bond to the right of hi and to the left of lo through two_site_update. Each
    // direction stops at the first bond of a single value or the chain's end.
    for (size_t i = hi; i + 1 < qubits_num && lambdas[i].size() > 1; ++i)
        two_site_update(i, nullptr, false, false);
    for (size_t j = lo; j > 0 && lambdas[j - 1].size() > 1; --j)
        two_site_update(j - 1, nullptr, false, false);
}

// ---- gates -------------------------------------------------------------

void QStateMPS::execute_one_qubit_gate(size_t qubit, const MPSMatrix& m)
{
    require_chain(__func__, *this);
    require_qubit(__func__, qubit, qubits_num);
    mps_checks::require_matrix(__func__, m, 1);
    // A one-qubit matrix mixes only its site's two entries, so no bond changes.
    apply_matrix(site_tensors[qubit_location[qubit]], m, false);
}

void QStateMPS::execute_two_qubit_gate(size_t q1, size_t q2, const MPSMatrix& m)
{
    require_chain(__func__, *this);
    require_qubits(__func__, {q1, q2}, qubits_num, QubitList::Gate);
    mps_checks::require_matrix(__func__, m, 2);
    const size_t s1 = qubit_location[q1];
    const size_t s2 = qubit_location[q2];
    // When q2 sits left of q1, the pair's left site holds q2, so the bond index is s1 - 1 and the
    // matrix's index order is swapped to fit.
    const bool swapped = s2 < s1;
    const size_t b = swapped ? s1 - 1 : s1;
    if (s2 == s1 + 1 || s2 + 1 == s1) {
        two_site_update(b, &m, swapped, false);
        return;
    }
    with_rollback(*this, __func__, [&] {
        // Only q2 moves, ending next to q1, whose site is untouched by the swaps. For s1 = 1 and
        // s2 = 4, swaps (4,3) and (3,2) put q2 at site 2 and act on bond 1.
        if (s2 > s1 + 1) {
            for (size_t k = s2; k >= s1 + 2; --k)
                adjacent_swap(k, k - 1);
        } else if (s1 > 0 && s2 + 1 < s1) {
            for (size_t k = s2; k + 2 <= s1; ++k)
                adjacent_swap(k, k + 1);
        }
        two_site_update(b, &m, swapped, false);
    });
}

void QStateMPS::execute_multi_qubit_gate(const std::vector<size_t>& qubits, const MPSMatrix& m)
{
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Gate);
    mps_checks::require_matrix(__func__, m, qubits.size());
    const size_t k = qubits.size();
    with_rollback(*this, __func__, [&] {
        std::vector<size_t> p(k);
        for (size_t i = 0; i < k; ++i)
            p[i] = qubit_location[qubits[i]];
        // Packs the qubits in list order into the sites ending at the highest one, h. The last
        // listed qubit goes to h, the next to h - 1, and so on. Each move only shifts unplaced
        // sites left. For qubits {2, 0} on [q0,q1,q2], this gives [q1,q2,q0].
        if (!consecutive(p)) {
            const size_t h = *std::max_element(p.begin(), p.end());
            for (size_t c = 0; c < k; ++c) {
                const size_t q = qubits[k - 1 - c];
                for (size_t x = qubit_location[q]; x < h - c; ++x)
                    adjacent_swap(x, x + 1);
            }
        }
        const size_t f = qubit_location[qubits[0]];
        // The run is contracted with its outer bonds, with the first listed qubit as the most
        // significant index bit, matching the matrix's row order.
        MPS_Tensor t = convert_qstate_to_mps_form(f, f + k - 1);
        apply_matrix(t, m, false);
        const Eigen::Index rows = t.data[0].rows();
        const Eigen::Index cols = t.data[0].cols();
        // The entries are laid side by side as column blocks, in index order. init_matrix_state's
        // column halving then gives the most significant bit to the first site, and the outer bond
        // sizes become the first site's rows and the last site's columns.
        MPSMatrix w(rows, cols * static_cast<Eigen::Index>(t.data.size()));
        for (size_t e = 0; e < t.data.size(); ++e)
            w.middleCols(static_cast<Eigen::Index>(e) * cols, cols) = t.data[e];
        QStateMPS run;
        run.init_matrix_state(k, w);
        // The whole chain has neutral outer bonds, so the rebuilt sites and bonds replace it as
        // they are.
        if (k == qubits_num) {
            site_tensors = std::move(run.site_tensors);
            lambdas = std::move(run.lambdas);
            return;
        }
        for (size_t i = 0; i < k; ++i)
            site_tensors[f + i] = std::move(run.site_tensors[i]);
        for (size_t i = 0; i + 1 < k; ++i)
            lambdas[f + i] = std::move(run.lambdas[i]);
        // The rebuilt end sites still carry the outer bonds multiplied in by the contraction, in
        // the first site's rows and the last site's columns. They are divided out to restore the
        // stored form.
        if (f > 0)
            site_tensors[f].handle_gamma_by_lambda(lambdas[f - 1], false, false);
        if (f + k - 1 < qubits_num - 1)
            site_tensors[f + k - 1].handle_gamma_by_lambda(lambdas[f + k - 1], true, false);
    });
}

void QStateMPS::apply_single_gate(size_t qubit, Flat& matrix, bool dagger, GateType)
{
    require_chain(__func__, *this);
    require_qubit(__func__, qubit, qubits_num);
    mps_checks::require_flat_matrix(__func__, matrix, 1);
    MPSMatrix m = flat_to_matrix(matrix);
    if (dagger)
        m = m.adjoint().eval();
    apply_matrix(site_tensors[qubit_location[qubit]], m, false);
}

void QStateMPS::apply_single_gate_with_control(size_t target, std::vector<size_t>& controls, Flat& matrix,
                                               bool dagger, GateType)
{
    std::vector<size_t> all = controls;
    all.push_back(target);
    require_controlled_gate(*this, __func__, all, matrix, 1);
    // The caller's controls vector is left with the target appended. The widened matrix then spans
    // all k of them.
    controls.push_back(target);
    const MPSMatrix e = widen_controlled(controls.size(), matrix, dagger);
    if (controls.size() == 2)
        execute_two_qubit_gate(controls[0], controls[1], e);
    else
        execute_multi_qubit_gate(controls, e);
}

void QStateMPS::apply_double_gate(size_t q1, size_t q2, Flat& matrix, bool dagger, GateType)
{
    require_chain(__func__, *this);
    require_qubits(__func__, {q1, q2}, qubits_num, QubitList::Gate);
    mps_checks::require_flat_matrix(__func__, matrix, 2);
    MPSMatrix m = flat_to_matrix(matrix);
    if (dagger)
        m = m.adjoint().eval();
    execute_two_qubit_gate(q1, q2, m);
}

void QStateMPS::apply_double_gate_with_control(size_t q1, size_t q2, std::vector<size_t>& controls, Flat& matrix,
                                               bool dagger, GateType)
{
    std::vector<size_t> all = controls;
    all.push_back(q1);
    all.push_back(q2);
    require_controlled_gate(*this, __func__, all, matrix, 2);
    // The caller's controls vector is left with q1 and q2 appended.
    controls.push_back(q1);
    controls.push_back(q2);
    execute_multi_qubit_gate(controls, widen_controlled(controls.size(), matrix, dagger));
}

void QStateMPS::apply_control_gate(std::vector<size_t> targets, const std::vector<size_t>& controls, Flat& matrix,
                                   bool dagger)
{
    require_chain(__func__, *this);
    // Without targets there is no gate, whatever the controls.
    require_qubits(__func__, targets, qubits_num, QubitList::Gate);
    // All names the controls first and the targets after, the order widen_controlled expects.
    std::vector<size_t> all = controls;
    all.insert(all.end(), targets.begin(), targets.end());
    require_controlled_gate(*this, __func__, all, matrix, targets.size());
    execute_multi_qubit_gate(all, widen_controlled(all.size(), matrix, dagger));
}

// ---- read-outs -----------------------------------------------------------

MPS_Tensor QStateMPS::convert_qstate_to_mps_form(size_t first, size_t last) const
{
    require_chain(__func__, *this);
    mps_checks::require_site_range(__func__, first, last, qubits_num);
    mps_checks::require_contraction_memory(__func__, last - first + 1);
    // The left outer bond is multiplied into the first site's rows, and each inner bond is
    // multiplied in as the next site is contracted. The right outer bond goes into the last site's
    // columns. The result has 2^(last - first + 1) entries with the first site as the most
    // significant bit.
    MPS_Tensor t = site_tensors[first];
    t.handle_gamma_by_lambda(outer_left(first), false, true);
    for (size_t a = first + 1; a <= last; ++a)
        t = MPS_Tensor::contract(t, lambdas[a - 1], site_tensors[a]);
    t.handle_gamma_by_lambda(outer_right(last), true, true);
    return t;
}

std::vector<std::complex<double>> QStateMPS::get_state_vector() const
{
    require_chain(__func__, *this);
    const size_t n = qubits_num;
    // Refused before the contraction allocates: the run of all sites holds 2^n entries.
    mps_checks::require_contraction_memory(__func__, n);
    const MPS_Tensor t = convert_qstate_to_mps_form(0, n - 1);
    std::vector<std::complex<double>> out(t.data.size());
    // Site s gives bit n - 1 - s of j, and that bit becomes bit q of the index for the qubit q
    // held there. With identity locations on two qubits, j = 1 (site 1 set) goes to index 2.
    for (size_t j = 0; j < t.data.size(); ++j) {
        size_t index = 0;
        for (size_t q = 0; q < n; ++q)
            index |= ((j >> (n - 1 - qubit_location[q])) & 1U) << q;
        out[index] = t.data[j](0, 0);
    }
    return out;
}

MPS_Tensor QStateMPS::gathered_tensor(const std::vector<size_t>& qubits) const
{
    const size_t k = qubits.size();
    std::vector<size_t> sites(k);
    for (size_t i = 0; i < k; ++i)
        sites[i] = qubit_location[qubits[i]];
    // The sites are gathered on a copy, so this stays const and the chain is left as it was.
    QStateMPS copy;
    copy.init_state(*this);
    std::vector<size_t> sorted, centralized;
    copy.centralize_and_sort_qubits(sites, sorted, centralized);
    MPS_Tensor run = copy.convert_qstate_to_mps_form(centralized.front(), centralized.back());

    // The run's entry bits follow the sites, which depend on how the chain was
    // built and on earlier gates; re-index them by list position so callers see
    // the same tensor for the same state. Gathering keeps the sites' relative
    // order, so the site of rank r carries bit k - 1 - r of the run's entry.
    const std::vector<size_t> rank = sorted_positions(sites);
    MPS_Tensor out;
    out.data.resize(run.data.size());
    for (size_t j = 0; j < run.data.size(); ++j) {
        size_t y = 0;
        // For qubits listed at sites 2 then 5, rank is {0, 1}, so bit 0 of y comes from bit 1 of
        // j. In general bit i of y is the value of qubits[i].
        for (size_t i = 0; i < k; ++i)
            y |= ((j >> (k - 1 - rank[i])) & 1U) << i;
        out.data[y] = std::move(run.data[j]);
    }
    return out;
}

void QStateMPS::pmeasure(std::vector<size_t> qubits, std::vector<double>& probs) const
{
    require_chain(__func__, *this);
    require_qubits(__func__, qubits, qubits_num, QubitList::Readout);
    // The run is gathered on a copy of the chain, which keeps a copy of its own to roll back to.
    mps_checks::require_contraction_memory(__func__, qubits.size(), *this, 2);
    const MPS_Tensor t = gathered_tensor(qubits);
    probs.assign(t.data.size(), 0.0);
    // Bit i of y is the outcome of qubits[i]. The squared norm sums |amplitude|^2 over the outer
    // bond indices of that entry.
    for (size_t y = 0; y < t.data.size(); ++y)
        probs[y] = t.data[y].squaredNorm();
}

MPSMatrix QStateMPS::mul_v_by_s(const MPSMatrix& v, const MPSBondValues& s)
{
    // A neutral bond leaves v as it is; otherwise column c is scaled by s[c], and extra values are
    // ignored.
    if (!is_neutral_bond(s) && s.size() < v.cols())
        throw std::runtime_error(fmt::format("mul_v_by_s: {} bond values for {} columns", s.size(), v.cols()));
    MPSMatrix out = v;
    if (!is_neutral_bond(s))
        for (Eigen::Index c = 0; c < out.cols(); ++c)
            out.col(c) *= s[c];
    return out;
}

} // namespace Korvex3
