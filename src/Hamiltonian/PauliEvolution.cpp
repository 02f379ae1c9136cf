#include "Hamiltonian/PauliEvolution.h"

#include "Hamiltonian/MatrixToPauli.h"
#include "Hamiltonian/PauliOperator.h"

#include <Eigen/Core>
#include <omp.h>

#include <bit>
#include <iostream>
#include <stdexcept>
#include <string>

namespace Korvex3 {

namespace {

// Up to this many iterations (amplitudes, or amplitude pairs for flipping
// terms) a term is applied on the calling thread; above it the range is split
// over OpenMP threads. Each amplitude is written
// by exactly one iteration, so the result is the same bit for bit.
constexpr int64_t k_parallel_threshold = int64_t(1) << 15;

[[noreturn]] void throw_evolve_error(const std::string& requirement, const std::string& problem)
{
    throw std::runtime_error("\nError:\n\t<Code Pos>evolve_state_by_pauli_operator\n\t<Requirement>" + requirement +
                             "\n\t<Problem>Here," + problem + "\n");
}

struct TermMasks {
    uint64_t x_mask;
    uint64_t z_mask;
    unsigned top_flip;
    // c·(−i)^nY, split into parts; multiplying by a power of i is exact.
    double re;
    double im;
    bool identity;
};

TermMasks masks_of(const HamiltonianPauli::PauliTerm& term)
{
    TermMasks m{0, 0, 0, 0.0, 0.0, false};
    uint64_t y_count = 0;
    for (const auto& [q, letter] : term.factors()) {
        if (letter.is_I())
            continue;
        const uint64_t bit = uint64_t(1) << q;
        if (letter.is_X() || letter.is_Y()) {
            m.x_mask |= bit;
            m.top_flip = static_cast<unsigned>(q);
        }
        if (letter.is_Z() || letter.is_Y())
            m.z_mask |= bit;
        y_count += letter.is_Y();
    }
    std::complex<double> c = term.coef();
    m.identity = (m.x_mask | m.z_mask) == 0;
    if (!m.identity)
        add_y_phase(y_count, c);
    m.re = c.real();
    m.im = c.imag();
    return m;
}

// (−1)^popcount(k AND z). The parity builtin stays inline on every target,
// where a plain popcount becomes a library call without a -m flag.
// Computed arithmetically: a branch on the parity is mispredicted half the time.
inline double sign_of(uint64_t k, uint64_t z_mask)
{
    return static_cast<double>(1 - 2 * __builtin_parityll(k & z_mask));
}

// Runs kernel(begin, end) over [0, total): on the calling thread for small
// ranges, else one contiguous slice per OpenMP thread. The kernels take their
// parameters by value, so the loop keeps them in registers.
template <class Kernel>
void for_range(int64_t total, const Kernel& kernel)
{
    if (total <= k_parallel_threshold) {
        kernel(int64_t(0), total);
        return;
    }
#pragma omp parallel
    {
        const int64_t threads = omp_get_num_threads();
        const int64_t t = omp_get_thread_num();
        kernel(total * t / threads, total * (t + 1) / threads);
    }
}

// One amplitude as a pair of doubles. Vector extensions keep the complex
// product in two packed multiplies with the same roundings as the scalar
// formula (re = cr·ar − ci·ai, im = cr·ai + ci·ar).
typedef double Amp __attribute__((vector_size(16)));

struct Coef {
    Amp re; // (cr, cr)
    Amp im; // (−ci, ci)
};

inline Coef make_coef(double cr, double ci)
{
    return {Amp{cr, cr}, Amp{-ci, ci}};
}

// out += c · a
inline void add_product(Amp* out, const Coef& c, Amp a)
{
    const Amp swapped = {a[1], a[0]};
    *out += c.re * a + c.im * swapped;
}

void apply_identity(const Amp* __restrict s, Amp* __restrict o, int64_t size, Coef c)
{
    for_range(size, [=](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k)
            add_product(o + k, c, s[k]);
    });
}

void apply_diagonal(const Amp* __restrict s, Amp* __restrict o, int64_t size, uint64_t z_mask, Coef c)
{
    for_range(size, [=](int64_t begin, int64_t end) {
        for (int64_t k = begin; k < end; ++k) {
            const double sg = sign_of(static_cast<uint64_t>(k), z_mask);
            add_product(o + k, c, s[k] * sg);
        }
    });
}

void apply_flip(const Amp* __restrict s, Amp* __restrict o, int64_t size, const TermMasks& m)
{
    const uint64_t low = (uint64_t(1) << m.top_flip) - 1;
    const uint64_t high = ~((uint64_t(1) << m.top_flip << 1) - 1);
    const uint64_t x_mask = m.x_mask;
    const uint64_t z_mask = m.z_mask;
    // σ(e) = σ(d)·(−1)^popcount(x AND z), since e = d XOR x.
    const double pair_sign = sign_of(x_mask, z_mask);
    const Coef c = make_coef(m.re, m.im);
    for_range(size / 2, [=](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const uint64_t iu = static_cast<uint64_t>(i);
            const uint64_t d = ((iu << 1) & high) | (iu & low);
            const uint64_t e = d ^ x_mask;
            const double sd = sign_of(d, z_mask);
            const double se = sd * pair_sign;
            const Amp from_e = s[e] * sd;
            const Amp from_d = s[d] * se;
            add_product(o + d, c, from_e);
            add_product(o + e, c, from_d);
        }
    });
}

} // namespace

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

