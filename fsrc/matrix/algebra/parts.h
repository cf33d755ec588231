// Taking parts out of a matrix and putting them in. Subscripts are the user's: they count from 1
// and are checked here.
#pragma once

#include <optional>
#include <span>

#include "numerics/matrix.h"

namespace rorode::matrix {

using Subscripts = std::span<const long>;

struct Range {
  long first;
  long last;
};

// A(i,j) or v(k). A negative subscript leaves that row, column or element out.
Matrix Select(const Matrix& a, Subscripts subscripts);
Matrix SelectRow(const Matrix& a, long row);                               // A(i,*)
Matrix SelectColumn(const Matrix& a, long column);                         // A(*,j)
Matrix SelectLists(const Matrix& a, Subscripts rows, Subscripts columns);  // A(1,3:2,4)
Matrix SelectElements(const Matrix& a, Range elements);                    // A(2:5)
// A(1:2,3:4); nothing when the block does not lie within the matrix.
std::optional<Matrix> SelectBlock(const Matrix& a, Range rows, Range columns);

Matrix WithElement(Matrix a, Subscripts subscripts, double value);   // A(i,j) = s
Matrix WithBlock(Matrix a, Subscripts corner, const Matrix& block);  // A(i,j) = B
// A(i,*), A(*,j) or, with neither subscript, the diagonal: as far as both it and `values` reach.
Matrix WithVector(Matrix a, std::optional<long> row, std::optional<long> column,
                  const Matrix& values);

}  // namespace rorode::matrix
