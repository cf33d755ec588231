/*
 * Computes matrices from the data for the functions named in kFunctions, each called with the
 * context and the text of its arguments. Typically Observe turns the text into complete columns,
 * cross products are taken, and an inverse, a solution or a decomposition follows. Some functions
 * also leave something behind: the last correlations go into the context, a sum of deviations or a
 * rank into a scalar, and CSET writes to the variables themselves.
 */
#include "matrix/data/data_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/engine.h"
#include "common/matrix_table.h"
#include "common/run_control.h"
#include "common/scalar_table.h"
#include "common/scanning.h"
#include "common/text.h"
#include "matrix/algebra/functions.h"
#include "matrix/algebra/inverses.h"
#include "matrix/algebra/shapes.h"
#include "matrix/algebra/spectral.h"
#include "matrix/data/data_arguments.h"
#include "matrix/fault.h"
#include "numerics/eigenvalues.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"
#include "numerics/rank_correlation.h"
#include "numerics/regression/least_absolute_deviations.h"

namespace rorode::matrix {
namespace {

using Text = std::string_view;

// By default the variable in F(X,y) is a weight. Regressions pass Dependent, so that the same text
// makes it the left-hand side.
Observations Observe(const Context& context, Text text, LoneVariable lone = LoneVariable::Weight) {
  return {context, ReadDataArguments(context.engine, text, lone)};
}

// ---- Raw moments.

Matrix SumOfProducts(const Observations& data) {
  return CrossMoments(data.x(), data.z(), data.first_weight());
}

Matrix MeanProducts(Context& context, Text text) {
  const Observations data = Observe(context, text);
  // The divisor is the number of observations even when there are weights, not the sum of the
  // weights.
  return SumOfProducts(data) / static_cast<double>(data.count());
}

Matrix InverseOfMoments(const Matrix& moments) {
  // X and Z with different numbers of variables give an oblong matrix, which has no inverse.
  Require(moments.is_square(), Message::MatrixNotSquare);
  return MomentInverse(moments, Message::MatrixCrossProductSingular);
}

Matrix InverseOfMeanProducts(Context& context, Text text) {
  return InverseOfMoments(MeanProducts(context, text));
}

// The sum of outer products of the scores e1 x, or of (e1 x, e2 z).
Matrix OuterProductOfScores(Context& context, Text text) {
  // The arguments are read separately from the data because has_second_list is needed below and
  // Observations does not keep it.
  const DataArguments arguments = ReadDataArguments(context.engine, text);
  const Observations data(context, arguments);
  DataColumns scores = Weighted(data.x(), data.first_weight());
  // Three variables in X and two in Z give five scores and a 5x5 result. If just one weight was
  // given, second_weight is the first again.
  if (arguments.has_second_list) {
    const DataColumns more = Weighted(data.z(), data.second_weight());
    scores.insert(scores.end(), more.begin(), more.end());
  }
  RequireRoom(scores.size(), scores.size());
  return CrossMoments(scores, scores);
}

// Newey and West (1987): Γ0 + Σ (1 - l/(L+1)) (Γl + Γl'), with Γl = Σ e(t) e(t-l) x(t) x(t-l)'.
Matrix NeweyWest(Context& context, Text text) {
  constexpr double kMostLags = 10;
  const size_t last_comma = text.rfind(',');
  // The number of lags follows the last comma: X,e,4 splits into X,e and 4. With one comma both
  // searches find the same place, and with none both find nothing, so either is refused.
  Require(last_comma != text.find(','), Message::MatrixMomentThirdOperand);
  const DataArguments arguments =
      ReadDataArguments(context.engine, text.substr(0, last_comma), LoneVariable::Dependent);
  const double lags =
      ResolveExpressionOperand(context.engine, text.substr(last_comma + 1)).value_or(-1);
  // An expression that cannot be evaluated became -1 and fails here, as do a fraction and a NaN.
  Require(lags >= 0 && lags <= kMostLags && lags == std::trunc(lags),
          Message::MatrixMomentThirdOperand);

  const Observations data(context, arguments);
  const DataColumns scores = Weighted(data.x(), data.z().front());
  // The sum is S'F + F'S, where F is the scores passed through half of the window.
  DataColumns filtered;
  for (const VectorView score : scores) {
    // The product is added to its transpose at the end, which counts the term without lag twice,
    // hence the half.
    Vector sum = 0.5 * score;
    // With four lags the weights are 0.8, 0.6, 0.4 and 0.2; with zero lags the loop does not run
    // and Γ0 alone remains. The bound on the size keeps the shift within a short sample.
    for (size_t lag = 1; lag <= static_cast<size_t>(lags) && lag < score.size(); ++lag) {
      // Row t of the sum receives the score of row t - lag. The first rows have no such score and
      // are passed over.
      AddScaled(std::span(sum).subspan(lag), 1 - static_cast<double>(lag) / (lags + 1),
                score.first(score.size() - lag));
    }
    filtered.emplace_back(std::move(sum));
  }
  const Matrix half = CrossMoments(scores, filtered);
  return half + Transpose(half);
}

// Belsley's: of the moment matrix scaled to a unit diagonal. A root that RANK would take for
// rounding error next to the largest makes the matrix singular.
Matrix ConditionNumber(Context& context, Text text) {
  constexpr double kSmallestMoment = 1e-20;
  constexpr double kSingular = 1e30;
  const Matrix moments = SumOfProducts(Observe(context, text));
  Require(moments.is_square(), Message::MatrixNotSquare);
  const Vector diagonal = Diagonal(moments);
  // Must come before the scaling, which needs the roots of these diagonal elements as divisors.
  // Negative weights can make one negative, and that is caught as well.
  if (std::ranges::min(diagonal) <= kSmallestMoment) return OneByOne(kSingular);
  const Vector scales = SquareRoots(diagonal);
  const Vector roots = Eigenvalues(Correlations(moments, scales, scales));
  const bool singular = roots.back() <= kNegligibleRoot * roots.front();
  // The roots belong to cross products and so are squares on the scale of the variables, hence the
  // square root. Two variables with a scaled product of 0.6 have roots 1.6 and 0.4, and the result
  // is sqrt(4) = 2.
  return OneByOne(singular ? kSingular : std::sqrt(roots.front() / roots.back()));
}

// ---- Moments about the means. The weights act as frequencies.

const Observations& WithTotalWeight(const Observations& data) {
  Require(data.total_weight() != 0, Message::WeightsSumTooSmall);
  return data;
}

// Holds the observations with X and Z as deviations from their weighted means, so that deviations
// and covariances share the same centring and divisor. If Z has the same values as X, the centred
// columns serve for both.
class CentralMoments {
 public:
  explicit CentralMoments(Observations data)
      : data_(WithTotalWeight(data)),
        x_(Centred(data_.x(), data_.first_weight())),
        z_(SharesValues(data_.x(), data_.z()) ? x_ : Centred(data_.z(), data_.first_weight())),
        divisor_(std::max(data_.total_weight() - 1, 1.0)) {}

