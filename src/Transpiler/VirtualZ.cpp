#include "Transpiler/VirtualZ.h"

#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace Korvex3 {

namespace {

constexpr double kHalfPi = 1.5707963267948966;

/// RPHI rotations are only folded for whole quarter turns, the rotations a
/// chip calibrates.
bool is_quarter_turn_multiple(double theta)
{
    const double turns = theta / kHalfPi;
    return std::isfinite(turns) && std::abs(turns - std::round(turns)) <= 1e-10;
}

/// The gate's first qubit and its first `params` parameters must exist before
/// the frame is read; only hand-made gates can lack them.
void require_operands(const QGate& gate, size_t params)
{
    if (gate.qubits_num() == 0 || gate.parameters().size() < params)
        throw std::runtime_error("virtual_z: gate " + gate.name() + " lacks its qubit or parameters");
}

class FrameFolder {
public:
    explicit FrameFolder(QProg& out) : m_out(out) {}

    void fold(const QGate& gate)
    {
        if (!gate.control_qubits().empty())
            throw std::runtime_error("virtual_z: controlled gates are not supported");
        switch (gate.gate_type()) {
        case GateType::CZ:
        case GateType::BARRIER:
        case GateType::ECHO:
        case GateType::IDLE:
            m_out << gate;
            return;
        case GateType::RZ: {
            require_operands(gate, 1);
            const double angle = gate.parameters()[0];
            m_frame[gate.qubits()[0]] -= gate.is_dagger() ? -angle : angle;
            return;
        }
        case GateType::RPHI: {
            require_operands(gate, 2);
            std::vector<double> params = gate.parameters();
            if (!is_quarter_turn_multiple(params[0]))
                throw std::runtime_error("virtual_z: RPHI theta must be an integer multiple of PI/2");
            params[1] = m_frame[gate.qubits()[0]] + params[1];
            // A copy keeps the gate's dagger mark; only its phase moves.
            QGate folded = gate;
            folded.set_parameters(std::move(params));
            m_out << folded;
            return;
        }
        case GateType::X1: {
            require_operands(gate, 0);
            const size_t q = gate.qubits()[0];
            // X1† is the quarter turn the other way round the same axis.
            const double theta = gate.is_dagger() ? -kHalfPi : kHalfPi;
            m_out << QGateImplementation::getInstance().implement(GateType::RPHI, {q}, {}, {theta, m_frame[q]});
            return;
        }
        default:
            throw std::runtime_error(
                "virtual_z: The prog contains QGate other than X1, RZ, RPHI, CZ, BARRIER, ECHO and IDLE");
        }
    }

private:
    QProg& m_out;
    /// Frame angle per qubit in radians, 0 until a rotation touches it; a map so
    /// that a sparse high qubit number costs nothing.
    std::unordered_map<size_t, double> m_frame;
};

} // namespace

QProg virtual_z(const QProg& prog)
{
    QProg result;
    FrameFolder folder(result);
    for (const QProgOperation& op : prog.flatten_operations()) {
        if (const auto* measure = std::get_if<QMeasure>(&op))
            result << *measure;
        else if (const auto* gate = std::get_if<QGate>(&op))
            folder.fold(*gate);
        else
            throw std::runtime_error("virtual_z: The input prog contains operations other than QGate and QMeasure");
    }
    return result;
}

} // namespace Korvex3
