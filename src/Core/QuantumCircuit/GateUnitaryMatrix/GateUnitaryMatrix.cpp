/*
 * Builds the dense unitary matrices of gate kinds. Fixed matrices live in one ConstUnitaryData
 * that is built on first use and shared by every accessor; the parameterised builders compute
 * theirs from cos and sin on each call. detail::unitary_matrix validates a kind and its parameter
 * count, then tries order_free_matrix, then CNOT, TOFFOLI and CU, and last a table of
 * one-parameter builders indexed by kind value. Every result leaves as Eigen::MatrixXcd, so 2×2,
 * 4×4 and 8×8 matrices pass through one type; u4_angles goes the other way, from a 2×2 matrix back
 * to U4 parameters.
 */
#include "Core/QuantumCircuit/GateUnitaryMatrix/GateUnitaryMatrix.h"
#include "Core/QuantumCircuit/QuantumGate/ErrorReport.h"
#include "GateMatrixDetail.h"
#include "Core/QuantumMachine/ForkSafety.h"

#include <fmt/format.h>

#include <cmath>
#include <complex>

namespace Korvex3 {

namespace {

using cd = std::complex<double>;

// r is the double nearest to 1/√2; r′ the next double below it. They are
// cos(π/4) and sin(π/4) as evaluated in double precision.
constexpr double r = 0.7071067811865476;
// T, T_DAGGER and U2 put r_low where the sine of π/4 goes, while X1, Y1, Z1, H, MS and SQISWAP use
// r for both.
constexpr double r_low = 0.7071067811865475;

/// e^{ix} scaled by `scale`, formed as the product of the scale with cos and sin.
cd scaled_phase(double scale, double x)
{
    // A negative scale flips both parts. For example, scaled_phase(-s, λ) gives −s·e^{iλ}, which
    // is how the builders below write a minus sign in front of a phase.
    return {scale * std::cos(x), scale * std::sin(x)};
}

} // namespace

// Default-constructed fixed-size Eigen matrices hold indeterminate values, so each is zeroed first
// and then only its nonzero entries are written; skipping setZero would leave the untouched
// entries undefined.
void init_const_unitary_data(ConstUnitaryData& d)
{
    const cd one(1.0, 0.0), i(0.0, 1.0);
    for (Eigen::Matrix2cd* m : {&d.P0, &d.P1, &d.I, &d.X, &d.Y, &d.Z, &d.X1, &d.Y1, &d.Z1, &d.H, &d.T, &d.T_DAGGER,
                                &d.S, &d.S_DAGGER})
        m->setZero();
    for (Eigen::Matrix4cd* m : {&d.P00, &d.P11, &d.CZ, &d.CNOT, &d.MS, &d.SWAP, &d.ISWAP, &d.SQISWAP})
        m->setZero();

    // P0 and P1 keep only |0⟩ or |1⟩. P00 has ones at the first three diagonal places and P11 only
    // at the last, so P00 + P11 is the 4×4 identity.
    d.P0(0, 0) = one;
    d.P1(1, 1) = one;
    d.P00(0, 0) = one;
    d.P00(1, 1) = one;
    d.P00(2, 2) = one;
    d.P11(3, 3) = one;

    d.I(0, 0) = one;
    d.I(1, 1) = one;
    d.X(0, 1) = one;
    d.X(1, 0) = one;
    d.Y(0, 1) = cd(0.0, -1.0);
    d.Y(1, 0) = i;
    d.Z(0, 0) = one;
    d.Z(1, 1) = cd(-1.0, 0.0);

    d.X1(0, 0) = cd(r, 0.0);
    d.X1(0, 1) = cd(0.0, -r);
    d.X1(1, 0) = cd(0.0, -r);
    d.X1(1, 1) = cd(r, 0.0);
    d.Y1(0, 0) = cd(r, 0.0);
    d.Y1(0, 1) = cd(-r, 0.0);
    d.Y1(1, 0) = cd(r, 0.0);
    d.Y1(1, 1) = cd(r, 0.0);
    d.Z1(0, 0) = cd(r, -r);
    d.Z1(1, 1) = cd(r, r);

    d.H(0, 0) = one;
    d.H(0, 1) = one;
    d.H(1, 0) = one;
    d.H(1, 1) = cd(-1.0, 0.0);
    d.H *= r;

    d.T(0, 0) = one;
    d.T(1, 1) = cd(r, r_low);
    d.T_DAGGER(0, 0) = one;
    d.T_DAGGER(1, 1) = cd(r, -r_low);
    d.S(0, 0) = one;
    d.S(1, 1) = i;
    d.S_DAGGER(0, 0) = one;
    d.S_DAGGER(1, 1) = cd(0.0, -1.0);

    d.CZ(0, 0) = one;
    d.CZ(1, 1) = one;
    d.CZ(2, 2) = one;
    d.CZ(3, 3) = cd(-1.0, 0.0);

    // CNOT exchanges indices 2 and 3, so the control is the high bit of the two-bit index and the
    // target is the low bit; unitary_matrix_order switches layouts when the qubit order calls for
    // the other one.
    d.CNOT(0, 0) = one;
    d.CNOT(1, 1) = one;
    d.CNOT(2, 3) = one;
    d.CNOT(3, 2) = one;

    const cd mir(0.0, -r);
    d.MS(0, 0) = cd(r, 0.0);
    d.MS(0, 3) = mir;
    d.MS(1, 1) = cd(r, 0.0);
    d.MS(1, 2) = mir;
    d.MS(2, 1) = mir;
    d.MS(2, 2) = cd(r, 0.0);
    d.MS(3, 0) = mir;
    d.MS(3, 3) = cd(r, 0.0);

    d.SWAP(0, 0) = one;
    d.SWAP(1, 2) = one;
    d.SWAP(2, 1) = one;
    d.SWAP(3, 3) = one;

    d.ISWAP(0, 0) = one;
    d.ISWAP(1, 2) = i;
    d.ISWAP(2, 1) = i;
    d.ISWAP(3, 3) = one;

    d.SQISWAP(0, 0) = one;
    d.SQISWAP(1, 1) = cd(r, 0.0);
    d.SQISWAP(1, 2) = cd(0.0, r);
    d.SQISWAP(2, 1) = cd(0.0, r);
    d.SQISWAP(2, 2) = cd(r, 0.0);
    d.SQISWAP(3, 3) = one;

    // Identity with rows 6 and 7 exchanged, written row by row.
    d.TOFFOLI = Eigen::MatrixXcd::Zero(8, 8);
    // Only rows 6 and 7 map to another column, so 110 and 111 swap: the two high bits act as
    // controls and the low bit is flipped.
    for (Eigen::Index row = 0; row < 8; ++row) {
        const Eigen::Index col = row == 6 ? 7 : row == 7 ? 6 : row;
        for (Eigen::Index c = 0; c < 8; ++c)
            d.TOFFOLI(row, c) = c == col ? one : cd(0.0, 0.0);
    }
}

const ConstUnitaryData& get_const_unitary_data()
{
    // C++ runs this initialisation of a function-local static exactly once, even when threads race
    // to it, and every accessor returns references into this one object that stay valid for the
    // rest of the program.
    static const ConstUnitaryData data = [] {
        ConstUnitaryData d;
        init_const_unitary_data(d);
        return d;
    }();
    return data;
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_unitary_data_made_before_fork = make_before_fork([] { get_const_unitary_data(); });

const Eigen::Matrix2cd& GateUnitaryMatrix::P0() { return get_const_unitary_data().P0; }
const Eigen::Matrix2cd& GateUnitaryMatrix::P1() { return get_const_unitary_data().P1; }
const Eigen::Matrix2cd& GateUnitaryMatrix::I() { return get_const_unitary_data().I; }
const Eigen::Matrix2cd& GateUnitaryMatrix::X() { return get_const_unitary_data().X; }
const Eigen::Matrix2cd& GateUnitaryMatrix::Y() { return get_const_unitary_data().Y; }
const Eigen::Matrix2cd& GateUnitaryMatrix::Z() { return get_const_unitary_data().Z; }
const Eigen::Matrix2cd& GateUnitaryMatrix::X1() { return get_const_unitary_data().X1; }
const Eigen::Matrix2cd& GateUnitaryMatrix::Y1() { return get_const_unitary_data().Y1; }
const Eigen::Matrix2cd& GateUnitaryMatrix::Z1() { return get_const_unitary_data().Z1; }
const Eigen::Matrix2cd& GateUnitaryMatrix::H() { return get_const_unitary_data().H; }
const Eigen::Matrix2cd& GateUnitaryMatrix::S() { return get_const_unitary_data().S; }
const Eigen::Matrix2cd& GateUnitaryMatrix::S_DAGGER() { return get_const_unitary_data().S_DAGGER; }
const Eigen::Matrix2cd& GateUnitaryMatrix::T() { return get_const_unitary_data().T; }
const Eigen::Matrix2cd& GateUnitaryMatrix::T_DAGGER() { return get_const_unitary_data().T_DAGGER; }
const Eigen::Matrix4cd& GateUnitaryMatrix::P00() { return get_const_unitary_data().P00; }
const Eigen::Matrix4cd& GateUnitaryMatrix::P11() { return get_const_unitary_data().P11; }
const Eigen::Matrix4cd& GateUnitaryMatrix::CZ() { return get_const_unitary_data().CZ; }
const Eigen::Matrix4cd& GateUnitaryMatrix::CNOT() { return get_const_unitary_data().CNOT; }
const Eigen::Matrix4cd& GateUnitaryMatrix::SWAP() { return get_const_unitary_data().SWAP; }
const Eigen::Matrix4cd& GateUnitaryMatrix::MS() { return get_const_unitary_data().MS; }
const Eigen::Matrix4cd& GateUnitaryMatrix::ISWAP() { return get_const_unitary_data().ISWAP; }
const Eigen::Matrix4cd& GateUnitaryMatrix::SQISWAP() { return get_const_unitary_data().SQISWAP; }
const Eigen::MatrixXcd& GateUnitaryMatrix::TOFFOLI() { return get_const_unitary_data().TOFFOLI; }

// This is diag(1, e^{iθ}). For example, θ = π/2 gives a (1,1) entry of (≈6e-17, 1) rather than
// exactly i, because it is computed from cos and sin.
Eigen::Matrix2cd GateUnitaryMatrix::P(double theta)
{
    Eigen::Matrix2cd m;
    m << cd(1.0, 0.0), cd(0.0, 0.0), cd(0.0, 0.0), scaled_phase(1.0, theta);
    return m;
}

Eigen::Matrix2cd GateUnitaryMatrix::U1(double theta) { return P(theta); }

// cos(θ/2) sits on the diagonal and −i·sin(θ/2) off it. For example, θ = π gives c ≈ 6e-17 and s =
// 1, so the result is −i times X up to that rounding.
Eigen::Matrix2cd GateUnitaryMatrix::RX(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cd(c, 0.0), cd(0.0, -s), cd(0.0, -s), cd(c, 0.0);
    return m;
}

Eigen::Matrix2cd GateUnitaryMatrix::RY(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cd(c, 0.0), cd(-s, 0.0), cd(s, 0.0), cd(c, 0.0);
    return m;
}

Eigen::Matrix2cd GateUnitaryMatrix::RZ(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cd(c, -s), cd(0.0, 0.0), cd(0.0, 0.0), cd(c, s);
    return m;
}

// This is [[c, −i·e^{−iφ}·s], [−i·e^{iφ}·s, c]] with c and s of θ/2; φ = 0 reduces it to RX(θ) and
// φ = π/2 to RY(θ).
Eigen::Matrix2cd GateUnitaryMatrix::RPHI(double theta, double phi)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const double cp = std::cos(phi), sp = std::sin(phi);
    // −i·e^{∓iφ}·s = (∓s·sin φ, −s·cos φ)
    Eigen::Matrix2cd m;
    m << cd(c, 0.0), cd(-s * sp, -s * cp), cd(s * sp, -s * cp), cd(c, 0.0);
    return m;
}

// This is [[r, −r_low·e^{iλ}], [r_low·e^{iφ}, r·e^{i(φ+λ)}]]: U3's layout at θ = π/2, using the
// stored constants in place of cos and sin.
Eigen::Matrix2cd GateUnitaryMatrix::U2(double phi, double lambda)
{
    Eigen::Matrix2cd m;
    m << cd(r, 0.0), scaled_phase(-r_low, lambda), scaled_phase(r_low, phi), scaled_phase(r, phi + lambda);
    return m;
}

Eigen::Matrix2cd GateUnitaryMatrix::U3(double theta, double phi, double lambda)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix2cd m;
    m << cd(c, 0.0), scaled_phase(-s, lambda), scaled_phase(s, phi), scaled_phase(c, phi + lambda);
    return m;
}

