// Programs read from VelmirIR text.

#include "Compiler/Compiler.h"
#include "Core/QuantumCircuit/Overloaded.h"
#include "Core/QuantumCircuit/QProg.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Korvex3 {

QProg::QProg(std::string text, bool is_file) : QProg()
{
    auto debug_tree = make_debug_call_tree("Korvex3::Compiler::construct qprog from ir");
    std::shared_ptr<std::ifstream> file;
    std::shared_ptr<std::istream> input;
    if (is_file) {
        // Whether the file opened is not tested: an unopened stream reads as empty text.
        file = std::make_shared<std::ifstream>(text, std::ios::in);
        input = file;
    } else {
        input = std::make_shared<std::istringstream>(std::move(text), std::ios::in);
    }
    {
        Compiler compiler(input, debug_tree);
        // The compiler's list is dropped right after, so its elements are moved, not copied.
        append_qprog_nodes(compiler.parser->collector.get_nodes(), true);
    }
    if (file)
        file->close();
    if (ops.empty())
        throw std::runtime_error("Constructed a empty QProg object.\n");
}

void QProg::from_qprog_nodes(std::vector<QProgNode>& nodes)
{
    append_qprog_nodes(nodes, false);
}

void QProg::append_qprog_nodes(std::vector<QProgNode>& nodes, bool take)
{
    ops.reserve(ops.size() + nodes.size());
    auto append = [this, take](auto& element) {
        using Element = std::decay_t<decltype(element)>;
        if (take)
            ops.emplace_back(std::in_place_type<Element>, std::move(element));
        else
            ops.emplace_back(std::in_place_type<Element>, element);
        mark_stale();
    };
    for (QProgNode& node : nodes) {
        if (node.valueless_by_exception())
            throw std::runtime_error("QProg::from_qprog_nodes");
        std::visit(overloaded{[&](QGate& gate) { append(gate); }, [&](QMeasure& measure) { append(measure); },
                              [&](QCircuit& circuit) { append(circuit); },
                              [this](const std::shared_ptr<QIFNode>& qif) { *this << from_qprog_qifnode(qif); },
                              [this](const std::shared_ptr<QWhileNode>& qwhile) {
                                  *this << from_qprog_qwhilenode(qwhile);
                              }},
                   node);
    }
}

} // namespace Korvex3
