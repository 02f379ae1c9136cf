#include "Hamiltonian/PauliStringSums.h"

#include "Core/QuantumMachine/CPUQVM/TeamSize.h"
#include "Core/QuantumMachine/CPUQVM/VectorKernels.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/PauliBase.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <omp.h>

// The lists of MatrixToPauli push, for every pair a < b of basis states with a
// non-zero entry (a ascending, then b), the 2^n strings k of |a⟩⟨b| in
// ascending k, then the 2^n diagonal strings. The strings of a pair differing
// in x = a XOR b have X part x, so the pairs of one row touch disjoint strings.
// Rows are summed a block at a time, each X part on its own thread, noting per
// pair which strings the pushes stored or removed; the operator's id hand-out
// replays those changes in list order a few blocks behind, on one thread,
// while later blocks are summed. Nothing but the strings' own state outlives
// those few blocks, however often strings come and go.

namespace Korvex3::HamiltonianPauli {

namespace {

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

// Each multiplication by one turns the phase back into ±1 or ±i with a +0
// part, so a string's phase is that of its number of Y modulo 4 alone (the
// four values bit for bit; checked against string_phase for every string up
// to 11 qubits).
struct Phases {
    std::complex<double> of_class[4];
    Phases()
    {
        for (uint64_t m = 0; m < 4; ++m)
            of_class[m] = string_phase((uint64_t(1) << m) - 1, (uint64_t(1) << m) - 1, m);
    }
};

const Phases kPhases;

// ---- Lanes: W strings at a time, for matrices whose sums stay finite -------
//
// For such a matrix each value v = c · phase of a push has one part ±c and
// the other a signed zero, whose sign follows from the signs of c and of the
// phase: the sum of such zeros is −0 exactly when all of them are. A string
// keeps its ±c part (`main`) as a double and the sign of its zero part as a
// bit (set for −0); one that is not stored holds −0 in both, the value whose
// sum with any x is x to the bit, and an inactive lane subtracts +0, which
// changes nothing; so storing, adding and skipping are one subtraction and
// every mask comes from a comparison, which keeps the loop on vectors. The
// bits of a word of 64 strings (the zero signs, and which strings changed)
// are gathered in vector lanes and folded once per word.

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

// V: W doubles; M: W masks; lane_bits(): bit l in lane l.
template <size_t W>
struct LaneTypes;
template <>
struct LaneTypes<2> {
    using V = Lanes2;
    using M = Mask2;
    static KORVEX_SUMS_INLINE M lane_bits() { return M{1, 2}; }
};
template <>
struct LaneTypes<4> {
    using V = Lanes4;
    using M = Mask4;
    static KORVEX_SUMS_INLINE M lane_bits() { return M{1, 2, 4, 8}; }
};
template <>
struct LaneTypes<8> {
    using V = Lanes8;
    using M = Mask8;
    static KORVEX_SUMS_INLINE M lane_bits() { return M{1, 2, 4, 8, 16, 32, 64, 128}; }
};

constexpr int64_t kSignBit = std::numeric_limits<int64_t>::min();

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

template <class M>
KORVEX_SUMS_INLINE uint64_t or_lanes(M m)
{
    uint64_t bits = 0;
    for (size_t l = 0; l < sizeof(M) / sizeof(int64_t); ++l)
        bits |= static_cast<uint64_t>(m[l]);
    return bits;
}

// The strings of one X part in the lane form, and the tables every part shares.
struct LanePart {
    double* sum_main;
    uint64_t* zero_words; // bit k set where the zero part of string k is −0
    double inverse_scale;
};

struct LaneShape {
    size_t side;
    size_t low;                // width of the low bits of a sign row: 64 or more, or all of them
    const double* low_signs;   // (−1)^|a AND l| at [a · low + l]
    const int64_t* low_counts; // |x AND l| at [x · low + l]
};

// The bits of one word of strings while it is pushed: the zero signs it held
// (in every lane), and those it gets and the strings stored or removed (each
// lane holding its strings' bits).
template <size_t W>
struct LaneWord {
    typename LaneTypes<W>::M zero_before;
    typename LaneTypes<W>::M zero_after{};
    typename LaneTypes<W>::M changed{};
};

// Pushes the values of strings k..k + W − 1, bits `lane_bits` of their word
// (their value / 2^n being c), the phase of each being i^(count).
template <size_t W>
KORVEX_SUMS_INLINE void push_lanes(const LanePart& s, LaneWord<W>& word, size_t k, typename LaneTypes<W>::M lane_bits,
                                   typename LaneTypes<W>::V value, typename LaneTypes<W>::M count)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    const V c = value * s.inverse_scale;
    const M bits = reinterpret_cast<M>(c);
    const M active = c != 0.0;
    const V old = load<V>(s.sum_main + k);
    const M held = old != 0.0;
    // c XOR negate is −(the ±c part): the phase's non-zero part is positive for
    // counts 0 and 1 (1, i). The zero part is −0 when c < 0 for counts 1 and 2
    // (+0·c − 1·0 and −1·0 + +0·c), never for counts 0 and 3.
    const M negate = ~(count << 62) & kSignBit;
    const M zero_gate = ((count << 63) ^ (count << 62)) & kSignBit;
    const V sum = old - reinterpret_cast<V>(active & (bits ^ negate));
    // All ones where the push's zero part is −0 (a shift: a comparison here
    // would take the whole function off vectors).
    const M zero_negative = (bits & zero_gate) >> 63;
    const M kept = sum != 0.0;
    const M cleared = ~kept; // a cancelled string is not stored: −0 again
    store(s.sum_main + k, reinterpret_cast<V>(reinterpret_cast<M>(sum) | (cleared & kSignBit)));
    const M zero = (word.zero_before & lane_bits) != 0;
    word.zero_after |= ((zero & ~(active & ~zero_negative)) | cleared) & lane_bits;
    word.changed |= (held ^ kept) & lane_bits;
}

// Stores word w's zero signs and change bits; answers the change bits.
template <size_t W>
KORVEX_SUMS_INLINE uint64_t finish_word(const LanePart& s, const LaneWord<W>& word, size_t w, uint64_t* changed)
{
    s.zero_words[w] = or_lanes(word.zero_after);
    changed[w] = or_lanes(word.changed);
    return changed[w];
}

// The pair (a, b) with weights u of |a⟩⟨b| and v of |b⟩⟨a|: string k has the
// value u·(−1)^|a AND k| + v·(−1)^|b AND k|, the sign of a row being that of its
// low bits (a row of `low_signs`) times that of its high bits. Answers whether
// any string was stored or removed (bit k of `changed` for string k).
template <size_t W>
KORVEX_SUMS_INLINE bool push_pair_lanes(const LanePart& part, const LaneShape& shape, uint64_t a, uint64_t b, double u,
                                        double v, uint64_t* changed)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    // A copy of its own, which the stores of the sums cannot reach: the
    // pointers stay in registers.
    const LanePart s = part;
    const size_t low = shape.low;
    const size_t word_length = std::min<size_t>(64, shape.side);
    const uint64_t x = a ^ b;
    const double* a_low = shape.low_signs + (a % low) * low;
    const double* b_low = shape.low_signs + (b % low) * low;
    const int64_t* x_low = shape.low_counts + (x % low) * low;
    uint64_t any = 0;
    for (size_t high = 0; high < shape.side; high += low) {
        const double ua = u * parity_sign(a & high);
        const double vb = v * parity_sign(b & high);
        const auto x_high = static_cast<int64_t>(std::popcount(x & high));
        for (size_t first = 0; first < low; first += word_length) {
            const size_t w = (high + first) / 64;
            LaneWord<W> word{M{} + static_cast<int64_t>(s.zero_words[w])};
            for (size_t j = 0; j < word_length; j += W) {
                const size_t l = first + j;
                const V value = ua * load<V>(a_low + l) + vb * load<V>(b_low + l);
                push_lanes<W>(s, word, high + l, LaneTypes<W>::lane_bits() << j, value, load<M>(x_low + l) + x_high);
            }
            any |= finish_word(s, word, w, changed);
        }
    }
    return any != 0;
}

