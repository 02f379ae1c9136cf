// Index texts of the matrix-product store: the index reader, amplitudes by
// decimal/hexadecimal/octal index text and by bit string. Bad text is refused
// with std::invalid_argument, std::out_of_range or std::runtime_error; a text
// that is read names a basis state, whose amplitude agrees with its bit string.
#include "Core/QuantumMachine/MPSQVM/QStateMPS.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Korvex3::QStateMPS;

/// H on qubit 0, then CNOTs down the chain: amplitude 1/sqrt(2) at 0 and 2^n - 1.
QStateMPS ghz_chain(size_t n)
{
    QStateMPS s;
    s.init_state(0, 0, n);
    const double h = 1.0 / std::sqrt(2.0);
    QStateMPS::Flat hadamard{h, h, h, -h};
    s.apply_single_gate(0, hadamard, false);
    for (size_t q = 0; q + 1 < n; ++q) {
        QStateMPS::Flat cnot{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
        s.apply_double_gate(q, q + 1, cnot, false);
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStateMPS small = ghz_chain(3);
    static const QStateMPS wide = ghz_chain(70);
    const std::string text(reinterpret_cast<const char*>(data), size);

    QStateMPS::Index128 value = 0;
    (void)QStateMPS::parse_index_string(value, text.c_str());

    for (const QStateMPS* s : {&small, &wide}) {
        try {
            const std::complex<double> by_index = s->pmeasure_dec_index(text);
            // The whole text was read (a NUL ends no text), and it names one basis
            // state: its bit string gives the same amplitude.
            if (text.find('\0') != std::string::npos)
                std::abort();
            QStateMPS::Index128 read = 0;
            if (!QStateMPS::parse_index_string(read, text.c_str()))
                std::abort();
            const std::string bits = QStateMPS::index_to_bit_string(read, static_cast<int>(s->qubits_num));
            if (s->pmeasure_bin_index(bits) != by_index)
                std::abort();
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
        try {
            (void)s->pmeasure_bin_index(text);
        } catch (const std::runtime_error&) {
        }
        try {
            (void)s->pmeasure_dec_subset({"0", text});
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {
        }
    }
    return 0;
}
