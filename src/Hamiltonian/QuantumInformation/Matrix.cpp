/*
 * Stores a matrix either as Eigen dense values shared between copies by a reference count, or as
 * nested row and column maps, moving between the two lazily. Reading entries() of a dense matrix
 * builds and caches a listing under a mutex; every write calls make_sparse first, which adopts
 * that listing or builds one, then lets go of the shared dense values. Products, Kronecker
 * products and qubit-order conversion copy their operands into row-major vectors and store every
 * result entry, zeros included, in the maps. Steps that build large tables first ask
 * require_tables_memory to accept them.
 */
#include "Hamiltonian/QuantumInformation/Matrix.h"

#include "Core/QuantumMachine/StateMemory.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Korvex3::QuantumInformation {

/// Dense values and the number of matrices sharing them.
template <class T>
struct Matrix<T>::DenseStore {
    DenseValues values;
    // Starts at 1 for the SharedDense that creates the store; whichever owner lets go last deletes
    // it.
    std::atomic<uint64_t> owners{1};
};

template <class T>
Matrix<T>::SharedDense::SharedDense(DenseValues values) : store_(new DenseStore{std::move(values)})
{
}

template <class T>
Matrix<T>::SharedDense::SharedDense(const SharedDense& other) noexcept : store_(other.store_)
{
    // A new owner needs no ordering: it can only come from one that already holds the values.
    if (store_)
        store_->owners.fetch_add(1, std::memory_order_relaxed);
}

// The source is left empty, so its destructor releases nothing.
template <class T>
Matrix<T>::SharedDense::SharedDense(SharedDense&& other) noexcept : store_(std::exchange(other.store_, nullptr))
{
}

template <class T>
typename Matrix<T>::SharedDense& Matrix<T>::SharedDense::operator=(SharedDense other) noexcept
{
    // Copy-and-swap: the by-value parameter already holds its own count and, on return, carries
    // the old store away and releases it.
    std::swap(store_, other.store_);
    return *this;
}

template <class T>
Matrix<T>::SharedDense::~SharedDense()
{
    reset();
}

template <class T>
const typename Matrix<T>::DenseValues& Matrix<T>::SharedDense::values() const
{
    // Precondition: the handle holds a store.
    return store_->values;
}

template <class T>
typename Matrix<T>::DenseValues Matrix<T>::SharedDense::take()
{
    // Acquire: pairs with the release of every owner that let go, so their reads
    // of the values happen before they are moved out here.
    DenseValues out = store_->owners.load(std::memory_order_acquire) == 1 ? std::move(store_->values) : store_->values;
    // Drops this handle's count either way, so after take() the handle is empty; a sole owner's
    // emptied store is deleted here.
    reset();
    return out;
}

template <class T>
bool Matrix<T>::SharedDense::shared() const
{
    // A relaxed load is enough for a yes or no on sharing; an empty handle counts as not shared.
    return store_ && store_->owners.load(std::memory_order_relaxed) > 1;
}