// The diagonal's values, all of phase 1 (counts read from the table's first
// row, which is all zeros: constant counts would take the loop off vectors).
template <size_t W>
KORVEX_SUMS_INLINE bool push_values_lanes(const LanePart& part, const LaneShape& shape, const double* values,
                                          uint64_t* changed)
{
    using V = typename LaneTypes<W>::V;
    using M = typename LaneTypes<W>::M;
    const LanePart s = part;
    const size_t low = shape.low;
    const size_t word_length = std::min<size_t>(64, shape.side);
    uint64_t any = 0;
    for (size_t high = 0; high < shape.side; high += low) {
        for (size_t first = 0; first < low; first += word_length) {
            const size_t w = (high + first) / 64;
            LaneWord<W> word{M{} + static_cast<int64_t>(s.zero_words[w])};
            for (size_t j = 0; j < word_length; j += W) {
                const size_t l = first + j;
                push_lanes<W>(s, word, high + l, LaneTypes<W>::lane_bits() << j, load<V>(values + high + l),
                              load<M>(shape.low_counts + l));
            }
            any |= finish_word(s, word, w, changed);
        }
    }
    return any != 0;
}

// One instance per instruction set; the level is chosen as for the gate kernels.
struct LaneKernels {
    size_t width;
    bool (*pair)(const LanePart&, const LaneShape&, uint64_t, uint64_t, double, double, uint64_t*);
    bool (*values)(const LanePart&, const LaneShape&, const double*, uint64_t*);
};

