/*
 * Takes subscripts as the user writes them, checks them, turns them into zero-based offsets and
 * copies parts out of a matrix or writes into a copy of one. Within has to come before Index,
 * which does no checking of its own. The Select functions build a new matrix; the With functions
 * take the target by value, change that copy and return it. A bad subscript raises a fault, except
 * in SelectBlock, which answers with nothing.
 */
#include "matrix/algebra/parts.h"

#include <cstdlib>
#include <vector>

#include "matrix/algebra/shapes.h"
#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

using Indexes = std::vector<size_t>;

constexpr const char* kOutOfRange = "Subscript is out of range for matrix.";

// The test against 1 comes first, so the cast never sees a negative number, which would become a
// huge size_t.
bool Within(long subscript, size_t count) {
  return subscript >= 1 && static_cast<size_t>(subscript) <= count;
}

// As first <= last, only last has to be compared with the count. With a count of 5, 2:5 passes
// while 4:2 and 2:6 fail. A range that passes has a Length of at least 1.
bool Within(Range range, size_t count) {
  return range.first >= 1 && range.first <= range.last && Within(range.last, count);
}

size_t Index(long subscript) { return static_cast<size_t>(subscript - 1); }
size_t Length(Range range) { return static_cast<size_t>(range.last - range.first + 1); }

// The one that a positive subscript names, or all but the one that a negative subscript names.
Indexes Chosen(long subscript, size_t count) {
  // With a count of 4, 2 gives {1} and -2 gives {0, 2, 3}. The positive case is not compared with
  // the count, so callers check it first.
  if (subscript > 0) return {Index(subscript)};
  Indexes others;
  for (size_t i = 0; i < count; ++i) {
    if (i != Index(-subscript)) others.push_back(i);
  }
  return others;
}

// A single subscript counts along the rows. In a 2x3 matrix (2,1) gives 1 * 3 + 0 = 3, the element
// that the single subscript 4 also names.
size_t ElementOffset(const Matrix& a, Subscripts at, Message if_outside) {
  if (at.size() == 1) {
    Require(Within(at[0], a.size()), if_outside);
    return Index(at[0]);
  }
  Require(at.size() == 2 && Within(at[0], a.rows()) && Within(at[1], a.columns()), if_outside);
  return Index(at[0]) * a.columns() + Index(at[1]);
}

// Select calls this once some subscript is negative, so a lone one can be negated and checked as a
// position. The result keeps its direction: a row stays a row.
Matrix VectorWithout(const Matrix& v, Subscripts at) {
  Require(!IsScalar(v), Message::MatrixOperandRefused,
          "Cannot delete an element from a 1x1 matrix.");
  Require(at.size() == 1, Message::MatrixOperandRefused, "Two subscripts given for vector.");
  Require(Within(-at[0], v.size()), Message::MatrixOperandRefused,
          "Subscript out of range for vector");
  const Vector rest = Gather(v.elements(), Chosen(at[0], v.size()));
  return v.rows() == 1 ? RowVector(rest) : Matrix::Column(rest);
}

// Order and repeats are kept: 3,1,3 gives 2, 0, 2.
Indexes Listed(Subscripts subscripts, size_t count) {
  Indexes indexes;
  for (const long subscript : subscripts) {
    Require(Within(subscript, count), Message::MatrixOperandRefused, kOutOfRange);
    indexes.push_back(Index(subscript));
  }
  return indexes;
}

}  // namespace

Matrix Select(const Matrix& a, Subscripts at) {
  // Needs at least one subscript. With just one, front and back are the same. Zero also goes this
  // way and is refused by ElementOffset.
  if (at.front() >= 0 && at.back() >= 0)
    return OneByOne(a.elements()[ElementOffset(a, at, Message::InvalidSubscript)]);
  if (IsVector(a)) return VectorWithout(a, at);
  Require(at.size() == 2, Message::MatrixOperandRefused, "Two subscripts required for a matrix");
  // Signs may be mixed: A(2,-1) is row 2 without its first column. Vectors were handled above, so
  // a has several rows and columns and leaving one out still leaves something.
  Require(Within(std::abs(at[0]), a.rows()) && Within(std::abs(at[1]), a.columns()),
          Message::MatrixOperandRefused, kOutOfRange);
  return SubMatrix(a, Chosen(at[0], a.rows()), Chosen(at[1], a.columns()));
}

