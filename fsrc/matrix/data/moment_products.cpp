#include "matrix/data/moment_products.h"

#include <cmath>

#include "common/engine.h"
#include "common/messages.h"
#include "common/output.h"
#include "common/run_control.h"
#include "matrix/algebra/operators.h"
#include "matrix/algebra/shapes.h"
#include "matrix/data/moments.h"
#include "matrix/fault.h"
#include "numerics/linear_algebra.h"

namespace rorode::matrix {
namespace {

using Kind = Operand::Kind;

constexpr size_t kLongestVariable = 10'000;

void WarnOfSkippedRows(const Context& context) {
  if (context.engine.run().warnings_off) return;
  context.engine.out().WriteOutputLine("Warning: missing values skipped reduced number of rows.");
}

size_t RowsOf(const Context& context, const Operand& operand) {
  return operand.is_data() ? context.sample.size() : operand.value.rows();
}

size_t WidthOf(const Operand& operand) {
  return operand.is_data() ? operand.terms.size() : operand.value.columns();
}

// A unit column takes the length that is asked of it.
DataColumns ColumnsOf(const Context& context, const Operand& operand, size_t rows,
                      Message if_other_length) {
  if (operand.kind == Kind::Unit) return {Vector(rows, 1.0)};
  Require(RowsOf(context, operand) == rows, if_other_length);
  if (operand.is_data()) return GatherColumns(context.engine, operand.terms, context.sample);
  return matrix::ColumnsOf(operand.value);
}

bool IsFull(const Context& context, const Operand& middle) {
  // The members of a namelist make a matrix only when they are as many as the observations.
  if (middle.is_data()) return WidthOf(middle) > 1 && WidthOf(middle) == context.sample.size();
  return !IsVector(middle.value);
}

Matrix ThroughFullMiddle(const Context& context, const Operand& left, const Middle& middle,
                         const Operand& right) {
  Matrix inner = Materialise(context, middle.operand);
  DataColumns x = ColumnsOf(context, left, inner.rows(), Message::MatrixProductNotConformable);
  DataColumns z = ColumnsOf(context, right, inner.columns(), Message::MatrixProductNotConformable);
  if (middle.inverted) inner = InverseOfSquare(inner);
  if (left.is_data()) DropIncompleteRows(context.engine.data().missing(), {&x});
  DropIncompleteRows(context.engine.data().missing(), {&z});
  Require(x.front().size() == inner.rows() && z.front().size() == inner.columns(),
          Message::MatrixDataMissingNonconformable,
          "Missing values make matrices nonconformable!$");
  return TransposeTimes(SideBySide(x), inner * SideBySide(z));
}

SharedColumn WeightsOf(const Context& context, const Operand& middle, size_t rows) {
  if (middle.is_data()) {
    Require(context.sample.size() == rows, Message::MatrixDiagonalLength);
    return GatherTerm(context.engine, middle.terms.front(), context.sample);
  }
  if (IsScalar(middle.value)) return Vector(rows, middle.value(0, 0));
  Require(middle.value.size() == rows, Message::MatrixDiagonalLength);
  return ToVector(middle.value.elements());
}

Vector Adjusted(Vector weights, const Middle& middle) {
  for (double& weight : weights) {
    if (middle.squared) weight *= weight;
    if (!middle.inverted) continue;
    Require(std::abs(weight) > kSmallestDivisor, Message::MatrixReciprocalOfZero);
    weight = 1 / weight;
  }
  return weights;
}

// The number of rows that a product sums over.
size_t CommonLength(const Context& context, const Operand& left,
                    const std::optional<Middle>& middle, const Operand& right) {
  if (left.kind != Kind::Unit) return RowsOf(context, left);
  if (right.kind != Kind::Unit) return RowsOf(context, right);
  if (!middle) return 1;
  return middle->operand.is_data() ? context.sample.size() : middle->operand.value.size();
}

}  // namespace

Matrix Materialise(const Context& context, const Operand& operand) {
  Require(operand.kind != Kind::Unknown, Message::PrefixNotClosed);
  if (!operand.is_data()) return operand.value;
  const size_t rows = context.sample.size();
  if (operand.kind == Kind::Variable ? rows > kLongestVariable : !Fits(rows, WidthOf(operand))) {
    throw Fault(Message::MatrixVectorTooLong).Add(Message::MatrixAvoidHuge);
  }
  DataColumns x = GatherColumns(context.engine, operand.terms, context.sample);
  DropIncompleteRows(context.engine.data().missing(), {&x});
  if (x.front().empty()) {
    Require(rows != 1 || x.size() > 1, Message::MatrixDataScalarMissing,
            "1 x 1 data matrix in use is a missing value.");
    throw Fault(Message::MatrixMissingData);
  }
  if (x.front().size() < rows) WarnOfSkippedRows(context);
  return SideBySide(x);
}

Matrix MomentProduct(const Context& context, const Operand& left,
                     const std::optional<Middle>& middle, const Operand& right) {
  Require(left.kind != Kind::Unknown && right.kind != Kind::Unknown &&
              (!middle || middle->operand.kind != Kind::Unknown),
          Message::MatrixUnknownName);
  RequireRoom(WidthOf(left), WidthOf(right));
  if (middle && IsFull(context, middle->operand)) {
    return ThroughFullMiddle(context, left, *middle, right);
  }

  const size_t rows = CommonLength(context, left, middle, right);
  DataColumns weights;
  if (middle) weights = {WeightsOf(context, middle->operand, rows)};
  const bool has_diagonal = middle && !IsScalar(middle->operand.value);
  DataColumns x = ColumnsOf(context, left, rows, Message::MatrixProductNotConformable);
  DataColumns z = left.is_data() && left.terms == right.terms
                      ? x
                      : ColumnsOf(context, right, rows,
                                  has_diagonal ? Message::MatrixDiagonalLength
                                               : Message::MatrixProductNotConformable);
  if (!left.is_data() && left.kind == right.kind && left.value == right.value) z = x;

  DropIncompleteRows(context.engine.data().missing(), {&x, &z, &weights});
  Require(!x.front().empty(), Message::MatrixMissingData);
  if (x.front().size() < rows && !context.has_for_prefix) WarnOfSkippedRows(context);
  return CrossMoments(x, z, middle ? Adjusted(weights.front().ToVector(), *middle) : Vector());
}

}  // namespace rorode::matrix
