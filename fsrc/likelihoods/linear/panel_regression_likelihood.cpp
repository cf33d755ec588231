/*
 * Computes each group's log-likelihood, score and, where asked for, Hessian in closed form. One
 * pass over the rows gathers the sums of e, e^2, x and x e; the rest follows from these and from
 * the group's own precision and variance ratio, which z and h may shift.
 */
#include "likelihoods/linear/panel_regression_likelihood.h"

#include <cmath>

#include "numerics/linear_algebra.h"
#include "numerics/probability/normal.h"

namespace rorode {

PanelRegressionLikelihood::PanelRegressionLikelihood(const EstimationSample& sample, SeriesList z,
                                                     SeriesList h)
    : Likelihood(Units::Groups(sample), sample.x.size() + 2 + z.size() + h.size()),
      y_(sample.y()),
      x_(sample.x),
      z_(std::move(z)),
      h_(std::move(h)) {}

TileFunction PanelRegressionLikelihood::At(VectorView b) const {
  // Checked before a group is evaluated, because the precision is a divisor and goes under a
  // logarithm, as does 1 + t ratio.
  RequirePositiveScale(b[x_.size()]);
  RequirePositiveScale(b[x_.size() + 1]);
  return EachUnit([b, this](Unit& unit) { return GroupLogLikelihood(b, unit); });
}

double PanelRegressionLikelihood::GroupLogLikelihood(VectorView b, Unit& unit) const {
  const size_t k = x_.size();
  const size_t first_z = k + 2;
  const size_t first_h = first_z + z_.size();
  const Block rows = units().observations(unit.number);
  const size_t last = rows.end - 1;
  // The 2 turns a factor of the standard deviation into one of the variance: 1.5 becomes 2.25.
  const double e_factor = std::exp(2 * IndexOf(z_, b.subspan(first_z), last));
  const double u_factor = std::exp(2 * IndexOf(h_, b.subspan(first_h), last));
  const double precision = b[k] / e_factor;
  const double ratio = b[k + 1] * u_factor / e_factor;

  double sum = 0;
  double squares = 0;
  Vector x(k), x_sum(k), xe_sum(k);
  for (size_t i = rows.begin; i < rows.end; ++i) {
    for (size_t j = 0; j < k; ++j) x[j] = x_[j][i];
    const double e = y_[i] - Dot(x, b.first(k));
    sum += e;
    squares += e * e;
    x_sum += x;
    AddScaled(xe_sum, e, x);
    if (!unit.hessian.empty()) AddOuterProduct(unit.hessian, -precision, x);
  }

  // The covariance of a group is (I + ratio J) / precision, with the inverse (I - r J) precision.
  const double t = rows.size();
  // c is also the determinant of I + ratio J. With t = 4 and a ratio of 0.5, c = 3 and r = 1/6,
  // and (I + J/2)(I - J/6) = I.
  const double c = 1 + t * ratio;
  const double r = ratio / c;
  const double form = squares - r * sum * sum;
  const double shrunk = sum / c;
  const double by_precision = 0.5 * (t / precision - form);
  const double by_ratio = 0.5 * (precision * shrunk * shrunk - t / c);

  for (size_t j = 0; j < k; ++j) unit.score[j] = precision * (xe_sum[j] - r * sum * x_sum[j]);
  unit.score[k] = by_precision / e_factor;
  unit.score[k + 1] = by_ratio * u_factor / e_factor;
  for (size_t j = 0; j < z_.size(); ++j) {
    // The variance of e divides both the precision and the ratio, so z acts through both. The h
    // act through the ratio alone.
    unit.score[first_z + j] = -2 * (by_ratio * ratio + by_precision * precision) * z_[j][last];
  }
  for (size_t j = 0; j < h_.size(); ++j) {
    unit.score[first_h + j] = 2 * by_ratio * ratio * h_[j][last];
  }

  // has_hessian() promises this only without z and h. Both factors are then 1, so the derivatives
  // by precision and ratio are those of the parameters themselves and need no chain rule.
  if (SymmetricMatrix& hessian = unit.hessian; !hessian.empty()) {
    AddOuterProduct(hessian, r * precision, x_sum);
    for (size_t j = 0; j < k; ++j) {
      hessian(k, j) = unit.score[j] / precision;
      hessian(k + 1, j) = -precision * shrunk * x_sum[j] / c;
    }
    hessian(k, k) = -0.5 * t / (precision * precision);
    hessian(k + 1, k) = 0.5 * shrunk * shrunk;
    hessian(k + 1, k + 1) = (0.5 * t / c - precision * shrunk * shrunk) * t / c;
  }
  return 0.5 * (t * std::log(precision) - std::log(c) - precision * form) - t * kLogRootTwoPi;
}

}  // namespace rorode
