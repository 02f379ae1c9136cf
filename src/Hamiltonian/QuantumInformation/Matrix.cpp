#include "Hamiltonian/QuantumInformation/Matrix.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Korvex3::QuantumInformation {

/// Dense entries and, made on request only, their listing as maps.
template <class T>
struct Matrix<T>::DenseStore {
    DenseValues values;
    std::once_flag listed_once;
    std::map<uint64_t, std::map<uint64_t, T>> listed;
};

namespace {

/// Every entry of `values` as maps, zeros included.
template <class T, class Dense>
std::map<uint64_t, std::map<uint64_t, T>> list_entries(const Dense& values)
{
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
    std::vector<T> out(m.row_total() * m.col_total(), T(0));
    if (m.is_dense()) {
        for (uint64_t r = 0; r < m.row_total(); ++r)
            for (uint64_t c = 0; c < m.col_total(); ++c)
                out[r * m.col_total() + c] = m.get_element(r, c);
        return out;
    }
    for (const auto& [r, row] : m.entries())
        for (const auto& [c, v] : row)
            if (r < m.row_total() && c < m.col_total())
                out[r * m.col_total() + c] = v;
    return out;
}

bool has_repeats(std::vector<uint64_t> qubits)
{
    std::sort(qubits.begin(), qubits.end());
    return std::adjacent_find(qubits.begin(), qubits.end()) != qubits.end();
}

} // namespace

template <class T>
Matrix<T> Matrix<T>::identity(uint64_t n)
{
    Matrix out(n, n, kIdentityKind);
    for (uint64_t i = 0; i < n; ++i)
        out.set_element(i, i, T(1));
    return out;
}

template <class T>
Matrix<T>::Matrix(DenseValues values, int32_t kind)
    : dense_(std::make_shared<DenseStore>()),
      rows_(static_cast<uint64_t>(values.rows())),
      cols_(static_cast<uint64_t>(values.cols())),
      kind_(kind)
{
    dense_->values = std::move(values);
}

template <class T>
void Matrix<T>::make_sparse()
{
    if (!dense_)
        return;
    entries_ = list_entries<T>(dense_->values);
    dense_.reset();
}

template <class T>
void Matrix<T>::set_element(uint64_t row, uint64_t col, const T& value)
{
    make_sparse();
    entries_[row][col] = value;
}

template <class T>
void Matrix<T>::set_totals(uint64_t rows, uint64_t cols)
{
    // Dense values are laid out by the totals; other totals keep the entries
    // as they are, so they move to the maps first.
    if (rows != rows_ || cols != cols_)
        make_sparse();
    rows_ = rows;
    cols_ = cols;
}

template <class T>
const std::map<uint64_t, std::map<uint64_t, T>>& Matrix<T>::entries() const
{
    if (!dense_)
        return entries_;
    DenseStore& store = *dense_;
    std::call_once(store.listed_once, [&store] { store.listed = list_entries<T>(store.values); });
    return store.listed;
}

template <class T>
typename Matrix<T>::DenseValues Matrix<T>::release_dense()
{
    DenseValues out = dense_.use_count() == 1 ? std::move(dense_->values) : dense_->values;
    dense_.reset();
    rows_ = cols_ = 0;
    return out;
}

template <class T>
const typename Matrix<T>::DenseValues& Matrix<T>::dense_values() const
{
    return dense_->values;
}

template <class T>
T Matrix<T>::get_element(uint64_t row, uint64_t col) const
{
    if (dense_)
        return row < rows_ && col < cols_
                   ? dense_->values(static_cast<Eigen::Index>(row), static_cast<Eigen::Index>(col))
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
    dense_.reset();
    entries_.clear();
    rows_ = cols_ = 0;
    kind_ = kGeneralKind;
}

template <class T>
Matrix<T> Matrix<T>::matrix_multply_on_left(const Matrix& other) const
{
    if (cols_ != other.rows_)
        throw std::runtime_error(std::string("Error.\n") + "\t<Code Pos> MatrixInterface matrix_multply_on_left\n" +
                                 "\t<Request> col_total() == other.row_total() \n" +
                                 "\t<Problem>Here,col_total() != other.row_total()\n");
    const std::vector<T> a = dense(*this);
    const std::vector<T> b = dense(other);
    Matrix out(rows_, other.cols_, kGeneralKind);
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
    const std::vector<T> a = dense(*this);
    const std::vector<T> b = dense(other);
    Matrix out(rows_ * other.rows_, cols_ * other.cols_, kGeneralKind);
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
    if (self.empty())
        throw std::runtime_error(missing("self"));
    if (target.empty())
        throw std::runtime_error(missing("target"));
    // A repeated qubit, or an operator qubit outside the order, has no place in
    // the index; writing it anyway would read the operator at wrong positions.
    if (has_repeats(self) || has_repeats(target))
        throw std::runtime_error("Matrix::convert: a qubit order repeats a qubit");
    for (uint64_t q : self)
        if (std::find(target.begin(), target.end(), q) == target.end())
            throw std::runtime_error("Matrix::convert: every qubit of self must be in target");
    const size_t n = target.size();
    const size_t s = self.size();
    if (n >= 32 || rows_ != (uint64_t{1} << s) || cols_ != rows_)
        throw std::runtime_error("Matrix::convert: the operator's dimension does not match its qubits");

    // Position of each target qubit in the order "self, then the rest of target".
    std::vector<uint64_t> expanded(self);
    for (uint64_t q : target)
        if (std::find(self.begin(), self.end(), q) == self.end())
            expanded.push_back(q);
    std::vector<size_t> moved(n);
    for (size_t p = 0; p < n; ++p)
        moved[p] = static_cast<size_t>(std::find(expanded.begin(), expanded.end(), target[p]) - expanded.begin());
    const uint64_t dim = uint64_t{1} << n;
    auto relabel = [&](uint64_t i) {
        uint64_t h = 0;
        for (size_t p = 0; p < n; ++p)
            h |= ((i >> (n - 1 - p)) & 1U) << (n - 1 - moved[p]);
        return h;
    };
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
            const T value = (h & rest_mask) == (g & rest_mask) ? m[(h >> rest) * rows_ + (g >> rest)] : T(0);
            row.emplace_hint(row.end(), j, value);
        }
    }
    return out;
}

template class Matrix<std::complex<double>>;
template class SquareMatrix<std::complex<double>>;

} // namespace Korvex3::QuantumInformation