// Each entry is ±c or ±s of γ/2 times a phase α ± β/2 ± δ/2, with −β/2 on the top row and −δ/2 in
// the left column. For example, U4(0, 0, γ, 0) equals RY(γ); u4_angles inverts this layout.
Eigen::Matrix2cd GateUnitaryMatrix::U4(double alpha, double beta, double gamma, double delta)
{
    const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
    Eigen::Matrix2cd m;
    m << scaled_phase(c, alpha - beta / 2 - delta / 2), scaled_phase(-s, alpha - beta / 2 + delta / 2),
        scaled_phase(s, alpha + beta / 2 - delta / 2), scaled_phase(c, alpha + beta / 2 + delta / 2);
    return m;
}

Eigen::Matrix4cd GateUnitaryMatrix::CP(double theta)
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Identity();
    m(3, 3) = scaled_phase(1.0, theta);
    return m;
}

// U4 fills rows and columns 2–3, where the high bit of the index is 1, so the control is the high
// bit, as in CNOT.
Eigen::Matrix4cd GateUnitaryMatrix::CU(double alpha, double beta, double gamma, double delta)
{
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Identity();
    m.block<2, 2>(2, 2) = U4(alpha, beta, gamma, delta);
    return m;
}

Eigen::Matrix4cd GateUnitaryMatrix::RXX(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const cd d(c, 0.0), o(0.0, -s), z(0.0, 0.0);
    Eigen::Matrix4cd m;
    m << d, z, z, o, z, d, o, z, z, o, d, z, o, z, z, d;
    return m;
}

