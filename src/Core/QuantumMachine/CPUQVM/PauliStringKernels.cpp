#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"

#include "Hamiltonian/PauliOperator.h"
#include "KernelLoops.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace Korvex3 {

namespace {

using cd = std::complex<double>;
using L = kernels::Lanes<double>;
using V = L::V;

// ---- arguments -------------------------------------------------------------------

void require_register(size_t size)
{
    if (!std::has_single_bit(size))
        throw std::invalid_argument("Pauli kernel: the state length must be a power of two");
}

void require_within(const PauliString& p, size_t size)
{
    if ((p.support() & ~(uint64_t{size} - 1)) != 0)
        throw std::invalid_argument("Pauli kernel: the string acts on a qubit the state does not have");
}

void require_equal_lengths(size_t a, size_t b)
{
    if (a != b)
        throw std::invalid_argument("Pauli kernel: the states must have equal lengths");
}

void require_apart(std::span<const cd> state, std::span<cd> out)
{
    const auto s = reinterpret_cast<uintptr_t>(state.data());
    const auto o = reinterpret_cast<uintptr_t>(out.data());
    const uintptr_t bytes = state.size() * sizeof(cd);
    if (s < o + bytes && o < s + bytes)
        throw std::invalid_argument("Pauli kernel: the output must not overlap the state");
}

// ---- shared pieces -----------------------------------------------------------------

// (−1)^popcount(k AND z). The parity builtin stays inline on every target,
// where a plain popcount becomes a library call without a -m flag.
// Computed arithmetically: a branch on the parity is mispredicted half the time.
KORVEX_KERNEL_INLINE inline double sign_of(uint64_t k, uint64_t z)
{
    return static_cast<double>(1 - 2 * __builtin_parityll(k & z));
}

// Bit below which a pair's lower index keeps the counter's bits: the highest
// flipped qubit. Pairs (d, d ⊕ x) are enumerated with that bit of d zero.
uint64_t pair_low_mask(const PauliString& p)
{
    return kernels::low_mask(static_cast<unsigned>(std::bit_width(p.x) - 1));
}

// i^K · v by swaps and sign changes, exact.
template <int K>
KORVEX_KERNEL_INLINE inline cd times_i_power(cd v)
{
    if constexpr (K == 0)
        return v;
    else if constexpr (K == 1)
        return {-v.imag(), v.real()};
    else if constexpr (K == 2)
        return {-v.real(), -v.imag()};
    else
        return {v.imag(), -v.real()};
}

// ---- state ← P·state ---------------------------------------------------------------

// P|e⟩ = i^nY σ(e) |d⟩ for the pair (d, e = d ⊕ x): each new amplitude is the
// partner's, times a sign and a power of i, all exact.
template <int K>
void apply_flip_in_place(cd* s, uint64_t size, const PauliString& p)
{
    const uint64_t low = pair_low_mask(p);
    const uint64_t x = p.x;
    const uint64_t z = p.z;
    kernels::for_slices(size / 2, [=](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) {
            const uint64_t d = kernels::spread_one(i, low);
            const uint64_t e = d ^ x;
            const cd from_d = s[d];
            const cd from_e = s[e];
            s[d] = times_i_power<K>(from_e * sign_of(e, z));
            s[e] = times_i_power<K>(from_d * sign_of(d, z));
        }
    });
}

void apply_diagonal_in_place(cd* s, uint64_t size, uint64_t z)
{
    kernels::for_slices(size, [=](uint64_t begin, uint64_t end) {
        for (uint64_t k = begin; k < end; ++k)
            s[k] *= sign_of(k, z);
    });
}

// ---- out ← out + c·P·state -----------------------------------------------------------

// The coefficient enters as a two-lane product (L::times), so every kernel
// below rounds exactly like the scalar formula re = cr·ar − ci·ai,
// im = cr·ai + ci·ar.
KORVEX_KERNEL_INLINE inline void add_product(cd* out, const L::Coefficient& c, V a)
{
    L::store(out, L::load(out) + L::times(c, a, L::swapped(a)));
}

void add_identity(const cd* __restrict s, cd* __restrict o, uint64_t size, L::Coefficient c)
{
    kernels::for_slices(size, [=](uint64_t begin, uint64_t end) {
        for (uint64_t k = begin; k < end; ++k)
            add_product(o + k, c, L::load(s + k));
    });
}