bool pair_baseline(const LanePart& s, const LaneShape& shape, uint64_t a, uint64_t b, double u, double v,
                   uint64_t* changed)
{
    return push_pair_lanes<2>(s, shape, a, b, u, v, changed);
}

bool values_baseline(const LanePart& s, const LaneShape& shape, const double* values, uint64_t* changed)
{
    return push_values_lanes<2>(s, shape, values, changed);
}

__attribute__((target("avx2"))) bool pair_avx2(const LanePart& s, const LaneShape& shape, uint64_t a, uint64_t b,
                                               double u, double v, uint64_t* changed)
{
    return push_pair_lanes<4>(s, shape, a, b, u, v, changed);
}

__attribute__((target("avx2"))) bool values_avx2(const LanePart& s, const LaneShape& shape, const double* values,
                                                 uint64_t* changed)
{
    return push_values_lanes<4>(s, shape, values, changed);
}

__attribute__((target("avx512f,avx512dq,avx512bw"))) bool
pair_avx512(const LanePart& s, const LaneShape& shape, uint64_t a, uint64_t b, double u, double v, uint64_t* changed)
{
    return push_pair_lanes<8>(s, shape, a, b, u, v, changed);
}

__attribute__((target("avx512f,avx512dq,avx512bw"))) bool values_avx512(const LanePart& s, const LaneShape& shape,
                                                                        const double* values, uint64_t* changed)
{
    return push_values_lanes<8>(s, shape, values, changed);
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

// ---- Complex arithmetic, string by string, for sums that may overflow ------

// The operator's rule for one push: a zero coefficient is skipped, a new
// string is stored, a stored one gains the value and is removed at zero. A
// string is stored exactly when its sum is not zero. Answers whether the
// string was stored or removed.
bool push_value(std::complex<double>& sum, std::complex<double> coef)
{
    if (is_zero(coef))
        return false;
    if (is_zero(sum)) {
        sum = coef;
        return true;
    }
    sum += coef;
    return is_zero(sum);
}

// The pushes of the pair (a, b) on the strings of its X part, with the
// operations of add2CirAndCoeIJ and add2CirAndCoeIorJ, so every sum is rounded
// as when the lists are pushed.
bool push_pair_complex(std::complex<double>* sum, size_t side, uint64_t a, uint64_t b, double u, double v, double scale,
                       uint64_t* changed)
{
    const uint64_t x = a ^ b;
    uint64_t word = 0;
    uint64_t any = 0;
    for (size_t k = 0; k < side; ++k) {
        const int s = std::popcount(a & k) % 2 ? -1 : 1;
        const int t = std::popcount(b & k) % 2 ? -1 : 1;
        const double value = u != 0.0 && v != 0.0 ? u * s + v * t : u != 0.0 ? u * s : v * t;
        if (value != 0.0) {
            const auto phase = kPhases.of_class[std::popcount(x & k) % 4];
            word |= uint64_t(push_value(sum[k], phase * std::complex<double>(value / scale, 0.0))) << (k & 63);
        }
        if ((k & 63) == 63 || k + 1 == side) {
            changed[k >> 6] = word;
            any |= word;
            word = 0;
        }
    }
    return any != 0;
}

bool push_values_complex(std::complex<double>* sum, const double* values, size_t side, double scale, uint64_t* changed)
{
    uint64_t word = 0;
    uint64_t any = 0;
    for (size_t k = 0; k < side; ++k) {
        if (values[k] != 0.0)
            word |= uint64_t(push_value(sum[k], kPhases.of_class[0] * std::complex<double>(values[k] / scale, 0.0)))
                    << (k & 63);
        if ((k & 63) == 63 || k + 1 == side) {
            changed[k >> 6] = word;
            any |= word;
            word = 0;
        }
    }
    return any != 0;
}

// Whether every sum of the lanes stays finite: the values of a push, formed
// from entries scaled by overflow_free_exponent, are finite when the entries
// are, and a running sum of values / 2^n is at most max|entry|, kept below
// half the largest double so that rounding cannot carry it past.
bool sums_stay_finite(const double* flat, size_t side)
{
    double largest = 0.0;
    for (size_t i = 0; i < side * side; ++i) {
        const double m = std::abs(flat[i]);
        if (!(m <= std::numeric_limits<double>::max()))
            return false;
        largest = std::max(largest, m);
    }
    return std::isfinite(std::ldexp(largest, 1));
}

// Bytes per string at the peak, when the readout is made: the sum (a double
// and a sign bit, or a complex number) and both the id of each string and the
// string of each id. While summing, the change bits of the blocks kept (two
// bytes per string) take less than the string of each id will.
size_t string_bytes(bool lanes, size_t id_bytes)
{
    return (lanes ? sizeof(double) + 1 : sizeof(std::complex<double>)) + 2 * id_bytes;
}

// The freed ids held beside the table: `slots` slots of the stack of freed ids
// of `slot_bytes` each (the old and the new stack while it grows), and `listed`
// freed ids of 8 bytes being listed.
struct FreedIdsHeld {
    size_t slots;
    size_t slot_bytes;
    size_t listed;
};

// Refuses the table of `bytes` per string, and the freed ids beside it once
// they are kept.
void require_sums_memory(const char* function, size_t n, size_t bytes, const std::optional<FreedIdsHeld>& freed = {})
{
    const size_t side = size_t(1) << n;
    const FreedIdsHeld held = freed.value_or(FreedIdsHeld{0, 0, 0});
    require_tables_memory(function, {{side, side, bytes}, {held.slots, 1, held.slot_bytes}, {held.listed, 1, 8}}, [&] {
        std::string shape = fmt::format("4^{} strings of {} bytes", n, bytes);
        if (freed)
            shape += fmt::format(" and {} slots of freed ids of {} bytes and {} freed ids of 8 bytes", held.slots,
                                 held.slot_bytes, held.listed);
        return std::pair{fmt::format("a table of the Pauli strings of a {0} x {0} matrix", side), shape};
    });
}

// Rows summed per block, and blocks whose change bits are kept at once: the
// summing runs up to three blocks ahead of the id hand-out, and the change
// bits take two bytes per string, a quarter of the matrix's.
constexpr size_t kBlockRows = 4;
constexpr size_t kBlocksKept = 4;

// Waits for `ready`, spinning a little and then leaving the processor to others.
template <class Ready>
void wait_until(Ready&& ready)
{
    for (int spins = 0; !ready(); ++spins) {
        if (spins < 64)
            __builtin_ia32_pause();
        else
            std::this_thread::yield();
    }
}

// A count of one thread alone on its cache line.
struct alignas(64) Progress {
    std::atomic<size_t> blocks{0};
};

// ---- The summing and the id hand-out ---------------------------------------

template <class Id>
class ReadoutOf;

// Ids are of a type that holds every string number (4^n) and every id.
template <class Id>
class Summation {
public:
    Summation(const double* flat, size_t n, bool lanes, const char* function, size_t string_bytes,
              const PauliStringsCheck& check)
        : m_function(function),
          m_string_bytes(string_bytes),
          m_check(check),
          m_flat(flat),
          m_n(n),
          m_side(size_t(1) << n),
          m_words(std::max<size_t>(m_side / 64, 1)),
          m_rows(std::min(kBlockRows, m_side)),
          m_kernels(lane_kernels()),
          m_lanes(lanes && m_side >= m_kernels.width),
          m_ids(m_side * m_side, Id(0))
    {
        if (m_lanes) {
            m_sum_main.assign(m_side * m_side, -0.0);
            m_zero_words.assign(m_side * m_words, ~uint64_t(0));
            m_low = std::min(m_side, std::max<size_t>(size_t(1) << (n / 2), 64));
            m_low_signs.resize(m_low * m_low);
            m_low_counts.resize(m_low * m_low);
            for (size_t a = 0; a < m_low; ++a) {
                for (size_t l = 0; l < m_low; ++l) {
                    m_low_signs[a * m_low + l] = parity_sign(a & l);
                    m_low_counts[a * m_low + l] = std::popcount(a & l);
                }
            }
        } else {
            m_sum.assign(m_side * m_side, std::complex<double>(0.0, 0.0));
        }
        for (auto& changes : m_changes)
            changes.resize(m_rows * m_side * m_words);
        for (auto& pushed : m_pushed)
            pushed.assign(m_rows * m_side, 0);
    }

    // Sums every pair, block by block of rows, then the diagonal. With more
    // than one thread, one hands the ids out while the others sum, each its
    // own X parts through every block, so no thread waits for the others but
    // the hand-out for a block's last X part, and the summing for a block's
    // change bits to be handed out before their place is taken again.
    void run()
    {
        const size_t blocks = (m_side + m_rows - 1) / m_rows;
        kernels::TeamGrant team = m_n >= 6 ? kernels::team_size() : kernels::TeamGrant(1);
        std::vector<Progress> summed(static_cast<size_t>(team.size()));
        std::atomic<size_t> handed{0};
        kernels::TeamFailure failure;
        kernels::run_team(std::move(team), [&] {
            const auto threads = static_cast<size_t>(omp_get_num_threads());
            const auto thread = static_cast<size_t>(omp_get_thread_num());
            try {
                if (threads == 1) {
                    for (size_t block = 0; block < blocks; ++block) {
                        for (uint64_t x = 1; x < m_side; ++x)
                            sum_block(block, x);
                        hand_out_block(block);
                        check_stored();
                    }
                } else if (thread == 0) {
                    for (size_t block = 0; block < blocks; ++block) {
                        wait_until([&] {
                            if (failure.failed())
                                return true;
                            for (size_t t = 1; t < threads; ++t)
                                if (summed[t].blocks.load(std::memory_order_acquire) <= block)
                                    return false;
                            return true;
                        });
                        if (failure.failed())
                            break;
                        hand_out_block(block);
                        check_stored();
                        handed.store(block + 1, std::memory_order_release);
                    }
                } else {
                    for (size_t block = 0; block < blocks; ++block) {
                        wait_until([&] {
                            return failure.failed() || block < handed.load(std::memory_order_acquire) + kBlocksKept;
                        });
                        if (failure.failed())
                            break;
                        for (uint64_t x = thread; x < m_side; x += threads - 1)
                            sum_block(block, x);
                        summed[thread].blocks.store(block + 1, std::memory_order_release);
                    }
                }
            } catch (...) {
                failure.keep();
            }
        });
        failure.rethrow();
        sum_diagonal();
        check_stored();
    }

    // The bytes the table holds at its peak, when it is read out.
    WideCount table_bytes() const
    {
        return WideCount(m_side) * m_side * m_string_bytes;
    }

private:
    friend class ReadoutOf<Id>; // takes the tables once the sums are done

    // The caller's judgement of the strings stored now, by the letters of their
    // X parts, a bound from below kept as they change; all their letters are
    // counted only when the caller asks.
    void check_stored() const
    {
        if (!m_check)
            return;
        m_check(m_highest - m_top, {m_x_letters, [this] { return stored_letters(); }}, table_bytes());
    }

    // The letters other than I of the stored strings: those of X part x and Z part z together.
    size_t stored_letters() const
    {
        size_t letters = 0;
        for (size_t s = 0; s < m_ids.size(); ++s)
            if (m_ids[s] != 0)
                letters += static_cast<size_t>(std::popcount((s / m_side) | (s % m_side)));
        return letters;
    }

    // The pairs (a, a XOR x) of the block's rows, a ascending, on the strings
    // of X part x; rows where a is the higher index have no pair.
    void sum_block(size_t block, uint64_t x)
    {
        const uint64_t top = std::bit_floor(x);
        for (size_t r = 0; r < m_rows; ++r) {
            const uint64_t a = block * m_rows + r;
            const uint64_t b = a ^ x;
            if (a >= m_side || (a & top))
                continue;
            const size_t slot = r * m_side + x;
            double u = m_flat[a * m_side + b];
            double v = m_flat[b * m_side + a];
            uint8_t& pushed = m_pushed[block % kBlocksKept][slot];
            pushed = 0;
            if (u == 0.0 && v == 0.0)
                continue;
            // Only a pair of two entries adds them (as add2CirAndCoeIJ does).
            const int e = u != 0.0 && v != 0.0 ? scale_pair_overflow_free(u, v) : 0;
            const double divisor = overflow_free_divisor(m_side, e);
            uint64_t* changed = m_changes[block % kBlocksKept].data() + slot * m_words;
            if (m_lanes) {
                const LanePart part{m_sum_main.data() + x * m_side, m_zero_words.data() + x * m_words, 1.0 / divisor};
                pushed = m_kernels.pair(part, lane_shape(), a, b, u, v, changed);
            } else {
                pushed = push_pair_complex(m_sum.data() + x * m_side, m_side, a, b, u, v, divisor, changed);
            }
        }
    }

    LaneShape lane_shape() const
    {
        return {m_side, m_low, m_low_signs.data(), m_low_counts.data()};
    }

    // The changes of the block's pairs in list order.
    void hand_out_block(size_t block)
    {
        for (size_t r = 0; r < m_rows; ++r) {
            const uint64_t a = block * m_rows + r;
            for (uint64_t b = a + 1; b < m_side; ++b) {
                const size_t slot = r * m_side + (a ^ b);
                if (m_pushed[block % kBlocksKept][slot])
                    hand_out(a ^ b, m_changes[block % kBlocksKept].data() + slot * m_words);
            }
        }
    }

    // The operator's id hand-out for the changed strings of X part x, k
    // ascending: a new string takes the most recently freed id, else the next
    // one; a removed string frees its id. A string holds an id (not 0)
    // exactly while it is stored.
    void hand_out(uint64_t x, const uint64_t* changed)
    {
        if (m_stack.size() < m_top + m_side) {
            const size_t grown = std::max(2 * m_stack.size(), m_top + m_side);
            // The old stack and the new one are held at once while it grows.
            require_sums_memory(m_function, m_n, m_string_bytes, FreedIdsHeld{m_stack.size() + grown, sizeof(Id), 0});
            m_stack.resize(grown);
        }
        Id* ids = m_ids.data() + x * m_side;
        Id* stack = m_stack.data();
        size_t top = m_top;
        Id highest = static_cast<Id>(m_highest);
        for (size_t w = 0; w < m_words; ++w) {
            for (uint64_t bits = changed[w]; bits != 0; bits &= bits - 1) {
                const size_t k = w * 64 + static_cast<size_t>(std::countr_zero(bits));
                const Id held = ids[k];
                if (held == 0) {
                    ids[k] = top > 0 ? stack[--top] : ++highest;
                } else {
                    stack[top++] = held;
                    ids[k] = 0;
                }
            }
        }
        // The letters of the X parts of the stored strings, from the change in
        // their count alone: counting each string's letters here would slow the
        // hand-out, which the summing of cancelling matrices waits for.
        const auto x_letters = static_cast<size_t>(std::popcount(x));
        m_x_letters += x_letters * (static_cast<size_t>(highest) - top) - x_letters * (m_highest - m_top);
        m_top = top;
        m_highest = highest;
    }

    // The diagonal's values, with the operations of add2CirAndCoeII, pushed
    // after every pair.
    void sum_diagonal()
    {
        const int e = diagonal_overflow_free_exponent(m_flat, m_side, m_n);
        std::vector<double> values(m_side, 0.0);
        for (size_t j = 0; j < m_side; ++j) {
            const double entry = std::ldexp(m_flat[j * m_side + j], -e);
            for (size_t k = 0; k < m_side; ++k)
                values[k] += entry * (std::popcount(j & k) % 2 ? -1 : 1);
        }
        const double divisor = overflow_free_divisor(m_side, e);
        std::vector<uint64_t> changed(m_words);
        const bool pushed = m_lanes ? m_kernels.values({m_sum_main.data(), m_zero_words.data(), 1.0 / divisor},
                                                       lane_shape(), values.data(), changed.data())
                                    : push_values_complex(m_sum.data(), values.data(), m_side, divisor, changed.data());
        if (pushed)
            hand_out(0, changed.data());
    }

    const char* m_function;
    size_t m_string_bytes; // per string at the peak, as the table was checked
    const PauliStringsCheck& m_check;
    const double* m_flat;
    size_t m_n;
    size_t m_side;
    size_t m_words; // words of change bits per pair
    size_t m_rows;  // rows per block
    LaneKernels m_kernels;
    bool m_lanes;
    std::vector<Id> m_ids;
    // Lanes.
    std::vector<double> m_sum_main;
    std::vector<uint64_t> m_zero_words; // per X part, m_words words of zero signs
    size_t m_low = 0;
    std::vector<double> m_low_signs;
    std::vector<int64_t> m_low_counts;
    // Complex arithmetic.
    std::vector<std::complex<double>> m_sum;
    // Per block, kBlocksKept blocks in turn: the change bits of each pair (row
    // in the block, X part) and whether it changed anything.
    std::vector<uint64_t> m_changes[kBlocksKept];
    std::vector<uint8_t> m_pushed[kBlocksKept];
    // The freed ids, a stack of m_top entries.
    std::vector<Id> m_stack;
    size_t m_top = 0;
    size_t m_highest = 0;
    size_t m_x_letters = 0; // of the X parts of the strings stored
};

} // namespace

