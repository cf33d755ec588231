// Least squares with group, or group and period, dummy variables.
#pragma once

#include "estimation/linear_restrictions.h"
#include "linear/panel/group_moments.h"
#include "linear/panel/two_way_layout.h"

namespace rorode {

// The regressors and then y, with the dummy variables partialled out.
struct Sweep {
  static Sweep OneWay(const GroupMoments& moments);
  static Sweep TwoWay(const Panel& panel, const TwoWayLayout& layout);

  std::vector<Effects> effects;  // Of each column.
  SymmetricMatrix products;      // Of what is left of the columns.
  size_t dummies = 0;
  const TwoWayLayout* layout = nullptr;  // Of a two-way model.
};

struct FixedEffects {
  Vector slopes;
  SymmetricMatrix inverse_moments;
  SymmetricMatrix covariance;      // The robust one, if that was asked for.
  std::vector<std::string> notes;  // On the covariance.
  std::vector<size_t> invariant;   // The regressors that the dummies explain; their slopes are 0.
  // With ;Inst, the first-stage fitted values of what the dummies leave of the regressors.
  SeriesList instrumented;
  Effects effects;

  Vector residuals;
  double sum_of_squares = 0;
  size_t degrees = 0;  // Of the residuals.
  double variance = 0;
  double autocorrelation = 0;  // Of the residuals within groups; or the AR(1) coefficient.
  std::optional<FTest> restrictions;

  size_t restriction_count() const { return restrictions ? restrictions->numerator_degrees : 0; }
};

// Both end the command if the fit is perfect.
FixedEffects FitFixedEffects(const PanelTask& task, const GroupMoments& moments,
                             const Sweep& sweep);
FixedEffects Restrict(const PanelTask& task, const Sweep& sweep, const FixedEffects& unrestricted,
                      const LinearRestrictions& restrictions);

// The sampling variances of the fit's effects.
Effects EffectVariances(const GroupMoments& moments, const Sweep& sweep, const FixedEffects& fit);

}  // namespace rorode