void add_diagonal(const cd* __restrict s, cd* __restrict o, uint64_t size, uint64_t z, L::Coefficient c)
{
    kernels::for_slices(size, [=](uint64_t begin, uint64_t end) {
        for (uint64_t k = begin; k < end; ++k)
            add_product(o + k, c, L::load(s + k) * sign_of(k, z));
    });
}

// With c' = c·(−i)^nY: (P·state)[d] = c'·σ(d)·state[e], since i^nY σ(e) =
// (−i)^nY σ(d) (σ(e) = σ(d)·(−1)^nY, e = d ⊕ x).
void add_flip(const cd* __restrict s, cd* __restrict o, uint64_t size, const PauliString& p, L::Coefficient c)
{
    const uint64_t low = pair_low_mask(p);
    const uint64_t x = p.x;
    const uint64_t z = p.z;
    const double pair_sign = sign_of(x, z);
    kernels::for_slices(size / 2, [=](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) {
            const uint64_t d = kernels::spread_one(i, low);
            const uint64_t e = d ^ x;
            const double sd = sign_of(d, z);
            const double se = sd * pair_sign;
            const V from_e = L::load(s + e) * sd;
            const V from_d = L::load(s + d) * se;
            add_product(o + d, c, from_e);
            add_product(o + e, c, from_d);
        }
    });
}

void add_term(const cd* s, cd* o, uint64_t size, const PauliString& p, cd coef)
{
    if (p.is_identity()) {
        add_identity(s, o, size, L::coefficient(coef));
        return;
    }
    add_y_phase(p.y_count(), coef);
    if (p.x == 0)
        add_diagonal(s, o, size, p.z, L::coefficient(coef));
    else
        add_flip(s, o, size, p, L::coefficient(coef));
}

// ---- ⟨ψ|P|ψ⟩ ------------------------------------------------------------------------

double expectation_pass(const cd* p, uint64_t size, const PauliString& s)
{
    std::complex<double> phase(1.0, 0.0);
    add_y_phase(s.y_count(), phase);
    const uint64_t z = s.z;
    if (s.x != 0) {
        const uint64_t low = pair_low_mask(s);
        const uint64_t x = s.x;
        return kernels::ordered_sum(size / 2, [=](uint64_t i) {
            const uint64_t d = kernels::spread_one(i, low);
            const uint64_t e = d ^ x;
            return sign_of(d, z) * kernels::cmul(std::conj(p[d]), kernels::cmul(phase, p[e])).real() +
                   sign_of(e, z) * kernels::cmul(std::conj(p[e]), kernels::cmul(phase, p[d])).real();
        });
    }
    return kernels::ordered_sum(size, [=](uint64_t j) {
        return sign_of(j, z) * kernels::cmul(std::conj(p[j]), kernels::cmul(phase, p[j])).real();
    });
}

} // namespace

// ---- strings ----------------------------------------------------------------------

PauliString PauliString::of(const HamiltonianPauli::PauliTerm& term)
{
    PauliString p;
    for (const auto& [q, letter] : term.factors()) {
        if (letter.is_I())
            continue;
        if (q >= 64)
            throw std::invalid_argument("Pauli string: letters must be on qubits below 64");
        const uint64_t bit = uint64_t{1} << q;
        if (letter.is_X() || letter.is_Y())
            p.x |= bit;
        if (letter.is_Z() || letter.is_Y())
            p.z |= bit;
    }
    return p;
}

unsigned PauliString::y_count() const
{
    return static_cast<unsigned>(std::popcount(x & z));
}

std::vector<WeightedPauliString> pauli_strings(const PauliOperator& op)
{
    std::vector<WeightedPauliString> out;
    out.reserve(op.term_map().size());
    for (const auto& entry : op.term_map())
        out.push_back({PauliString::of(entry.second), entry.second.coef()});
    return out;
}

void add_y_phase(uint64_t count, std::complex<double>& value)
{
    const double a = value.real();
    const double b = value.imag();
    switch (count % 4) {
    case 1:
        value = {b, -a};
        break;
    case 2:
        value = {-a, -b};
        break;
    case 3:
        value = {-b, a};
        break;
    default:
        break;
    }
}

// ---- kernels ----------------------------------------------------------------------

void apply_pauli_string(std::span<std::complex<double>> state, const PauliString& p)
{
    require_register(state.size());
    require_within(p, state.size());
    if (p.x == 0) {
        if (p.z != 0)
            apply_diagonal_in_place(state.data(), state.size(), p.z);
        return;
    }
    switch (p.y_count() % 4) {
    case 0: apply_flip_in_place<0>(state.data(), state.size(), p); return;
    case 1: apply_flip_in_place<1>(state.data(), state.size(), p); return;
    case 2: apply_flip_in_place<2>(state.data(), state.size(), p); return;
    default: apply_flip_in_place<3>(state.data(), state.size(), p); return;
    }
}