// The final sums, the string of every id, and what the table tells of them.
struct PauliStringTable::Readout {
    size_t term_count = 0;
    size_t letter_count = 0;
    size_t highest_id = 0;
    std::vector<size_t> free_ids;
    WideCount bytes = 0; // held at the peak of the summing, and the freed ids

    virtual ~Readout() = default;
    virtual void terms(size_t first, size_t end, std::vector<PauliStringSums::Term>& out) const = 0;
};

namespace {

template <class Id>
class ReadoutOf final : public PauliStringTable::Readout {
public:
    static constexpr Id kNone = std::numeric_limits<Id>::max(); // the string of a freed id

    // Takes the tables of the finished summing, whose work space it frees
    // first; the id of each string becomes the string of each id.
    explicit ReadoutOf(Summation<Id>& sums)
    {
        highest_id = sums.m_highest;
        // The list of freed ids is made while their stack is still held.
        require_sums_memory(sums.m_function, sums.m_n, sums.m_string_bytes,
                            FreedIdsHeld{sums.m_stack.size(), sizeof(Id), sums.m_top});
        bytes = sums.table_bytes() + WideCount(sums.m_top) * sizeof(size_t);
        free_ids.assign(sums.m_stack.begin(), sums.m_stack.begin() + static_cast<std::ptrdiff_t>(sums.m_top));
        for (size_t i = 0; i < kBlocksKept; ++i) {
            std::vector<uint64_t>().swap(sums.m_changes[i]);
            std::vector<uint8_t>().swap(sums.m_pushed[i]);
        }
        std::vector<Id>().swap(sums.m_stack);
        m_n = sums.m_n;
        m_lanes = sums.m_lanes;
        m_words = sums.m_words;
        m_sum_main = std::move(sums.m_sum_main);
        m_zero_words = std::move(sums.m_zero_words);
        m_sum = std::move(sums.m_sum);
        const std::vector<Id> ids = std::move(sums.m_ids);
        m_string_of_id.assign(highest_id + 1, kNone);
        const size_t side = size_t(1) << m_n;
        for (size_t s = 0; s < ids.size(); ++s) {
            if (ids[s] == 0)
                continue;
            m_string_of_id[ids[s]] = static_cast<Id>(s);
            ++term_count;
            letter_count += static_cast<size_t>(std::popcount((s / side) | (s % side)));
        }
    }

