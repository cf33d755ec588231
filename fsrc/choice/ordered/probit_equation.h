// Ordered probit models that are joined with the probit equation of ;Hold.
#pragma once

#include "choice/ordered/ordered_forms.h"

namespace rorode {

// The data of both equations, and what the ordered one gave by itself.
struct TwoEquations {
  ProbitRole role;
  HeldSelectionEquation held;
  EstimationSample sample;  // Its z holds the regressors of the probit.
  Series d;
  OrderedOutcome outcome;
  Thresholds thresholds;
  PooledOrdered first_stage;
  double separate_log_likelihood = 0;

  // The parameters of OrderedWithProbitDensity, as the table shows them.
  ParameterLayout Layout() const;
  // Those of the slopes of the thresholds' covariates, which have blocks of their own.
  ParameterRange SlopesIn(const ParameterLayout& layout) const;
  // The model at those parameters.
  OrderedModel ModelAt(const ModelOptions& options, VectorView b) const;
};

inline constexpr char kCorrelationHeading[] = "Cor[u(probit),e(ordered probit)]";

// The results of a fit, with the correlation where its table shows it.
ModelReport JointReport(Engine& engine, const ModelOptions& options, const TwoEquations& equations,
                        const Fit& fit, std::string title, ParameterLayout layout);

// ;DFE=variable: selection, with a constant for each individual in both equations.
void EstimateFixedEffectsSelection(Engine& engine, const ModelOptions& options,
                                   const TwoEquations& equations);

// The effects on P(y = j and d = 1) at the means of the selected observations. The fit holds b,
// the thresholds, the probit's coefficients and the correlation.
void ReportOrderedSelectionEffects(Engine& engine, const ModelOptions& options,
                                   const TwoEquations& equations, const Fit& fit);

}  // namespace rorode