void add_pauli_string(std::span<const std::complex<double>> state, std::span<std::complex<double>> out,
                      const PauliString& p, std::complex<double> coef)
{
    const WeightedPauliString term{p, coef};
    add_pauli_sum(state, out, {&term, 1});
}

void add_pauli_sum(std::span<const std::complex<double>> state, std::span<std::complex<double>> out,
                   std::span<const WeightedPauliString> terms)
{
    require_register(state.size());
    require_equal_lengths(state.size(), out.size());
    require_apart(state, out);
    for (const WeightedPauliString& t : terms)
        require_within(t.string, state.size());
    for (const WeightedPauliString& t : terms)
        add_term(state.data(), out.data(), state.size(), t.string, t.coef);
}

double pauli_expectation(std::span<const std::complex<double>> psi, const PauliString& p)
{
    require_register(psi.size());
    require_within(p, psi.size());
    return expectation_pass(psi.data(), psi.size(), p);
}

double pauli_sum_expectation(std::span<const std::complex<double>> psi, std::span<const WeightedPauliString> terms)
{
    require_register(psi.size());
    for (const WeightedPauliString& t : terms)
        require_within(t.string, psi.size());
    double value = 0.0;
    for (const WeightedPauliString& t : terms) {
        const double weight = t.coef.real();
        value += t.string.is_identity() ? weight : expectation_pass(psi.data(), psi.size(), t.string) * weight;
    }
    return value;
}

double pauli_overlap_re(std::span<const std::complex<double>> a, std::span<const std::complex<double>> b,
                        const PauliString& p, std::complex<double> c)
{
    require_register(a.size());
    require_equal_lengths(a.size(), b.size());
    require_within(p, a.size());
    // c·i^nY, with i^nY = (−i)^(3·nY).
    add_y_phase(3 * uint64_t{p.y_count()}, c);
    const double cr = c.real();
    const double ci = c.imag();
    const cd* bra = a.data();
    const cd* ket = b.data();
    const uint64_t z = p.z;
    if (p.x == 0) {
        return kernels::ordered_sum(a.size(), [=](uint64_t j) {
            const cd t = kernels::cmul(std::conj(bra[j]), ket[j]);
            return sign_of(j, z) * (cr * t.real() - ci * t.imag());
        });
    }
    const uint64_t low = pair_low_mask(p);
    const uint64_t x = p.x;
    return kernels::ordered_sum(a.size() / 2, [=](uint64_t i) {
        const uint64_t d = kernels::spread_one(i, low);
        const uint64_t e = d ^ x;
        const cd t = sign_of(d, z) * kernels::cmul(std::conj(bra[e]), ket[d]) +
                     sign_of(e, z) * kernels::cmul(std::conj(bra[d]), ket[e]);
        return cr * t.real() - ci * t.imag();
    });
}

double real_inner(std::span<const std::complex<double>> a, std::span<const std::complex<double>> b)
{
    require_equal_lengths(a.size(), b.size());
    const cd* pa = a.data();
    const cd* pb = b.data();
    return kernels::ordered_sum(a.size(), [=](uint64_t k) {
        return pa[k].real() * pb[k].real() + pa[k].imag() * pb[k].imag();
    });
}

double parity_expectation(std::span<const double> probabilities, uint64_t z_mask)
{
    double sum = 0.0;
    for (size_t k = 0; k < probabilities.size(); ++k)
        sum += probabilities[k] * sign_of(uint64_t{k}, z_mask);
    return sum;
}

// ---- observables ----------------------------------------------------------------------

void check_observable_width(const HamiltonianPauli::PauliTerm& term, size_t state_qubits)
{
    const auto& letters = term.factors();
    if (letters.empty())
        return;
    const size_t top = letters.rbegin()->first;
    if (top >= state_qubits)
        throw std::runtime_error("observable acts on qubit " + std::to_string(top) + " but the circuit state has " +
                                 std::to_string(state_qubits) + " qubits");
}

void check_observable_width(const PauliOperator& op, size_t state_qubits)
{
    for (const auto& entry : op.term_map())
        check_observable_width(entry.second, state_qubits);
}

} // namespace Korvex3
