// The dense containers of the engine. Their algebra is in linear_algebra.h.
#pragma once

#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "format/unset_allocator.h"

namespace rorode {

using std::size_t;

using Vector = std::vector<double>;
// A Vector that its filler writes whole: growing it writes no zeros first, so that a long one is
// first written on the threads that go on to fill it.
using UnsetVector = std::vector<double, format::UnsetAllocator<double>>;
// A vector as an argument: a Vector, a row of a Matrix, or a part of either.
using VectorView = std::span<const double>;

// A rectangular matrix, stored row by row.
class Matrix {
 public:
  Matrix() = default;
  Matrix(size_t rows, size_t columns, double fill = 0.0)
      : rows_(rows), columns_(columns), elements_(rows * columns, fill) {}
  Matrix(size_t rows, size_t columns, Vector elements)
      : rows_(rows), columns_(columns), elements_(std::move(elements)) {
    assert(elements_.size() == rows * columns);
  }

  static Matrix FromRows(std::initializer_list<std::initializer_list<double>> rows);
  static Matrix Column(VectorView values);
  static Matrix Identity(size_t order);

  size_t rows() const { return rows_; }
  size_t columns() const { return columns_; }
  size_t size() const { return elements_.size(); }
  bool empty() const { return elements_.empty(); }
  bool is_square() const { return rows_ == columns_; }

  double& operator()(size_t i, size_t j) { return elements_[Offset(i, j)]; }
  double operator()(size_t i, size_t j) const { return elements_[Offset(i, j)]; }

  std::span<double> row(size_t i) { return elements().subspan(i * columns_, columns_); }
  VectorView row(size_t i) const { return elements().subspan(i * columns_, columns_); }
  Vector column(size_t j) const;

  std::span<double> elements() { return elements_; }
  VectorView elements() const { return elements_; }

  bool operator==(const Matrix&) const = default;

 private:
  size_t Offset(size_t i, size_t j) const {
    assert(i < rows_ && j < columns_);
    return i * columns_ + j;
  }

  size_t rows_ = 0;
  size_t columns_ = 0;
  Vector elements_;
};

// A symmetric matrix, stored as its packed lower triangle: a11, a21, a22, a31, ...
// (i, j) and (j, i) are the same element.
class SymmetricMatrix {
 public:
  SymmetricMatrix() = default;
  explicit SymmetricMatrix(size_t order) : order_(order), packed_(PackedSize(order)) {}

  static SymmetricMatrix Identity(size_t order);
  static SymmetricMatrix FromLowerTriangle(const Matrix& square);
  static constexpr size_t PackedSize(size_t order) { return order * (order + 1) / 2; }

  size_t order() const { return order_; }
  bool empty() const { return order_ == 0; }

  double& operator()(size_t i, size_t j) { return packed_[Offset(i, j)]; }
  double operator()(size_t i, size_t j) const { return packed_[Offset(i, j)]; }

  // The elements (i, 0) to (i, i).
  std::span<double> lower_row(size_t i) { return packed().subspan(PackedSize(i), i + 1); }
  VectorView lower_row(size_t i) const { return packed().subspan(PackedSize(i), i + 1); }

  std::span<double> packed() { return packed_; }
  VectorView packed() const { return packed_; }

  Matrix ToFull() const;

  bool operator==(const SymmetricMatrix&) const = default;

 private:
  static size_t Offset(size_t i, size_t j) {
    return i >= j ? PackedSize(i) + j : PackedSize(j) + i;
  }

  size_t order_ = 0;
  Vector packed_;
};

}  // namespace rorode
