// The report of a parametric duration model: the box and the table of estimates with what the
// model keeps, the proportional hazards form of its coefficients, and its distribution at the
// regressors' means with the percentiles and the plots of that distribution.
#pragma once

#include <optional>

#include "count_survival/survival/parametric_survival_model.h"
#include "estimation/criteria/fit.h"
#include "estimation/results/model_report.h"

namespace rorode {

// The distribution at the regressors' means, with the variances of Lambda, P and the median.
struct DensityAtMeans {
  SurvivalLaw law;
  double lambda_variance = 0, p_variance = 0, median_variance = 0;
  // A split population: the mean probability that a spell can end, and its variance at the means
  // of the split variables.
  std::optional<double> split;
  double split_variance = 0;
};

DensityAtMeans AtMeans(const SurvivalModel& model, const Fit& fit);

ModelReport ParametricSurvivalReport(Engine& engine, const ModelOptions& options,
                                     const SurvivalModel& model, const StartValues& start,
                                     const Fit& fit, const DensityAtMeans& at);

// c(k) = -beta(k) / sigma and the hazard ratios exp c(k), for the forms that have them.
void PrintAlternativeRepresentations(Engine& engine, const SurvivalModel& model, const Fit& fit);
void PrintDensityAtMeans(Engine& engine, const DensityAtMeans& at);
// ;Plot: the survival, hazard and integrated hazard functions at the means.
void PlotSurvival(Engine& engine, const ModelOptions& options, const SurvivalModel& model,
                  const SurvivalLaw& law);

}  // namespace rorode