    void terms(size_t first, size_t end, std::vector<PauliStringSums::Term>& out) const override
    {
        const size_t side = size_t(1) << m_n;
        end = std::min(end, m_string_of_id.size());
        for (size_t id = std::max<size_t>(first, 1); id < end; ++id) {
            const Id s = m_string_of_id[id];
            if (s == kNone)
                continue;
            const uint64_t x = s / side;
            const uint64_t z = s % side;
            out.push_back({id, x, z, coefficient(s, x, z)});
        }
    }

private:
    std::complex<double> coefficient(size_t s, uint64_t x, uint64_t z) const
    {
        if (!m_lanes)
            return m_sum[s];
        const double zero = (m_zero_words[x * m_words + z / 64] >> (z % 64)) & 1 ? -0.0 : 0.0;
        // The phases ±i leave the ±c part imaginary.
        return std::popcount(x & z) % 2 ? std::complex<double>(zero, m_sum_main[s])
                                        : std::complex<double>(m_sum_main[s], zero);
    }

    size_t m_n = 0;
    bool m_lanes = false;
    size_t m_words = 0;
    std::vector<double> m_sum_main;
    std::vector<uint64_t> m_zero_words;
    std::vector<std::complex<double>> m_sum;
    std::vector<Id> m_string_of_id;
};

template <class Id>
std::unique_ptr<PauliStringTable::Readout> sum_strings(const double* matrix, size_t n, bool lanes, const char* function,
                                                       size_t string_bytes, const PauliStringsCheck& check)
{
    Summation<Id> sums(matrix, n, lanes, function, string_bytes, check);
    sums.run();
    return std::make_unique<ReadoutOf<Id>>(sums);
}

} // namespace

