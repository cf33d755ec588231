/*
 * Translates a command's options into a fit request, and derives from it the lighter request of a
 * preliminary fit.
 */
#include "estimation/fit_request.h"

#include "common/model_options.h"
#include "estimation/optimize.h"

namespace rorode {

FitRequest FitRequest::From(const ModelOptions& options) {
  const CovarianceOptions& covariance = options.covariance;
  FitRequest request{.method = ChosenMethod(options),
                     .method_chosen = options.method.algorithm_chosen,
                     .settings = options.settings,
                     .start = StartRules::From(options),
                     .contributions = options.log_likelihood_variable};
  // Either option alone is enough to ask for the sandwich.
  request.covariance.sandwich = covariance.robust || covariance.choice_based;
  if (covariance.two_step) {
    request.covariance.two_step = TwoStepRequest{*covariance.two_step, options.variables.rhs};
  }
  return request;
}

FitRequest FitRequest::OnTheWay(size_t iterations) const {
  // Edits a copy, so the reported fit's request stays intact; the search method and the other
  // settings carry over.
  FitRequest step = *this;
  step.settings.maximum_iterations = iterations;
  step.start = {};
  step.covariance.two_step.reset();
  step.contributions.reset();
  return step;
}

}  // namespace rorode
