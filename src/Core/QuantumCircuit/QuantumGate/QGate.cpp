/*
 * Implements the gate value: a kind, target and control qubits, parameters, a dagger flag and, for
 * oracles, a stored unitary. The oracle constructor checks that the matrix fits the qubits.
 * Control and dagger changes come in pairs, where the copying form copies the gate and applies the
 * in-place form. matrix() either returns the kind's own matrix or, expanded, orders it by targets,
 * embeds it under the controls and takes its adjoint when dagger is set. Free helpers give the
 * sorted distinct qubits of a gate list and a qubit's index in such a list.
 */
#include "Core/QuantumCircuit/QuantumGate/QGate.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateMatrixDetail.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Korvex3 {

namespace {

constexpr int32_t gate_operation_kind = 0;

/// Kinds from BARRIER on are markers and pseudo-gates that take no controls.
bool takes_controls(GateType type)
{
    // Depends on GateType order: every kind declared before BARRIER takes controls.
    return type < GateType::BARRIER;
}

} // namespace

QGate::QGate() = default;

QGate::QGate(GateType type, std::vector<size_t> qubits, std::vector<double> params)
    : Operation(gate_type_name(type), gate_operation_kind), m_gate_type(type), m_parameters(std::move(params))
{
    m_target_qubits = std::move(qubits);
}

QGate::QGate(GateType type, std::vector<size_t> qubits, std::vector<size_t> controls, std::vector<double> params)
    : QGate(type, std::move(qubits), std::move(params))
{
    // The controls are stored as given, without the duplicate check that add_control_in_place
    // makes.
    m_control_qubits = std::move(controls);
}

QGate::QGate(const Eigen::MatrixXcd& matrix, std::vector<size_t> qubits)
    : Operation("ORACLE", gate_operation_kind), m_gate_type(GateType::ORACLE)
{
    // The unitary must act on exactly the listed qubits.
    const size_t n = qubits.size();
    // Two qubits need a 4x4 matrix; n < 62 keeps the shift of a 64-bit size_t defined and its
    // result within Eigen::Index.
    const bool fits = matrix.rows() == matrix.cols() && n < 62 &&
                      matrix.rows() == static_cast<Eigen::Index>(size_t{1} << n);
    if (!fits)
        KORVEX_REPORT_THROW("Oracle gate arg error.");
    m_target_qubits = std::move(qubits);
    m_matrix = matrix;
}

// Moving keeps the moved-from gate's qubits, name and kind intact; only the
// parameters and the matrix are taken over. A move may not throw: when there is
// no memory to copy the lists and the name, they are taken over as well.
void QGate::take_record(QGate& other) noexcept
{
    try {
        // The copy leaves the base part of other intact; if it throws, as when memory runs out,
        // the base is moved instead, so no exception leaves the noexcept move.
        Operation::operator=(static_cast<const Operation&>(other));
    } catch (...) {
        Operation::operator=(static_cast<Operation&&>(other));
    }
}

QGate::QGate(QGate&& other) noexcept
    : m_dagger(other.m_dagger),
      m_gate_type(other.m_gate_type),
      m_parameters(std::move(other.m_parameters)),
      m_matrix(std::move(other.m_matrix))
{
    take_record(other);
}

QGate& QGate::operator=(QGate&& other) noexcept
{
    // Without this guard a self-move would empty the parameters and the matrix.
    if (this != &other) {
        take_record(other);
        m_dagger = other.m_dagger;
        m_gate_type = other.m_gate_type;
        m_parameters = std::move(other.m_parameters);
        m_matrix = std::move(other.m_matrix);
    }
    return *this;
}

void QGate::set_qubits(std::vector<size_t> targets, std::vector<size_t> controls)
{
    m_target_qubits = std::move(targets);
    m_control_qubits = std::move(controls);
}

QGate QGate::dagger() const
{
    QGate copy(*this);
    // The flag is toggled, not set, so applying dagger twice gives back the original flag.
    copy.m_dagger = !m_dagger;
    return copy;
}

QGate& QGate::dagger_in_place()
{
    m_dagger = !m_dagger;
    return *this;
}

QGate& QGate::set_dagger(bool dagger)
{
    m_dagger = dagger;
    return *this;
}

std::vector<size_t> QGate::qubits() const
{
    std::vector<size_t> all;
    all.reserve(m_control_qubits.size() + m_target_qubits.size());
    all.insert(all.end(), m_control_qubits.begin(), m_control_qubits.end());
    all.insert(all.end(), m_target_qubits.begin(), m_target_qubits.end());
    return all;
}

QGate QGate::control(const std::vector<size_t>& controls) const
{
    QGate copy(*this);
    copy.control_in_place(controls);
    return copy;
}

QGate& QGate::control_in_place(const std::vector<size_t>& controls)
{
    if (!takes_controls(m_gate_type))
        throw std::runtime_error(fmt::format("Gate {} not support control.", m_name));
    // Replaces the whole control list; it is not checked for overlap with the targets.
    m_control_qubits = controls;
    return *this;
}