Eigen::Matrix4cd GateUnitaryMatrix::RYY(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const cd d(c, 0.0), plus(0.0, s), minus(0.0, -s), z(0.0, 0.0);
    Eigen::Matrix4cd m;
    m << d, z, z, plus, z, d, minus, z, z, minus, d, z, plus, z, z, d;
    return m;
}

// The phase sign depends only on whether the two bits are equal: e^{−iθ/2} for 00 and 11, and
// e^{iθ/2} for 01 and 10.
Eigen::Matrix4cd GateUnitaryMatrix::RZZ(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    Eigen::Matrix4cd m = Eigen::Matrix4cd::Zero();
    m(0, 0) = cd(c, -s);
    m(1, 1) = cd(c, s);
    m(2, 2) = cd(c, s);
    m(3, 3) = cd(c, -s);
    return m;
}

// Each index is coupled with the one differing in the high bit, with factor −i·s where the low bit
// is 0 and +i·s where it is 1, so Z acts on the low bit and X on the high bit.
Eigen::Matrix4cd GateUnitaryMatrix::RZX(double theta)
{
    const double c = std::cos(theta / 2), s = std::sin(theta / 2);
    const cd d(c, 0.0), plus(0.0, s), minus(0.0, -s), z(0.0, 0.0);
    Eigen::Matrix4cd m;
    m << d, z, minus, z, z, d, z, plus, minus, z, d, z, z, plus, z, d;
    return m;
}

