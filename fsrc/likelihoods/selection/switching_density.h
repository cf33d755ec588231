// y is the smaller or the larger of two correlated regressions (Maddala and Nelson, 1974).
#pragma once

#include <cmath>
#include <type_traits>

#include "criteria/density.h"
#include "criteria/dual.h"
#include "numerics/probability/normal.h"

namespace rorode {

struct SwitchingRule {
  bool maximum = false;
  bool correlated = false;
  Series separation;  // 1 where y comes from regime 1; empty if the regimes are not known.
};

// Parameters: b1, b0, rho if the errors are correlated, sigma1, sigma0.
class SwitchingDensity : public Density {
 public:
  SwitchingDensity(Series y, SeriesList x1, SeriesList x0, SwitchingRule rule);

  void Check(VectorView b) const override;
  double LogDensity(DensityPoint& at) const override;
  // E[y], the mean of the smaller or the larger (Clark, 1961), whether or not the regime is known.
  // It reads neither y nor the separation.
  double Mean(DensityPoint& at) const override;
  // The two regimes weighted by the chance of each, d x1'b1 + (1 - d) x0'b0 of the regime d where
  // it is known, else with d = RegimeOneProbability: what the listing predicts.
  double WeightedRegimes(DensityPoint& at) const;

 private:
  Series y_;
  SwitchingRule rule_;
};

// The probability that y comes from regime 1, of means m1 and m0: Phi(w) of w = (m0 - m1) / theta
// where y is the smaller and (m1 - m0) / theta where it is the larger, theta the standard deviation
// of y1 - y0.
template <class D>
D RegimeOneProbability(const D& m1, const D& m0, const D& rho, const D& s1, const D& s0,
                       bool maximum) {
  const D variance = s1 * s1 + s0 * s0 - 2.0 * rho * s1 * s0;
  if constexpr (std::is_same_v<D, double>) {
    return StandardNormalCdf((maximum ? m1 - m0 : m0 - m1) / std::sqrt(variance));
  } else {
    return Cdf(LinkCdf::Normal, (maximum ? m1 - m0 : m0 - m1) / Sqrt(variance));
  }
}

}  // namespace rorode