QGate QGate::control(size_t qubit) const
{
    // A gate without targets has nothing the control could clash with.
    if (!m_target_qubits.empty() && m_target_qubits.front() == qubit)
        throw std::runtime_error("Control error!!!!");
    QGate copy(*this);
    // Any earlier controls are dropped; the gate ends with exactly this one.
    copy.m_control_qubits.assign(1, qubit);
    return copy;
}

QGate QGate::add_control(size_t qubit)
{
    QGate copy(*this);
    copy.add_control_in_place(qubit);
    return copy;
}

QGate QGate::add_control(const std::vector<size_t>& controls)
{
    QGate copy(*this);
    copy.add_control_in_place(controls);
    return copy;
}

QGate& QGate::add_control_in_place(size_t qubit)
{
    // Duplicates are skipped and the first order is kept: adding 3, 1, 3 to {} gives {3, 1}.
    if (std::find(m_control_qubits.begin(), m_control_qubits.end(), qubit) == m_control_qubits.end())
        m_control_qubits.push_back(qubit);
    return *this;
}

QGate& QGate::add_control_in_place(const std::vector<size_t>& controls)
{
    for (size_t q : controls)
        add_control_in_place(q);
    return *this;
}

QGate& QGate::clear_control()
{
    m_control_qubits.clear();
    return *this;
}

Eigen::MatrixXcd QGate::matrix(bool expanded) const
{
    // The unexpanded matrix ignores controls and the dagger flag.
    if (!expanded)
        return matrix_not_expanded();
    Eigen::MatrixXcd m = matrix_expanded();
    detail::check_multi_controlled_args(m, m_control_qubits, m_target_qubits);
    if (!m_control_qubits.empty())
        m = detail::embed_under_controls(m, m_control_qubits, m_target_qubits);
    if (m_dagger) {
        // Square, so both steps work in place (adjointInPlace would allocate).
        m.transposeInPlace();
        // The conjugate of the transpose is the adjoint, which a dagger gate needs.
        m = m.conjugate();
    }
    return m;
}

Eigen::MatrixXcd QGate::matrix_not_expanded() const
{
    const GateType t = m_gate_type;
    if (t == GateType::ORACLE)
        return m_matrix;
    if (t == GateType::ECHO || t == GateType::IDLE)
        return GateUnitaryMatrix::I();
    // Kinds from P0 through IDLE have a matrix here, except GATE_KIND_14 and the block from
    // CONTROLLED_Y through Measure.
    const bool has_matrix = t >= GateType::P0 && t <= GateType::IDLE && t != GateType::GATE_KIND_14 &&
                            !(t >= GateType::CONTROLLED_Y && t <= GateType::Measure);
    if (!has_matrix)
        KORVEX_REPORT_THROW(fmt::format("QGate::matrix() error gate identifier : {}", static_cast<int>(t)));
    // Kinds without parameters ignore them, so the stored ones are passed as they are.
    return detail::unitary_matrix(t, m_parameters);
}

Eigen::MatrixXcd QGate::matrix_expanded() const
{
    const GateType t = m_gate_type;
    if (t == GateType::ECHO || t == GateType::IDLE)
        return GateUnitaryMatrix::I();
    const bool has_matrix = t >= GateType::P0 && t <= GateType::TOFFOLI && t != GateType::GATE_KIND_14;
    if (!has_matrix)
        KORVEX_REPORT_THROW("QGate::matrix() error gate identifier.");
    // A two-qubit oracle whose targets are already ascending is returned as stored; every other
    // case goes through unitary_matrix_order with the target list.
    if (t == GateType::ORACLE && m_target_qubits.size() == 2 && m_target_qubits[0] < m_target_qubits[1])
        return m_matrix;
    return detail::unitary_matrix_order(t, m_target_qubits, m_parameters, m_matrix);
}

std::vector<size_t> gate_list_qubits(const std::vector<QGate>& gates)
{
    std::vector<size_t> qubits;
    for (const QGate& gate : gates) {
        const std::vector<size_t> own = gate.qubits();
        qubits.insert(qubits.end(), own.begin(), own.end());
    }
    std::sort(qubits.begin(), qubits.end());
    // Sorting and then erasing adjacent duplicates gives each qubit once: gates on {2, 0} and {0,
    // 1} give {0, 1, 2}.
    qubits.erase(std::unique(qubits.begin(), qubits.end()), qubits.end());
    return qubits;
}

size_t qubit_position(const std::vector<size_t>& sorted_qubits, size_t qubit)
{
    // The list must be sorted. A qubit that is absent gets the position where it would be
    // inserted: in {0, 2, 5}, qubit 2 gives 1 and qubit 3 gives 2.
    return static_cast<size_t>(std::lower_bound(sorted_qubits.begin(), sorted_qubits.end(), qubit) -
                               sorted_qubits.begin());
}

} // namespace Korvex3