PauliStringTable::PauliStringTable(const double* matrix, size_t side, const char* function,
                                   const PauliStringsCheck& check)
    : m_qubits(static_cast<size_t>(std::bit_width(side) - 1))
{
    // Ids and string numbers below 4^n, and the marker of a freed id, fit 32 bits up to 15 qubits.
    const bool narrow = m_qubits <= 15;
    const size_t id_bytes = narrow ? sizeof(uint32_t) : sizeof(uint64_t);
    require_sums_memory(function, m_qubits, string_bytes(true, id_bytes));
    const bool lanes = sums_stay_finite(matrix, side);
    if (!lanes)
        require_sums_memory(function, m_qubits, string_bytes(false, id_bytes));
    const size_t bytes = string_bytes(lanes, id_bytes);
    m_readout = narrow ? sum_strings<uint32_t>(matrix, m_qubits, lanes, function, bytes, check)
                       : sum_strings<uint64_t>(matrix, m_qubits, lanes, function, bytes, check);
}

PauliStringTable::~PauliStringTable() = default;

size_t PauliStringTable::term_count() const
{
    return m_readout->term_count;
}

size_t PauliStringTable::letter_count() const
{
    return m_readout->letter_count;
}

size_t PauliStringTable::highest_id() const
{
    return m_readout->highest_id;
}