Matrix SelectRow(const Matrix& a, long row) {
  Require(Within(row, a.rows()), Message::MatrixOperandRefused,
          "Row number given is too large or < 1.");
  return RowVector(a.row(Index(row)));
}

Matrix SelectColumn(const Matrix& a, long column) {
  Require(Within(column, a.columns()), Message::MatrixOperandRefused,
          "Column number given is too large or < 1");
  return Matrix::Column(a.column(Index(column)));
}

Matrix SelectLists(const Matrix& a, Subscripts rows, Subscripts columns) {
  // Lists may repeat a row or column, so the result can be larger than a.
  RequireRoom(rows.size(), columns.size());
  return SubMatrix(a, Listed(rows, a.rows()), Listed(columns, a.columns()));
}

Matrix SelectElements(const Matrix& a, Range elements) {
  // A reversed range or one starting below 1 is a matter of syntax; one that runs past the end has
  // its own message. The result is a column even when a is a row.
  Require(elements.first >= 1 && elements.first <= elements.last, Message::MatrixRangeSyntax);
  Require(Within(elements, a.size()), Message::MatrixRangeTooLarge);
  return Matrix::Column(a.elements().subspan(Index(elements.first), Length(elements)));
}

std::optional<Matrix> SelectBlock(const Matrix& a, Range rows, Range columns) {
  if (!Within(rows, a.rows()) || !Within(columns, a.columns())) return std::nullopt;
  return SubMatrix(a, Index(rows.first), Index(columns.first), Length(rows), Length(columns));
}

Matrix WithElement(Matrix a, Subscripts at, double value) {
  try {
    a.elements()[ElementOffset(a, at, Message::InvalidSubscript)] = value;
  } catch (Fault& fault) {
    // The fault goes on with a second message added to the one from ElementOffset.
    throw fault.Add(Message::MatrixSubscriptSyntax);
  }
  return a;
}

Matrix WithBlock(Matrix a, Subscripts corner, const Matrix& block) {
  Require(corner.size() <= 2 && corner.front() >= 1 && corner.back() >= 1,
          Message::MatrixOperandRefused, "Error in matrix(i,j)= A. i,j coordinates not useable");
  const bool both_given = corner.size() == 2;
  // A lone subscript moves along the vector. For {3}, a 5x1 target gives top 2 and left 0, and a
  // 1x5 target gives top 0 and left 2.
  const size_t top = both_given || a.rows() > 1 ? Index(corner.front()) : 0;
  const size_t left = both_given || a.rows() == 1 ? Index(corner.back()) : 0;
  Require(top + block.rows() <= a.rows() && left + block.columns() <= a.columns(),
          Message::MatrixOperandRefused, "Matrix(i,j)= A. Matrix A does not fit in target matrix.");
  SetBlock(a, top, left, block);
  return a;
}

Matrix WithVector(Matrix a, std::optional<long> row, std::optional<long> column,
                  const Matrix& values) {
  // An absent subscript stands as 1 here, which passes for a matrix that has elements.
  Require(IsVector(values) && Within(row.value_or(1), a.rows()) &&
              Within(column.value_or(1), a.columns()),
          Message::MatrixBadColumnAssignment);
  for (size_t k = 0; k < values.size(); ++k) {
    // With only a row given, k runs along its columns; with only a column, down its rows; with
    // neither, both follow k. Values past the edge are ignored.
    const size_t i = row ? Index(*row) : k;
    const size_t j = column ? Index(*column) : k;
    if (i < a.rows() && j < a.columns()) a(i, j) = values.elements()[k];
  }
  return a;
}

}  // namespace rorode::matrix
