// Makes a few gates by name and prints their matrices in both forms: the
// own form (the kind alone, in the gate's own qubit order) and the expanded
// form (controls included, ascending qubits, qubit 0 = lowest index bit).

#include "Core/QuantumCircuit/QuantumGate/CreateGate.h"
#include "Core/QuantumCircuit/QuantumGate/QGate.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace {

using Korvex3::QGate;

/// A matrix entry, short: "0", "1", "-0.707", "0.707i", "0.5-0.5i".
std::string entry_text(std::complex<double> z)
{
    auto clean = [](double v) { return std::abs(v) < 5e-13 ? 0.0 : v; };
    const double re = clean(z.real()), im = clean(z.imag());
    if (im == 0.0)
        return fmt::format("{:.4g}", re);
    if (re == 0.0)
        return fmt::format("{:.4g}i", im);
    return fmt::format("{:.4g}{:+.4g}i", re, im);
}

void print_matrix(const char* title, const Eigen::MatrixXcd& m)
{
    std::vector<std::string> cells;
    size_t width = 0;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c) {
            cells.push_back(entry_text(m(r, c)));
            width = std::max(width, cells.back().size());
        }
    fmt::print("  {} ({}x{}):\n", title, m.rows(), m.cols());
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        std::string line = "   ";
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            line += fmt::format(" {:>{}}", cells[static_cast<size_t>(r * m.cols() + c)], width);
        fmt::print("{}\n", line);
    }
}

std::string list_text(const std::vector<size_t>& v)
{
    return v.empty() ? "none" : fmt::format("{}", fmt::join(v, ", "));
}

void show(const std::string& name, const std::vector<size_t>& qubits, const std::vector<double>& params)
{
    const QGate gate = Korvex3::create_gate(name, qubits, params);
    fmt::print("{}{} on qubits {}: kind {}, targets {}, controls {}\n", name,
               params.empty() ? "" : fmt::format("({:.4g})", fmt::join(params, ", ")), list_text(qubits),
               gate.name(), list_text(gate.target_qubits()), list_text(gate.control_qubits()));
    print_matrix("own form", gate.matrix(false));
    print_matrix("expanded form", gate.matrix(true));
    fmt::print("\n");
}

} // namespace

int main()
{
    show("H", {0}, {});
    show("CNOT", {0, 1}, {});
    show("CRX", {0, 1}, {M_PI / 2});
    show("TOFFOLI", {2, 0, 1}, {});
    return 0;
}
