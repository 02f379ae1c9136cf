/*
 * A measurement pairs one qubit with one classical bit and keeps a read-out probability table.
 */
#include "Core/QuantumCircuit/QMeasure.h"

namespace Korvex3 {

QMeasure::QMeasure(Qubit qubit_, CBit cbit_) : Operation("unknown", 1), qubit(qubit_), cbit(cbit_) {}

void QMeasure::set_read_out_error(const std::vector<std::vector<double>>& probs)
{
    if (&probs != &read_out_probs)
        read_out_probs = probs;
}

} // namespace Korvex3
