// Tobit models, censored at zero, that have a second equation.
#pragma once

#include "criteria/density.h"
#include "criteria/likelihood.h"

namespace rorode {

// The tobit y = x'b + theta e + omega u of the sample's first outcome, jointly with the regression
// w = z'p + e of its second (Smith and Blundell, 1986). The variance of e is concentrated out, and
// constants are left out of ln L. Parameters: b, p, theta, omega.
class JointTobitLikelihood : public Likelihood {
 public:
  explicit JointTobitLikelihood(EstimationSample sample)
      : Likelihood(Units::Observations(sample), sample.x.size() + sample.z.size() + 2),
        sample_(std::move(sample)) {}

  TileFunction At(VectorView b) const override;

 private:
  EstimationSample sample_;
};

// Two tobits with correlated errors. Parameters: b1, b2, sigma1, sigma2, rho.
class BivariateTobitDensity : public Density {
 public:
  // In the nested model the second outcome counts only where the first is positive.
  enum class Kind { Bivariate, Nested };
  static constexpr double kLimit = 0.0001;

  BivariateTobitDensity(Kind kind, Series y1, SeriesList x1, Series y2, SeriesList x2);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Kind kind_;
  Series y1_;
  Series y2_;
};

// The equations of a double hurdle model. An empty list stands for a part that the model lacks.
struct HurdleEquations {
  SeriesList x;
  SeriesList variance;
  SeriesList hurdle;
  bool correlated = false;
  bool transformed = false;

  // b, sigma, the variance's g, the hurdle's a, and rho and theta if the model has them.
  std::vector<LinearIndex> indexes() const;
  size_t rho_place() const { return x.size() + 1 + variance.size() + hurdle.size(); }
};

// y is positive if z'a + u > 0 and x'b + sigma exp(w'g) e > 0, and then the latter is y or
// asinh(theta y) / theta (Cragg, 1971; Yen and Jones, 1997).
class DoubleHurdleDensity : public Density {
 public:
  DoubleHurdleDensity(Series y, HurdleEquations equations)
      : Density(equations.indexes()), y_(std::move(y)), equations_(std::move(equations)) {}

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;

 private:
  Series y_;
  HurdleEquations equations_;
};

}  // namespace rorode
