#include "Hamiltonian/PauliStringSums.h"

#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Hamiltonian/PauliBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>

// The lists of MatrixToPauli push, for every pair a < b of basis states with a
// non-zero entry (a ascending, then b), the 2^n strings k of |a⟩⟨b| in
// ascending k, then the 2^n diagonal strings. Strings of a pair differing in
// x = a XOR b have X part x, so each X part is a separate run of pushes: it is
// replayed on its own with the operator's merge rule, recording only the pushes
// that store or remove a string. Those events, put back in list order, give
// the ids.

namespace Korvex3::HamiltonianPauli {

namespace {

// A push that stores string k of the pair (a, b), or cancels it to exactly
// zero; `pair` is a · side + b, and side² for the diagonal, which comes last.
struct SumEvent {
    uint64_t pair;
    uint32_t k;
    bool birth;
    bool lasts;                // a birth whose string is still stored at the end
    std::complex<double> coef; // the final coefficient when `lasts`
};

bool event_before(const SumEvent& l, const SumEvent& r)
{
    return l.pair != r.pair ? l.pair < r.pair : l.k < r.k;
}

bool is_zero(std::complex<double> c)
{
    return c.real() == 0.0 && c.imag() == 0.0;
}

double parity_sign(uint64_t bits)
{
    return std::popcount(bits) % 2 ? -1.0 : 1.0;
}

// The own coefficient of string k of a pair differing in x, i^(number of Y),
// by the multiplications MatrixToPauli makes while it pushes the letters
// (qubit n − 1 first, Y as Z then X), so even the signs of zero parts agree.
std::complex<double> string_phase(uint64_t x, uint64_t k, size_t n)
{
    const std::complex<double> one(1.0, 0.0);
    const std::complex<double> z_times_x = BasePauli::m_mul_coef_result_table[BasePauli::Z][BasePauli::X];
    std::complex<double> c = one;
    for (size_t i = n; i-- > 0;) {
        c = one * c;
        if ((x >> i) & (k >> i) & 1) {
            c = z_times_x * c;
            c = one * c;
        }
    }
    return c;
}

// ---- Lanes: W strings at a time, for matrices whose sums stay finite -------
//
// For such a matrix each value v = c · phase of a push has one part ±c and
// the other a signed zero, whose sign follows from the signs of c and of the
// phase: the sum of such zeros is −0 exactly when all of them are. A string
// keeps its ±c part (`main`) as a double and its zero part as a sign bit;
// one that is not stored holds −0 in both, the value whose sum with any x is
// x to the bit, and an inactive lane subtracts +0, which changes nothing; so
// storing, adding and skipping are one subtraction and every mask comes from a
// comparison, which keeps the loop on vectors.

#define KORVEX_SUMS_INLINE __attribute__((always_inline)) inline

// The helpers below pass wide vectors by value but are always inlined into a
// function of their instruction set, so no call ever uses the changed ABI (the
// warning comes at the end of the file, where templates are instantiated).
#pragma GCC diagnostic ignored "-Wpsabi"

typedef double Lanes2 __attribute__((vector_size(16)));
typedef int64_t Mask2 __attribute__((vector_size(16)));
typedef double Lanes4 __attribute__((vector_size(32)));
typedef int64_t Mask4 __attribute__((vector_size(32)));
typedef double Lanes8 __attribute__((vector_size(64)));
typedef int64_t Mask8 __attribute__((vector_size(64)));

template <size_t W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
    using V = Lanes2;
    using M = Mask2;
};
template <>
struct LaneTypes<4> {
    using V = Lanes4;
    using M = Mask4;
};
template <>
struct LaneTypes<8> {
    using V = Lanes8;
    using M = Mask8;
};

constexpr int64_t kSignBit = std::numeric_limits<int64_t>::min();

// The per-string tables of one X part in the lane form.
struct LaneStrings {
    double* sum_main;
    int64_t* sum_zero;        // −0 or +0, as bits
    int64_t* held;            // all ones where the string was stored before the last push
    const int64_t* negate;    // c XOR negate is −(the ±c part)
    const int64_t* zero_gate; // the zero part is c AND zero_gate: −0 or +0
    double inverse_scale;
};

template <class T, class P>
KORVEX_SUMS_INLINE T load(const P* p)
{
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class T, class P>
KORVEX_SUMS_INLINE void store(P* p, const T& v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

// Pushes the values of strings k..k + W − 1 (their value / 2^n being c);
// answers the lanes whose strings were stored or removed.
template <size_t W>
KORVEX_SUMS_INLINE typename LaneTypes<W>::M push_lanes(const LaneStrings& s, size_t k, typename LaneTypes<W>::V value)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    const V c = value * s.inverse_scale;
    const M bits = reinterpret_cast<M>(c);
    const M active = c != 0.0;
    const V old = load<V>(s.sum_main + k);
    const M held = old != 0.0;
    const V sum = old - reinterpret_cast<V>(active & (bits ^ load<M>(s.negate + k)));
    const M zero = bits & load<M>(s.zero_gate + k);
    const M kept = sum != 0.0;
    const M cleared = ~kept & kSignBit; // a cancelled string is not stored: −0 again
    store(s.sum_main + k, reinterpret_cast<V>(reinterpret_cast<M>(sum) | cleared));
    store(s.sum_zero + k, (load<M>(s.sum_zero + k) & ~(active & ~zero)) | cleared);
    store(s.held + k, held);
    return held ^ kept;
}

template <class M>
KORVEX_SUMS_INLINE bool any_lane(M m)
{
    int64_t any = 0;
    for (size_t l = 0; l < sizeof(M) / sizeof(int64_t); ++l)
        any |= m[l];
    return any != 0;
}

// The pair (a, b) with weights u of |a⟩⟨b| and v of |b⟩⟨a|: string k has the
// value u·(−1)^|a AND k| + v·(−1)^|b AND k|, the sign of a row being that of its
// low bits (a row of `low_signs`, `low` wide) times that of its high bits.
template <size_t W>
KORVEX_SUMS_INLINE bool push_pair_lanes(const LaneStrings& s, size_t side, size_t low, const double* low_signs,
                                        uint64_t a, uint64_t b, double u, double v)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    const double* a_low = low_signs + (a % low) * low;
    const double* b_low = low_signs + (b % low) * low;
    M changed{};
    for (size_t high = 0; high < side; high += low) {
        const double ua = u * parity_sign(a & high);
        const double vb = v * parity_sign(b & high);
        for (size_t l = 0; l < low; l += W)
            changed |= push_lanes<W>(s, high + l, ua * load<V>(a_low + l) + vb * load<V>(b_low + l));
    }
    return any_lane(changed);
}

template <size_t W>
KORVEX_SUMS_INLINE bool push_values_lanes(const LaneStrings& s, const double* values, size_t count)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    M changed{};
    for (size_t k = 0; k < count; k += W)
        changed |= push_lanes<W>(s, k, load<V>(values + k));
    return any_lane(changed);
}

