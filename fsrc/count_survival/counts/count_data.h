// The data of a count model, checked: its counts, its exposure and its limits.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/model_options.h"
#include "criteria/fit.h"
#include "likelihoods/counts/count_model.h"

namespace rorode {

class Engine;

// Regressors that follow those of ;Rhs, and are computed from other variables.
struct DerivedRegressors {
  TermList sources;
  // Nothing for an observation that the model does not describe.
  std::function<std::optional<Vector>(VectorView sources)> compute;
};

struct CountData {
  EstimationSample sample;  // Without the observations that truncation rules out.
  CountModel poisson;       // Of the sample's y on its x, with the exposure and the limit.
  Series exposure;
  std::vector<std::string> notes;  // What the results box says of all this.

  DerivedRegressors derived;
  // Of a second step after a held selection equation, the place of its ratio among the regressors.
  std::optional<size_t> selectivity_ratio;
  // For a derived regressor that is itself an estimate, given the model whose layout places its
  // coefficient.
  std::function<void(const CountModel&, const Likelihood&, Fit&)> correct_covariance;
};

// Ends the command at the first observation whose exposure is not positive.
void CheckExposurePositive(Engine& engine, const ModelOptions& options,
                           const EstimationSample& sample);

// Ends the command unless y is a count and the limits make sense.
CountData PrepareCountData(Engine& engine, const ModelOptions& options, EstimationSample sample);

// A model of the zeros needs some.
void RequireZeros(Engine& engine, const Series& y);

Series ConstantSeries(size_t observations);

}  // namespace rorode
