// The covariance of a fixed-effects model's estimates and its log likelihoods.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "criteria/fit.h"
#include "criteria/parameter_layout.h"
#include "estimation/fitted_model.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The covariance of the iteration's parameters, corrected for clustering by group if asked and
// with the first step's block; the log likelihoods, those of the normal for the least squares form;
// and the notes that it adds to the report.
struct PanelCovariance {
  SymmetricMatrix covariance;
  bool clustered = false;
  double log_likelihood = 0;
  double start_log_likelihood = 0;
  double pooled_log_likelihood = 0;
  std::vector<std::string> notes;
};

PanelCovariance PanelCovarianceOf(Engine& engine, const ModelOptions& options,
                                  const PanelData& data, const GroupConstantsFit& pooled,
                                  const GroupConstantsFit& fit);

}  // namespace rorode
