#include "linear/regression/restricted_regression.h"

#include <algorithm>

#include "common/messages.h"
#include "common/model_options.h"
#include "common/options/regression_options.h"
#include "estimation/optimize.h"
#include "numerics/cross_products.h"
#include "numerics/factorization.h"
#include "numerics/linear_algebra.h"

namespace rorode {
namespace {

// `variance` is that of the unrestricted fit, or 0 if there is none to test against.
RestrictedRegression Impose(const RegressionTask& task, LinearFit fit, LeastSquaresKind kind,
                            double variance, const LinearRestrictions& restrictions) {
  RestrictedEstimates restricted =
      ImposeRestrictions(task.engine, restrictions, fit.coefficients, fit.inverse_moments);
  const size_t k = fit.coefficients.size();
  const size_t j = restrictions.size();
  fit.coefficients = std::move(restricted.estimates);
  fit.inverse_moments = std::move(restricted.covariance);
  ComputeResiduals(fit, task.y(), task.sample.x, task.weights());

  Regression regression = Summarize(task, std::move(fit), kind, k - j);
  RegressionSummary& summary = regression.summary;
  const double f = variance > 0 ? std::max(restricted.wald.statistic, 0.0) / (j * variance) : 0;
  summary.restrictions = FTest{f, j, summary.residual_degrees()};
  summary.title = "Linearly restricted regression";
  // After an AR(1) fit the moments are those of the quasi-differences, and so is the variance.
  if (task.options.regression->ar1)
    regression.covariance = variance * regression.fit.inverse_moments;
  CorrectCovariance(task, regression);
  return {std::move(regression), std::move(restricted.multipliers)};
}

}  // namespace

RestrictedRegression Restrict(const RegressionTask& task, const Regression& unrestricted,
                              const LinearRestrictions& restrictions) {
  LinearFit fit = unrestricted.fit;
  // The jackknife's covariance is not made of moments.
  if (task.options.regression->jackknife != JackknifeIv::None && !task.options.regression->ar1) {
    fit.inverse_moments = unrestricted.covariance / unrestricted.variance;
  }
  RestrictedRegression restricted =
      Impose(task, std::move(fit), unrestricted.summary.kind, unrestricted.variance, restrictions);
  restricted.regression.summary.shows_likelihood = unrestricted.summary.shows_likelihood;
  return restricted;
}

// Taking Rb = q as further observations changes no restricted solution, and makes X'X regular
// whenever the bordered matrix [X'X R'; R 0] is.
RestrictedRegression FitIdentifiedByRestrictions(const RegressionTask& task,
                                                 const LinearRestrictions& restrictions) {
  const std::vector<VectorView> x = ViewsOf(task.sample.x);
  SymmetricMatrix moments = CrossProducts(x, task.weights());
  Vector products = ColumnProducts(x, task.y(), task.weights());
  const Vector squares = Diagonal(moments);
  for (size_t i = 0; i < restrictions.size(); ++i) {
    const VectorView row = restrictions.r.row(i);
    double size = 0;  // Of the row, in the units of the regressors.
    for (size_t j = 0; j < row.size(); ++j) {
      size += row[j] * row[j] / (squares[j] > 0 ? squares[j] : 1);
    }
    if (size == 0) continue;
    AddOuterProduct(moments, 1 / size, row);
    AddScaled(products, restrictions.q[i] / size, row);
  }
  const std::optional<Cholesky> factor = Cholesky::Of(moments, kSingularTolerance);
  if (!factor) {
    Fail(task.engine, Message::RegressorsCollinear, ExitStatus::SingularCovariance);
  }
  return Impose(task, {factor->Solve(products), task.sample.x, factor->Inverse()},
                LeastSquaresKind::Ordinary, 0, restrictions);
}

}  // namespace rorode
