// Maximum likelihood for a model whose scales must stay positive and whose correlations must stay
// between -1 and 1. The likelihood, ;Start, the restrictions and the fit are all in those
// parameters; only the search is over ln(scale) and atanh(correlation).
#pragma once

#include <vector>

#include "estimation/maximum_likelihood.h"

namespace rorode {

// Places in the parameter vector.
struct BoundedParameters {
  std::vector<size_t> scales;
  std::vector<size_t> correlations;
};

// A parameter that a restriction may touch is searched as it is. The covariance comes from the
// outer product of the scores, and the usual method is BFGS.
Fit FitWithinBounds(Engine& engine, const FitRequest& request, const EstimationSample& sample,
                    const Likelihood& likelihood, RestrictedStart start,
                    const BoundedParameters& bounded);

}  // namespace rorode
