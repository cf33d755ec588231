// y is the smaller or the larger of two correlated regressions (Maddala and Nelson, 1974).
#pragma once

#include "criteria/density.h"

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

 private:
  Series y_;
  SwitchingRule rule_;
};

}  // namespace rorode
