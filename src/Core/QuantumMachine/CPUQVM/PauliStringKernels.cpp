#include "Core/QuantumMachine/CPUQVM/PauliStringKernels.h"

#include "Hamiltonian/PauliOperator.h"
#include "KernelLoops.h"

#include <algorithm>
#include <array>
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

// ---- index runs -------------------------------------------------------------------

// A pass walks counters i; the amplitude index of counter i is spread(i, low)
// (a zero bit inserted under `low` for pair passes; low = all ones for passes
// over every amplitude) and its sign is (−1)^popcount(index ∧ z). Counters come
// in runs of R: the run's first index costs one spread and one parity, the
// others are that index OR a fixed offset with a fixed sign change. Parity is
// the dearest part of a pass on the baseline instruction set, so this takes
// most of it out of the loop.
constexpr int kRun = 8;

// Signs are carried as a bit in place of the IEEE sign (0 or 1 << 63): flipping
// that bit is exact, as a product by ±1 is, and costs no conversion.
KORVEX_KERNEL_INLINE inline uint64_t sign_bit(uint64_t index, uint64_t z)
{
    return static_cast<uint64_t>(__builtin_parityll(index & z)) << 63;
}

KORVEX_KERNEL_INLINE inline double with_sign(double v, uint64_t bit)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(v) ^ bit);
}

typedef uint64_t TwoWords __attribute__((vector_size(16)));

KORVEX_KERNEL_INLINE inline V with_sign(V v, uint64_t bit)
{
    return reinterpret_cast<V>(reinterpret_cast<TwoWords>(v) ^ TwoWords{bit, bit});
}

KORVEX_KERNEL_INLINE inline cd with_sign(cd v, uint64_t bit)
{
    return {with_sign(v.real(), bit), with_sign(v.imag(), bit)};
}

template <int R>
struct Runs {
    uint64_t low;
    uint64_t z;
    std::array<uint64_t, R> offset;
    std::array<uint64_t, R> offset_sign;

    Runs(uint64_t low_mask, uint64_t z_mask) : low(low_mask), z(z_mask)
    {
        for (int k = 0; k < R; ++k) {
            offset[k] = kernels::spread_one(static_cast<uint64_t>(k), low);
            offset_sign[k] = sign_bit(offset[k], z);
        }
    }
    KORVEX_KERNEL_INLINE uint64_t first(uint64_t run) const { return kernels::spread_one(run * R, low); }
};

// Calls body(index, sign bit) for every counter below `count` (a multiple of R),
// on the team when the pass is long; every index is visited once.
template <int R, class Body>
void for_each_signed(uint64_t count, uint64_t low, uint64_t z, const Body& body)
{
    const Runs<R> runs(low, z);
    kernels::for_slices(
        count / R,
        [runs, body](uint64_t begin, uint64_t end) {
            for (uint64_t r = begin; r < end; ++r) {
                const uint64_t first = runs.first(r);
                const uint64_t sign = sign_bit(first, runs.z);
                for (int k = 0; k < R; ++k)
                    body(first | runs.offset[k], sign ^ runs.offset_sign[k]);
            }
        },
        R);
}

template <class Body>
void for_each_signed(uint64_t count, uint64_t low, uint64_t z, const Body& body)
{
    if (count % kRun == 0)
        for_each_signed<kRun>(count, low, z, body);
    else
        for_each_signed<1>(count, low, z, body);
}

// The ordered sum (kernels::ordered_sum) of term(index, sign bit) over the same
// walk; the terms are added one by one in counter order, as there.
template <int R, class Term>
double signed_sum(uint64_t count, uint64_t low, uint64_t z, const Term& term)
{
    const Runs<R> runs(low, z);
    return kernels::ordered_run_sum<R>(count, [runs, term](uint64_t r, double s) KORVEX_KERNEL_INLINE {
        const uint64_t first = runs.first(r);
        const uint64_t sign = sign_bit(first, runs.z);
        for (int k = 0; k < R; ++k)
            s += term(first | runs.offset[k], sign ^ runs.offset_sign[k]);
        return s;
    });
}

template <class Term>
double signed_sum(uint64_t count, uint64_t low, uint64_t z, const Term& term)
{
    if (kernels::runs_fit<kRun>(count))
        return signed_sum<kRun>(count, low, z, term);
    return signed_sum<1>(count, low, z, term);
}

constexpr uint64_t kEveryIndex = ~uint64_t{0};

