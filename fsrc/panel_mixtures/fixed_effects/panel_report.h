// The report of a fixed-effects model: its parameters as they are reported and its table.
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
#include "panel_mixtures/fixed_effects/panel_covariance.h"
#include "panel_mixtures/fixed_effects/panel_data.h"

namespace rorode {

class Engine;
struct ModelOptions;

// The blocks of the parameters as they are reported: the slopes, the effects of the periods after
// them, and the model's own parameters.
ParameterLayout PanelLayout(const PanelData& data);
// The same blocks in the order that the search holds them, where its parameters are those that the
// report transforms: the frontier's variance of u before the frontier, its scale last; with the
// sigma that the linear model's table leaves out, and the one that the exponential duration model
// holds at 1.
ParameterLayout SearchLayout(const PanelData& data);

// The parameters as they are reported, with their covariance, from those of the iteration.
struct Reported {
  Vector estimates;
  SymmetricMatrix covariance;
  double constant_scale = 1;  // what the iteration's constants are multiplied by
};

Reported Report(const PanelData& data, const GroupConstantsFit& fit,
                const SymmetricMatrix& covariance);

// The linear model's table: the slopes, whose covariance takes the variance of e with the degrees
// of freedom that the constants use, s^2 = SS / (N - G - K). The scale is that s.
Reported AsLinearRegression(const PanelData& data, const GroupConstantsFit& pooled,
                            const Reported& reported, std::vector<std::string>& notes);

// The standard deviations of u and v that the frontier's parameters imply.
struct FrontierScales {
  double u = 0;
  double v = 0;
};

// Of a frontier: the standard deviations of u and v that its parameters imply.
std::optional<FrontierScales> FrontierScalesFor(const PanelData& data, const GroupConstantsFit& fit,
                                                const Reported& reported);

// The table of the estimates, with its notes, the fit and LogLNoFE.
ModelReport PanelModelReport(Engine& engine, const ModelOptions& options, const PanelData& data,
                             const GroupConstantsFit& fit, const PanelCovariance& covariance,
                             const Reported& reported, const Reported& shown,
                             const std::optional<FrontierScales>& scales);

}  // namespace rorode
