// The logit with a fixed effect for each group, given the group's number of ones, which is
// sufficient for the effect (Chamberlain, 1980). A group whose outcome never changes adds nothing.
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

// Of the sample's y, which is 0 or 1, on its x.
class ConditionalLogitLikelihood : public Likelihood {
 public:
  explicit ConditionalLogitLikelihood(const EstimationSample& sample)
      : Likelihood(Units::Groups(sample), sample.x.size()), y_(sample.y()), x_(sample.x) {}

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;

 private:
  double GroupLogLikelihood(VectorView b, Unit& group) const;

  Series y_;
  SeriesList x_;
};

}  // namespace rorode