// One instance per instruction set; the level is chosen as for the gate kernels.
struct LaneKernels {
    size_t width;
    bool (*pair)(const LaneStrings&, size_t, size_t, const double*, uint64_t, uint64_t, double, double);
    bool (*values)(const LaneStrings&, const double*, size_t);
};

bool pair_baseline(const LaneStrings& s, size_t side, size_t low, const double* signs, uint64_t a, uint64_t b, double u,
                   double v)
{
    return push_pair_lanes<2>(s, side, low, signs, a, b, u, v);
}

bool values_baseline(const LaneStrings& s, const double* values, size_t count)
{
    return push_values_lanes<2>(s, values, count);
}

__attribute__((target("avx2"))) bool pair_avx2(const LaneStrings& s, size_t side, size_t low, const double* signs,
                                               uint64_t a, uint64_t b, double u, double v)
{
    return push_pair_lanes<4>(s, side, low, signs, a, b, u, v);
}

__attribute__((target("avx2"))) bool values_avx2(const LaneStrings& s, const double* values, size_t count)
{
    return push_values_lanes<4>(s, values, count);
}

__attribute__((target("avx512f,avx512dq"))) bool pair_avx512(const LaneStrings& s, size_t side, size_t low,
                                                             const double* signs, uint64_t a, uint64_t b, double u,
                                                             double v)
{
    return push_pair_lanes<8>(s, side, low, signs, a, b, u, v);
}