const std::vector<size_t>& PauliStringTable::free_ids() const
{
    return m_readout->free_ids;
}

unsigned __int128 PauliStringTable::bytes() const
{
    return m_readout->bytes;
}

std::vector<PauliStringSums::Term> PauliStringTable::terms(size_t first, size_t end) const
{
    std::vector<PauliStringSums::Term> out;
    m_readout->terms(first, end, out);
    return out;
}

namespace {

// The read-out strings and freed ids beside the table.
void require_read_out_memory(size_t strings, size_t freed, WideCount table_bytes)
{
    constexpr size_t term_bytes = sizeof(PauliStringSums::Term);
    if (fits_in_memory(WideCount(strings) * term_bytes + WideCount(freed) * sizeof(size_t) + table_bytes))
        return;
    require_tables_memory("sum_pauli_strings", fmt::format("a list of {} strings", strings),
                          {{strings, 1, term_bytes}, {freed, 1, sizeof(size_t)}, {table_bytes, 1, 1}},
                          fmt::format("{} strings of {} bytes and {} freed ids of 8 bytes and {} bytes of the sums",
                                      strings, term_bytes, freed, wide_count_text(table_bytes)));
}

} // namespace

PauliStringSums sum_pauli_strings(const double* matrix, size_t side)
{
    // The operator the lists build holds every string stored at any moment:
    // strings that cannot fit then are refused then, long before the sums end.
    const PauliStringTable table(matrix, side, "sum_pauli_strings",
                                 [](size_t strings, const StoredPauliLetters&, WideCount table_bytes) {
                                     require_read_out_memory(strings, 0, table_bytes);
                                 });
    require_read_out_memory(table.term_count(), table.free_ids().size(), table.bytes());
    PauliStringSums out;
    out.qubits = table.qubits();
    out.terms = table.terms(1, table.highest_id() + 1);
    out.free_ids = table.free_ids();
    out.highest_id = table.highest_id();
    return out;
}

} // namespace Korvex3::HamiltonianPauli
