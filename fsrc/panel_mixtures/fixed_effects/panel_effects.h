// The fixed-effects model at the mean of its constants: its partial effects and predictions.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "criteria/density.h"
#include "criteria/estimation_sample.h"
#include "criteria/fit.h"
#include "criteria/index_prediction.h"
#include "criteria/parameter_layout.h"
#include "estimation/fitted_model.h"
#include "estimation/results/model_report.h"
#include "numerics/matrix.h"
#include "panel_mixtures/fixed_effects/group_constants.h"
#include "panel_mixtures/fixed_effects/panel_data.h"
#include "panel_mixtures/fixed_effects/panel_report.h"

namespace rorode {

class Engine;
struct EffectsReport;
struct ModelOptions;

// The model with the mean of the estimated constants as its constant, after the slopes: what its
// predictions and its partial effects at the means take. The constant is held fixed.
struct MeanConstantModel {
  EstimationSample sample;  // the slopes' regressors and ONE
  IndexPrediction mean;     // E[y]
  Fit fit;                  // in the parameters of the mean
  // Where the constant of x'b stands among the estimates, if it has one.
  std::optional<size_t> index_constant;
  // Whether E[y] is finite: a loglogistic duration whose sigma is 1 or more has none.
  bool has_mean = true;
};

MeanConstantModel WithMeanConstant(const PanelData& data, const GroupConstantsFit& fit,
                                   const SymmetricMatrix& covariance);

// The model whose mean the partial effects take, in the parameters that the table reports: b and
// sigma of the censored, truncated and linear models (the last with the covariance of its
// table), the Poisson mean of the negative binomial, the mean x'b of grouped data's latent
// regression, and the expected duration, exp(x'b) E[exp(sigma w)], of a duration model.
MeanConstantModel EffectsModelOf(const PanelData& data, const GroupConstantsFit& fit,
                                 const SymmetricMatrix& covariance, const Reported& reported,
                                 const Reported& shown);

// What PARTIALS, SIMULATE, the listings and the project file take: the model at the mean constant,
// kept as the pooled model of its kind, whose density it is. None for the forms that no pooled
// model's record describes (the linear, censored, grouped and duration models, the counts of the
// general density, the inverse Gaussian and binomial regressions, the frontiers with u's mean or
// variance of each firm), and for the models with period effects, which predict with their own
// constants.
std::optional<FittedModel> MeanConstantFittedModel(const ModelOptions& options,
                                                   const PanelData& data,
                                                   const MeanConstantModel& model);

// Of the censored, truncated, linear and duration models, which no pooled model at the mean
// constant stands for, and of the others with period effects: the pooled model of the kind, whose
// rows take their own group's constant, as their fitted values do, with the coefficient of ONE
// held at 1 after the slopes; `constants` are those of the sample's groups as ALPHAFE holds them,
// to which a row adds the effect of its period. The others keep the parameters of `fit`, with
// `fit_covariance`.
std::optional<FittedModel> OwnConstantsFittedModel(Engine& engine, const ModelOptions& options,
                                                   const PanelData& data, VectorView constants,
                                                   const GroupConstantsFit& fit,
                                                   const SymmetricMatrix& fit_covariance,
                                                   const Reported& reported, const Reported& shown);

// The box above the effects at the means: E[y] there and dE[y] / d(x'b), after the line that says
// where they are computed.
void DescribeEffectsAtMeans(EffectsReport& report, double mean, double scale);

// ;Margin: the effects on E[y] at the means of the regressors and the mean constant.
void ReportEffectsAtMeans(Engine& engine, const ModelOptions& options, const PanelData& data,
                          const MeanConstantModel& model);

}  // namespace rorode
