/*
 * Evaluates the normal likelihood of a regression whose outcome, regressors or both are Box-Cox
 * transformed, with a variance that may vary with w. At checks the variance and reads the powers
 * once, and LogDensity then adds each unit's score and, if asked, its Hessian. LeastSquaresAt
 * takes the powers as given and solves for the coefficients and variance in closed form. Both rely
 * on one parameter order, coefficients, powers, variance, and on lambda and theta being the same
 * parameter when there is one power.
 */
#include "likelihoods/linear/box_cox_likelihood.h"

#include <algorithm>
#include <cmath>

#include "criteria/criterion.h"
#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"
#include "numerics/regression/least_squares.h"
#include "numerics/transforms.h"

namespace rorode {
namespace {

Vector Transformed(VectorView values, double power) {
  Vector result = ToVector(values);
  for (double& value : result) value = BoxCoxTransform(value, power);
  return result;
}

// The order of the blocks fixes the places in b. With 3 regressors and separate powers, lambda is
// at 3, theta at 4 and the variance at 5, 6 parameters in all.
ParameterLayout LayoutOf(size_t regressors, BoxCoxForm form) {
  const size_t powers = form == BoxCoxForm::Separately ? 2 : 1;
  return {{"", std::vector<ParameterName>(regressors), BlockRole::Index},
          {"", std::vector<ParameterName>(powers), BlockRole::Transformation},
          {"", std::vector<ParameterName>(1), BlockRole::Scale}};
}

}  // namespace

BoxCoxRegressionLikelihood::BoxCoxRegressionLikelihood(const EstimationSample& sample,
                                                       BoxCoxForm form, size_t transformed,
                                                       Series w)
    : Likelihood(Units::Observations(sample), LayoutOf(sample.x.size(), form).size()),
      layout_(LayoutOf(sample.x.size(), form)),
      powers_(layout_.range(BlockRole::Transformation)),
      variance_(layout_.range(BlockRole::Scale)),
      y_(sample.y()),
      x_(sample.x),
      w_(std::move(w)),
      form_(form),
      transformed_(transformed) {
  // log_y_ then stays empty, which the other methods read as no Jacobian term.
  if (form == BoxCoxForm::Regressors || std::ranges::min(y_) <= 0) return;
  for (const double y : y_) log_y_.push_back(std::log(y));
}

BoxCoxPowers BoxCoxRegressionLikelihood::PowersOf(VectorView powers) const {
  // The last power is theta, so with a single power lambda and theta are equal. Where only
  // regressors are transformed theta is 1, which makes the factor theta - 1 of the Jacobian
  // vanish.
  return {powers[0], form_ == BoxCoxForm::Regressors ? 1 : powers[power_count() - 1]};
}

Vector BoxCoxRegressionLikelihood::TransformedDependent(double theta) const {
  // y - 1 is the Box-Cox transform at power 1, so the untransformed outcome keeps the scale of the
  // general formula.
  return form_ == BoxCoxForm::Regressors ? y_.values() - Vector(y_.size(), 1.0)
                                         : Transformed(y_, theta);
}

TileFunction BoxCoxRegressionLikelihood::At(VectorView b) const {
  RequirePositiveScale(b[variance_.first]);
  const BoxCoxPowers powers = PowersOf(powers_.of(b));
  return EachUnit([=, this](Unit& unit) { return LogDensity(b, powers, unit); });
}

// The chain rule through the residual e and u, the logarithm of the variance.
double BoxCoxRegressionLikelihood::LogDensity(VectorView b, BoxCoxPowers powers, Unit& unit) const {
  const size_t i = unit.number;
  const size_t at_lambda = powers_.first;
  const size_t at_theta = powers_.end() - 1;
  const size_t at_variance = variance_.first;
  const auto [lambda, theta] = powers;
  const bool transforms_y = form_ != BoxCoxForm::Regressors;

  double e = transforms_y ? BoxCoxTransform(y_[i], theta) : y_[i] - 1;
  Vector de(b.size());
  // This assignment must come before the loop: with one power at_theta and at_lambda are the same
  // place, and the loop subtracts the regressors' part from it.
  if (transforms_y) de[at_theta] = BoxCoxFirstDerivative(y_[i], theta);
  for (size_t j = 0; j < x_.size(); ++j) {
    // e is y less the fit, so its slope in b[j] is the negated regressor, and the next line uses
    // that slope to build e itself.
    de[j] = j < transformed_ ? -BoxCoxTransform(x_[j][i], lambda) : -x_[j][i];
    e += b[j] * de[j];
    if (j < transformed_) de[at_lambda] -= b[j] * BoxCoxFirstDerivative(x_[j][i], lambda);
  }
  const double w2 = w_.empty() ? 0 : w_[i] * w_[i];
  const double h = w_.empty() ? 1 : BoxCoxTransform(w2, lambda);
  // The transform of w squared is positive only if w squared exceeds 1. At lambda 1, w = 2 gives h
  // = 3, while w = 1 gives 0.
  RequirePositiveScale(h);
  const double v = b[at_variance] * h;
  Vector du(b.size());
  du[at_lambda] = w_.empty() ? 0 : BoxCoxFirstDerivative(w2, lambda) / h;
  du[at_variance] = 1 / b[at_variance];

  // The slopes of ln f in e and in u. At e = 2 and v = 2 they are -1 and 0.5.
  const double by_e = -e / v;
  const double by_u = 0.5 * (e * e / v - 1);
  const double log_y = log_y_.empty() ? 0 : log_y_[i];
  AddScaled(unit.score, by_e, de);
  AddScaled(unit.score, by_u, du);
  // Where only regressors are transformed, at_theta is lambda's place, and the empty log_y_ keeps
  // this term at zero there.
  unit.score[at_theta] += log_y;
  unit.residual = -by_e;

  if (SymmetricMatrix& hessian = unit.hessian; !hessian.empty()) {
    // The next three terms are the curvature of ln f in e and u; those after them are its slopes
    // times the second derivatives of e and u themselves.
    AddOuterProduct(hessian, -1 / v, de);
    AddOuterProduct(hessian, -0.5 * e * e / v, du);
    AddSymmetricProduct(hessian, e / v, de, du);
    if (transforms_y) hessian(at_theta, at_theta) += by_e * BoxCoxSecondDerivative(y_[i], theta);
    for (size_t j = 0; j < transformed_; ++j) {
      // Only the element in lambda's row is set, since the powers come after the coefficients.
      hessian(at_lambda, j) -= by_e * BoxCoxFirstDerivative(x_[j][i], lambda);
      hessian(at_lambda, at_lambda) -= by_e * b[j] * BoxCoxSecondDerivative(x_[j][i], lambda);
    }
    if (!w_.empty()) {
      hessian(at_lambda, at_lambda) +=
          by_u * (BoxCoxSecondDerivative(w2, lambda) / h - du[at_lambda] * du[at_lambda]);
    }
    hessian(at_variance, at_variance) -= by_u * du[at_variance] * du[at_variance];
  }
  return -0.5 * (e * e / v + std::log(v)) - kLogRootTwoPi + (theta - 1) * log_y;
}

// The coefficients and variance that maximise the likelihood at the given powers, or nothing if a
// transformed series overflows or the fit yields no coefficients.
std::optional<BoxCoxLeastSquares> BoxCoxRegressionLikelihood::LeastSquaresAt(
    VectorView powers) const {
  const auto [lambda, theta] = PowersOf(powers);
  const double n = y_.size();
  SeriesList x = x_;
  for (size_t j = 0; j < transformed_; ++j) x[j] = {x[j].name(), Transformed(x[j], lambda)};
  const Vector y = TransformedDependent(theta);

  Vector weights = Transformed(ElementProduct(w_, w_), lambda);
  double log_variances = 0;
  for (double& weight : weights) {
    RequirePositiveScale(weight);
    log_variances += std::log(weight);
    weight = 1 / weight;
  }
  const double mean_weight = weights.empty() ? 1 : Sum(weights) / n;
  // The weights are scaled to a mean of 1 for the fit; mean_weight puts the scale back in the
  // variance and the covariance.
  weights *= 1 / mean_weight;
  const auto is_finite = [](VectorView column) { return std::isfinite(SumOfSquares(column)); };
  if (!is_finite(y) || !is_finite(weights) || !std::ranges::all_of(x, is_finite)) return {};

  // At a negative power the transform of a large y hardly varies; its units must not matter.
  const auto [smallest, largest] = std::ranges::minmax(y);
  // A constant y has no range to divide by, so it is left in its own units.
  const double unit = largest > smallest ? largest - smallest : 1;
  const LeastSquaresFit fit = ComputeLeastSquares({ViewsOf(x), y / unit, weights});
  if (!fit.has_coefficients()) return std::nullopt;
  // Undoes both scalings: the sum of squares is in squared units of y and in weights divided by
  // their mean.
  const double variance = unit * unit * mean_weight * fit.sum_of_squares / n;
  // A perfect fit leaves no variance, and its logarithm is needed below.
  RequirePositiveScale(variance);

  const Vector coefficients = unit * fit.coefficients;
  const double variances[] = {variance};
  BoxCoxLeastSquares result{
      PlacedByRole(layout_, {{BlockRole::Index, coefficients},
                             {BlockRole::Transformation, powers.first(power_count())},
                             {BlockRole::Scale, variances}}),
      SymmetricMatrix(parameter_count())};
  // The covariance takes the powers as known, so only the blocks of the coefficients and the
  // variance are filled.
  SetBlock(result.covariance, layout_.range(BlockRole::Index).first,
           variance / mean_weight * fit.inverse_moments);
  result.covariance(variance_.first, variance_.first) = 2 * variance * variance / n;
  // At this variance the weighted squared residuals sum to n, hence the 0.5 per observation in
  // place of the quadratic term of LogDensity.
  result.log_likelihood = -n * (0.5 + kLogRootTwoPi + 0.5 * std::log(variance)) -
                          0.5 * log_variances + (theta - 1) * Sum(log_y_);
  return result;
}

}  // namespace rorode
