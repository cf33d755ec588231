// Multiple indicators of one latent variable (Joreskog and Goldberger, 1975), each a model of its
// own type in the latent variable, as in the generalised linear latent variable model (Skrondal and
// Rabe-Hesketh, 2004):
//
//   eta = x'g + s u,  u ~ N(0, 1);   indicator j is a model of mu(j) = a(j) + l(j) eta.
//
// Linear and censored indicators are written in their precision t(j) = exp(tau(j)):
// t(j) y(j) = mu(j) + e(j), e(j) ~ N(0, 1), censored at zero from below. Probit, logit and Poisson
// indicators have no such parameter.
#pragma once

#include <vector>

#include "criteria/density.h"
#include "criteria/parameter_layout.h"

namespace rorode {

enum class IndicatorModel { Linear, Probit, Logit, Poisson, Censored };

// Whether tau(j) enters the model of the indicator.
bool HasPrecision(IndicatorModel model);

// The parameters of an indicator's block, in its order.
enum IndicatorParameter : size_t { kConstant, kLoading, kLogPrecision, kIndicatorParameters };

// The density of the indicators of one observation given eta. Its indexes are, for each indicator,
// a(j), l(j) and tau(j), and then x'g; a mixture adds s u to the last.
class IndicatorsDensity : public Density {
 public:
  IndicatorsDensity(SeriesList indicators, std::vector<IndicatorModel> models, SeriesList causes);

  // Each indicator's block (an Equation, in the order of IndicatorParameter), and then the causes'
  // (the Index). Each of an indicator's parameters is an index of its own, so that a parameter's
  // place is also its index's.
  const ParameterLayout& layout() const { return layout_; }
  size_t latent_index() const { return latent_index_; }
  double LogDensity(DensityPoint& at) const override;
  // E[y(j) | eta], which reads no indicator: mu / t of a linear one, (mu Phi(mu) + phi(mu)) / t of
  // a censored one, Phi(mu), Lambda(mu) or exp(mu) of the others.
  double IndicatorMean(DensityPoint& at, size_t j) const;

 private:
  SeriesList indicators_;
  std::vector<IndicatorModel> models_;
  ParameterLayout layout_;
  std::vector<size_t> blocks_;  // Where each indicator's block begins.
  size_t latent_index_ = 0;
};

}  // namespace rorode