__attribute__((target("avx512f,avx512dq"))) bool values_avx512(const LaneStrings& s, const double* values, size_t count)
{
    return push_values_lanes<8>(s, values, count);
}

LaneKernels lane_kernels()
{
    switch (vector_kernels::active_level()) {
    case vector_kernels::Level::Avx512:
        return {8, pair_avx512, values_avx512};
    case vector_kernels::Level::Avx2:
        return {4, pair_avx2, values_avx2};
    default:
        return {2, pair_baseline, values_baseline};
    }
}

// ---- The strings of one X part, per thread --------------------------------

class XPartSums {
public:
    // `lanes` is false for a matrix whose sums may overflow or hold NaN: its
    // pushes take the operator's own complex arithmetic, string by string.
    XPartSums(size_t n, bool lanes)
        : m_n(n),
          m_side(size_t(1) << n),
          m_kernels(lane_kernels()),
          m_lanes(lanes && m_side >= m_kernels.width),
          m_low(m_lanes ? std::max<size_t>(size_t(1) << (n / 2), m_kernels.width) : 0),
          m_sum(m_side),
          m_last_birth(m_side),
          m_values(m_side)
    {
        if (m_lanes) {
            m_sum_main.resize(m_side);
            m_sum_zero.resize(m_side);
            m_held.resize(m_side);
            m_negate.resize(m_side);
            m_zero_gate.resize(m_side);
            m_imaginary.resize(m_side);
            m_low_signs.resize(m_low * m_low);
            for (size_t a = 0; a < m_low; ++a)
                for (size_t k = 0; k < m_low; ++k)
                    m_low_signs[a * m_low + k] = parity_sign(a & k);
        } else {
            m_phase.resize(m_side);
            m_stored.resize(m_side);
        }
    }

    // The pushes of the strings with X part x in list order: for x ≠ 0 the
    // pairs a < b = a XOR x, a ascending; for x = 0 the diagonal. Values are
    // formed with the operations of add2CirAndCoeIJ, add2CirAndCoeIorJ and
    // add2CirAndCoeII, so every sum is rounded as when the lists are pushed.
    void sum(uint64_t x, const double* flat, std::vector<SumEvent>& events)
    {
        const uint64_t diagonal = uint64_t(m_side) * m_side;
        start(x);
        if (x == 0) {
            std::fill(m_values.begin(), m_values.end(), 0.0);
            for (size_t j = 0; j < m_side; ++j) {
                const double entry = flat[j * m_side + j];
                for (size_t k = 0; k < m_side; ++k)
                    m_values[k] += entry * (std::popcount(j & k) % 2 ? -1 : 1);
            }
            push_values(diagonal, events);
        } else {
            const uint64_t top = std::bit_floor(x);
            for (uint64_t a = 0; a < m_side; ++a) {
                const uint64_t b = a ^ x;
                if (a & top)
                    continue;
                const double u = flat[a * m_side + b];
                const double v = flat[b * m_side + a];
                if (u == 0.0 && v == 0.0)
                    continue;
                push_pair(a * m_side + b, a, b, u, v, events);
            }
        }
        for (size_t k = 0; k < m_side; ++k) {
            const auto coef = stored_sum(k);
            if (coef) {
                events[m_last_birth[k]].lasts = true;
                events[m_last_birth[k]].coef = *coef;
            }
        }
    }

private:
    void start(uint64_t x)
    {
        for (size_t k = 0; k < m_side; ++k) {
            const std::complex<double> p = string_phase(x, k, m_n);
            if (!m_lanes) {
                m_phase[k] = p;
                m_stored[k] = 0;
                continue;
            }
            // The phase is ±1 or ±i with a zero part of +0 (each letter's
            // multiplication by 1 leaves +0 there), which decides how the
            // product (re·c − im·0, re·0 + im·c) is signed.
            const bool imaginary = p.real() == 0.0;
            m_imaginary[k] = imaginary;
            m_negate[k] = std::signbit(imaginary ? p.imag() : p.real()) ? 0 : kSignBit;
            // ±1: re·0 + (+0)·c is −0 when re < 0 and c < 0; ±i: (+0)·c − im·0
            // is −0 when c < 0 and im > 0.
            m_zero_gate[k] = (imaginary ? !std::signbit(p.imag()) : std::signbit(p.real())) ? kSignBit : 0;
            m_sum_main[k] = -0.0;
            m_sum_zero[k] = kSignBit;
        }
    }