template <class T>
void Matrix<T>::SharedDense::reset() noexcept
{
    DenseStore* store = std::exchange(store_, nullptr);
    // The release half orders this owner's reads before the count drops; the acquire half lets the
    // last owner see all of them before deleting.
    if (store && store->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete store;
}

namespace {

/// Every entry of `values` as maps, zeros included.
template <class T, class Dense>
std::map<uint64_t, std::map<uint64_t, T>> list_entries(const Dense& values)
{
    // Rows and columns arrive in ascending order, so end hints make each insert constant time; a 2
    // x 3 matrix gives 2 rows of 3 entries.
    std::map<uint64_t, std::map<uint64_t, T>> out;
    for (Eigen::Index r = 0; r < values.rows(); ++r) {
        auto& row = out.emplace_hint(out.end(), static_cast<uint64_t>(r), std::map<uint64_t, T>{})->second;
        for (Eigen::Index c = 0; c < values.cols(); ++c)
            row.emplace_hint(row.end(), static_cast<uint64_t>(c), values(r, c));
    }
    return out;
}

/// Dense row-major copy, for arithmetic without map look-ups per product term.
template <class T>
std::vector<T> dense(const Matrix<T>& m)
{
    // Every position starts at zero, so entries absent from the maps read as zero.
    std::vector<T> out(m.row_total() * m.col_total(), T(0));
    if (m.is_dense()) {
        for (uint64_t r = 0; r < m.row_total(); ++r)
            for (uint64_t c = 0; c < m.col_total(); ++c)
                out[r * m.col_total() + c] = m.get_element(r, c);
        return out;
    }
    // Sparse entries lying outside the totals are left out of the copy.
    for (const auto& [r, row] : m.entries())
        for (const auto& [c, v] : row)
            if (r < m.row_total() && c < m.col_total())
                out[r * m.col_total() + c] = v;
    return out;
}

/// Refuses listing a dense rows x cols matrix into maps that cannot fit beside its values.
template <class T>
void require_listing_memory(const char* function, uint64_t rows, uint64_t cols)
{
    // Each listed entry costs its stored size plus sizeof(T), because the dense values stay alive
    // beside the listing, and each row adds kStoredRowBytes.
    constexpr uint64_t entry = Matrix<T>::kStoredEntryBytes;
    constexpr uint64_t row = Matrix<T>::kStoredRowBytes;
    require_tables_memory(function, fmt::format("the listing of a {} x {} dense matrix", rows, cols),
                          {{rows, cols, sizeof(T) + entry, row}},
                          fmt::format("{} x {} entries held densely at {} bytes and stored at {} bytes, {} bytes per "
                                      "row",
                                      rows, cols, sizeof(T), entry, row));
}

} // namespace

void require_distinct_qubits(const std::vector<uint64_t>& order)
{
    // Sorting a copy puts equal qubits side by side, so {3, 1, 3} is refused; an empty order
    // passes.
    std::vector<uint64_t> sorted(order);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        throw std::runtime_error("Matrix::convert: a qubit order repeats a qubit");
}

template <class T>
Matrix<T> Matrix<T>::identity(uint64_t n)
{
    // Only n diagonal entries are stored, so the check sizes n rows of one entry each rather than
    // n x n.
    require_tables_memory(
        "Matrix::identity", fmt::format("the {} x {} identity", n, n), {{n, 1, kStoredEntryBytes, kStoredRowBytes}},
        fmt::format("{} diagonal entries stored at {} bytes, {} bytes per row", n, kStoredEntryBytes, kStoredRowBytes));
    Matrix out(n, n, kIdentityKind);
    // Each 1 is stored in the maps; off-diagonal entries stay absent and read as zero.
    for (uint64_t i = 0; i < n; ++i)
        out.set_element(i, i, T(1));
    return out;
}

template <class T>
Matrix<T>::Matrix(DenseValues values, int32_t kind)
    : rows_(static_cast<uint64_t>(values.rows())), cols_(static_cast<uint64_t>(values.cols())), kind_(kind)
{
    // The matrix starts dense, with this handle as the only owner.
    dense_ = SharedDense(std::move(values));
}

template <class T>
Matrix<T>::Matrix(const Matrix& other)
    // Of a dense matrix only the values are taken: another thread may be listing
    // them into `other.entries_` at this moment, and the copy lists its own.
    : entries_(other.dense_ ? std::map<uint64_t, std::map<uint64_t, T>>{} : other.entries_),
      dense_(other.dense_),
      rows_(other.rows_),
      cols_(other.cols_),
      kind_(other.kind_)
{
}

template <class T>
Matrix<T>::Matrix(Matrix&& other) noexcept
    : entries_(std::move(other.entries_)),
      dense_(std::move(other.dense_)),
      listed_(other.listed_.exchange(false, std::memory_order_relaxed)),
      rows_(other.rows_),
      cols_(other.cols_),
      kind_(other.kind_)
{
}

template <class T>
Matrix<T>& Matrix<T>::operator=(const Matrix& other)
{
    if (this != &other)
        *this = Matrix(other);
    return *this;
}

template <class T>
Matrix<T>& Matrix<T>::operator=(Matrix&& other) noexcept
{
    if (this == &other)
        return *this;
    entries_ = std::move(other.entries_);
    dense_ = std::move(other.dense_);
    // The exchange clears the source flag while reading it, so only this matrix treats the moved
    // maps as a listing.
    listed_.store(other.listed_.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
    rows_ = other.rows_;
    cols_ = other.cols_;
    kind_ = other.kind_;
    return *this;
}

template <class T>
void Matrix<T>::make_sparse(const char* function)
{
    if (!dense_)
        return;
    // A listing already made becomes the stored entries as it is: the references
    // handed out into it stay valid and see the changes that follow.
    if (!listed_.load(std::memory_order_relaxed)) {
        // Memory is checked before listing, so a refusal leaves the matrix dense and unchanged.
        require_listing_memory<T>(function, rows_, cols_);
        entries_ = list_entries<T>(dense_.values());
    }
    // Dropping the handle leaves the values with any other copy that shares them, or frees them if
    // this was the last owner.
    dense_.reset();
    listed_.store(false, std::memory_order_relaxed);
}

template <class T>
void Matrix<T>::set_element(uint64_t row, uint64_t col, const T& value)
{
    make_sparse("Matrix::set_element");
    // Writing a zero stores an explicit entry rather than erasing one.
    entries_[row][col] = value;
}

template <class T>
void Matrix<T>::set_totals(uint64_t rows, uint64_t cols)
{
    // Dense values are laid out by the totals; other totals keep the entries
    // as they are, so they move to the maps first.
    if (rows != rows_ || cols != cols_)
        make_sparse("Matrix::set_totals");
    rows_ = rows;
    cols_ = cols;
}

template <class T>
const std::map<uint64_t, std::map<uint64_t, T>>& Matrix<T>::entries() const
{
    // A sparse matrix returns its maps directly, with no locking.
    if (!dense_)
        return entries_;
    // Double-checked: this acquire load pairs with the release store below, so a thread seeing
    // true also sees the finished maps, and the mutex keeps two threads from listing at once.
    if (!listed_.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(listing_);
        if (!listed_.load(std::memory_order_relaxed)) {
            require_listing_memory<T>("Matrix::entries", rows_, cols_);
            entries_ = list_entries<T>(dense_.values());
            listed_.store(true, std::memory_order_release);
        }
    }
    return entries_;
}

template <class T>
void Matrix<T>::require_dense_copy_memory(const char* function) const
{
    // Twice sizeof(T) per entry: the shared values and the copy that take() makes exist together.
    require_tables_memory(function, fmt::format("a dense copy of a {} x {} matrix", rows_, cols_),
                          {{rows_, cols_, 2 * sizeof(T)}},
                          fmt::format("{} x {} entries of {} bytes, held densely and copied", rows_, cols_, sizeof(T)));
}

template <class T>
typename Matrix<T>::DenseValues Matrix<T>::release_dense(const char* function)
{
    // A copy that shares the values keeps them while they are copied out.
    if (dense_.shared())
        require_dense_copy_memory(function);
    // Precondition: the matrix is dense. Afterwards it is 0 x 0 with no entries, but its kind is
    // kept.
    DenseValues out = dense_.take();
    entries_.clear();
    listed_.store(false, std::memory_order_relaxed);
    rows_ = cols_ = 0;
    return out;
}

template <class T>
const typename Matrix<T>::DenseValues& Matrix<T>::dense_values() const
{
    return dense_.values();
}

template <class T>
T Matrix<T>::get_element(uint64_t row, uint64_t col) const
{
    if (dense_)
        return row < rows_ && col < cols_
                   ? dense_.values()(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col))
                   : T(0);
    auto r = entries_.find(row);
    if (r == entries_.end())
        return T(0);
    auto c = r->second.find(col);
    return c == r->second.end() ? T(0) : c->second;
}

template <class T>
void Matrix<T>::make_empty()
{
    // Frees or unshares the dense values and returns to a 0 x 0 general matrix.
    dense_.reset();
    entries_.clear();
    listed_.store(false, std::memory_order_relaxed);
    rows_ = cols_ = 0;
    kind_ = kGeneralKind;
}

template <class T>
Matrix<T> Matrix<T>::matrix_multply_on_left(const Matrix& other) const
{
    // This matrix is the left factor: the result is this x other, so a 2 x 3 times a 3 x 4 gives 2
    // x 4.
    if (cols_ != other.rows_)
        throw std::runtime_error(std::string("Error.\n") + "\t<Code Pos> MatrixInterface matrix_multply_on_left\n" +
                                 "\t<Request> col_total() == other.row_total() \n" +
                                 "\t<Problem>Here,col_total() != other.row_total()\n");
    // Sized for both dense copies plus every result entry, since the loop stores zeros too.
    require_tables_memory(
        "Matrix::matrix_multply_on_left",
        fmt::format("the product of a {} x {} and a {} x {} matrix", rows_, cols_, other.rows_, other.cols_),
        {{rows_, cols_, sizeof(T)},
         {other.rows_, other.cols_, sizeof(T)},
         {rows_, other.cols_, kStoredEntryBytes, kStoredRowBytes}},
        fmt::format("both factors dense at {} bytes per entry, {} x {} entries stored at {} bytes, "
                    "{} bytes per row",
                    sizeof(T), rows_, other.cols_, kStoredEntryBytes, kStoredRowBytes));
    const std::vector<T> a = dense(*this);
    const std::vector<T> b = dense(other);
    Matrix out(rows_, other.cols_, kGeneralKind);
    // Plain triple loop over the row-major copies, rows_ x other.cols_ x cols_ multiply-adds; each
    // row fills in ascending column order, so end hints hold.
    for (uint64_t r = 0; r < rows_; ++r) {
        auto& row = out.entries_[r];
        for (uint64_t c = 0; c < other.cols_; ++c) {
            T sum(0);
            for (uint64_t k = 0; k < cols_; ++k)
                sum += a[r * cols_ + k] * b[k * other.cols_ + c];
            row.emplace_hint(row.end(), c, sum);
        }
    }
    return out;
}

template <class T>
Matrix<T> Matrix<T>::tensor(const Matrix& other) const
{
    const std::string what = fmt::format("the Kronecker product of a {} x {} and a {} x {} matrix", rows_, cols_,
                                         other.rows_, other.cols_);
    // Totals are formed in WideCount so products past 64 bits can be compared against the limit
    // below before the uint64_t multiplication that sizes the result.
    const WideCount out_rows = WideCount{rows_} * other.rows_;
    const WideCount out_cols = WideCount{cols_} * other.cols_;
    require_tables_memory("Matrix::tensor", what,
                          {{rows_, cols_, sizeof(T)},
                           {other.rows_, other.cols_, sizeof(T)},
                           {out_rows, out_cols, kStoredEntryBytes, kStoredRowBytes}},
                          fmt::format("both factors dense at {} bytes per entry, {} x {} entries stored at {} bytes, "
                                      "{} bytes per row",
                                      sizeof(T), out_rows, out_cols, kStoredEntryBytes, kStoredRowBytes));
    // Without rows nothing is stored, but the column total must still be a total.
    constexpr WideCount kLargestTotal = std::numeric_limits<uint64_t>::max();
    if (out_rows > kLargestTotal || out_cols > kLargestTotal)
        throw std::length_error(
            fmt::format("Matrix::tensor: {} has {} x {} entries, past the 64-bit totals", what, out_rows, out_cols));
    const std::vector<T> a = dense(*this);
    const std::vector<T> b = dense(other);
    Matrix out(rows_ * other.rows_, cols_ * other.cols_, kGeneralKind);
    // Row p*other.rows+o and column q*other.cols+t get a(p,q) x b(o,t): for a 2 x 2 and a 3 x 3,
    // a(1,1) b(2,0) lands at row 5, column 3.
    for (uint64_t p = 0; p < rows_; ++p)
        for (uint64_t o = 0; o < other.rows_; ++o) {
            auto& row = out.entries_[p * other.rows_ + o];
            for (uint64_t q = 0; q < cols_; ++q)
                for (uint64_t t = 0; t < other.cols_; ++t)
                    row.emplace_hint(row.end(), q * other.cols_ + t, a[p * cols_ + q] * b[o * other.cols_ + t]);
        }
    return out;
}

template <class T>
Matrix<T> Matrix<T>::convert(const std::vector<uint64_t>& self, const std::vector<uint64_t>& target) const
{
    auto missing = [](const char* which) {
        return std::string("Error: ") + "\t<Code Pos> : MatrixInterface Matrix::convert\n" +
               "\t<Requirement>: The input param " + which + " shouldn't be 0.\n" + "\t<Problem>: Here, it's 0.\n";
    };
    // Both lists must be non-empty; an operator on no qubits is refused.
    if (self.empty())
        throw std::runtime_error(missing("self"));
    if (target.empty())
        throw std::runtime_error(missing("target"));
    // A repeated qubit, or an operator qubit outside the order, has no place in
    // the index; writing it anyway would read the operator at wrong positions.
    require_distinct_qubits(self);
    require_distinct_qubits(target);
    for (uint64_t q : self)
        if (std::find(target.begin(), target.end(), q) == target.end())
            throw std::runtime_error("Matrix::convert: every qubit of self must be in target");
    const size_t n = target.size();
    const size_t s = self.size();
    // The operator must be square with side 2^s for the s qubits of self; s of 64 or more is
    // refused before the shift is taken.
    if (s >= 64 || rows_ != (uint64_t{1} << s) || cols_ != rows_)
        throw std::runtime_error("Matrix::convert: the operator's dimension does not match its qubits");
    // Held at once: the result, the relabelled indices and the operator's dense copy.
    // Beyond 63 qubits the result alone passes 2^128 bytes, so the shifts below are defined.
    const WideCount side = wide_power_of_two(n);
    require_tables_memory(
        "Matrix::convert", fmt::format("an operator on {} qubits", n),
        {{side, side, kStoredEntryBytes, kStoredRowBytes}, {side, 1, sizeof(uint64_t)}, {rows_, cols_, sizeof(T)}},
        fmt::format("2^{} x 2^{} entries stored at {} bytes, {} bytes per row, 2^{} indices of {} "
                    "bytes and the operator's 2^{} x 2^{} entries dense at {} bytes",
                    n, n, kStoredEntryBytes, kStoredRowBytes, n, sizeof(uint64_t), s, s, sizeof(T)));

    // Position of each target qubit in the order "self, then the rest of target".
    std::vector<uint64_t> expanded(self);
    // expanded lists self first, then the other qubits of target in target's order.
    for (uint64_t q : target)
        if (std::find(self.begin(), self.end(), q) == self.end())
            expanded.push_back(q);
    // moved[p] is where target[p] sits in expanded: for self {2} and target {1, 2}, expanded is
    // {2, 1} and moved is {1, 0}.
    std::vector<size_t> moved(n);
    for (size_t p = 0; p < n; ++p)
        moved[p] = static_cast<size_t>(std::find(expanded.begin(), expanded.end(), target[p]) - expanded.begin());
    const uint64_t dim = uint64_t{1} << n;
    // Bit n-1-p of i is target[p]'s bit, most significant first; it moves to bit n-1-moved[p],
    // giving the index in expanded order. In the example above, i = 1 (qubit 2 set) becomes h = 2.
    auto relabel = [&](uint64_t i) {
        uint64_t h = 0;
        for (size_t p = 0; p < n; ++p)
            h |= ((i >> (n - 1 - p)) & 1U) << (n - 1 - moved[p]);
        return h;
    };
    // Each index is relabelled once, so the double loop below does no bit work.
    std::vector<uint64_t> relabelled(dim);
    for (uint64_t i = 0; i < dim; ++i)
        relabelled[i] = relabel(i);

    // The operator tensored with the identity on the rest: high bits are the operator's.
    const std::vector<T> m = dense(*this);
    const size_t rest = n - s;
    const uint64_t rest_mask = (uint64_t{1} << rest) - 1;
    Matrix out(dim, dim, kGeneralKind);
    for (uint64_t i = 0; i < dim; ++i) {
        auto& row = out.entries_[i];
        const uint64_t h = relabelled[i];
        for (uint64_t j = 0; j < dim; ++j) {
            const uint64_t g = relabelled[j];
            // The high s bits of h and g index the operator, and the low rest bits must match,
            // which is the identity on the other qubits: with rest 1, h = 2 and g = 3 differ in
            // the low bit and give zero.
            const T value = (h & rest_mask) == (g & rest_mask) ? m[(h >> rest) * rows_ + (g >> rest)] : T(0);
            row.emplace_hint(row.end(), j, value);
        }
    }
    return out;
}

// Explicit instantiations for complex<double>, which make these definitions available to other
// files.
template class Matrix<std::complex<double>>;
template class SquareMatrix<std::complex<double>>;

} // namespace Korvex3::QuantumInformation
