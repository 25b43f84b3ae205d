// The embedded host's arrays: the record behind mxArray and the Array handle.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "hostInternals.h"

namespace mexhost::detail {

// Builds the records plug-ins see as mxArray and wraps each in an Array handle that deletes it.
// Factories that allocate go through makeArray; view and atAddress fill a record by hand, view
// sharing its base's storage and atAddress holding a bare pointer with none. The store pointer
// therefore decides whether values() may read elements, while pr says where reading starts.
// Copying a handle gives the copy storage of its own; moving passes the record on.
mxArray* makeArray(mexhost::ArrayClass cls, size_t m, size_t n) {
    auto* a = new mxArray_tag;
    a->cls = cls;
    a->m = m;
    a->n = n;
    if (m != 0 && n != 0) {
        // m*n doubles, whatever the class: enough bytes for any class the
        // host offers. A complex array gets no room for an imaginary part;
        // the plug-ins refuse complex inputs and never read one.
        a->store = std::make_shared<std::vector<double>>(m * n, 0.0);
        a->pr = a->store->data();
    }
    return a;
}

}  // namespace mexhost::detail

namespace mexhost {

using detail::makeArray;

Array::~Array() { delete array_; }

// The record is copied first, which briefly shares store, then store and pr are replaced together
// so that writes through the copy cannot reach the source. For a view only its window is copied: 4
// elements at offset 8 of a 16-element base become a 4-element store with pr at its start.
Array::Array(const Array& other) {
    if (other.array_ == nullptr) return;
    array_ = new mxArray_tag(*other.array_);
    if (other.array_->store) {
        array_->store = std::make_shared<std::vector<double>>(other.values());
        array_->pr = array_->store->data();
    }
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        Array copy(other);
        std::swap(array_, copy.array_);
    }
    return *this;
}

Array::Array(Array&& other) noexcept : array_(other.array_) { other.array_ = nullptr; }

Array& Array::operator=(Array&& other) noexcept {
    std::swap(array_, other.array_);
    return *this;
}

Array Array::zeros(size_t rows, size_t cols) { return Array(makeArray(ArrayClass::Double, rows, cols)); }

Array Array::matrix(size_t rows, size_t cols, const std::vector<double>& values) {
    if (values.size() != rows * cols) throw std::invalid_argument("matrix: value count does not match shape");
    Array a = zeros(rows, cols);
    // An empty array has a null data pointer, which memcpy must not be given even for zero bytes.
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size() * sizeof(double));
    return a;
}

Array Array::row(const std::vector<double>& values) { return matrix(1, values.size(), values); }
Array Array::column(const std::vector<double>& values) { return matrix(values.size(), 1, values); }
Array Array::scalar(double value) { return matrix(1, 1, {value}); }

Array Array::ofClass(ArrayClass cls, size_t rows, size_t cols) { return Array(makeArray(cls, rows, cols)); }

Array Array::text(const std::string& text) {
    Array a(makeArray(ArrayClass::Char, 1, text.size()));
    // Going through unsigned char keeps codes in 0..255: byte 0xE9 is stored as 233, not -23,
    // where char is signed.
    for (size_t i = 0; i < text.size(); ++i) a.array_->pr[i] = static_cast<unsigned char>(text[i]);
    return a;
}

Array Array::complexMatrix(size_t rows, size_t cols) {
    Array a = zeros(rows, cols);
    a.array_->complex = true;
    return a;
}

Array Array::sparseMatrix(size_t rows, size_t cols) {
    Array a = zeros(rows, cols);
    a.array_->sparse = true;
    return a;
}

Array Array::view(const Array& base, size_t offset, size_t rows, size_t cols) {
    // offset counts elements, not bytes or columns. On a 4-by-3 base, offset 4 with shape 4-by-2
    // ends at 12 and is accepted as the last two columns; offset 5 would end at 13 and throws.
    if (!base.array_ || !base.array_->store || offset + rows * cols > base.size())
        throw std::invalid_argument("view: outside the base array's storage");
    auto* a = new mxArray_tag;
    a->m = rows;
    a->n = cols;
    a->store = base.array_->store;
    a->pr = base.array_->pr + offset;
    return Array(a);
}

Array Array::atAddress(uintptr_t address, size_t rows, size_t cols) {
    auto* a = new mxArray_tag;
    a->m = rows;
    a->n = cols;
    a->pr = reinterpret_cast<double*>(address);
    return Array(a);
}

Array Array::adopt(mxArray* array) { return Array(array); }

double* Array::data() const { return array_ ? array_->pr : nullptr; }
size_t Array::rows() const { return array_ ? array_->m : 0; }
size_t Array::cols() const { return array_ ? array_->n : 0; }
size_t Array::size() const { return rows() * cols(); }

std::vector<double> Array::values() const {
    if (!array_ || !array_->store) return {};
    return std::vector<double>(array_->pr, array_->pr + size());
}

bool Array::sameBits(const Array& other) const {
    if (rows() != other.rows() || cols() != other.cols()) return false;
    const std::vector<double> a = values(), b = other.values();
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

uintptr_t dataAddress(const Array& array) { return reinterpret_cast<uintptr_t>(array.data()); }

}  // namespace mexhost
