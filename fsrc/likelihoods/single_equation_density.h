// The one-index models from which other models take their start values. Their binary relatives are
// in binary/binary_densities.h.
#pragma once

#include "criteria/density.h"

namespace rorode {

// With theta = exp(x'b).
enum class LoglinearLaw {
  Poisson,      // The mean is theta times the exposure.
  Geometric,    // The mean is theta.
  Binomial,     // The odds of each of the trials are theta.
  Exponential,  // The rate is theta.
  Rayleigh,     // y^2 / 2 is exponential.
  Power,        // (1 + theta) y^theta on (0, 1].
};

class SingleEquationDensity : public Density {
 public:
  // `size` is the exposure, which may be empty, or the number of trials.
  SingleEquationDensity(LoglinearLaw law, Series y, SeriesList x, Series size = {});

  bool has_hessian() const override { return true; }
  double LogDensity(DensityPoint& at) const override;

 private:
  LoglinearLaw law_;
  Series y_;
  Series size_;
  Series constants_;  // The terms of ln f that are free of b.
};

}  // namespace rorode