    LaneStrings lane_strings()
    {
        return {m_sum_main.data(), m_sum_zero.data(),  m_held.data(),
                m_negate.data(),   m_zero_gate.data(), 1.0 / static_cast<double>(m_side)};
    }

    void push_pair(uint64_t pair, uint64_t a, uint64_t b, double u, double v, std::vector<SumEvent>& events)
    {
        if (m_lanes) {
            if (m_kernels.pair(lane_strings(), m_side, m_low, m_low_signs.data(), a, b, u, v))
                record_lane_changes(pair, events);
            return;
        }
        const double scale = static_cast<double>(m_side);
        for (size_t k = 0; k < m_side; ++k) {
            const int s = std::popcount(a & k) % 2 ? -1 : 1;
            const int t = std::popcount(b & k) % 2 ? -1 : 1;
            const double value = u != 0.0 && v != 0.0 ? u * s + v * t : u != 0.0 ? u * s : v * t;
            if (value != 0.0)
                push_value(pair, k, m_phase[k] * std::complex<double>(value / scale, 0.0), events);
        }
    }

    void push_values(uint64_t pair, std::vector<SumEvent>& events)
    {
        if (m_lanes) {
            if (m_kernels.values(lane_strings(), m_values.data(), m_side))
                record_lane_changes(pair, events);
            return;
        }
        const double scale = static_cast<double>(m_side);
        for (size_t k = 0; k < m_side; ++k)
            if (m_values[k] != 0.0)
                push_value(pair, k, m_phase[k] * std::complex<double>(m_values[k] / scale, 0.0), events);
    }

    // The operator's rule for one push: a zero coefficient is skipped, a new
    // string is stored, a stored one gains the value and is removed at zero.
    void push_value(uint64_t pair, size_t k, std::complex<double> coef, std::vector<SumEvent>& events)
    {
        if (is_zero(coef))
            return;
        if (!m_stored[k]) {
            m_sum[k] = coef;
            m_stored[k] = 1;
            record(pair, k, true, events);
            return;
        }
        m_sum[k] += coef;
        if (is_zero(m_sum[k])) {
            m_stored[k] = 0;
            record(pair, k, false, events);
        }
    }

    void record_lane_changes(uint64_t pair, std::vector<SumEvent>& events)
    {
        for (size_t k = 0; k < m_side; ++k) {
            const bool now = m_sum_main[k] != 0.0;
            if (now != (m_held[k] != 0))
                record(pair, k, now, events);
        }
    }

    void record(uint64_t pair, size_t k, bool birth, std::vector<SumEvent>& events)
    {
        if (birth)
            m_last_birth[k] = events.size();
        events.push_back({pair, static_cast<uint32_t>(k), birth, false, {}});
    }

    std::optional<std::complex<double>> stored_sum(size_t k) const
    {
        if (!m_lanes)
            return m_stored[k] ? std::optional(m_sum[k]) : std::nullopt;
        if (m_sum_main[k] == 0.0)
            return std::nullopt;
        const double zero = std::bit_cast<double>(m_sum_zero[k]);
        return m_imaginary[k] ? std::complex<double>(zero, m_sum_main[k]) : std::complex<double>(m_sum_main[k], zero);
    }

