// MEASURE, RESET, BARRIER and the classical-bit assignment.

#include "Compiler/IRQProgNodeCollectorParser.h"

#include <stdexcept>

namespace Korvex3::CompilerVelmirIR {

using CompilerParser::Token;
using K = Token::Kind;

// Two forms are accepted. "MEASURE q[i], c[j]" records one qubit-to-bit measurement. "MEASURE q,
// c" measures the whole register bit for bit and needs equal qubit and cbit totals: with 3 of each
// it adds 0→0, 1→1, 2→2 and passes 6 to count_whole_register.
bool IRQProgNodeCollectorParser::parse_measure_statement()
{
    consume(K::MEASURE);
    consume(K::Q);
    if (currentKind() == K::LBracket) {
        const size_t qubit = parse_index();
        consume(K::Comma);
        consume(K::C);
        const size_t cbit = parse_index();
        collector.add_measure_literal(qubit, cbit);
        return true;
    }
    consume(K::Comma);
    consume(K::C);
    if (collector.get_qubits_size() != collector.get_cbits_size())
        throw std::runtime_error("Error: For \"MEASURE q c\", qbits' total num should be same as cbits'. Here, they "
                                 "are different.");
    const size_t count = collector.get_cbits_size();
    count_whole_register(2 * count);
    for (size_t i = 0; i < count; ++i)
        collector.add_measure_literal(i, i);
    return true;
}

bool IRQProgNodeCollectorParser::parse_reset_statement()
{
    consume(K::RESET);
    consume(K::Q);
    // A bracket after q starts a comma-separated index list, which is read here token by token so
    // the statement ends after the last index.
    if (currentKind() == K::LBracket) {
        parse_index();
        while (currentKind() == K::Comma) {
            scan();
            parse_qbit_index();
        }
    }
    collector.add_reset_literal(0);
}

// With no index after q the barrier covers the whole register; otherwise it lists every parsed
// index in source order, duplicates included.
bool IRQProgNodeCollectorParser::parse_barrier_statement()
{
    consume(K::BARRIER);
    consume(K::Q);
    std::vector<size_t> qubits;
    if (currentKind() == K::LBracket)
        qubits.push_back(parse_index());
    while (currentKind() == K::Comma) {
        scan();
        qubits.push_back(parse_qbit_index());
    }
    if (qubits.empty()) {
        count_whole_register(collector.get_qubits_size());
        collector.add_barrier_all_qbit();
    } else
        collector.add_barrier_literal(qubits);
    return true;
}

bool IRQProgNodeCollectorParser::parse_assign_statement()
{
    consume(K::C);
    // The target bit's index is read for its syntax only; nothing is recorded for it.
    parse_index();
    consume(K::Equals);
    // Classical assignments have no effect on the program; only the value's errors are reported.
    parseExpression()->getFP();
    return true;
}

} // namespace Korvex3::CompilerVelmirIR
