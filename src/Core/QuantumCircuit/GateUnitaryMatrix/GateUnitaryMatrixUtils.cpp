/*
 * Builds gate matrices whose layout depends on which qubits a gate acts on, with the
 * lowest-numbered qubit as bit 0 of the index. get_unitary_matrix_order passes a QGate's kind,
 * targets and stored oracle matrix to detail::unitary_matrix_order. That function reuses the
 * order-free matrices and, by comparing target numbers, picks or reorders layouts for CNOT, CU,
 * RZX, TOFFOLI and 4×4 two-target oracles. get_multi_controlled_unitary checks its arguments, then
 * places a target matrix inside an identity where every control bit is 1.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrixUtils.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "GateMatrixDetail.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>

namespace Korvex3 {

namespace {

// Beyond this many qubits an index no longer fits the shifts below, and the
// matrix could not be allocated anyway.
constexpr size_t max_matrix_qubits = 61;

/// P·M·Pᵀ for the index permutation `p` of a 4×4 matrix.
Eigen::Matrix4cd permute4(const Eigen::Matrix4cd& m, const std::array<int, 4>& p)
{
    // With row 0 of SingletonPermutation, {0, 2, 1, 3}, this swaps indices 01 and 10 in both rows
    // and columns, which exchanges which qubit is the high bit.
    Eigen::Matrix4cd out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = m(p[r], p[c]);
    return out;
}

/// Bit position of entry k of controls ++ targets in ascending qubit order;
/// equal qubits keep their list order.
size_t ascending_position(const std::vector<size_t>& controls, const std::vector<size_t>& targets, size_t k)
{
    // Counts the entries on a smaller qubit plus the earlier entries on the same qubit. For
    // example, with controls {5} and targets {2, 7}, k = 0 (qubit 5) sits at bit 1 and k = 2
    // (qubit 7) sits at bit 2.
    auto at = [&](size_t i) { return i < controls.size() ? controls[i] : targets[i - controls.size()]; };
    const size_t n = controls.size() + targets.size();
    const size_t q = at(k);
    size_t pos = 0;
    for (size_t m = 0; m < n; ++m)
        pos += at(m) < q || (m < k && at(m) == q);
    return pos;
}

/// TOFFOLI over its three qubits in ascending order: the third listed qubit
/// flips where the first two are 1.
Eigen::MatrixXcd toffoli_ascending(const std::vector<size_t>& q)
{
    // For example, q = {4, 1, 2} gives c0 = 2, c1 = 0 and t = 1, so off = 0b101 = 5 and on = 0b111
    // = 7, and states 5 and 7 swap. Ties still yield three distinct bits.
    const std::vector<size_t> none;
    const size_t c0 = ascending_position(none, q, 0), c1 = ascending_position(none, q, 1);
    const size_t t = ascending_position(none, q, 2);
    const Eigen::Index off = static_cast<Eigen::Index>((size_t{1} << c0) | (size_t{1} << c1));
    const Eigen::Index on = off | static_cast<Eigen::Index>(size_t{1} << t);
    Eigen::MatrixXcd m = Eigen::MatrixXcd::Identity(8, 8);
    m(off, off) = 0.0;
    m(on, on) = 0.0;
    m(off, on) = 1.0;
    m(on, off) = 1.0;
    return m;
}

} // namespace

Eigen::Matrix4cd GateUnitaryMatrixUtils::get_controlled_unitary(const Eigen::Matrix2cd& u)
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Identity();
    m.block<2, 2>(2, 2) = u;
    return m;
}

// Places U on indices 1 and 3, where the low bit is 1, and keeps 0 and 2 fixed, so the control is
// the low bit and U acts on the high bit.
Eigen::Matrix4cd GateUnitaryMatrixUtils::get_inverse_controlled_unitary(const Eigen::Matrix2cd& u)
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = 1.0;
    m(2, 2) = 1.0;
    m(1, 1) = u(0, 0);
    m(1, 3) = u(0, 1);
    m(3, 1) = u(1, 0);
    m(3, 3) = u(1, 1);
    return m;
}

namespace detail {

void check_multi_controlled_args(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                 const std::vector<size_t>& targets)
{
    static constexpr const char* function = "get_multi_controlled_unitary";
    if (u.rows() != u.cols())
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, function, "matrix U not square");
    // The size test comes first, so by short-circuit 1 << targets.size() is never evaluated with a
    // shift count too large for size_t; empty targets require a 1×1 U.
    if (targets.size() > max_matrix_qubits || u.rows() != static_cast<Eigen::Index>(size_t{1} << targets.size()))
        report_and_throw<std::runtime_error>(
            __FILE__, __LINE__, function,
            fmt::format("matrix U of size {} does not fit {} target qubits", u.rows(), targets.size()));
    for (size_t c : controls)
        if (std::find(targets.begin(), targets.end(), c) != targets.end())
            report_and_throw<std::runtime_error>(__FILE__, __LINE__, function,
                                                 fmt::format("qubit {} is both a control and a target", c));
    // Too many qubits in all is reported as an allocation failure, the same failure a 2ⁿ×2ⁿ matrix
    // of that size would cause.
    if (controls.size() + targets.size() > max_matrix_qubits)
        throw std::bad_alloc();
}

Eigen::MatrixXcd embed_under_controls(const Eigen::MatrixXcd& u, const std::vector<size_t>& controls,
                                      const std::vector<size_t>& targets)
{
    const size_t n = controls.size() + targets.size();
    const auto dim = static_cast<Eigen::Index>(size_t{1} << n);
    Eigen::MatrixXcd result = Eigen::MatrixXcd::Identity(dim, dim);

    // Where the bits of a target index go: the j-th smallest target is bit j
    // of u's index and bit target_pos[j] of the result's index.
    std::array<size_t, max_matrix_qubits + 1> target_pos{};
    size_t control_mask = 0;
    for (size_t k = 0; k < controls.size(); ++k)
        control_mask |= size_t{1} << ascending_position(controls, targets, k);
    const std::vector<size_t> none;
    for (size_t k = 0; k < targets.size(); ++k)
        target_pos[ascending_position(none, targets, k)] = ascending_position(controls, targets, controls.size() + k);

    // Sets every control bit and spreads the bits of u's index to their result positions. For
    // example, with controls {3} and targets {0, 5}, control_mask = 0b010 and target_pos = {0, 2},
    // so i = 0b11 maps to 7 and i = 0b01 maps to 3; all other entries keep the identity.
    auto index_of = [&](Eigen::Index i) {
        size_t idx = control_mask;
        for (size_t j = 0; j < targets.size(); ++j)
            idx |= ((static_cast<size_t>(i) >> j) & 1u) << target_pos[j];
        return static_cast<Eigen::Index>(idx);
    };
    for (Eigen::Index c = 0; c < u.cols(); ++c) {
        const Eigen::Index col = index_of(c);
        for (Eigen::Index r = 0; r < u.rows(); ++r)
            result(index_of(r), col) = u(r, c);
    }
    return result;
}

Eigen::MatrixXcd unitary_matrix_order(GateType type, const std::vector<size_t>& targets,
                                      std::span<const double> params, const Eigen::MatrixXcd& oracle)
{
    static const OneArgTable one_arg = make_one_arg_table();
    static constexpr const char* function = "get_unitary_matrix_order";

    if (type < GateType::P0 || type > GateType::TOFFOLI || type == GateType::GATE_KIND_14)
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, function,
                                             fmt::format("invalid gate type : {}", static_cast<int>(type)));
    check_parameter_count(type, params, __FILE__, __LINE__, function);
    if ((type == GateType::CNOT || type == GateType::CU || type == GateType::RZX) && targets.size() < 2)
        report_and_throw<std::runtime_error>(
            __FILE__, __LINE__, function,
            fmt::format("too few target qubits for gate type : {} (2 needed, {} given)", static_cast<int>(type),
                        targets.size()));

    if (auto m = order_free_matrix(type, params))
        return *std::move(m);
    const ConstUnitaryData& k = get_const_unitary_data();
    const auto& swap_bits = SingletonPermutation::get_instance().row(0);
    switch (type) {
    // With exactly three targets the layout follows their actual order; any other count falls back
    // to the fixed matrix, whose controls are the two high bits.
    case GateType::TOFFOLI: return targets.size() == 3 ? toffoli_ascending(targets) : k.TOFFOLI;
    case GateType::CNOT:
        // The first target is the control. When it is the larger qubit it is the high bit,
        // matching the fixed CNOT; otherwise the inverse layout applies. For example, targets {0,
        // 1} swap indices 1 and 3.
        if (targets[1] < targets[0])
            return k.CNOT;
        return GateUnitaryMatrixUtils::get_inverse_controlled_unitary(k.X);
    case GateType::CU: {
        const Eigen::Matrix4cd m = GateUnitaryMatrix::CU(params[0], params[1], params[2], params[3]);
        if (targets[1] < targets[0])
            return m;
        return permute4(m, swap_bits);
    }
    case GateType::RZX: {
        const Eigen::Matrix4cd m = GateUnitaryMatrix::RZX(params[0]);
        // The test is reversed from CU because the fixed RZX has Z on the low bit, so it fits as
        // is when the first target is the smaller qubit.
        if (targets[0] < targets[1])
            return m;
        return permute4(m, swap_bits);
    }
    case GateType::ORACLE: {
        Eigen::MatrixXcd m = oracle;
        // Only a 4×4 oracle on two targets whose first is not the smaller gets the middle swap;
        // equal targets count as out of order, and every other oracle returns unchanged.
        if (targets.size() == 2 && targets[0] >= targets[1] && m.rows() == 4 && m.cols() == 4) {
            m.row(1).swap(m.row(2));
            m.col(1).swap(m.col(2));
        }
        return m;
    }
    default: return one_arg_matrix(one_arg, type, params[0], __FILE__, __LINE__, function);
    }
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_one_arg_functions_of_order_made_before_fork = make_before_fork(
    [] { unitary_matrix_order(GateType::RX, {0}, std::array{0.0}, {}); });

} // namespace detail

Eigen::MatrixXcd GateUnitaryMatrixUtils::get_multi_controlled_unitary(const Eigen::MatrixXcd& u,
                                                                      const std::vector<size_t>& controls,
                                                                      const std::vector<size_t>& targets)
{
    detail::check_multi_controlled_args(u, controls, targets);
    return detail::embed_under_controls(u, controls, targets);
}

void generateCombinations(const std::string& pattern, const std::vector<int>& positions, int depth,
                          std::vector<std::string>& out)
{
    if (depth < 0 || static_cast<size_t>(depth) >= positions.size()) {
        out.push_back(pattern);
        return;
    }
    std::string s = pattern;
    s.at(static_cast<size_t>(positions[static_cast<size_t>(depth)])) = '0';
    generateCombinations(s, positions, depth + 1, out);
    s.at(static_cast<size_t>(positions[static_cast<size_t>(depth)])) = '1';
    generateCombinations(s, positions, depth + 1, out);
}

// Each '0' becomes a free digit and every other character stays fixed. For example, '100' yields
// '100', '101', '110' and '111'; k zeros yield 2^k strings, and a pattern with no zeros yields
// only itself.
std::vector<std::string> generateBinarySeries(const std::string& pattern)
{
    std::vector<int> positions;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] == '0')
            positions.push_back(static_cast<int>(i));
    std::vector<std::string> out;
    generateCombinations(pattern, positions, 0, out);
    return out;
}

SingletonPermutation::SingletonPermutation()
    : m_rows{{{0, 2, 1, 3},
              {0, 2, 1, 3},
              {4, 6, 5, 7},
              {0, 1, 4, 5},
              {2, 3, 6, 7},
              {0, 2, 4, 6},
              {1, 3, 5, 7},
              {0, 4, 1, 5},
              {2, 6, 3, 7},
              {0, 4, 2, 6},
              {1, 5, 3, 7}}}
{
}

const SingletonPermutation& SingletonPermutation::get_instance()
{
    static const SingletonPermutation instance;
    return instance;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_permutation_made_before_fork = make_before_fork(
    [] { SingletonPermutation::get_instance(); });

Eigen::MatrixXcd get_unitary_matrix_order(const QGate& gate, std::vector<double> params)
{
    const GateType type = gate.gate_type();
    // Only an ORACLE gate's stored matrix is read; every other kind passes an empty matrix, which
    // unitary_matrix_order does not read for that kind.
    const Eigen::MatrixXcd oracle = type == GateType::ORACLE ? gate.matrix_not_expanded() : Eigen::MatrixXcd();
    return detail::unitary_matrix_order(type, gate.target_qubits(), params, oracle);
}

} // namespace Korvex3
