// Programs read from VelmirIR text.

#include "Compiler/Compiler.h"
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

} // namespace Korvex3
