/*
 * Prints circuits and programs as text pictures. Settings come from the shared print options, and
 * the element is passed to the drawer with "all" set to 1 so every named part is expanded. A
 * shared helper then sets parameter display, supplies the wires and draws by layer.
 */
#include "Core/QuantumCircuit/Printing.h"

#include "Core/QuantumCircuit/KorvexOptions.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QProg.h"
#include "Visualization/DrawPicture.h"

#include <ostream>

namespace Korvex3 {

namespace {

// Drawing settings taken from the print options; reading them inserts nothing.
struct PrintSettings {
    // A missing "param_show" reads as 0 and hides parameters.
    bool param_show = KorvexOptions::cout_option("param_show") != 0;
    // A missing "linewidth" reads as 0, which is passed through unchanged.
    unsigned line_width = static_cast<unsigned>(KorvexOptions::cout_option("linewidth"));
};

std::ostream& write_picture(std::ostream& out, DrawPicture& picture, bool param_show, std::vector<size_t> qubits,
                            std::vector<size_t> cbits)
{
    picture.set_param_show(param_show);
    // A picture needs a wire: an element-less circuit or program still shows qubit 0.
    if (qubits.empty())
        qubits = {0};
    picture.init(qubits, cbits);
    picture.draw_by_layer();
    return out << picture.present("");
}

} // namespace

std::ostream& operator<<(std::ostream& out, const QCircuit& circuit)
{
    const PrintSettings settings;
    // Controls and daggers recorded on the circuit are not stored in its elements. Drawing the
    // expanded gates shows each gate with them already applied.
    QCircuit plain;
    for (auto& gate : circuit.gate_operations(false))
        plain << std::move(gate);
    DrawPicture picture(plain, {{"all", 1}}, settings.line_width);

    // Control qubits are added as wires because the expanded gates act on them. A qubit may appear
    // twice, since qubits() already begins with the controls.
    std::vector<size_t> qubits = circuit.qubits();
    const std::vector<size_t> controls = circuit.control_qubits();
    qubits.insert(qubits.end(), controls.begin(), controls.end());
    return write_picture(out, picture, settings.param_show, qubits, {});
}

std::ostream& operator<<(std::ostream& out, const QProg& prog)
{
    const PrintSettings settings;
    DrawPicture picture(prog.flatten(), {{"all", 1}}, settings.line_width);
    // A program also brings its classical bits as wires, which a circuit never does.
    return write_picture(out, picture, settings.param_show, prog.qubits(), prog.cbits());
}

} // namespace Korvex3
