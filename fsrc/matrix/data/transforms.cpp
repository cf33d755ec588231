/*
 * Computes new values for the variables of a namelist and returns them without storing them.
 * FindTransform matches the name before the bracket against a constant table, and the caller runs
 * the compute function of the entry it gets. Moments come from the complete rows, while the new
 * values are worked out over the full columns. Where a result mixes several variables,
 * MissingWhere then puts the missing code over the rows that had incomplete sources.
 */
#include "matrix/data/transforms.h"

#include <algorithm>

#include "common/engine.h"
#include "common/names.h"
#include "common/text.h"
#include "matrix/algebra/shapes.h"
#include "matrix/algebra/spectral.h"
#include "matrix/fault.h"
#include "matrix/language/expression.h"
#include "numerics/linear_algebra.h"
#include "numerics/singularity.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

MissingValue MissingIn(const Context& context) { return context.engine.data().missing(); }

DataColumns CompleteRows(const Context& context, DataColumns x) {
  DropIncompleteRows(MissingIn(context), {&x});
  Require(!x.front().empty(), Message::MatrixMissingData);
  return x;
}

// Makes missing every row of `result` that is incomplete in `sources`.
DataColumns MissingWhere(const Context& context, DataColumns sources, DataColumns result) {
  // The flags have one entry for each row before dropping, so `result` must be as long as
  // `sources` was.
  const std::vector<bool> complete = DropIncompleteRows(MissingIn(context), {&sources});
  for (SharedColumn& column : result) {
    Vector values = column.ToVector();
    for (size_t i = 0; i < values.size(); ++i) {
      if (!complete[i]) values[i] = MissingIn(context).code;
    }
    column = std::move(values);
  }
  return result;
}

Transformed Multiplied(Context& context, const DataColumns& x, Text argument) {
  if (const auto variable = LookupVariable(context.engine, argument)) {
    // The weight joins the sources, so a row where the weight is missing becomes missing in the
    // result as well.
    DataColumns sources = x;
    sources.push_back(GatherTerm(context.engine, *variable));
    return {MissingWhere(context, sources, Weighted(x, sources.back()))};
  }
  Matrix factor = EvaluateArgument(context, argument, Message::MatrixTransformOperand);
  // A scalar stands for that multiple of the identity: 2 with three variables becomes a 3 by 3
  // matrix with 2 on its diagonal.
  if (IsScalar(factor)) factor = factor(0, 0) * Matrix::Identity(x.size());
  Require(factor.is_square() && factor.rows() == x.size(), Message::MatrixTransformDimensions);
  return {MissingWhere(context, x, Combined(x, factor))};
}

Transformed Indexes(Context& context, const DataColumns& x, Text arguments) {
  Require(Contains(arguments, ","), Message::MatrixNotInTable);
  const std::optional<TermList> list = FindNamelist(context.engine, Before(arguments, ','));
  Require(list.has_value(), Message::MatrixMomentFirstOperand);
  const Matrix weights =
      EvaluateArgument(context, After(arguments, ','), Message::MatrixTransformOperand);
  // Two variables in `x` built from a list of three need a 3 by 2 matrix. The old values of `x`
  // play no part.
  Require(weights.columns() == x.size(), Message::MatrixIndexMismatch);
  Require(weights.rows() == list->size(), Message::MatrixIndexColumns);
  const DataColumns sources = GatherTerms(context.engine, *list);
  return {MissingWhere(context, sources, Combined(sources, weights))};
}

enum class Scaling { None, UnitVariance };

// By the moments of the complete rows. Only the values that are missing stay so.
DataColumns Standardised(const Context& context, DataColumns x, Scaling scaling) {
  constexpr double kNoVariation = 1e-10;
  const DataColumns complete = CompleteRows(context, x);
  const Vector means = Means(complete);
  const Vector deviations = StandardDeviations(Centred(complete), DegreesOfFreedom(complete));
  // Checked for both scalings, so a constant is refused even when just its mean would be taken
  // off.
  Require(std::ranges::min(deviations) > kNoVariation, Message::MatrixVariableHasNoVariation);
  const MissingValue missing = MissingIn(context);
  for (size_t j = 0; j < x.size(); ++j) {
    const double unit = scaling == Scaling::UnitVariance ? deviations[j] : 1;
    Vector values = x[j].ToVector();
    for (double& value : values) {
      // With mean 4 and deviation 2, a 6 becomes 1 in unit variance and 2 otherwise. A value is
      // converted even if its row was left out of the moments.
      if (!missing.Matches(value)) value = (value - means[j]) / unit;
    }
    x[j] = std::move(values);
  }
  return x;
}

// If R holds the correlations of the standardised variables, multiplying them by R^-1/2 gives the
// correlations R^-1/2 R R^-1/2, the identity.
Transformed Orthonormalised(Context& context, const DataColumns& x, Text) {
  const DataColumns standard = Standardised(context, x, Scaling::UnitVariance);
  const DataColumns complete = CompleteRows(context, standard);
  const Matrix correlations = CrossMoments(complete, complete) / DegreesOfFreedom(complete);
  // A root that is only rounding error would blow that error up into a variable.
  Require(Rank(correlations) == x.size(), Message::MatrixCorrelationNonpositiveRoot);
  return {MissingWhere(
      context, x,
      Combined(standard,
               InverseSquareRoot(correlations, Message::MatrixCorrelationNonpositiveRoot)))};
}

// Negative roots add nothing to the total, and a zero total skips the division. Roots 3 and 1 give
// the total 4 and the shares 0.75 and 0.25.
Matrix TableOfComponents(const Matrix& vectors, const Vector& roots) {
  double total = 0;
  for (const double root : roots) total += std::max(root, 0.0);
  const Vector shares = total > 0 ? roots / total : Vector(roots.size());
  return Assemble(
      {{Transpose(vectors), Matrix::Column(shares)}, {RowVector(roots), OneByOne(total)}});
}

Transformed PrincipalComponents(Context& context, const DataColumns& x, Text) {
  const DataColumns complete = CompleteRows(context, x);
  // The variables enter as they stand, neither centred nor scaled here. Root j is tabulated beside
  // vector j, so both decompositions must keep the same order.
  const Matrix moments = CrossMoments(complete, complete);
  const Matrix vectors = Eigenvectors(moments);
  return {MissingWhere(context, x, Combined(x, vectors)),
          TableOfComponents(vectors, Eigenvalues(moments))};
}

template <Scaling scaling>
Transformed AboutTheMeans(Context& context, const DataColumns& x, Text) {
  return {Standardised(context, x, scaling)};
}

constexpr Transform kTransforms[] = {
    {"XMLT", true, Multiplied},
    {"INDX", true, Indexes},
    {"XDEV", false, AboutTheMeans<Scaling::None>},
    {"XSTD", false, AboutTheMeans<Scaling::UnitVariance>},
    {"XORN", false, Orthonormalised},
    {"PCOM", false, PrincipalComponents},
};

}  // namespace

const Transform* FindTransform(Text expression) {
  const auto found = std::ranges::find(kTransforms, Before(expression, '('), &Transform::name);
  if (found == std::end(kTransforms)) return nullptr;
  // XMLT(w) is found, but XMLT alone gives null, for it has nothing to multiply by.
  return !found->needs_arguments || Contains(expression, "(") ? found : nullptr;
}

}  // namespace rorode::matrix
