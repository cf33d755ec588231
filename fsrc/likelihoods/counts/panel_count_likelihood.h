// The panel count models of Hausman, Hall and Griliches (1984), whose group effects are conditioned
// or integrated out in closed form.
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

enum class PanelCountForm {
  PoissonFixed,           // Parameters: b.
  NegativeBinomialFixed,  // b
  PoissonGamma,           // b, and theta: the effect has mean 1 and variance 1 / theta.
  NegativeBinomialBeta,   // b, and the two shapes of the beta distribution.
  // b: the pooled Poisson model with each group's scores summed, where gamma effects whose
  // variance is 0 leave it.
  PoissonPooled,
};

// Of the sample's y on its x, in its groups. The logarithms of the exposure may be empty.
class PanelCountLikelihood : public Likelihood {
 public:
  PanelCountLikelihood(const EstimationSample& sample, PanelCountForm form, Series log_exposure);

  bool has_hessian() const override { return true; }
  TileFunction At(VectorView b) const override;

 private:
  double GroupLogLikelihood(VectorView b, Unit& group) const;

  PanelCountForm form_;
  Series y_;
  SeriesList x_;
  Series log_exposure_;
};

}  // namespace rorode