    size_t m_n;
    size_t m_side;
    LaneKernels m_kernels;
    bool m_lanes;
    size_t m_low; // width of the low bits of a sign row (lanes only)
    std::vector<std::complex<double>> m_sum;
    std::vector<size_t> m_last_birth;
    std::vector<double> m_values;
    // Complex arithmetic.
    std::vector<std::complex<double>> m_phase;
    std::vector<uint8_t> m_stored;
    // Lanes.
    std::vector<double> m_sum_main;
    std::vector<int64_t> m_sum_zero, m_held, m_negate, m_zero_gate;
    std::vector<uint8_t> m_imaginary;
    std::vector<double> m_low_signs;
};

// Whether every sum of the lanes stays finite: a pair's value is at most
// 2·max|entry|, the diagonal's 2^n·max|entry|, and a running sum of values
// / 2^n at most max|entry|.
bool sums_stay_finite(const double* flat, size_t side, size_t n)
{
    double largest = 0.0;
    for (size_t i = 0; i < side * side; ++i) {
        const double m = std::abs(flat[i]);
        if (!(m <= std::numeric_limits<double>::max()))
            return false;
        largest = std::max(largest, m);
    }
    return std::isfinite(std::ldexp(largest, static_cast<int>(n) + 1));
}

} // namespace

PauliStringSums sum_pauli_strings(const double* matrix, size_t side)
{
    const size_t n = static_cast<size_t>(std::bit_width(side) - 1);
    const bool lanes = sums_stay_finite(matrix, side, n);

    std::vector<std::vector<SumEvent>> events_of(side);
    std::exception_ptr failure;
    const int team = n >= 6 ? kernels::team_size() : 1;
#pragma omp parallel num_threads(team)
    {
        std::optional<XPartSums> sums;
        try {
            sums.emplace(n, lanes);
        } catch (...) {
#pragma omp critical
            failure = std::current_exception();
        }
#pragma omp for schedule(dynamic, 1)
        for (size_t x = 0; x < side; ++x) {
            if (!sums)
                continue;
            try {
                sums->sum(x, matrix, events_of[x]);
            } catch (...) {
#pragma omp critical
                failure = std::current_exception();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);

    size_t total = 0;
    for (const auto& e : events_of)
        total += e.size();
    std::vector<SumEvent> events;
    events.reserve(total);
    for (size_t x = 1; x <= side; ++x) {
        auto& e = events_of[x % side]; // the diagonal (x = 0) is pushed last
        events.insert(events.end(), e.begin(), e.end());
        std::vector<SumEvent>().swap(e);
    }
    if (!std::is_sorted(events.begin(), events.end(), event_before))
        std::sort(events.begin(), events.end(), event_before);

    // The operator's id hand-out: a new string takes the most recently freed
    // id, else the next one; a cancelled string frees its id.
    PauliStringSums out;
    out.qubits = n;
    std::unordered_map<uint64_t, size_t> passing; // ids of strings stored for a while only
    const uint64_t diagonal = uint64_t(side) * side;
    for (const SumEvent& e : events) {
        const uint64_t x = e.pair == diagonal ? 0 : (e.pair / side) ^ (e.pair % side);
        const uint64_t string = x * side + e.k;
        if (!e.birth) {
            const auto it = passing.find(string);
            out.free_ids.push_back(it->second);
            passing.erase(it);
            continue;
        }
        size_t id;
        if (!out.free_ids.empty()) {
            id = out.free_ids.back();
            out.free_ids.pop_back();
        } else {
            id = ++out.highest_id;
        }
        if (e.lasts)
            out.terms.push_back({id, x, e.k, e.coef});
        else
            passing.emplace(string, id);
    }
    const auto by_id = [](const PauliStringSums::Term& l, const PauliStringSums::Term& r) { return l.id < r.id; };
    if (!std::is_sorted(out.terms.begin(), out.terms.end(), by_id))
        std::sort(out.terms.begin(), out.terms.end(), by_id);
    return out;
}

} // namespace Korvex3::HamiltonianPauli