  Vector deviations_of_x() const { return StandardDeviations(x_, divisor_, data_.first_weight()); }
  Vector deviations_of_z() const { return StandardDeviations(z_, divisor_, data_.first_weight()); }
  Matrix covariances() const { return CrossMoments(x_, z_, data_.first_weight()) / divisor_; }

 private:
  // The members are initialised in this order and each relies on those before it: the total weight
  // is checked first, then come the centred columns and the divisor.
  Observations data_;
  DataColumns x_;
  DataColumns z_;
  // The total weight less one, but at least 1. Ten unweighted observations give 9; a single one
  // gives 1 rather than 0.
  double divisor_;
};

Matrix WeightedMeans(Context& context, Text text) {
  const Observations data = Observe(context, text);
  return Matrix::Column(Means(WithTotalWeight(data).x(), data.first_weight()));
}

Matrix CorrelationMatrix(Context& context, Text text) {
  const DataArguments arguments = ReadDataArguments(context.engine, text);
  const CentralMoments moments({context, arguments});
  // Each call replaces the correlations kept in the context. The term lists go with them, so that
  // rows and columns can still be matched to variables.
  context.correlated = {
      Correlations(moments.covariances(), moments.deviations_of_x(), moments.deviations_of_z()),
      arguments.x, arguments.z};
  return context.correlated->correlations;
}

Matrix RankCorrelations(Context& context, Text text) {
  const Observations data = Observe(context, text);
  Matrix taus(data.x().size(), data.z().size());
  for (size_t i = 0; i < taus.rows(); ++i) {
    for (size_t j = 0; j < taus.columns(); ++j) {
      // Checked for each pair, so a request to stop need not wait for the whole table.
      context.engine.run().ThrowIfStopped();
      taus(i, j) = KendallTau(data.x()[i], data.z()[j]);
    }
  }
  return taus;
}

// ---- Regressions.

Matrix SolveNormalEquations(const Matrix& xx, const Matrix& xz) {
  // The factorization fails when the columns of X are linearly dependent within the tolerance. If
  // xz has several columns, each gets its own column of coefficients.
  const auto factor = Cholesky::Of(SymmetricMatrix::FromLowerTriangle(xx), kSingularTolerance);
  Require(factor.has_value(), Message::MatrixColumnsCollinear);
  return factor->Solve(xz);
}

Matrix LeastSquares(Context& context, Text text) {
  const Observations data = Observe(context, text, LoneVariable::Dependent);
  // The weight enters each product once, on both sides of the equations.
  return SolveNormalEquations(CrossMoments(data.x(), data.x(), data.first_weight()),
                              SumOfProducts(data));
}

// The cross products of the residuals of e2 z regressed on e1 x.
Matrix ResidualMoments(Context& context, Text text) {
  const Observations data = Observe(context, text, LoneVariable::Dependent);
  // Here the weights multiply the columns themselves, so a product of two x columns carries the
  // square of e1.
  const DataColumns x = Weighted(data.x(), data.first_weight());
  const DataColumns z = Weighted(data.z(), data.second_weight());
  const Matrix xz = CrossMoments(x, z);
  // The residuals are never formed: their products are z'z - z'x (x'x)⁻¹ x'z. SymmetricPart then
  // evens out what rounding leaves between the two halves.
  const Matrix explained = TransposeTimes(xz, SolveNormalEquations(CrossMoments(x, x), xz));
  return SymmetricPart(CrossMoments(z, z) - explained).ToFull();
}

void RequireSmallProblem(size_t observations, size_t variables) {
  constexpr size_t kMostObservations = 5000;
  constexpr size_t kMostVariables = 20;
  Require(observations <= kMostObservations && variables <= kMostVariables,
          Message::MatrixLadTooBig);
}

// LADB and the singular value functions use the same scalar, so each takes over its name and
// replaces its value.
void KeepAsTheta(Engine& engine, Text name, double value) {
  engine.scalars().Rename(scalar::kTheta, name);
  engine.scalars()[scalar::kTheta] = value;
}

Matrix LeastAbsoluteDeviations(Context& context, Text text) {
  DataArguments arguments = ReadDataArguments(context.engine, text, LoneVariable::Dependent);
  // With a third argument, its first variable is the dependent one and replaces the second
  // argument.
  if (!arguments.weights.empty()) arguments.z = {arguments.weights.front()};
  // Moves the constant to the front and keeps the others in order, so its coefficient comes first
  // however the list was written. It also lets a look at the last term show whether there is any
  // variable besides the constant.
  std::ranges::stable_partition(arguments.x, &Term::is_one);
  // Counts the sample before incomplete rows are dropped, so a large problem is refused before its
  // data are loaded.
  RequireSmallProblem(context.sample.size(), arguments.x.size());
  const Observations data(context, arguments);
  Require(!arguments.x.back().is_one() && data.count() >= data.x().size(),
          Message::InsufficientDegreesOfFreedom);
  const auto fit = FitLeastAbsoluteDeviations(Views(data.x()), data.z().front());
  Require(fit.has_value(), Message::MatrixColumnsCollinear);
  KeepAsTheta(context.engine, "SUMABSDV", fit->sum_of_deviations);
  return Matrix::Column(fit->coefficients);
}

// ---- Singular values, of variables or of a matrix.

// The rank counts the values above 1e-7 of the largest, so that it does not depend on the units.
SingularValues Decompose(Context& context, Text text) {
  constexpr double kSmallestShareOfLargest = 1e-7;
  Matrix x;
  // The whole text is tried as the name of a matrix before it is read as a list of variables. A
  // named matrix may be wider than it is tall; columns of data may not.
  if (const Matrix* named = FindMatrix(context.engine, text)) {
    RequireSmallProblem(named->rows(), named->columns());
    x = *named;
  } else {
    const DataArguments arguments = ReadDataArguments(context.engine, text);
    RequireSmallProblem(context.sample.size(), arguments.x.size());
    x = SideBySide(Observations(context, arguments).x());
    Require(x.rows() >= x.columns(), Message::InsufficientDegreesOfFreedom);
  }
  SingularValues decomposition = DecomposeColumns(x, 0);
  // The values come with the largest first. If it is 50, those above 0.000005 count. The strict
  // comparison gives a matrix of zeros the rank 0.
  const double negligible = kSmallestShareOfLargest * decomposition.values.front();
  decomposition.rank = static_cast<size_t>(std::ranges::count_if(
      decomposition.values, [&](double value) { return value > negligible; }));
  KeepAsTheta(context.engine, "SVD_RANK", static_cast<double>(decomposition.rank));
  return decomposition;
}

Matrix VectorsAboveValues(Context& context, Text text) {
  const SingularValues decomposition = Decompose(context, text);
  // Two rows of one block each are not taken for a triangle, so Assemble stacks them, with the
  // values as a diagonal matrix below the vectors.
  return Assemble({{decomposition.right_vectors}, {FullDiagonal(decomposition.values)}});
}

Matrix SpectralConditionNumber(Context& context, Text text) {
  constexpr double kSingular = 1e99;
  const Vector s = Decompose(context, text).values;
  // The smallest value is set against the rounding error to expect at the size of the largest. At
  // or below that the ratio would be noise, or a division by zero, and the fixed large number is
  // given.
  const double rounding =
      static_cast<double>(s.size()) * std::numeric_limits<double>::epsilon() * s.front();
  return OneByOne(s.back() > rounding ? s.front() / s.back() : kSingular);
}

// ---- Between the data and matrices.

Matrix Copy(Context& context, Text text) {
  // The copy can be large, so it is made only for a matrix that is to hold it.
  Require(context.has_matrix_target, Message::MatrixNeedsComputedMatrix);
  const Observations data = Observe(context, text);
  RequireRoom(data.count(), data.x().size());
  return SideBySide(data.x());
}

Matrix Proportions(Context& context, Text text) {
  constexpr long kMostValues = 100;
  // Just the first variable is used.
  const Term x = ReadDataArguments(context.engine, text).x.front();
  Vector counts;
  for (const double value : GatherTerm(context.engine, x, context.sample)) {
    const long k = WholeNumber(value);
    // What is skipped does not enter the total either. The values 1, 3, 3 and 0 give counts 1, 0,
    // 2 and proportions 1/3, 0 and 2/3. A fraction is cut, so 2.9 counts as 2.
    if (k < 1 || k > kMostValues || context.engine.data().IsMissingValue(value)) continue;
    // Grows to the largest value seen so far and never shrinks, so the result has as many rows as
    // the largest value counted.
    counts.resize(std::max(counts.size(), static_cast<size_t>(k)));
    ++counts[static_cast<size_t>(k - 1)];
  }
  Require(!counts.empty(), Message::MatrixResultTooLarge);
  return Matrix::Column(counts / Sum(counts));
}

// M = CSET(X,k) gives each observation of X the row of M that its k names.
Matrix SetVariablesFromRows(Context& context, Text text) {
  Require(context.has_matrix_target, Message::MatrixNeedsComputedMatrix);
  Require(context.target.has_value(), Message::MatrixTargetMustExist);
  Engine& engine = context.engine;
  // M is both the source and the target. It is returned as it was read, so the assignment leaves
  // its values alone.
  const Matrix table = engine.matrices()[*context.target];
  const DataArguments arguments = ReadDataArguments(engine, text);
  // The values are written back, which is possible for a variable itself but not for a lag of it.
  Require(std::ranges::all_of(arguments.x, &Term::is_variable), Message::MatrixMomentFirstOperand);
  // Without a key the constant serves, and every observation takes the first row.
  const Term key = arguments.weights.empty() ? Term(VariableId::One) : arguments.weights.front();
  const SharedColumn keys = GatherTerm(engine, key);

  for (size_t j = 0; j < arguments.x.size(); ++j) {
    // The constant is not written to but keeps its place: in a list ONE,a the variable a takes the
    // second column of M.
    if (arguments.x[j].is_one()) continue;
    Vector values = GatherTerm(engine, arguments.x[j]).ToVector();
    for (size_t i = 0; i < values.size(); ++i) {
      // A key of 0 or less wraps to a huge size_t, so the one comparison below catches keys that
      // are too small as well as too large.
      const auto row = static_cast<size_t>(WholeNumber(keys[i]) - 1);
      if (row >= table.rows()) {
        values[i] = engine.data().missing().code;
      } else if (j < table.columns()) {
        values[i] = table(row, j);
      }
    }
    engine.data().Scatter(arguments.x[j].variable, engine.sample(), values);
  }
  return table;
}

// Several entries share a computation and differ in the last step. XPXI inverts the sums and XCPI
// the means, so for the same arguments XCPI is larger by the number of observations. BHHI and RCPI
// invert what BHHH and RCPM return, each with its own message on failure. XDOT is the one that
// reads X,ONE as a Z of ones rather than a weight.
constexpr Function kFunctions[] = {
    {"XDOT", [](Context& c,
                Text t) { return SumOfProducts(Observe(c, t, LoneVariable::WeightUnlessOne)); }},
    {"XCPM", MeanProducts},
    {"XPXI", [](Context& c, Text t) { return InverseOfMoments(SumOfProducts(Observe(c, t))); }},
    {"XCPI", InverseOfMeanProducts},
    {"KRNL", InverseOfMeanProducts},
    {"BHHH", OuterProductOfScores},
    {"BHHI",
     [](Context& c, Text t) {
       return DefiniteInverse(OuterProductOfScores(c, t), Message::MatrixSingular);
     }},
    {"NWST", NeweyWest},
    {"CNUM", ConditionNumber},

    {"MEAN", WeightedMeans},
    {"SDEV",
     [](Context& c, Text t) {
       return Matrix::Column(CentralMoments(Observe(c, t)).deviations_of_x());
     }},
    {"XVCM", [](Context& c, Text t) { return CentralMoments(Observe(c, t)).covariances(); }},
    {"XCOR", CorrelationMatrix},
    {"XTAU", RankCorrelations},

    {"XLSQ", LeastSquares},
    {"RCPM", ResidualMoments},
    {"RCPI",
     [](Context& c, Text t) {
       return DefiniteInverse(ResidualMoments(c, t), Message::MatrixColumnsCollinear);
     }},
    {"LADB", LeastAbsoluteDeviations},

    {"SVDX", VectorsAboveValues},
    {"SVDD", [](Context& c, Text t) { return Matrix::Column(Decompose(c, t).values); }},
    {"2NRM", [](Context& c, Text t) { return OneByOne(Decompose(c, t).values.front()); }},
    {"2CNM", SpectralConditionNumber},

    {"COPY", Copy},
    {"PRPN", Proportions},
    {"CSET", SetVariablesFromRows},
};

}  // namespace

FunctionTable DataFunctions() { return kFunctions; }

}  // namespace rorode::matrix
