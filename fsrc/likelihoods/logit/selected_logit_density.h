// A logit whose outcome is seen only where a probit succeeds. A standard normal term
// enters the utilities and the probit's index, and is integrated out by simulation.
#pragma once

#include "criteria/density.h"

namespace rorode {

class SelectedLogitDensity : public Density {
 public:
  static constexpr double kNotSelected = -1;

  // Each code is kNotSelected or an outcome below `outcomes`; `draws` has a row for each.
  //
  // The parameters are the coefficients of outcomes 1, 2, ...; the term's loadings in those
  // outcomes; the probit's coefficients; and its loading there. With two outcomes the probit's
  // coefficients come before both loadings.
  SelectedLogitDensity(Series codes, size_t outcomes, const SeriesList& x, const SeriesList& z,
                       Matrix draws);

  double LogDensity(DensityPoint& at) const override;

 private:
  size_t probit_index() const { return blocks_ == 1 ? 1 : 2 * blocks_; }
  size_t loading_index(size_t block) const { return blocks_ == 1 ? 2 : blocks_ + block; }
  size_t probit_loading_index() const { return 2 * blocks_ + 1; }

  // The probability of the outcome at one draw. The residuals are the slopes of its logarithm.
  double OutcomeProbability(const DensityPoint& at, double draw, std::span<double> residuals) const;

  Series codes_;
  size_t blocks_;
  Matrix draws_;
};

}  // namespace rorode
