/*
 * Builds matrices out of blocks, numbers and vectors. Assemble completes a lower triangle with
 * Mirrored or checks a list of numbers, and in both cases leaves the copying to Join. Join
 * measures every row of blocks before it creates the whole, then fills it from the top left.
 * JoinDiagonally does the same along the diagonal.
 */
#include "matrix/algebra/shapes.h"

#include <algorithm>

#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

// A single square block passes too, and Mirrored then adds nothing. Heights within a row are left
// for Join to check.
bool IsLowerTriangle(const BlockRows& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != i + 1 || !rows[i][i].is_square()) return false;
    for (size_t j = 0; j < i; ++j) {
      if (rows[i][j].columns() != rows[j][j].rows()) return false;
    }
  }
  return true;
}

BlockRows Mirrored(BlockRows rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row i is extended from the later rows, whose first items are still as given. The rows 1 / 2
    // 3 / 4 5 6 become 1 2 4 / 2 3 5 / 4 5 6.
    for (size_t j = i + 1; j < rows.size(); ++j) rows[i].push_back(Transpose(rows[j][i]));
  }
  return rows;
}

void RequireEqualListsOfNumbers(const BlockRows& rows) {
  size_t count = 0;
  bool ragged = false;
  for (const std::vector<Matrix>& row : rows) {
    // One block that is not a number ends this check, and Join judges the sizes instead.
    if (!std::ranges::all_of(row, IsScalar)) return;
    count += row.size();
    ragged = ragged || row.size() != rows.front().size();
  }
  // Rows of 3 and 1 numbers hold 4, which would divide evenly into 2 rows, so the rows are called
  // inconsistent. Rows of 2 and 1 hold 3, which would not, and give the other message.
  Require(!ragged,
          count % rows.size() == 0 ? Message::MatrixRowsInconsistent : Message::MatrixListBadValue);
}

size_t Width(std::span<const Matrix> blocks) {
  size_t width = 0;
  for (const Matrix& block : blocks) width += block.columns();
  return width;
}

Matrix Join(const BlockRows& rows) {
  const size_t width = Width(rows.front());
  size_t height = 0;
  for (const std::vector<Matrix>& row : rows) {
    for (const Matrix& block : row)
      Require(block.rows() == row.front().rows(), Message::MatrixJoinRows);
    Require(Width(row) == width, Message::MatrixStackColumns);
    height += row.front().rows();
  }
  RequireRoom(height, width);

  Matrix whole(height, width);
  size_t top = 0;
  for (const std::vector<Matrix>& row : rows) {
    size_t left = 0;
    for (const Matrix& block : row) {
      SetBlock(whole, top, left, block);
      left += block.columns();
    }
    top += row.front().rows();
  }
  return whole;
}

}  // namespace

// The limits keep the cast within what a long can hold. In this argument order a NaN fails the
// comparison in min and comes out as 1e9, so it too counts as beyond every matrix. 2.9 gives 2 and
// -0.5 gives 0.
long WholeNumber(double value) {
  constexpr double kBeyondEveryMatrix = 1e9;
  return static_cast<long>(std::max(-kBeyondEveryMatrix, std::min(kBeyondEveryMatrix, value)));
}

Matrix RowVector(VectorView values) { return Matrix(1, values.size(), ToVector(values)); }

Matrix FullDiagonal(VectorView diagonal) {
  RequireRoom(diagonal.size(), diagonal.size());
  return DiagonalMatrix(diagonal).ToFull();
}

Matrix Assemble(const BlockRows& rows) {
  if (IsLowerTriangle(rows)) return Join(Mirrored(rows));
  RequireEqualListsOfNumbers(rows);
  return Join(rows);
}

Matrix JoinDiagonally(std::span<const Matrix> blocks) {
  for (const Matrix& block : blocks) {
    Require(block.is_square(), Message::MatrixOperandRefused,
            "Matrices in block diagonal list must be square");
  }
  // The blocks are square, so their widths add up to the height as well, and one corner serves for
  // both directions.
  const size_t order = Width(blocks);
  Require(order <= kLargestOrder, Message::MatrixBlockDiagonalTooLarge,
          "Block diagonal matrix exceeds 223x223");
  Matrix whole(order, order);
  size_t corner = 0;
  for (const Matrix& block : blocks) {
    SetBlock(whole, corner, corner, block);
    corner += block.rows();
  }
  return whole;
}

}  // namespace rorode::matrix
