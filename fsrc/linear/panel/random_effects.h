// Feasible generalized least squares with random group, or group and period, effects.
#pragma once

#include "linear/panel/variance_components.h"

namespace rorode {

// The constant, if the model has one, comes last.
struct RandomEffects {
  VarianceComponents components;
  Vector coefficients;
  SymmetricMatrix covariance;
  bool groupwise = false;  // Each group had a Var[e] of its own.
};

// Both end the command if the transformed regressors are collinear.
RandomEffects FitRandomEffects(const PanelTask& task, const GroupMoments& moments,
                               const VarianceComponents& components,
                               VectorView groupwise_variances);
// Exact for a balanced panel; otherwise each observation is transformed as if the panel had its
// group's and its period's size throughout.
RandomEffects FitTwoWayRandomEffects(const PanelTask& task, const GroupMoments& moments,
                                     const TwoWayLayout& layout,
                                     const VarianceComponents& components);

// The report, whose box is still open after the variance components.
ModelReport BeginRandomEffectsReport(const PanelTask& task, const RandomEffects& fit,
                                     ResultScalars scalars, size_t indent);

// With the Hausman test against `within`, and the LM statistic if one is given. `scalars` are those
// of that fixed-effects fit.
ModelReport DescribeRandomEffects(const PanelTask& task, const RandomEffects& fit,
                                  const FixedEffects& within, ResultScalars scalars,
                                  std::optional<double> lm_statistic);

}  // namespace rorode
