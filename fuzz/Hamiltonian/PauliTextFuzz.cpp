// Pauli operator text forms: the plain text constructor, the sparse labels of
// the dict constructor (what Python hands over), the dense labels, the
// Hamiltonian's text constructor and the dict-string reader must refuse bad
// text with an exception and never misbehave.
#include "Hamiltonian/Hamiltonian.h"
#include "Hamiltonian/PauliOperator.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        Korvex3::PauliOperator op(text);
        (void)op.to_string_with_I(false);
    } catch (const std::exception&) {
    }
    try {
        Korvex3::Hamiltonian h(text);
        (void)h.to_string_without_I(true);
    } catch (const std::exception&) {
    }
    try {
        const std::unordered_map<std::string, std::complex<double>> terms{{text, {0.5, -1.0}}};
        Korvex3::PauliOperator op(terms);
        (void)op.to_string_without_I(false);
        (void)op.data_dict_str(true, false);
    } catch (const std::exception&) {
    }
    try {
        Korvex3::PauliOperator op(std::vector<std::string>{text}, {{1.0, 0.0}}, size % 2 == 1);
        (void)op.to_string_with_I(true);
    } catch (const std::exception&) {
    }
    try {
        Korvex3::PauliOperator op = Korvex3::PauliOperator::from_dict_str(text);
        (void)op.data_dict_str(true, true);
    } catch (const std::exception&) {
    }
    return 0;
}
