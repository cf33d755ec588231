// Random coefficients that wander over the periods of an individual (;AR1): in period t,
//
//   b(j, t) = form(mean(j) + s(j) v(j, t)),
//   v(j, 1) = w(j, 1) / sqrt(1 - rho(j)^2),   v(j, t) = rho(j) v(j, t - 1) + w(j, t),
//
// with w(j, t) a term of the coefficient's law drawn afresh for each period, so that v(j, .) is
// stationary and s(j) is the spread of its innovations. The simulated likelihood of an individual
// is the mean over the draws of the product of its rows' densities, taken in logarithms.
#pragma once

#include <memory>
#include <vector>

#include "criteria/density.h"
#include "criteria/likelihood.h"
#include "criteria/mixed_likelihood.h"
#include "numerics/random/draws.h"

namespace rorode {

struct AutocorrelatedCoefficient {
  size_t regressor = 0;  // among those of the density's first index
  CoefficientForm form = CoefficientForm::Linear;
};

// The parameters: the density's coefficients of its first index, then the spread s(j) of each
// random coefficient, then each one's rho(j), then the density's other parameters. The draws have
// a dimension for each coefficient in each period: period t, coefficient j is t R + j.
class AutocorrelatedLikelihood : public Likelihood {
 public:
  AutocorrelatedLikelihood(const EstimationSample& sample, std::shared_ptr<const Density> density,
                           std::vector<AutocorrelatedCoefficient> random, Draws draws);

  TileFunction At(VectorView b) const override;

 private:
  double UnitLogLikelihood(VectorView b, Unit& unit) const;

  std::shared_ptr<const Density> density_;
  std::vector<AutocorrelatedCoefficient> random_;
  Draws draws_;
  size_t coefficients_ = 0;  // of the first index
  size_t own_ = 0;           // the density's other parameters
};

}  // namespace rorode
