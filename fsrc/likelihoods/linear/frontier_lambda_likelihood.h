// The normal, half-normal frontier as a function of lambda alone, for the residuals of a
// nonparametric fit (Fan, Li and Weersink, Journal of Business and Economic Statistics 14, 1996).
#pragma once

#include "criteria/likelihood.h"

namespace rorode {

// For each lambda, sigma and the mean of the inefficiency follow from the residuals' second moment.
// The log-likelihood leaves out its constant.
class FrontierLambdaLikelihood : public Likelihood {
 public:
  // The residuals have the sign of a production frontier.
  FrontierLambdaLikelihood(const EstimationSample& sample, Series residuals, double second_moment);

  TileFunction At(VectorView b) const override;

 private:
  Series residuals_;
  double second_moment_;
};

}  // namespace rorode