// Pairs (d, d ⊕ x) are walked with the highest flipped bit of d zero.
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
    const uint64_t x = p.x;
    const uint64_t pair_sign = sign_bit(x, p.z);
    for_each_signed(size / 2, pair_low_mask(p), p.z, [=](uint64_t d, uint64_t sd) KORVEX_KERNEL_INLINE {
        const uint64_t e = d ^ x;
        const cd from_d = s[d];
        const cd from_e = s[e];
        s[d] = times_i_power<K>(with_sign(from_e, sd ^ pair_sign));
        s[e] = times_i_power<K>(with_sign(from_d, sd));
    });
}

void apply_diagonal_in_place(cd* s, uint64_t size, uint64_t z)
{
    for_each_signed(size, kEveryIndex, z,
                    [=](uint64_t k, uint64_t sk) KORVEX_KERNEL_INLINE { s[k] = with_sign(s[k], sk); });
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
    for_each_signed(size, kEveryIndex, z, [=](uint64_t k, uint64_t sk) KORVEX_KERNEL_INLINE {
        add_product(o + k, c, with_sign(L::load(s + k), sk));
    });
}

// With c' = c·(−i)^nY: (P·state)[d] = c'·σ(d)·state[e], since i^nY σ(e) =
// (−i)^nY σ(d) (σ(e) = σ(d)·(−1)^nY, e = d ⊕ x).
void add_flip(const cd* __restrict s, cd* __restrict o, uint64_t size, const PauliString& p, L::Coefficient c)
{
    const uint64_t x = p.x;
    const uint64_t pair_sign = sign_bit(x, p.z);
    for_each_signed(size / 2, pair_low_mask(p), p.z, [=](uint64_t d, uint64_t sd) KORVEX_KERNEL_INLINE {
        const uint64_t e = d ^ x;
        const V from_e = with_sign(L::load(s + e), sd);
        const V from_d = with_sign(L::load(s + d), sd ^ pair_sign);
        add_product(o + d, c, from_e);
        add_product(o + e, c, from_d);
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

// Re(conj(a)·b) as the complex product gives it.
KORVEX_KERNEL_INLINE inline double re_conj_times(cd a, cd b)
{
    return kernels::cmul(std::conj(a), b).real();
}

// Σ_d σ(d)·Re(conj(ψ_d)·(−i)^nY·ψ_e) over the pairs, both members of a pair
// added together; (−i)^nY = i^K with K = −nY mod 4, applied exactly.
template <int K>
double flip_expectation(const cd* p, uint64_t size, const PauliString& s)
{
    const uint64_t x = s.x;
    const uint64_t pair_sign = sign_bit(x, s.z);
    return signed_sum(size / 2, pair_low_mask(s), s.z, [=](uint64_t d, uint64_t sd) KORVEX_KERNEL_INLINE {
        const uint64_t e = d ^ x;
        return with_sign(re_conj_times(p[d], times_i_power<K>(p[e])), sd) +
               with_sign(re_conj_times(p[e], times_i_power<K>(p[d])), sd ^ pair_sign);
    });
}

double expectation_pass(const cd* p, uint64_t size, const PauliString& s)
{
    if (s.x == 0) {
        return signed_sum(size, kEveryIndex, s.z, [=](uint64_t j, uint64_t sj) KORVEX_KERNEL_INLINE {
            return with_sign(re_conj_times(p[j], p[j]), sj);
        });
    }
    switch (s.y_count() % 4) {
    case 0: return flip_expectation<0>(p, size, s);
    case 1: return flip_expectation<3>(p, size, s);
    case 2: return flip_expectation<2>(p, size, s);
    default: return flip_expectation<1>(p, size, s);
    }
}

// ---- ⟨ψ|Σ w·P|ψ⟩ for terms sharing an X mask, in one pass -----------------------------

// With p = conj(ψ_d)·ψ_e for the pair (d, e = d ⊕ x), one term adds
// 2·σ(d)·w·(±Re p) when its Y count is even (+ for 0 mod 4) and 2·σ(d)·w·(±Im p)
// when it is odd (+ for 1 mod 4): the two members of the pair give the same
// amount. A diagonal group (x = 0) walks every index with p = |ψ_j|² instead,
// and each index counts once.
struct MaskGroup {
    uint64_t x = 0;
    std::vector<uint64_t> z;
    std::vector<double> on_re;  ///< weight on Re p (0 for odd Y counts)
    std::vector<double> on_im;  ///< weight on Im p (0 for even Y counts)
};

void add_to_group(MaskGroup& g, const WeightedPauliString& t)
{
    const double w = t.coef.real();
    const unsigned y = t.string.y_count() % 4;
    g.z.push_back(t.string.z);
    g.on_re.push_back(y == 0 ? w : y == 2 ? -w : 0.0);
    g.on_im.push_back(y == 1 ? w : y == 3 ? -w : 0.0);
}

// The pass walks runs of R counters: per run one parity per term, and per
// counter of the run the terms' fixed offset signs, so the weights A (on Re p)
// and B (on Im p) of every counter cost a product-sum over the terms.
template <int R>
double group_pass(const cd* psi, uint64_t size, const MaskGroup& g)
{
    const bool diagonal = g.x == 0;
    const uint64_t count = diagonal ? size : size / 2;
    const uint64_t low = diagonal ? kEveryIndex : kernels::low_mask(static_cast<unsigned>(std::bit_width(g.x) - 1));
    const size_t terms = g.z.size();
    const Runs<R> runs(low, 0);
    // offset_sign[t·R + k]: (−1)^popcount(offset_k ∧ z_t).
    std::vector<double> offset_sign(terms * R);
    for (size_t t = 0; t < terms; ++t)
        for (int k = 0; k < R; ++k)
            offset_sign[t * R + static_cast<size_t>(k)] = with_sign(1.0, sign_bit(runs.offset[k], g.z[t]));
    const uint64_t x = g.x;
    const double factor = diagonal ? 1.0 : 2.0;
    const uint64_t* z = g.z.data();
    const double* on_re = g.on_re.data();
    const double* on_im = g.on_im.data();
    const double* signs = offset_sign.data();
    const double sum = kernels::ordered_run_sum<R>(
        count, [=](uint64_t r, double acc) KORVEX_KERNEL_INLINE {
            const uint64_t first = runs.first(r);
            double a[R] = {}, b[R] = {};
            for (size_t t = 0; t < terms; ++t) {
                const uint64_t sign = sign_bit(first, z[t]);
                const double at = with_sign(on_re[t], sign), bt = with_sign(on_im[t], sign);
                for (int k = 0; k < R; ++k) {
                    a[k] += at * signs[t * R + static_cast<size_t>(k)];
                    b[k] += bt * signs[t * R + static_cast<size_t>(k)];
                }
            }
            for (int k = 0; k < R; ++k) {
                const uint64_t d = first | runs.offset[k];
                const cd p = kernels::cmul(std::conj(psi[d]), psi[d ^ x]);
                acc += p.real() * a[k] + p.imag() * b[k];
            }
            return acc;
        });
    return factor * sum;
}

double group_pass(const cd* psi, uint64_t size, const MaskGroup& g)
{
    const uint64_t count = g.x == 0 ? size : size / 2;
    if (kernels::runs_fit<kRun>(count))
        return group_pass<kRun>(psi, size, g);
    return group_pass<1>(psi, size, g);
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
    // Terms that share their X mask with another are read in one pass, added
    // where the first of them stands; the others keep a pass of their own.
    std::vector<size_t> group_of(terms.size());
    std::vector<MaskGroup> groups;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (terms[i].string.is_identity())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const MaskGroup& g) { return g.x == terms[i].string.x; });
        if (it == groups.end()) {
            groups.push_back(MaskGroup{terms[i].string.x, {}, {}, {}});
            it = groups.end() - 1;
        }
        group_of[i] = static_cast<size_t>(it - groups.begin());
        add_to_group(*it, terms[i]);
    }
    std::vector<bool> done(groups.size(), false);
    double value = 0.0;
    for (size_t i = 0; i < terms.size(); ++i) {
        const WeightedPauliString& t = terms[i];
        const double weight = t.coef.real();
        if (t.string.is_identity()) {
            value += weight;
            continue;
        }
        const MaskGroup& g = groups[group_of[i]];
        if (g.z.size() == 1) {
            value += expectation_pass(psi.data(), psi.size(), t.string) * weight;
        } else if (!done[group_of[i]]) {
            value += group_pass(psi.data(), psi.size(), g);
            done[group_of[i]] = true;
        }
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
    if (p.x == 0) {
        return signed_sum(a.size(), kEveryIndex, p.z, [=](uint64_t j, uint64_t sj) KORVEX_KERNEL_INLINE {
            const cd t = kernels::cmul(std::conj(bra[j]), ket[j]);
            return with_sign(cr * t.real() - ci * t.imag(), sj);
        });
    }
    const uint64_t x = p.x;
    const uint64_t pair_sign = sign_bit(x, p.z);
    return signed_sum(a.size() / 2, pair_low_mask(p), p.z, [=](uint64_t d, uint64_t sd) KORVEX_KERNEL_INLINE {
        const uint64_t e = d ^ x;
        const cd t = with_sign(kernels::cmul(std::conj(bra[e]), ket[d]), sd) +
                     with_sign(kernels::cmul(std::conj(bra[d]), ket[e]), sd ^ pair_sign);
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
        sum += probabilities[k] * static_cast<double>(1 - 2 * __builtin_parityll(uint64_t{k} & z_mask));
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