namespace detail {

namespace {

// Wraps a fixed-size builder so that every OneArgTable entry shares the signature double →
// MatrixXcd; the fixed-size result converts to the dynamic type.
template <auto Builder>
Eigen::MatrixXcd dynamic(double theta)
{
    return Builder(theta);
}

} // namespace

OneArgTable make_one_arg_table()
{
    // The table is value-initialised, so every slot not assigned below holds nullptr, which
    // one_arg_matrix reports as an invalid type; operator[] is unchecked here, so each listed
    // kind's value must be below 59.
    OneArgTable t{};
    t[GateType::P] = &dynamic<&GateUnitaryMatrix::P>;
    t[GateType::RX] = &dynamic<&GateUnitaryMatrix::RX>;
    t[GateType::RY] = &dynamic<&GateUnitaryMatrix::RY>;
    t[GateType::RZ] = &dynamic<&GateUnitaryMatrix::RZ>;
    t[GateType::U1] = &dynamic<&GateUnitaryMatrix::U1>;
    t[GateType::CP] = &dynamic<&GateUnitaryMatrix::CP>;
    t[GateType::RYY] = &dynamic<&GateUnitaryMatrix::RYY>;
    t[GateType::RXX] = &dynamic<&GateUnitaryMatrix::RXX>;
    t[GateType::RZZ] = &dynamic<&GateUnitaryMatrix::RZZ>;
    t[GateType::RZX] = &dynamic<&GateUnitaryMatrix::RZX>;
    return t;
}

namespace {

/// Parameters read by each parameterised kind; 0 for the others.
size_t parameters_needed(GateType type)
{
    switch (type) {
    case GateType::P:
    case GateType::RX:
    case GateType::RY:
    case GateType::RZ:
    case GateType::U1:
    case GateType::CP:
    case GateType::RYY:
    case GateType::RXX:
    case GateType::RZZ:
    case GateType::RZX:
        return 1;
    case GateType::RPHI:
    case GateType::U2:
        return 2;
    case GateType::U3:
        return 3;
    case GateType::U4:
    case GateType::CU:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// Only a shortage is an error; extra values are accepted and left unread. For example, U3 with two
// values is reported as "3 needed, 2 given", with the kind shown as its integer value.
void check_parameter_count(GateType type, std::span<const double> params, const char* file, int line,
                           const char* function)
{
    const size_t needed = parameters_needed(type);
    if (params.size() < needed)
        report_and_throw<std::runtime_error>(
            file, line, function,
            fmt::format("too few parameters for gate type : {} ({} needed, {} given)", static_cast<int>(type), needed,
                        params.size()));
}

Eigen::MatrixXcd one_arg_matrix(const OneArgTable& table, GateType type,
                                double theta, const char* file, int line, const char* function)
{
    const auto index = static_cast<size_t>(type);
    if (index >= table.size() || table[index] == nullptr)
        report_and_throw<std::runtime_error>(file, line, function, "invalid type for gate_with_one_arg_functions.");
    return table[index](theta);
}

std::optional<Eigen::MatrixXcd> order_free_matrix(GateType type, std::span<const double> params)
{
    // Constant kinds return a copy of the shared matrix widened to MatrixXcd. The parameterised
    // cases index params unchecked and rely on check_parameter_count having run first.
    const ConstUnitaryData& k = get_const_unitary_data();
    switch (type) {
    case GateType::P0: return k.P0;
    case GateType::P1: return k.P1;
    case GateType::I: return k.I;
    case GateType::X: return k.X;
    case GateType::Y: return k.Y;
    case GateType::Z: return k.Z;
    case GateType::X1: return k.X1;
    case GateType::Y1: return k.Y1;
    case GateType::Z1: return k.Z1;
    case GateType::H: return k.H;
    case GateType::T: return k.T;
    case GateType::S: return k.S;
    case GateType::P00: return k.P00;
    case GateType::P11: return k.P11;
    case GateType::CZ: return k.CZ;
    case GateType::MS: return k.MS;
    case GateType::ISWAP: return k.ISWAP;
    case GateType::SQISWAP: return k.SQISWAP;
    case GateType::SWAP: return k.SWAP;
    case GateType::RPHI: return GateUnitaryMatrix::RPHI(params[0], params[1]);
    case GateType::U2: return GateUnitaryMatrix::U2(params[0], params[1]);
    case GateType::U3: return GateUnitaryMatrix::U3(params[0], params[1], params[2]);
    case GateType::U4: return GateUnitaryMatrix::U4(params[0], params[1], params[2], params[3]);
    default: return std::nullopt;
    }
}

Eigen::MatrixXcd unitary_matrix(GateType type, std::span<const double> params)
{
    // gate_with_one_arg_functions
    static const OneArgTable one_arg = make_one_arg_table();
    static constexpr const char* function = "get_unitary_matrix";

    // Anything outside [P0, TOFFOLI] fails here, as do the two excluded kinds inside it. ORACLE is
    // rejected because only unitary_matrix_order receives its stored matrix, and kinds in range
    // with no branch below are reported by one_arg_matrix.
    if (type < GateType::P0 || type > GateType::TOFFOLI || type == GateType::GATE_KIND_14 ||
        type == GateType::ORACLE)
        report_and_throw<std::runtime_error>(__FILE__, __LINE__, function,
                                             fmt::format("invalid gate type : {}", static_cast<int>(type)));
    check_parameter_count(type, params, __FILE__, __LINE__, function);

    if (auto m = order_free_matrix(type, params))
        return *std::move(m);
    const ConstUnitaryData& k = get_const_unitary_data();
    switch (type) {
    case GateType::CNOT: return k.CNOT;
    case GateType::TOFFOLI: return k.TOFFOLI;
    case GateType::CU: return GateUnitaryMatrix::CU(params[0], params[1], params[2], params[3]);
    default: return one_arg_matrix(one_arg, type, params[0], __FILE__, __LINE__, function);
    }
}

// Made before every fork, so that no child finds it half made.
[[maybe_unused]] const bool g_one_arg_functions_made_before_fork = make_before_fork(
    [] { unitary_matrix(GateType::RX, std::array{0.0}); });

} // namespace detail

Eigen::MatrixXcd get_unitary_matrix(GateType type, std::vector<double> params)
{
    return detail::unitary_matrix(type, params);
}

// Inverts the U4 layout. det(U4) = e^{2iα}, so α = arg(det)/2; arg u10 + arg u11 = 2α + β gives β,
// and their difference gives δ; |u10|/|u00| = tan(γ/2) gives γ. For example, [[r, −r], [r, r]] has
// det 1 and real positive lower entries, giving (0, 0, π/2, 0). Each angle comes back within the
// ranges std::arg and atan2 return, which need not be the values first passed to U4.
std::array<double, 4> u4_angles(const Eigen::Matrix2cd& u)
{
    const std::complex<double> det = u(0, 0) * u(1, 1) - u(1, 0) * u(0, 1);
    const double arg_det = std::arg(det);
    const double arg10 = std::arg(u(1, 0));
    const double arg11 = std::arg(u(1, 1));
    return {arg_det / 2, arg10 + arg11 - arg_det, 2 * std::atan2(std::abs(u(1, 0)), std::abs(u(0, 0))),
            arg11 - arg10};
}

} // namespace Korvex3
