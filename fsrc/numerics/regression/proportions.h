// Berkson's minimum chi-squared regression: an observed proportion is turned into the index that
// would predict it, which least squares can then fit.
#pragma once

namespace rorode {

struct LinearizedProportion {
  double index;
  // What the observation weighs in the residual variance.
  double weight;
};

// A proportion within 0.0001 of 0 or 1 gets a fixed index, and next to no weight.
LinearizedProportion ProbitOfProportion(double p, double weight);
LinearizedProportion LogitOfProportion(double p, double weight);
LinearizedProportion ComplementaryLogLogOfProportion(double p, double weight);

}  // namespace rorode
