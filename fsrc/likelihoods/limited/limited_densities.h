// Censored, truncated and grouped regression, and the lognormal regression.
#pragma once

#include "criteria/density.h"
#include "likelihoods/limited/limited_outcome.h"

namespace rorode {

// Parameters: b / sigma and 1 / sigma, in which the tobit's ln L is concave (Olsen, 1978).
class OlsenDensity : public Density {
 public:
  OlsenDensity(LimitedOutcome outcome, SeriesList x)
      : Density({std::move(x), LinearIndex::Scalar()}), outcome_(std::move(outcome)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;

 private:
  LimitedOutcome outcome_;
};

// The standard deviation is sigma exp(z'g), where z may be empty. Parameters: b, g, sigma.
class LimitedDensity : public Density {
 public:
  LimitedDensity(LimitedOutcome outcome, SeriesList x, SeriesList z = {})
      : Density({std::move(x), std::move(z), LinearIndex::Scalar()}),
        outcome_(std::move(outcome)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;
  // E[y] at the observation's limits: censored, or given that y is between them.
  double Mean(DensityPoint& at) const override;

 private:
  LimitedOutcome outcome_;
};

// y is lognormal with mean x'b and coefficient of variation s exp(z'g) (Amemiya, 1973), and is
// censored at the upper limit. The density is that of ln y. Parameters: b, g, s.
class LognormalRegressionDensity : public Density {
 public:
  LognormalRegressionDensity(Series y, Bound upper, SeriesList x, SeriesList z)
      : Density({std::move(x), std::move(z), LinearIndex::Scalar()}),
        y_(std::move(y)),
        upper_(std::move(upper)) {}

  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
  Bound upper_;
};

}  // namespace rorode
