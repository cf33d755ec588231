// The normal regression with random group effects, y(i,t) = x(i,t)'b + e(i,t) + u(i).
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

// The parameters are b, 1/var e, var u/var e, c and d. The standard deviations of e and u in a
// group are multiplied by exp(c'z) and exp(d'h), with the z and h of its last observation.
class PanelRegressionLikelihood : public Likelihood {
 public:
  PanelRegressionLikelihood(const EstimationSample& sample, SeriesList z, SeriesList h);

  bool has_hessian() const override { return z_.empty() && h_.empty(); }
  TileFunction At(VectorView b) const override;

 private:
  double GroupLogLikelihood(VectorView b, Unit& unit) const;

  Series y_;
  SeriesList x_;
  SeriesList z_;
  SeriesList h_;
};

}  // namespace rorode
