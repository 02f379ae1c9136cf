// QuantumInformation::Matrix in its dense form keeps the guarantees of the map
// form (references from entries(), copies used from other threads), and every
// matrix operation refuses, before allocating, a size that cannot fit.

#include "Hamiltonian/QuantumInformation/Matrix.h"
#include "Core/QuantumCircuit/QCircuit.h"
#include "Core/QuantumCircuit/QuantumGate/QGateImplementation.h"
#include "Core/QuantumMachine/StateMemory.h"
#include "Hamiltonian/QuantumInformation/Unitary.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Korvex3;
using namespace Korvex3::QuantumInformation;

// Named, and used inside each test only: the tests of this folder share one translation unit.
namespace matrix_test {

using Complex = std::complex<double>;
using CM = Matrix<Complex>;
using Dense = Eigen::MatrixXcd;
constexpr auto kSystemType = State::SYSTEM_TYPE_1;

/// a (x) b, a in the high part of the index.
Dense kron(const Dense& a, const Dense& b)
{
    // The result has a.rows()·b.rows() rows, and entry a(r, c) scales the block that starts at row
    // r·b.rows(), column c·b.cols(). That puts a's index in the high part: for 2 x 2 factors,
    // out(2, 1) = a(1, 0)·b(0, 1).
    Dense out(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index r = 0; r < a.rows(); ++r)
        for (Eigen::Index c = 0; c < a.cols(); ++c)
            out.block(r * b.rows(), c * b.cols(), b.rows(), b.cols()) = a(r, c) * b;
    return out;
}

/// H(0), CNOT(0, 1), RY(1, 0.7) in the simulated order (qubit q is bit q of the index),
/// from the gates' textbook matrices.
Dense three_gate_unitary()
{
    // 1/√2, the magnitude of every entry of H.
    const double r = 1.0 / std::sqrt(2.0);
    Dense h(2, 2), ry(2, 2), cnot = Dense::Zero(4, 4);
    h << r, r, r, -r;
    // The angle is 0.35 because RY(θ) rotates by θ/2 and the circuit passes 0.7. The comma
    // initializer fills row by row, giving [[cos, −sin], [sin, cos]].
    ry << std::cos(0.35), -std::sin(0.35), std::sin(0.35), std::cos(0.35);
    // Qubit 0 is the low bit of the two-bit index and qubit 1 the high bit. With qubit 0 set, the
    // target is flipped: index 1 (q0 = 1, q1 = 0) swaps with 3, and indices 0 and 2 stay fixed.
    cnot(0, 0) = cnot(2, 2) = cnot(1, 3) = cnot(3, 1) = 1.0; // control: the low bit
    const Dense id = Dense::Identity(2, 2);
    // kron(id, h) puts H on the low bit (qubit 0) and kron(ry, id) puts RY on the high bit (qubit
    // 1). The rightmost factor acts first, so H runs, then CNOT, then RY.
    return kron(ry, id) * cnot * kron(id, h);
}

// The same three gates as three_gate_unitary, so the simulated unitary can be compared with the
// matrix built by hand.
QCircuit three_gate_circuit()
{
    QCircuit c;
    c << gates::H(0) << gates::CNOT(0, 1) << gates::RY(1, 0.7);
    return c;
}

/// Every entry within the totals, through get_element.
Dense read_all(const CM& m)
{
    // Only indices below row_total() and col_total() are read, so any stored entry outside the
    // totals is left out.
    Dense out(static_cast<Eigen::Index>(m.row_total()), static_cast<Eigen::Index>(m.col_total()));
    for (uint64_t r = 0; r < m.row_total(); ++r)
        for (uint64_t c = 0; c < m.col_total(); ++c)
            out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = m.get_element(r, c);
    return out;
}

/// Every entry within the totals, through entries().
Dense listed(const CM& m)
{
    // Starts from zeros, so a position with no listed entry reads as 0. Listed entries outside the
    // totals are skipped: set_element can store them, as the end of the first test shows.
    Dense out = Dense::Zero(static_cast<Eigen::Index>(m.row_total()), static_cast<Eigen::Index>(m.col_total()));
    for (const auto& [r, row] : m.entries())
        for (const auto& [c, v] : row)
            if (r < m.row_total() && c < m.col_total())
                out(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = v;
    return out;
}

double distance(const Dense& a, const Dense& b)
{
    // Returns the largest entrywise difference. When the shapes differ it returns 1e300, so every
    // tolerance check fails instead of subtracting matrices of different sizes.
    return a.rows() == b.rows() && a.cols() == b.cols() ? (a - b).cwiseAbs().maxCoeff() : 1e300;
}

std::string memory_tail()
{
    // The suffix that every size refusal ends with. It is built from memory_limit_bytes(), so the
    // expected messages follow the machine the tests run on.
    return ", more than the " + std::to_string(memory_limit_bytes()) + " bytes of memory of this machine";
}

} // namespace matrix_test

TEST(MatrixListing, ReferencesIntoTheListingStayValidAndSeeLaterValues)
{
    using namespace matrix_test;
    // The entries are compared exactly, so against the simulated values themselves.
    const Dense u = Unitary(three_gate_circuit(), kSystemType).to_eigen();
    // The listing below is compared exactly against u, so the simulated result must first match
    // the hand-built matrix to within rounding.
    ASSERT_LT(distance(u, three_gate_unitary()), 1e-15);
    struct Case {
        const char* what;
        /// Changes `m` (a simulated unitary whose entries were listed) or its copy.
        std::function<void(CM& m, CM& copy)> change;
        /// The entries `m` holds afterwards.
        Dense expected;
    };
    // Expected results: doubled for the case that sets every entry to twice its value, one_set for
    // (1, 2) = 7, first_set for (0, 0) = 5.
    Dense doubled = 2.0 * u;
    Dense one_set = u;
    one_set(1, 2) = 7.0;
    Dense first_set = u;
    first_set(0, 0) = 5.0;
    const Case cases[] = {
        {"set_element on every listed entry, in the walk over the listing",
         [](CM& m, CM&) {
             // set_element is called on the matrix whose listing is being walked. The walk has to
             // survive writes to entries it has already listed.
             for (const auto& [r, row] : m.entries())
                 for (const auto& [c, v] : row)
                     m.set_element(r, c, 2.0 * v);
         },
         doubled},
        {"one set_element", [](CM& m, CM&) { m.set_element(1, 2, 7.0); }, one_set},
        {"smaller totals, then set_element",
         [](CM& m, CM&) {
             // Shrinking to 2 x 2 and growing back to 4 x 4 must keep every entry outside the 2 x
             // 2 corner. The expected result is therefore u with only (0, 0) changed.
             m.set_totals(2, 2);
             m.set_element(0, 0, 5.0);
             m.set_totals(4, 4);
         },
         first_set},
        {"set_kind and get_element",
         [](CM& m, CM&) {
             // After the kind changes, get_element and the listing must still agree, and the
             // expected values stay those of u.
             m.set_kind(CM::kIdentityKind);
             EXPECT_EQ(m.get_element(3, 1), m.entries().at(3).at(1));
         },
         u},
        {"a copy changed", [](CM&, CM& copy) { copy.set_element(0, 0, 9.0); }, u},
        {"a copy listed, then changed, then emptied",
         [](CM&, CM& copy) {
             // The copy's listing has one map per row, which is 4 for this 4 x 4 unitary. Changing
             // and emptying the copy must leave m as u.
             EXPECT_EQ(copy.entries().size(), 4u);
             copy.set_element(0, 0, 9.0);
             copy.make_empty();
         },
         u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh unitary for each case, so no change carries over to the next case.
        Unitary m(three_gate_circuit(), kSystemType);
        // The copy is taken before m is listed, so it shares the entries when the listing is made.
        CM copy = m.get_matrix();
        ASSERT_TRUE(m.is_dense());
        const auto& all = m.entries();
        // Each entry is stored with its column-major index col·4 + r, which is Eigen's default
        // order. That lets c.expected(index) read the same position. Example: entry (1, 2) has
        // index 9.
        std::vector<std::pair<Eigen::Index, const Complex*>> held; // column-major index, entry
        for (const auto& [r, row] : all)
            for (const auto& [col, v] : row)
                held.emplace_back(static_cast<Eigen::Index>(col) * 4 + static_cast<Eigen::Index>(r), &v);
        // 16 entries is the whole 4 x 4 matrix, zeros included.
        ASSERT_EQ(held.size(), 16u);

        c.change(m, copy);
        // The change must not replace the listing object; the reference taken before must still be
        // the one entries() returns.
        EXPECT_EQ(&m.entries(), &all);
        EXPECT_EQ(listed(m), c.expected);
        EXPECT_EQ(read_all(m), c.expected);
        // Each pointer taken before the change must now read the new value, not a stale copy.
        for (const auto& [index, entry] : held)
            EXPECT_EQ(*entry, c.expected(index)) << "entry " << index;
    }

    // A stored entry outside the dense totals joins the same maps, as it did in the map form.
    Unitary m(three_gate_circuit(), kSystemType);
    const auto& all = m.entries();
    // (9, 9) is outside the 4 x 4 totals. The listing gains a fifth row map, row 9 beside rows
    // 0–3, and the old reference sees it.
    m.set_element(9, 9, 3.0);
    EXPECT_EQ(all.at(9).at(9), 3.0);
    EXPECT_EQ(all.size(), 5u);
}

TEST(MatrixSharing, CopiesAreAsSafeAcrossThreadsAsSeparateMatrices)
{
    using namespace matrix_test;
    const Dense u = three_gate_unitary();
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a copy read elsewhere and dropped, then the original moved out",
         [&u] {
             // The reader lets go of its copy with no synchronisation but the sharing
             // count (the flag is relaxed): moving the values out afterwards must be
             // ordered after the reader's last read by that count alone.
             Unitary original(three_gate_circuit(), kSystemType);
             std::atomic<bool> dropped{false};
             Dense read;
             // The reader owns a copy, captured by value. The lambda is mutable so make_empty can
             // release that copy inside the thread.
             std::thread reader([&read, &dropped, copy = original.get_matrix()]() mutable {
                 read = read_all(copy);
                 copy.make_empty();
                 dropped.store(true, std::memory_order_relaxed);
             });
             while (!dropped.load(std::memory_order_relaxed))
                 std::this_thread::yield();
             // The rvalue to_eigen moves the values out of the original once the reader has
             // released its copy. It must not race with the reader's last read.
             const Dense moved = std::move(original).to_eigen();
             reader.join();
             EXPECT_LT(distance(read, u), 1e-15);
             EXPECT_LT(distance(moved, u), 1e-15);
             // A matrix moved out by to_eigen is left with no rows.
             EXPECT_EQ(original.row_total(), 0u);
         }},
        {"the original moved out while a copy is read elsewhere",
         [&u] {
             Unitary original(three_gate_circuit(), kSystemType);
             const CM copy = original.get_matrix();
             Dense read;
             // The copy stays alive in this thread while the reader lists it, so the original
             // still shares its values when they are moved out.
             std::thread reader([&read, &copy] { read = listed(copy); });
             const Dense moved = std::move(original).to_eigen();
             reader.join();
             EXPECT_LT(distance(read, u), 1e-15);
             EXPECT_LT(distance(moved, u), 1e-15);
             // The copy keeps its full values after the original was moved out.
             EXPECT_LT(distance(read_all(copy), u), 1e-15);
         }},
        {"entries() of one matrix from two threads at once",
         [&u] {
             const Unitary m(three_gate_circuit(), kSystemType);
             const void* seen[2] = {nullptr, nullptr};
             Dense read[2];
             std::thread first([&] {
                 seen[0] = &m.entries();
                 read[0] = listed(m);
             });
             seen[1] = &m.entries();
             read[1] = listed(m);
             first.join();
             EXPECT_EQ(seen[0], seen[1]);
             EXPECT_LT(distance(read[0], u), 1e-15);
             EXPECT_LT(distance(read[1], u), 1e-15);
         }},
        {"a copy made, and changed, while another thread lists the original",
         [&u] {
             const Unitary m(three_gate_circuit(), kSystemType);
             Dense read;
             std::thread lister([&] { read = listed(m); });
             CM copy(m);
             copy.set_element(0, 0, 9.0);
             lister.join();
             Dense changed = u;
             changed(0, 0) = 9.0;
             EXPECT_LT(distance(read, u), 1e-15);
             EXPECT_LT(distance(listed(copy), changed), 1e-15);
             EXPECT_LT(distance(read_all(m), u), 1e-15);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs 20 times, to give the thread interleavings more chances to differ.
        for (int round = 0; round < 20; ++round)
            c.run();
    }
}

TEST(MatrixSizes, TablesThatCannotFitAreRefusedBeforeAllocating)
{
    using namespace matrix_test;
    // 2^32 and 2^40 as row and column totals. Every case below is far too large, and the test
    // needs only the refusal.
    constexpr uint64_t k32 = uint64_t{1} << 32;
    constexpr uint64_t k40 = uint64_t{1} << 40;
    const CM id2 = CM::identity(2);
    // Qubit lists 0..19, 0..31 and 0..63, used as the targets of convert.
    std::vector<uint64_t> twenty(20), thirty_two(32), sixty_four(64);
    for (uint64_t q = 0; q < 64; ++q) {
        if (q < 20)
            twenty[q] = q;
        if (q < 32)
            thirty_two[q] = q;
        sixty_four[q] = q;
    }
    // Dense values of 2^40 rows and no columns hold nothing, but their listing holds a row each.
    auto tall_dense = [] { return CM(Dense(static_cast<Eigen::Index>(uint64_t{1} << 40), 0), CM::kUnitaryKind); };
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // With no columns only the per-row cost counts: 2^40 rows × 96 bytes = 105553116266496.
    const std::string listing = "the listing of a 1099511627776 x 0 dense matrix needs 105553116266496 bytes "
                                "(1099511627776 x 0 entries held densely at 16 bytes and stored at 64 bytes, 96 bytes "
                                "per row)";
    // Worked figure for the first case. The two dense factors take 2·2^64·16 = 2^69 bytes, the
    // stored product takes 2^64·64 = 2^70, and 2^32 rows at 96 bytes add 412316860416. The total
    // is 1770887431488433815552. In the 2^20 ⊗ 2 case, 2^44 + 64 for the factors, plus 2^42·64
    // stored, plus 2^21·96, gives 299067364081728.
    const Case cases[] = {
        {"product of two 2^32 x 2^32 matrices", [&] { CM(k32, k32, 5).matrix_multply_on_left(CM(k32, k32, 5)); },
         "Matrix::matrix_multply_on_left: the product of a 4294967296 x 4294967296 and a 4294967296 x 4294967296 "
         "matrix needs 1770887431488433815552 bytes (both factors dense at 16 bytes per entry, 4294967296 x "
         "4294967296 entries stored at 64 bytes, 96 bytes per row)"},
        {"Kronecker product of two 2^32 x 2^32 matrices", [&] { CM(k32, k32, 5).tensor(CM(k32, k32, 5)); },
         "Matrix::tensor: the Kronecker product of a 4294967296 x 4294967296 and a 4294967296 x 4294967296 matrix "
         "needs more than 2^128 bytes (both factors dense at 16 bytes per entry, 18446744073709551616 x "
         "18446744073709551616 entries stored at 64 bytes, 96 bytes per row)"},
        {"Kronecker product of a 2^20 x 2^20 and a 2 x 2 matrix",
         [&] { CM(uint64_t{1} << 20, uint64_t{1} << 20, 5).tensor(id2); },
         "Matrix::tensor: the Kronecker product of a 1048576 x 1048576 and a 2 x 2 matrix needs 299067364081728 "
         "bytes (both factors dense at 16 bytes per entry, 2097152 x 2097152 entries stored at 64 bytes, 96 bytes per "
         "row)"},
        {"expansion of a one-qubit operator over 20 qubits", [&] { id2.convert({0}, twenty); },
         "Matrix::convert: an operator on 20 qubits needs 70368853229632 bytes (2^20 x 2^20 entries stored at 64 "
         "bytes, 96 bytes per row, 2^20 indices of 8 bytes and the operator's 2^1 x 2^1 entries dense at 16 bytes)"},
        {"expansion over 32 qubits", [&] { id2.convert({0}, thirty_two); },
         "Matrix::convert: an operator on 32 qubits needs 1180591621164087902272 bytes (2^32 x 2^32 entries stored "
         "at 64 bytes, 96 bytes per row, 2^32 indices of 8 bytes and the operator's 2^1 x 2^1 entries dense at 16 "
         "bytes)"},
        {"expansion over 64 qubits", [&] { id2.convert({0}, sixty_four); },
         "Matrix::convert: an operator on 64 qubits needs more than 2^128 bytes (2^64 x 2^64 entries stored at 64 "
         "bytes, 96 bytes per row, 2^64 indices of 8 bytes and the operator's 2^1 x 2^1 entries dense at 16 bytes)"},
        {"identity of 2^40 rows", [] { CM::identity(k40); },
         "Matrix::identity: the 1099511627776 x 1099511627776 identity needs 175921860444160 bytes (1099511627776 "
         "diagonal entries stored at 64 bytes, 96 bytes per row)"},
        {"listing of dense values", [&] { tall_dense().entries(); }, "Matrix::entries: " + listing},
        {"set_element on dense values", [&] { tall_dense().set_element(0, 0, 1.0); },
         "Matrix::set_element: " + listing},
        {"set_totals on dense values", [&] { tall_dense().set_totals(1, 1); }, "Matrix::set_totals: " + listing},
        {"dense copy of 2^30 x 2^30 totals",
         [] {
             // A one-qubit identity over the order {0}, widened to 2^30 x 2^30. A dense copy needs
             // 2^60·16 = 2^64 bytes, one more than a 64-bit count holds, and this is the figure
             // the message gives.
             Unitary u(std::vector<uint64_t>{0}, gates::I(0), kSystemType);
             u.set_totals(uint64_t{1} << 30, uint64_t{1} << 30);
             (void)u.to_eigen();
         },
         "Unitary::to_eigen: a dense copy of a 1073741824 x 1073741824 matrix needs 18446744073709551616 bytes "
         "(1073741824 x 1073741824 entries of 16 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case message ends with the machine's memory limit.
        Korvex3::testing::expect_throw_message<std::length_error>(c.call, c.message + memory_tail());
    }

    // A refused change leaves the matrix as it was.
    CM tall = tall_dense();
    // The refused set_element must leave the dense form, the totals and the entries as they were.
    EXPECT_THROW(tall.set_element(0, 0, 1.0), std::length_error);
    EXPECT_TRUE(tall.is_dense());
    EXPECT_EQ(tall.row_total(), uint64_t{1} << 40);
    // (0, 0) lies in the 2^40 x 0 matrix's empty column range and reads 0.
    EXPECT_EQ(tall.get_element(0, 0), 0.0);

    // Totals a Kronecker product cannot hold, though it stores nothing.
    Korvex3::testing::expect_throw_message<std::length_error>(
        [] { CM(0, k40, 5).tensor(CM(0, k40, 5)); },
        "Matrix::tensor: the Kronecker product of a 0 x 1099511627776 and a 0 x 1099511627776 matrix has 0 x "
        "1208925819614629174706176 entries, past the 64-bit totals");
}

TEST(MatrixSizes, EmptyAndThinShapesKeepTheirResults)
{
    using namespace matrix_test;
    struct Case {
        const char* what;
        CM result;
        uint64_t rows;
        uint64_t cols;
        Dense expected;
    };
    // row holds 1, 2, 3 and column holds i, 2i, 3i.
    CM row(1, 3, 5), column(3, 1, 5);
    for (uint64_t i = 0; i < 3; ++i) {
        row.set_element(0, i, static_cast<double>(i + 1));
        column.set_element(i, 0, Complex(0.0, static_cast<double>(i + 1)));
    }
    Dense inner(1, 1), outer(3, 3), kron_row(1, 9);
    // row·column = 1·i + 2·2i + 3·3i = 14i. a.matrix_multply_on_left(b) puts a on the left, as the
    // test in the other file shows with a·b.
    inner(0, 0) = Complex(0.0, 14.0);
    for (Eigen::Index r = 0; r < 3; ++r)
        for (Eigen::Index c = 0; c < 3; ++c) {
            // column·row: entry (r, c) is (r+1)i·(c+1). For example, (2, 1) = 3i·2 = 6i.
            outer(r, c) = Complex(0.0, static_cast<double>((r + 1) * (c + 1)));
            // In row ⊗ row the first factor gives the high part of the index: entry 3r + c =
            // (r+1)(c+1). For example, index 5 = 2·3 = 6.
            kron_row(0, 3 * r + c) = static_cast<double>((r + 1) * (c + 1));
        }
    // The 2 x 0 by 0 x 2 product sums no terms, so every entry is 0. A 3 x 0 factor makes a
    // Kronecker product with no columns.
    const Case cases[] = {
        {"inner product of a row and a column", row.matrix_multply_on_left(column), 1, 1, inner},
        {"outer product of a column and a row", column.matrix_multply_on_left(row), 3, 3, outer},
        {"product of a 2 x 0 and a 0 x 2 matrix", CM(2, 0, 5).matrix_multply_on_left(CM(0, 2, 5)), 2, 2,
         Dense::Zero(2, 2)},
        {"Kronecker product of two rows", row.tensor(row), 1, 9, kron_row},
        {"Kronecker product with no columns", CM(3, 0, 5).tensor(row), 3, 0, Dense(3, 0)},
        {"identity of none", CM::identity(0), 0, 0, Dense(0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result.row_total(), c.rows);
        EXPECT_EQ(c.result.col_total(), c.cols);
        // On 0-sized results read_all gives an empty matrix, so the shape and the values are both
        // checked.
        EXPECT_EQ(read_all(c.result), c.expected);
    }
}
