// The loglinear regressions: a positive, bounded or count outcome whose scale or mean is
// lambda = exp(x'b), clamped at |x'b| <= 40.
//
//   exponential       mu - lambda y
//   Rayleigh          mu + ln y - lambda y^2 / 2
//   gamma (a)         a mu + (a - 1) ln y - ln G(a) - lambda y
//   Weibull (s)       s + P mu + (P - 1) ln y - (lambda y)^P, P = e^s
//   gen. gamma (a, P) ln P + a mu + (a - 1) ln y - (lambda y)^P - ln G(a / P)
//   GB2 (a, p, q)     ln a + a p mu + (a p - 1) ln y - (p + q) ln(1 + (lambda y)^a) - ln B(p, q)
//   power             ln(1 + lambda) + lambda ln y, 0 < y < 1
//   geometric         y mu - (1 + y) ln(1 + lambda)
//   beta (b2)         beta with alpha = lambda and beta = exp(x'b2)
//   inverse Gaussian  with mean s / lambda, s = s0 exp(z'g), censored spells at S(y)
//   binomial          y successes of n with P = lambda / (1 + lambda), zero-inflated by z'g
//   exp. mean         -(y - lambda)^2 / 2, nonlinear least squares
#pragma once

#include <optional>
#include <utility>

#include "criteria/density.h"
#include "criteria/parameter_layout.h"

namespace rorode {

// The numbers of ;Model=, which the stored models keep.
enum class SizeFamily {
  Weibull = 2,
  InverseGaussian = 3,
  Exponential = 4,
  Gamma = 6,
  Binomial = 7,
  Beta = 8,
  Power = 11,
  Geometric = 12,
  Lognormal = 13,
  Rayleigh = 14,
  ExponentialMean = 17,
  GeneralizedGamma = 18,
  GeneralizedBeta = 19,
};

// The blocks of the parameters, without headings: b (Index); the beta's b2 or the binomial's g
// (SecondIndex); the inverse Gaussian's g (Variance) and s0 (Shape); the ancillary parameters
// above, in their order (Shape), or the lognormal's sigma (Scale). The blocks of g are there, if
// empty, when z is.
ParameterLayout SizeDistributionLayout(SizeFamily family, size_t regressors, size_t second);

class SizeDistributionDensity : public Density {
 public:
  struct Data {
    Series y;
    Series observed;  // inverse Gaussian: 1 when the duration ended, 0 when censored; or empty
    Series trials;    // binomial
    SeriesList z;     // inverse Gaussian: the variance list; binomial: the zero inflation
  };

  SizeDistributionDensity(SizeFamily family, SeriesList x, Data data);

  SizeFamily family() const { return family_; }
  const ParameterLayout& layout() const { return layout_; }
  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // E[y]: for the binomial n P, times the share not inflated to zero; for the inverse Gaussian
  // durations E[t].
  double Mean(DensityPoint& at) const override;

 private:
  SizeFamily family_;
  ParameterLayout layout_;
  Data data_;
};

// y normal about exp(x'b), clamped at |x'b| <= 40, with standard deviation sigma: the exponential
// mean as a likelihood, for the models that mix it. Parameters: b, sigma.
class NormalExponentialMeanDensity : public Density {
 public:
  NormalExponentialMeanDensity(Series y, SeriesList x)
      : Density({std::move(x), LinearIndex::Scalar()}), y_(std::move(y)) {}

  bool has_hessian() const override { return true; }
  void Check(VectorView b) const override { RequirePositiveScale(b.back()); }
  double LogDensity(DensityPoint& at) const override;
  double Mean(DensityPoint& at) const override;  // exp(x'b)

 private:
  Series y_;
};

}  // namespace rorode
