// The regression y(t) = x(t)'b + e(t) + theta(1) e(t-1) + ... + theta(q) e(t-q), with the
// disturbances before the sample taken as zero.
#pragma once

#include "criteria/criterion.h"
#include "criteria/series.h"

namespace rorode {

// Whether every reflection coefficient of 1 + theta(1) z + ... is below `bound` in size. With a
// bound of 1, whether all its roots lie outside the unit circle.
bool IsInvertible(VectorView theta, double bound = 1);

// Minus the normal log-likelihood of (b, theta), with the variance concentrated out. The curvature
// is that of Gauss and Newton, G'G / s^2.
class MovingAverageCriterion : public Criterion {
 public:
  MovingAverageCriterion(Series y, SeriesList x) : y_(std::move(y)), x_(std::move(x)) {}

  CriterionValue Evaluate(VectorView parameters, Curvature wanted) const override;
  Vector Disturbances(VectorView parameters) const;

 private:
  Series y_;
  SeriesList x_;
};

}  // namespace rorode