void evolve_state_by_pauli_operator(const std::vector<std::complex<double>>& state, const PauliOperator& op,
                                    std::vector<std::complex<double>>& out)
{
    if (&state == &out)
        throw_evolve_error("out must be a vector other than state", "out is state itself.");
    const size_t size = state.size();
    if (!std::has_single_bit(size))
        throw_evolve_error("the state length must be a power of two",
                           "the state length is " + std::to_string(size) + ".");
    const size_t qubit_count = static_cast<size_t>(std::bit_width(size) - 1);

    std::vector<TermMasks> terms;
    terms.reserve(op.term_map().size());
    for (const auto& entry : op.term_map()) {
        const auto& letters = entry.second.factors();
        if (!letters.empty()) {
            const size_t top = letters.rbegin()->first;
            if (top >= 64)
                throw_evolve_error("every pauli qbit idx must be below 64",
                                   "a term acts on qubit " + std::to_string(top) + ".");
            if (top >= qubit_count)
                throw_evolve_error("every pauli qbit idx must be below the state's qubit count",
                                   "a term acts on qubit " + std::to_string(top) + " but the state has " +
                                       std::to_string(qubit_count) + " qubits.");
        }
        terms.push_back(masks_of(entry.second));
    }

    out.resize(size, std::complex<double>(0.0, 0.0));
    // std::complex<double> is two doubles, and vector storage is 16-byte aligned.
    const Amp* s = reinterpret_cast<const Amp*>(state.data());
    Amp* o = reinterpret_cast<Amp*>(out.data());
    const int64_t n = static_cast<int64_t>(size);
    for (const TermMasks& m : terms) {
        if (m.identity)
            apply_identity(s, o, n, make_coef(m.re, m.im));
        else if (m.x_mask == 0)
            apply_diagonal(s, o, n, m.z_mask, make_coef(m.re, m.im));
        else if (size >= 2)
            apply_flip(s, o, n, m);
    }
}

std::vector<std::complex<double>> evolve_state_by_pauli_operator_v1(const std::vector<std::complex<double>>& state,
                                                                    const PauliOperator& op)
{
    const size_t width = op.max_qbit_idx() + 1;
    if (width >= 64 || state.size() != (size_t(1) << width))
        throw std::runtime_error("\nError:\n\t<Code Pos>evolve_state_by_pauli_operator_v1\n"
                                 "\t<Requirement>the state length must equal the operator's dimension\n"
                                 "\t<Problem>Here,the state length is " +
                                 std::to_string(state.size()) + " but the operator acts on " + std::to_string(width) +
                                 " qubits.\n");
    const Eigen::MatrixXcd mat = transPauliOperatorToMatrix(op);
    Eigen::VectorXcd vec(static_cast<Eigen::Index>(state.size()));
    for (size_t k = 0; k < state.size(); ++k)
        vec(static_cast<Eigen::Index>(k)) = state[k];

    std::cout << "pauli_operator:\n" << op.to_string_without_I(false) << "\n";
    std::cout << "state:\n";
    for (const auto& amp : state)
        std::cout << amp << ",";
    std::cout << "\n";
    std::cout << "mat:\n" << mat << "\n";
    std::cout << "mat.T:\n" << mat.transpose() << "\n";
    std::cout << "vec:" << vec << "\n";

    const Eigen::VectorXcd result = mat.transpose() * vec;
    return std::vector<std::complex<double>>(result.data(), result.data() + result.size());
}

} // namespace Korvex3

namespace {

void check_single_qubit_args(const std::vector<std::complex<double>>& state, size_t n, size_t q, const char* name)
{
    if (n == 0 || n >= 64 || q >= n || state.size() != (size_t(1) << n))
        throw std::runtime_error(std::string("\nError:\n\t<Code Pos>") + name +
                                 "\n\t<Requirement>n >= 1, q < n and a state of 2^n amplitudes\n\t<Problem>Here,n = " +
                                 std::to_string(n) + ", q = " + std::to_string(q) + " and the state has " +
                                 std::to_string(state.size()) + " amplitudes.\n");
}

template <class Core>
void for_each_pair(std::vector<std::complex<double>>& state, size_t n, size_t q, Core core)
{
    const uint64_t low = (uint64_t(1) << q) - 1;
    const uint64_t high = ~((uint64_t(1) << q << 1) - 1);
    const uint64_t half = uint64_t(1) << (n - 1);
    for (uint64_t i = 0; i < half; ++i) {
        const uint64_t j = ((i << 1) & high) | (i & low);
        core(state[j], state[j | (uint64_t(1) << q)]);
    }
}

} // namespace

void X_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "X_evolove");
    for_each_pair(state, n, q, [](std::complex<double>& a, std::complex<double>& b) { std::swap(a, b); });
}

void Y_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "Y_evolove");
    for_each_pair(state, n, q, [](std::complex<double>& a, std::complex<double>& b) {
        const std::complex<double> old_a = a;
        const std::complex<double> old_b = b;
        a = {old_b.imag(), -old_b.real()};
        b = {-old_a.imag(), old_a.real()};
    });
}

void Z_evolove(std::vector<std::complex<double>>& state, const size_t& n, size_t q)
{
    check_single_qubit_args(state, n, q, "Z_evolove");
    for_each_pair(state, n, q, [](std::complex<double>&, std::complex<double>& b) { b = {-b.real(), -b.imag()}; });
}
